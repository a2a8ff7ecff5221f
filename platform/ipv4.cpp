#include "platform/ipv4.h"

#include "platform/decimal_text.h"

#include <array>
#include <cstdio>

namespace trelvik {

std::string FormatDottedIp(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

uint32_t ParseDottedIp(std::string_view text)
{
    std::array<std::size_t, 3> dots{};
    std::size_t from = 0;
    for (std::size_t& dot : dots) {
        dot = text.find('.', from);
        if (dot == std::string_view::npos)
            return 0;
        from = dot + 1;
    }
    uint32_t o1 = LowByteOfDecimal(text.substr(0, dots[0]));
    uint32_t o2 = LowByteOfDecimal(text.substr(dots[0] + 1, dots[1] - dots[0] - 1));
    uint32_t o3 = LowByteOfDecimal(text.substr(dots[1] + 1, dots[2] - dots[1] - 1));
    uint32_t o4 = LowByteOfDecimal(text.substr(dots[2] + 1));
    return (o1 << 24) | (o2 << 16) | (o3 << 8) | o4;
}

std::optional<uint32_t> ParseIpv4Strict(std::string_view text)
{
    uint32_t result = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (text.empty() || text.front() != '.')
                return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        uint32_t value = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 3)
            value = value * 10 + static_cast<uint32_t>(text[digits++] - '0');
        // Leading zeros read as octal elsewhere; refuse them rather than guess.
        if (digits == 0 || value > 255 || (digits > 1 && text[0] == '0'))
            return std::nullopt;
        text.remove_prefix(digits);
        result = (result << 8) | value;
    }
    if (!text.empty())
        return std::nullopt;
    return result;
}

Ipv4Block BlockOf(uint32_t address)
{
    constexpr uint32_t kFirstOctet = 0xFF000000;
    constexpr uint32_t kTopFour = 0xF0000000;
    if ((address & kFirstOctet) == 0)
        return Ipv4Block::kThisNetwork;
    if ((address & kFirstOctet) == 0x7F000000) // 127.0.0.0/8
        return Ipv4Block::kLoopback;
    // 255.255.255.255 lies inside 240.0.0.0/4: it is told first.
    if (address == 0xFFFFFFFF)
        return Ipv4Block::kBroadcast;
    if ((address & kTopFour) == 0xE0000000) // 224.0.0.0/4
        return Ipv4Block::kMulticast;
    if ((address & kTopFour) == 0xF0000000) // 240.0.0.0/4
        return Ipv4Block::kReserved;
    return Ipv4Block::kHost;
}

} // namespace trelvik
