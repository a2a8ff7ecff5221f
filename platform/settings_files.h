#pragma once

// The settings file's system side (settings_posix.cpp, settings_win32.cpp); for
// platform/settings.cpp only.

#include "platform/ini_file.h"

#include <string>
#include <string_view>

namespace trelvik {

// Writes `text` to `file`, creating its folders, so that only this user may read
// it from the first byte on (it holds the device password).
bool WriteOwnerOnlyFile(const std::string& file, std::string_view text);

// Whether users other than the owner may read the file `ini` came from, where
// the system lets that be known; false where it does not.
bool OthersMayRead(const IniFile& ini);

} // namespace trelvik
