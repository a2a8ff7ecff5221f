#include "cli/output_format.h"

#include "platform/ipv4.h"

#include <algorithm>
#include <array>

namespace trelvik::cli {

namespace {

bool IsWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The cells of one row as the table shows them: escaped, the address marked when
// the reply came from elsewhere.
std::array<std::string, kDeviceColumnCount> TableCells(const DeviceRecord& row)
{
    std::array<std::string, kDeviceColumnCount> cells;
    for (int c = 0; c < kDeviceColumnCount; ++c)
        cells[c] = TerminalSafeText(row.texts[c]);
    if (ReplyFromElsewhere(row))
        cells[kColIp] += kReplyFromMark;
    return cells;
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
    std::array<std::size_t, kDeviceColumnCount> widths{};
    // Widths are taken from the escaped texts, which are what the terminal shows.
    std::vector<std::array<std::string, kDeviceColumnCount>> cells;
    cells.reserve(rows.size());
    for (const DeviceRecord& row : rows)
        cells.push_back(TableCells(row));
    for (int c = 0; c < kDeviceColumnCount; ++c) {
        widths[c] = DisplayWidth(DeviceColumnHeading(c));
        for (const auto& cell : cells)
            widths[c] = std::max(widths[c], DisplayWidth(cell[c]));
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
    line([](int c) { return std::string(DeviceColumnHeading(c)); });
    for (const auto& cell : cells)
        line([&](int c) { return cell[c]; });
    if (anyMarked)
        PrintReplyFromNote(out);
}

void PrintReplyFromNote(std::ostream& out)
{
    out << kReplyFromMark << " the reply came from another address than the device reports (see reply_from in"
        << " --format json)\n";
}

bool PrintDeviceEventLine(std::ostream& out, char mark, const DeviceRecord& row)
{
    std::string line(1, mark);
    for (const std::string& cell : TableCells(row))
        line += "  " + cell;
    out << line << '\n';
    return ReplyFromElsewhere(row);
}

} // namespace trelvik::cli
