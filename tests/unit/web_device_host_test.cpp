// A device named on the command line as HOST[:PORT], with or without --port.
#include "web/device_host.h"

#include <gtest/gtest.h>

#include <optional>

namespace trelvik {
namespace {

TEST(DeviceHostText, DottedHostAndOnePort)
{
    struct Case {
        const char* text;
        std::optional<int> separate; // --port
        DeviceHostError error;
        const char* host;
        int port;
    };
    using E = DeviceHostError;
    const Case cases[] = {
        {"192.0.2.1", std::nullopt, E::kNone, "192.0.2.1", 80},
        {"127.0.1.1:45585", std::nullopt, E::kNone, "127.0.1.1", 45585},
        {"127.0.1.1", 8080, E::kNone, "127.0.1.1", 8080},
        {"127.0.1.1:8080", 8080, E::kNone, "127.0.1.1", 8080},
        {"127.0.1.1:0", std::nullopt, E::kNone, "127.0.1.1", 0},
        {"127.0.1.1:65535", std::nullopt, E::kNone, "127.0.1.1", 65535},
        {"127.0.1.1:8080", 8081, E::kPortsDiffer, "", 0},
        {"127.0.1.1:80", 8080, E::kPortsDiffer, "", 0}, // 80 typed is a port given, not the default
        {"127.0.1.1:65536", std::nullopt, E::kBadPort, "", 0},
        {"127.0.1.1:-1", std::nullopt, E::kBadPort, "", 0},
        {"127.0.1.1:+80", std::nullopt, E::kBadPort, "", 0},
        {"127.0.1.1:80a", std::nullopt, E::kBadPort, "", 0},
        {"127.0.1.1: 80", std::nullopt, E::kBadPort, "", 0},
        {"127.0.1.1:", std::nullopt, E::kBadPort, "", 0},
        {"127.0.1.1", 70000, E::kBadPort, "", 0},
        {"127.0.1.1", -1, E::kBadPort, "", 0},
        {"nosuchhost.invalid", std::nullopt, E::kNotDotted, "", 0},
        {"cam-1.local:81", std::nullopt, E::kNotDotted, "", 0},
        {"localhost", 80, E::kNotDotted, "", 0},
        {"127.1", std::nullopt, E::kNotDotted, "", 0},
        {"127.0.0.01", std::nullopt, E::kNotDotted, "", 0},
        {"127.0.0.1 ", std::nullopt, E::kNotDotted, "", 0},
        {"::1", std::nullopt, E::kNotDotted, "", 0},
        {"[::1]:8000", std::nullopt, E::kNotDotted, "", 0},
        {"1.2.3.4:5:6", std::nullopt, E::kNotDotted, "", 0},
        {"", std::nullopt, E::kNotDotted, "", 0},
        {":80", std::nullopt, E::kNotDotted, "", 0},
    };
    for (const Case& c : cases) {
        DeviceHost parsed = ParseDeviceHost(c.text, c.separate, 80);
        EXPECT_EQ(parsed.error, c.error) << c.text;
        EXPECT_EQ(parsed.host, c.host) << c.text;
        EXPECT_EQ(parsed.port, c.port) << c.text;
        EXPECT_EQ(DeviceHostErrorText(parsed.error).empty(), c.error == E::kNone) << c.text;
    }
}

} // namespace
} // namespace trelvik
