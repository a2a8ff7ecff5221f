#include "sim/arrival_filter.h"

#include "platform/ipv4.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

namespace trelvik::sim {

std::optional<ArrivalFilter> ArrivalFilter::Make(bool any, const std::vector<std::string>& interfaces,
                                                 std::string& error)
{
    ArrivalFilter filter;
    filter.m_any = any;
    if (any)
        return filter;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        error = "cannot list the interfaces";
        return std::nullopt;
    }
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    std::set<std::string> matched;
    for (const ifaddrs* itf = list; itf; itf = itf->ifa_next) {
        if (!itf->ifa_addr || itf->ifa_addr->sa_family != AF_INET || !itf->ifa_name)
            continue;
        uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(itf->ifa_addr)->sin_addr.s_addr);
        uint32_t mask = itf->ifa_netmask
                            ? ntohl(reinterpret_cast<const sockaddr_in*>(itf->ifa_netmask)->sin_addr.s_addr)
                            : 0xFFFFFFFFu;
        bool loopback = (itf->ifa_flags & IFF_LOOPBACK) != 0;
        std::string name = itf->ifa_name;
        std::string dotted = FormatDottedIp(address);
        bool selected = interfaces.empty() ? loopback : false;
        for (const std::string& wanted : interfaces)
            if (wanted == name || wanted == dotted) {
                selected = true;
                matched.insert(wanted);
            }
        if (!selected)
            continue;
        if (unsigned index = ::if_nametoindex(itf->ifa_name); index != 0)
            filter.m_indices.insert(static_cast<int>(index));
        // Loopback holds its whole network (all of 127/8); elsewhere only the address itself is ours.
        if (loopback)
            filter.m_ranges.emplace_back(address & mask, mask);
        else
            filter.m_ranges.emplace_back(address, 0xFFFFFFFFu);
    }
    for (const std::string& wanted : interfaces)
        if (!matched.contains(wanted)) {
            error = "no IPv4 interface " + wanted + " on this host";
            return std::nullopt;
        }
    return filter;
}

bool ArrivalFilter::AllowsInterface(int interfaceIndex) const
{
    return m_any || m_indices.contains(interfaceIndex);
}

bool ArrivalFilter::AllowsLocalAddress(uint32_t address) const
{
    return m_any || std::any_of(m_ranges.begin(), m_ranges.end(), [address](const auto& range) {
               return (address & range.second) == range.first;
           });
}

} // namespace trelvik::sim
