#include "platform/route_lookup.h"

#include "platform/local_interfaces.h"
#include "platform/socket_ops.h"
#include "platform/socket_system.h"

namespace trelvik {

RouteLookup::RouteLookup() : m_probe(sock::Open(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {}

std::optional<uint32_t> RouteLookup::SourceFor(uint32_t destination)
{
    if (!m_probe.IsValid())
        return std::nullopt;
    sockaddr_in to = sock::ToSockaddr({destination, 9}); // any port: nothing is sent
    // Connecting again replaces the earlier peer, so one socket serves every lookup.
    if (sock::Connect(m_probe.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return std::nullopt;
    sockaddr_in local{};
    if (!sock::LocalAddress(m_probe.Get(), local) || local.sin_addr.s_addr == htonl(INADDR_ANY))
        return std::nullopt;
    return ntohl(local.sin_addr.s_addr);
}

std::vector<LocalSubnet> ListLocalSubnets()
{
    std::vector<LocalSubnet> result;
    for (const LocalInterface& local : ListLocalInterfaces())
        result.push_back({local.address, local.mask});
    return result;
}

} // namespace trelvik
