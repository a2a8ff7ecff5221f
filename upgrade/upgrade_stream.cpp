#include "upgrade/upgrade_stream.h"

#include "platform/decimal_text.h"

#include <cstdio>

namespace trelvik {

std::string FormatUpgradeHeader(std::uint32_t size)
{
    char header[kUpgradeHeaderLimit + 1];
    int length = std::snprintf(header, sizeof header, kUpgradeHeaderFormat.data(), unsigned{size});
    return std::string(header, static_cast<std::size_t>(length));
}

int ParseUpgradeFinalReply(std::string_view reply)
{
    reply = reply.substr(0, reply.find('\0'));
    std::size_t first = reply.find('@');
    if (first == std::string_view::npos || reply.find('@', first + 1) == std::string_view::npos)
        return kUpgradeNoFinalReply;
    return ReadLeadingInteger(reply.substr(first + 1));
}

} // namespace trelvik
