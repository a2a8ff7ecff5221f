#include "platform/route_lookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>


namespace trelvik {

RouteLookup::RouteLookup() : m_probe(::socket(AF_INET, SOCK_DGRAM, 0)) {}

std::optional<uint32_t> RouteLookup::SourceFor(uint32_t destination)
{
    if (!m_probe.IsValid())
        return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9); // any port: nothing is sent
    to.sin_addr.s_addr = htonl(destination);
    // Connecting again replaces the earlier peer, so one socket serves every lookup.
    if (::connect(m_probe.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return std::nullopt;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(m_probe.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_addr.s_addr == htonl(INADDR_ANY))
        return std::nullopt;
    return ntohl(local.sin_addr.s_addr);
}

} // namespace trelvik
