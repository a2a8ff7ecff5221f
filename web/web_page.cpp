#include "web/web_page.h"

#include "platform/ipv4.h"

namespace trelvik {

namespace {

constexpr std::size_t kLongestPortText = 5;

std::optional<unsigned> ParsePort(std::string_view text)
{
    if (text.empty() || text.size() > kLongestPortText)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> DeviceWebAddress(std::string_view addressText, std::string_view portText)
{
    std::optional<uint32_t> address = ParseIpv4Strict(addressText);
    std::optional<unsigned> port = ParsePort(portText);
    if (!address || !port)
        return std::nullopt;
    // Rebuilt from the numbers, so the URL holds exactly the address that was checked.
    return "http://" + FormatDottedIp(*address) + ":" + std::to_string(*port);
}

} // namespace trelvik
