#include "platform/route_lookup.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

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

std::vector<LocalSubnet> ListLocalSubnets()
{
    std::vector<LocalSubnet> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP))
            continue;
        LocalSubnet subnet;
        subnet.address = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        if (it->ifa_netmask && it->ifa_netmask->sa_family == AF_INET)
            subnet.mask = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
        else
            subnet.mask = 0xFFFFFFFF;
        result.push_back(subnet);
    }
    return result;
}

} // namespace trelvik
