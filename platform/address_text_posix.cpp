#include "platform/ipv4.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace trelvik {

std::optional<std::array<uint8_t, 16>> ParseIpv6Text(std::string_view text)
{
    in6_addr address{};
    if (::inet_pton(AF_INET6, std::string(text).c_str(), &address) != 1)
        return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), address.s6_addr, bytes.size());
    return bytes;
}

} // namespace trelvik
