#include "upgrade/upgrade_stream.h"

#include <climits>
#include <cstdio>

namespace trelvik {

std::string FormatUpgradeHeader(std::uint32_t size)
{
    char header[kUpgradeHeaderLimit + 1];
    int length = std::snprintf(header, sizeof header, kUpgradeHeaderFormat.data(), unsigned{size});
    return std::string(header, static_cast<std::size_t>(length));
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi's reading, without its undefined overflow.
int ReadLeadingInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

} // namespace

int ParseUpgradeFinalReply(std::string_view reply)
{
    reply = reply.substr(0, reply.find('\0'));
    std::size_t first = reply.find('@');
    if (first == std::string_view::npos || reply.find('@', first + 1) == std::string_view::npos)
        return kUpgradeNoFinalReply;
    return ReadLeadingInteger(reply.substr(first + 1));
}

} // namespace trelvik
