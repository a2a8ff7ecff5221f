#include "platform/ipv4.h"

#include "platform/winsock_win32.h"

#include <cstring>

namespace trelvik {

std::optional<std::array<uint8_t, 16>> ParseIpv6Text(std::string_view text)
{
    IN6_ADDR address{};
    if (::inet_pton(AF_INET6, std::string(text).c_str(), &address) != 1)
        return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), address.u.Byte, bytes.size());
    return bytes;
}

} // namespace trelvik
