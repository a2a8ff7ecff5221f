#pragma once

#include <QString>

namespace trelvik {

class CSortListCtrl;

// Test hook (TRELVIK_TEST_DUMP): writes the list's rows to `path`, one line per
// row, the nine texts and dwDeviceInfo ("0x%08X") separated by tabs. The file is
// replaced whole, so a reader never sees half a dump.
bool WriteRowDump(const QString& path, const CSortListCtrl& list);

} // namespace trelvik
