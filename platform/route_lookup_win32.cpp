#include "platform/route_lookup.h"

#include "platform/winsock_win32.h"

namespace trelvik {

RouteLookup::RouteLookup()
{
    if (StartWinsock())
        m_probe = SocketHandle(FromSocket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)));
}

std::optional<uint32_t> RouteLookup::SourceFor(uint32_t destination)
{
    if (!m_probe.IsValid())
        return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9); // any port: nothing is sent
    to.sin_addr.s_addr = htonl(destination);
    // Connecting again replaces the earlier peer, so one socket serves every lookup.
    if (::connect(AsSocket(m_probe.Get()), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return std::nullopt;
    sockaddr_in local{};
    int length = sizeof local;
    if (::getsockname(AsSocket(m_probe.Get()), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_addr.s_addr == htonl(INADDR_ANY))
        return std::nullopt;
    return ntohl(local.sin_addr.s_addr);
}

} // namespace trelvik
