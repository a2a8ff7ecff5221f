#pragma once
// What the device list shows besides its rows: which rows the filter keeps, the
// count line and the loss line under the list, a row's note on its reply's sender,
// and the export's file type.
#include "discovery/device_record.h"
#include "discovery/search_transport.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// Whether `text` holds `part`, letters compared without case: ASCII, Latin-1,
// Latin Extended-A, Greek, Cyrillic and full-width Latin letters; others (Chinese
// among them) as they are. Both UTF-8; an empty `part` is in every text.
bool ContainsIgnoringCase(std::string_view text, std::string_view part);

// Whether the filter text `filter` keeps a row of these texts: one of them (any
// column, the row number too) holds it, case aside. An empty filter keeps every row.
template <typename Texts>
bool FilterKeepsRow(const Texts& texts, std::string_view filter)
{
    if (filter.empty())
        return true;
    for (const auto& text : texts)
        if (ContainsIgnoringCase(text, filter))
            return true;
    return false;
}

// The numbers of the count line.
struct DeviceCounts {
    std::size_t listed = 0;
    std::size_t shown = 0;        // rows the filter keeps
    bool filtered = false;        // a filter text is set
    std::size_t gone = 0;         // rows of devices that stopped answering (grey)
    bool hasSearchTargets = false;
    std::size_t viaTargets = 0;   // rows whose reply came through a search target
};

// The count line: the devices listed (shown of listed under a filter), those that
// stopped answering when there are any, and, while there are search targets, those
// that came through them. In the language in use.
std::string DeviceCountLine(const DeviceCounts& counts);

// The line of what a search lacks: replies lost (with what the system and what the
// program dropped), devices the row bound `maxRows` kept out. Empty when nothing
// was lost and every device is listed.
std::string SearchShortfallLine(const DiscoveryLoss& loss, uint64_t notListed, std::size_t maxRows);

// A row's note when the address it reports (`addressText`) is not the one its reply
// came from (`replyFrom`, host order; 0 when not known): empty when they agree.
std::string ReplyFromNote(std::string_view addressText, uint32_t replyFrom);

// The export's file type: the file's own extension (.json, .csv, any case) decides;
// without one, the type chosen in the save dialog.
enum class ExportFormat { kCsv, kJson };
ExportFormat ExportFormatOf(std::string_view path, ExportFormat chosen);

// 导出列表…: writes `rows` to `file` (shown to the user as `shownPath`, UTF-8) in the
// type ExportFormatOf gives, whole or not at all. Empty when written; otherwise the
// message the window shows (the earlier file is left as it was).
std::string ExportDeviceList(const std::filesystem::path& file, std::string_view shownPath, ExportFormat chosen,
                             const std::vector<DeviceRecord>& rows);

} // namespace trelvik
