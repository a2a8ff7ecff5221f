#include "platform/local_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace trelvik {

std::vector<LocalInterface> ListLocalInterfaces()
{
    std::vector<LocalInterface> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP))
            continue;
        auto* sa = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        LocalInterface itf{it->ifa_name ? it->ifa_name : "", ntohl(sa->sin_addr.s_addr)};
        if (it->ifa_netmask)
            itf.mask = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
        itf.index = it->ifa_name ? static_cast<int>(::if_nametoindex(it->ifa_name)) : 0;
        itf.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        result.push_back(std::move(itf));
    }
    return result;
}

} // namespace trelvik
