#pragma once

#include "discovery/device_record.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik::cli {

// Columns a terminal gives the UTF-8 text (East Asian wide characters take two).
std::size_t DisplayWidth(std::string_view utf8);

// Marks, in the table, a row whose reply came from another address than it reports.
inline constexpr const char* kReplyFromMark = "*";
bool ReplyFromElsewhere(const DeviceRecord& row);

void PrintDeviceTable(std::ostream& out, const std::vector<DeviceRecord>& rows);
void PrintDeviceJson(std::ostream& out, const std::vector<DeviceRecord>& rows);
void PrintDeviceCsv(std::ostream& out, const std::vector<DeviceRecord>& rows);

// One CSV field, quoted when it holds a comma, a quote, a line break or edge blanks.
std::string CsvField(std::string_view text);

} // namespace trelvik::cli
