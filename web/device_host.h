#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelvik {

enum class DeviceHostError {
    kNone,
    kNotDotted,    // the host is not a dotted IPv4 address (a name, IPv6, "127.1", empty)
    kBadPort,      // the part after the colon is not a whole number from 0 to 65535
    kPortsDiffer,  // a port given in the text and another one given apart
};

struct DeviceHost {
    DeviceHostError error = DeviceHostError::kNone;
    std::string host; // dotted IPv4, as typed
    int port = 0;
};

// A device named on a command line as HOST[:PORT]. Only dotted IPv4 names a device:
// a name would go to the resolver, and the web requests connect to numbers alone.
// `separatePort` is a port given on its own (--port); the two may both be given
// only when they agree. Neither given: `defaultPort`.
DeviceHost ParseDeviceHost(std::string_view text, std::optional<int> separatePort, int defaultPort);

// Why the text was refused, in the chosen language, without the text itself.
std::string DeviceHostErrorText(DeviceHostError error);

} // namespace trelvik
