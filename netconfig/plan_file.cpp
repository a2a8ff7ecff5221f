/*
 * Reads an address plan from disk and parses it in one pass, giving either its device lines or a
 * single error and no lines. ReadPlanFile turns a read fault into an `unread` error and otherwise
 * hands the bytes to ParsePlanFile, which cuts the text into lines, splits each with Fields and
 * checks it field by field. The fields are views into that text and must not outlive it. Two maps
 * carried from line to line catch a repeated MAC or address.
 */
#include "netconfig/plan_file.h"

#include "netconfig/address_batch.h"
#include "netconfig/new_address_rule.h"
#include "platform/ipv4.h"
#include "platform/language.h"
#include "platform/regular_file.h"

#include <map>

namespace trelvik {

namespace {

constexpr std::size_t kMostFields = 5;

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The carriage return is stripped only here because lines are cut at '\n', which leaves it at
    // the end in a CRLF file.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool OnlyEmptyColumns(std::string_view rest)
{
    return rest.find_first_not_of(", \t\r") == std::string_view::npos;
}

// The line's fields, at most kMostFields and one more: what lies past the last
// field a line may hold is one field (refused), or nothing when it is only a
// spreadsheet's empty columns. A line of millions of commas costs no more than
// its one pass.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        // `line` now holds what follows the fifth comma. "a,b,c,d,e,,," leaves ",,", which is
        // dropped; "a,b,c,d,e,f" leaves "f", a sixth field that makes the caller's count test
        // fail.
        if (fields.size() == kMostFields) {
            if (!OnlyEmptyColumns(line))
                fields.push_back(Trim(line));
            return fields;
        }
        std::size_t comma = line.find(',');
        std::string_view field = Trim(line.substr(0, comma));
        // The size test keeps a lone quote from serving as both ends. Quotes come off after the
        // cut, so a comma inside them still ends the field.
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
            field = Trim(field.substr(1, field.size() - 2));
        fields.push_back(field);
        if (comma == std::string_view::npos)
            return fields;
        line.remove_prefix(comma + 1);
    }
}

bool IsHeader(const std::vector<std::string_view>& fields)
{
    // Fields returns at least one entry, so front() is valid. The copy is needed because a view
    // cannot be lowercased in place.
    std::string first(fields.front());
    for (char& c : first)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return first == "mac";
}

} // namespace

PlanFile ReadPlanFile(const std::string& path)
{
    FileContents file = ReadRegularFile(path, kMaxPlanFileBytes);
    auto unread = [&path](std::string why) {
        PlanFile plan;
        plan.error = PlanFileError{0, FillText(Tr("无法读取计划文件 %1：%2"), {path, why}), true};
        return plan;
    };
    switch (file.fault) {
    case FileReadFault::kNone:
        break;
    case FileReadFault::kOpen:
    case FileReadFault::kRead:
        return unread(file.why);
    case FileReadFault::kNotRegular:
        return unread(Tr("不是普通文件（管道、设备或文件夹不能作为计划）"));
    case FileReadFault::kTooLarge:
        // The shift turns bytes into MiB, so the limit prints as 16.
        return unread(FillText(Tr("大于 %1 MiB，不是设备计划"), {std::to_string(kMaxPlanFileBytes >> 20)}));
    }
    return ParsePlanFile(file.bytes);
}

PlanFile ParsePlanFile(std::string_view text)
{
    PlanFile plan;
    auto fail = [&plan](std::size_t line, std::string why) {
        plan.lines.clear();
        plan.error = PlanFileError{line, line == 0 ? why : FillText(Tr("第 %1 行：%2"), {std::to_string(line), why})};
        return plan;
    };
    // A spreadsheet may start its export with a byte order mark.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::map<std::string, std::size_t> macLines;
    std::map<uint32_t, std::size_t> addressLines;
    bool first = true;
    std::size_t number = 0;
    while (!text.empty()) {
        // Counted before anything is skipped, so blank and comment lines keep their numbers and a
        // message names the line an editor shows.
        ++number;
        std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // Without a final newline `end` is npos, and npos + 1 wraps to 0: nothing would be removed
        // and the loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        std::vector<std::string_view> fields = Fields(line);
        // Only the first line that is neither blank nor a comment can be the header; a later one
        // is parsed as a device.
        bool header = first && IsHeader(fields);
        first = false;
        if (header)
            continue;
        // Stops at two fields, so a MAC followed by a bare comma is reported as a bad address, not
        // as a wrong field count.
        while (fields.size() > 2 && fields.back().empty())
            fields.pop_back(); // a spreadsheet's empty trailing columns
        if (fields.size() < 2 || fields.size() > kMostFields)
            return fail(number, Tr("须为 mac,ip[,mask,gateway,dns]"));
        PlanLine planned;
        planned.line = number;
        planned.mac = NormalizeMac(fields[0]);
        if (planned.mac.empty())
            return fail(number, FillText(Tr("“%1”不是 MAC 地址"), {fields[0]}));
        // Returns false only for text that is present and does not parse; a missing or empty field
        // succeeds and leaves `out` unset. The required address therefore needs its own empty test
        // below, or *ip would read an unset optional.
        auto address = [&](std::size_t i, std::optional<uint32_t>& out) {
            if (i >= fields.size() || fields[i].empty())
                return true;
            out = ParseIpv4Strict(fields[i]);
            return out.has_value();
        };
        std::optional<uint32_t> ip;
        if (fields[1].empty() || !address(1, ip))
            return fail(number, FillText(Tr("“%1”不是点分十进制的 IPv4 地址"), {fields[1]}));
        planned.ip = *ip;
        for (std::size_t i : {2, 3, 4}) {
            std::optional<uint32_t>& out = i == 2 ? planned.mask : i == 3 ? planned.gateway : planned.dns;
            if (!address(i, out))
                return fail(number, FillText(Tr("“%1”不是点分十进制的 IPv4 地址"), {fields[i]}));
        }
        if (planned.mask && CheckNetMask(*planned.mask) != NewAddressFault::kNone)
            return fail(number, NewAddressFaultMessage(NewAddressFault::kMask, planned.ip, *planned.mask, 0));
        // emplace keeps an existing entry, so `at` gives the line that used this MAC first. The
        // key is the normalized form, not the text as typed.
        if (auto [at, added] = macLines.emplace(planned.mac, number); !added)
            return fail(number, FillText(Tr("网卡地址 %1 已在第 %2 行"), {planned.mac, std::to_string(at->second)}));
        if (auto [at, added] = addressLines.emplace(planned.ip, number); !added)
            return fail(number,
                        FillText(Tr("地址 %1 已在第 %2 行"), {FormatDottedIp(planned.ip), std::to_string(at->second)}));
        plan.lines.push_back(std::move(planned));
    }
    if (plan.lines.empty())
        return fail(0, Tr("计划中没有设备"));
    return plan;
}

} // namespace trelvik
