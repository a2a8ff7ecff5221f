#include "web/web_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace trelvik {
namespace {

TEST(WebPageAddress, OnlyDottedAddressAndPortFromOneTo65535)
{
    struct Row { const char* address; const char* port; std::optional<std::string> url; };
    const Row rows[] = {
        {"192.168.1.64", "80", "http://192.168.1.64:80"},
        {"192.168.1.64", "8080", "http://192.168.1.64:8080"},
        {"10.0.0.1", "1", "http://10.0.0.1:1"},
        {"10.0.0.1", "65535", "http://10.0.0.1:65535"},
        {"010.000.0.1", "80", std::nullopt}, // a browser would read "010" as octal
        {"10.0.0.1", "0", std::nullopt},
        {"10.0.0.1", "65536", std::nullopt},
        {"10.0.0.1", "", std::nullopt},
        {"10.0.0.1", " 80", std::nullopt},
        {"10.0.0.1", "80/evil", std::nullopt},
        {"10.0.0.1", "-1", std::nullopt},
        {"10.0.0.1", "999999", std::nullopt},
        {"evil.example", "80", std::nullopt},
        {"10.0.0.1@evil.example", "80", std::nullopt},
        {"10.0.0.1/x", "80", std::nullopt},
        {"10.0.0", "80", std::nullopt},
        {"256.0.0.1", "80", std::nullopt},
        {"10.0.0.1 ", "80", std::nullopt},
        {"", "80", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DeviceWebAddress(row.address, row.port), row.url) << row.address << " / " << row.port;
}

} // namespace
} // namespace trelvik
