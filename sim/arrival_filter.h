#pragma once

#include "platform/socket_handle.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelvik::sim {

// Which requests the simulated devices answer, by where they arrived: by default
// only those that came in on a loopback interface, so that nothing beyond this
// machine can find or re-address them; --listen-any or a list of interfaces
// (names or addresses) widens that. UDP is judged by the interface the datagram
// came in on, TCP by the local address the connection was made to.
class ArrivalFilter {
public:
    // Nothing, with `error`, when a listed interface is not on this host.
    static std::optional<ArrivalFilter> Make(bool any, const std::vector<std::string>& interfaces, std::string& error);

    bool AllowsInterface(int interfaceIndex) const;
    bool AllowsLocalAddress(uint32_t address) const;
    bool AllowsAny() const { return m_any; }

private:
    bool m_any = false;
    std::set<int> m_indices;
    std::vector<std::pair<uint32_t, uint32_t>> m_ranges; // (network, mask) of local addresses allowed
};

// The UDP socket a responder answers on: `port` of every interface (`reuse` lets a
// second simulator share it), member of `group` on each interface, telling each
// datagram's arrival interface. `arrivals` gets the loopback-only filter when it
// holds none. Invalid, with `error` said, when a step fails.
SocketHandle OpenAnsweringSocket(uint16_t port, bool reuse, uint32_t group, std::optional<ArrivalFilter>& arrivals,
                                 std::string& error);

} // namespace trelvik::sim
