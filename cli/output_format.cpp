#include "cli/output_format.h"

#include "discovery/ipv4.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>

namespace trelvik::cli {

namespace {

bool IsWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

const std::array<const char*, kDeviceColumnCount> kJsonKeys{
    "index", "type", "model", "ip", "http_port", "rtsp_port", "mac", "channels", "mac_crc"};

long long ToNumber(const std::string& text)
{
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The type column ends in the blank that stands before the (always empty) type extension.
std::string TypeWithoutBlank(const std::string& column)
{
    return column.ends_with(' ') ? column.substr(0, column.size() - 1) : column;
}

} // namespace

bool ReplyFromElsewhere(const DeviceRecord& row)
{
    return row.replyFrom != 0 && FormatDottedIp(row.replyFrom) != row.Ip();
}

std::size_t DisplayWidth(std::string_view utf8)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        width += IsWide(c) ? 2 : 1;
    }
    return width;
}

void PrintDeviceTable(std::ostream& out, const std::vector<DeviceRecord>& rows)
{
    // A reply that came from another address than the one its device reports is
    // marked after the address, with a note under the table.
    bool anyMarked = std::any_of(rows.begin(), rows.end(), ReplyFromElsewhere);
    auto cellOf = [](const DeviceRecord& row, int c) {
        return c == kColIp && ReplyFromElsewhere(row) ? row.texts[c] + kReplyFromMark : row.texts[c];
    };
    std::array<std::size_t, kDeviceColumnCount> widths{};
    for (int c = 0; c < kDeviceColumnCount; ++c) {
        widths[c] = DisplayWidth(kDeviceColumns[c].heading);
        for (const DeviceRecord& row : rows)
            widths[c] = std::max(widths[c], DisplayWidth(cellOf(row, c)));
    }
    auto line = [&](auto textOf) {
        std::string text;
        for (int c = 0; c < kDeviceColumnCount; ++c) {
            std::string cell = textOf(c);
            text += cell;
            if (c + 1 < kDeviceColumnCount)
                text.append(widths[c] - DisplayWidth(cell) + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out << text << '\n';
    };
    line([](int c) { return std::string(kDeviceColumns[c].heading); });
    for (const DeviceRecord& row : rows)
        line([&](int c) { return cellOf(row, c); });
    if (anyMarked)
        out << kReplyFromMark << " the reply came from another address than the device reports (see reply_from in"
            << " --format json)\n";
}

void PrintDeviceJson(std::ostream& out, const std::vector<DeviceRecord>& rows)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DeviceRecord& row : rows) {
        nlohmann::ordered_json item;
        item["index"] = ToNumber(row.texts[kColIndex]);
        item["type"] = TypeWithoutBlank(row.texts[kColType]);
        item["model"] = row.texts[kColModel];
        item["ip"] = row.texts[kColIp];
        item["http_port"] = ToNumber(row.texts[kColHttpPort]);
        item["rtsp_port"] = ToNumber(row.texts[kColRtspPort]);
        item["mac"] = row.texts[kColMac];
        item["channels"] = ToNumber(row.texts[kColChannels]);
        item["mac_crc"] = ToNumber(row.texts[kColMacCrc]);
        item["device_info"] = row.dwDeviceInfo;
        if (row.replyFrom != 0)
            item["reply_from"] = FormatDottedIp(row.replyFrom);
        else
            item["reply_from"] = nullptr;
        list.push_back(std::move(item));
    }
    // Replacement characters stand for undecodable device bytes; never fail the dump on them.
    out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

std::string CsvField(std::string_view text)
{
    bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return std::string(text);
    std::string field = "\"";
    for (char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    field += '"';
    return field;
}

void PrintDeviceCsv(std::ostream& out, const std::vector<DeviceRecord>& rows)
{
    for (int c = 0; c < kDeviceColumnCount; ++c)
        out << kJsonKeys[c] << ',';
    out << "device_info\n";
    for (const DeviceRecord& row : rows) {
        for (int c = 0; c < kDeviceColumnCount; ++c)
            out << CsvField(c == kColType ? TypeWithoutBlank(row.texts[c]) : row.texts[c]) << ',';
        out << row.dwDeviceInfo << '\n';
    }
}

} // namespace trelvik::cli
