#include "platform/local_interfaces.h"

#include "platform/ipv4.h"

#include <algorithm>

namespace trelvik {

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
        std::string dotted = FormatDottedIp(itf.address);
        bool match = std::any_of(allowed.begin(), allowed.end(), [&](const std::string& entry) {
            return entry == itf.name || entry == dotted;
        });
        if (match)
            kept.push_back(itf);
    }
    return kept;
}

} // namespace trelvik
