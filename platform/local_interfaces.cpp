#include "platform/local_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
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
        result.push_back({it->ifa_name ? it->ifa_name : "", ntohl(sa->sin_addr.s_addr)});
    }
    return result;
}

std::vector<std::string> ParseInterfaceList(std::string_view text)
{
    std::vector<std::string> entries;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view piece = text.substr(0, comma);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
            piece.remove_suffix(1);
        if (!piece.empty())
            entries.emplace_back(piece);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return entries;
}

std::vector<LocalInterface> RestrictInterfaces(const std::vector<LocalInterface>& all,
                                               const std::vector<std::string>& allowed)
{
    if (allowed.empty())
        return all;
    std::vector<LocalInterface> kept;
    for (const LocalInterface& itf : all) {
        in_addr addr{htonl(itf.address)};
        char dotted[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr, dotted, sizeof dotted);
        bool match = std::any_of(allowed.begin(), allowed.end(), [&](const std::string& entry) {
            return entry == itf.name || entry == dotted;
        });
        if (match)
            kept.push_back(itf);
    }
    return kept;
}

} // namespace trelvik
