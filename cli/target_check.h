#pragma once

#include <string_view>

namespace trelvik::cli {

// Refuses, before any connection, a typed host that no device can hold (0.0.0.0/8,
// multicast, reserved, broadcast); writes the one line on standard error and
// returns true then. 127.0.0.0/8 is allowed: the user typed it. IPv6 literals are
// held to the same (:: and multicast refused, a mapped IPv4 address checked as
// such); a host name is left to the command.
bool RefuseTypedTarget(std::string_view host);

} // namespace trelvik::cli
