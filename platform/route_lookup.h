#pragma once

#include "platform/socket_handle.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace trelvik {

// Which local address the system would send from to reach a destination. A UDP
// socket that is connected but never sends asks the routing table without a
// datagram leaving: every system does the lookup at connect and names the chosen
// source through getsockname.
class RouteLookup {
public:
    RouteLookup();

    // The local address a datagram to `destination` leaves from; nothing when no
    // route leads there (or the route drops it).
    std::optional<uint32_t> SourceFor(uint32_t destination);

private:
    SocketHandle m_probe;
};

// A local subnet: an interface address and its mask.
struct LocalSubnet {
    uint32_t address = 0;
    uint32_t mask = 0;

    bool Holds(uint32_t other) const { return (other & mask) == (address & mask); }
};

// The subnet of every interface that is up and has an IPv4 address.
std::vector<LocalSubnet> ListLocalSubnets();

} // namespace trelvik
