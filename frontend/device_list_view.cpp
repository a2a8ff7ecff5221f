#include "frontend/device_list_view.h"

#include "discovery/device_export.h"
#include "platform/file_replace.h"
#include "platform/ipv4.h"
#include "platform/language.h"

#include <optional>
#include <sstream>
#include <vector>

namespace trelvik {

namespace {

// One code point of `text` from `at`, moving `at` past it; a byte that starts no
// valid sequence stands for itself, so that no text is ever refused.
char32_t NextCodePoint(std::string_view text, std::size_t& at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length <= 1 || at + static_cast<std::size_t>(length) > text.size()) {
        ++at;
        return lead;
    }
    char32_t point = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        unsigned char next = byte(at + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) {
            ++at;
            return lead;
        }
        point = (point << 6) | (next & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    return point;
}

// The lower-case letter of the scripts device texts and filters are typed in.
char32_t FoldCase(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c + 32;
    if (c < 0xC0)
        return c;
    if (c <= 0xDE)
        return c == 0xD7 ? c : c + 32; // × is no letter
    if (c >= 0x100 && c <= 0x17F) {
        // Pairs, capital first: 0100-0137 and 014A-0177 on even, 0139-0148 and 0179-017E on odd.
        if ((c <= 0x137 || (c >= 0x14A && c <= 0x177)) && c % 2 == 0 && c != 0x130)
            return c + 1;
        if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1)
            return c + 1;
        return c == 0x178 ? 0xFF : c;
    }
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

std::u32string Folded(std::string_view text)
{
    std::u32string folded;
    folded.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
        folded.push_back(FoldCase(NextCodePoint(text, at)));
    return folded;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view end)
{
    if (text.size() < end.size())
        return false;
    text.remove_prefix(text.size() - end.size());
    for (std::size_t i = 0; i < end.size(); ++i) {
        char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (a != end[i])
            return false;
    }
    return true;
}

} // namespace

bool ContainsIgnoringCase(std::string_view text, std::string_view part)
{
    if (part.empty())
        return true;
    // Plain bytes first: most filters are typed as the texts show them.
    if (text.find(part) != std::string_view::npos)
        return true;
    return Folded(text).find(Folded(part)) != std::u32string::npos;
}

std::string DeviceCountLine(const DeviceCounts& counts)
{
    std::string line = counts.filtered
                           ? FillText(Tr("显示 %1 / %2 个设备"),
                                      {std::to_string(counts.shown), std::to_string(counts.listed)})
                           : FillText(Tr("列出 %1 个设备"), {std::to_string(counts.listed)});
    if (counts.gone > 0)
        line += FillText(Tr("，%1 个无应答"), {std::to_string(counts.gone)});
    if (counts.hasSearchTargets)
        line += FillText(Tr("，%1 个经搜索目标"), {std::to_string(counts.viaTargets)});
    return line;
}

std::string SearchShortfallLine(const DiscoveryLoss& loss, uint64_t notListed, std::size_t maxRows)
{
    std::vector<std::string> parts;
    if (loss.Total() > 0) {
        std::string part = FillText(Tr("丢失 %1 个回复"), {std::to_string(loss.Total())});
        if (loss.kernel > 0)
            part += FillText(Tr("（接收缓冲区已满，系统丢弃 %1 个；请提高 net.core.rmem_max）"),
                             {std::to_string(loss.kernel)});
        if (loss.queue > 0)
            part += FillText(Tr("（回复队列已满，程序丢弃 %1 个）"), {std::to_string(loss.queue)});
        parts.push_back(std::move(part));
    }
    if (notListed > 0)
        parts.push_back(FillText(Tr("另有 %1 个设备未列出（最多 %2 行，设置 MaxDevices）"),
                                 {std::to_string(notListed), std::to_string(maxRows)}));
    std::string line;
    for (const std::string& part : parts)
        line += (line.empty() ? "" : "；") + part;
    return line;
}

std::string ReplyFromNote(std::string_view addressText, uint32_t replyFrom)
{
    if (replyFrom == 0 || ParseIpv4Strict(std::string(addressText)) == replyFrom)
        return {};
    return FillText(Tr("此设备报告的地址 %1 与其应答的来源地址 %2 不同"), {addressText, FormatDottedIp(replyFrom)});
}

ExportFormat ExportFormatOf(std::string_view path, ExportFormat chosen)
{
    if (EndsWithIgnoringCase(path, ".json"))
        return ExportFormat::kJson;
    if (EndsWithIgnoringCase(path, ".csv"))
        return ExportFormat::kCsv;
    return chosen;
}

std::string ExportDeviceList(const std::filesystem::path& file, std::string_view shownPath, ExportFormat chosen,
                             const std::vector<DeviceRecord>& rows)
{
    std::ostringstream text;
    if (ExportFormatOf(shownPath, chosen) == ExportFormat::kJson)
        PrintDeviceJson(text, rows);
    else
        PrintDeviceCsv(text, rows);
    // Written beside and renamed over: a failed export leaves the earlier file as it was.
    std::optional<std::string> failed = ReplaceFileContents(file, text.str());
    return failed ? FillText(Tr("无法保存 %1：%2"), {std::string(shownPath), *failed}) : std::string();
}

} // namespace trelvik
