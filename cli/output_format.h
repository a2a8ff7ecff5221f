#pragma once

#include "discovery/device_export.h"
#include "discovery/device_record.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik::cli {

// The core's writer of device texts and rows (discovery/device_export.h), under
// the names this front end has always used.
using trelvik::CsvField;
using trelvik::CsvTextField;
using trelvik::PrintDeviceCsv;
using trelvik::PrintDeviceEventJson;
using trelvik::PrintDeviceJson;
using trelvik::TerminalSafeText;

// Columns a terminal gives the UTF-8 text (East Asian wide characters take two).
std::size_t DisplayWidth(std::string_view utf8);

// Marks, in the table, a row whose reply came from another address than it reports.
inline constexpr const char* kReplyFromMark = "*";
bool ReplyFromElsewhere(const DeviceRecord& row);

void PrintDeviceTable(std::ostream& out, const std::vector<DeviceRecord>& rows);
// The note under the table that explains kReplyFromMark.
void PrintReplyFromNote(std::ostream& out);
// One device of a stream of changes: `mark`, then the row's cells as the table
// shows them, two blanks apart, on one line. True when the address is marked.
bool PrintDeviceEventLine(std::ostream& out, char mark, const DeviceRecord& row);

} // namespace trelvik::cli
