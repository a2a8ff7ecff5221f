#pragma once

#include "discovery/device_record.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The one writer of device rows as files and script output: `trelvik-cli search
// --format csv|json` and the dialog's list export both write through it.

// A device's text made safe for a terminal or a file: every character that could
// steer a terminal, reorder a line or hide in it unseen is shown escaped, in ASCII:
//   C0 controls and DEL             \xHH   (ESC is \x1B)
//   C1 controls U+0080-U+009F       \uHHHH
//   bidirectional controls and the  \uHHHH (U+061C, U+2028-U+202E, U+2066-U+2069)
//   line and paragraph separators
//   invisible format characters     \uHHHH (U+00AD, U+200B-U+200F, U+2060-U+206F,
//                                           U+FEFF)
//   a byte that is not UTF-8        \xHH
//   the backslash itself            \\     (so that the escaped form is unambiguous)
// Everything else passes unchanged.
std::string TerminalSafeText(std::string_view utf8);

// "family" or "onvif", as JSON and CSV name a row's protocol.
const char* ProtocolName(DeviceProtocol protocol);

// The rows as a JSON array, one object per row, exact texts (steering characters
// as \u escapes), followed by a line end.
void PrintDeviceJson(std::ostream& out, const std::vector<DeviceRecord>& rows);
// One device of a stream of changes as a JSON object on one line: `event`, then
// the keys of PrintDeviceJson.
void PrintDeviceEventJson(std::ostream& out, std::string_view event, const DeviceRecord& row);
// The same as texts, without the line end: one row's object, and one event's.
std::string DeviceJsonText(const DeviceRecord& row);
std::string DeviceEventJsonText(std::string_view event, const DeviceRecord& row);
// The rows as CSV with a heading line; device texts terminal-safe, formula-guarded
// and quoted, numbers plain. `onvifDetails` adds the columns manufacturer,
// firmware, serial and clock_offset_s (empty for a row the camera did not fill).
void PrintDeviceCsv(std::ostream& out, const std::vector<DeviceRecord>& rows, bool onvifDetails = false);

// One CSV field, quoted when it holds a comma, a quote, a line break or edge blanks.
std::string CsvField(std::string_view text);

// A device's text as a CSV field: made terminal-safe, then guarded with a "'"
// before its first character and before the first character after each ";" or
// ",", when that is "=", "+", "-", "@" (or their full-width forms), a tab or a CR,
// which a spreadsheet would take for a formula; then always quoted.
std::string CsvTextField(std::string_view text);

} // namespace trelvik
