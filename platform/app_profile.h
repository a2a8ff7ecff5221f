#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The application profile: an INI file in the user's configuration folder, named
// after the program with ".INI". The program only reads it.
std::string AppProfilePath(std::string_view programName);

// The value of `entry` in `section` of an INI text, read as IniDocument reads it.
std::optional<std::string> FindProfileString(std::string_view iniText, std::string_view section,
                                             std::string_view entry);

// A binary profile value stored as text: two letters per byte, 'A' plus the low
// four bits, then 'A' plus the high four bits. Empty optional for an odd length or
// a character outside 'A'..'P'.
std::optional<std::vector<uint8_t>> DecodeProfileBinary(std::string_view letters);

// Reads a binary value from the profile file at `path` (see ReadIniFile). Empty
// optional when the file, the section or the entry is missing, or the value does
// not decode; a file that is there but cannot be read is also said on standard error.
std::optional<std::vector<uint8_t>> ReadProfileBinary(const std::string& path, std::string_view section,
                                                      std::string_view entry);

} // namespace trelvik
