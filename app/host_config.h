#pragma once

#include <string>

namespace trelvik {

// The host client's settings file, relative to the current folder: never beside
// the program, so a host that starts us from its own folder decides the title.
inline constexpr const char* kHostConfigPath = "./config.ini";

// The host window's title when config.ini gives none: a blank, then the name.
inline constexpr const char* kDefaultHostClientTitle = " Dravok";

// The value of key "client" in section "STRING" of `path` (UTF-8), read by
// ReadIniFile the way the profile functions read it, cut after 254 characters.
// The default title when the file, the section or the key is missing or the
// value is empty; a file that is there but cannot be read is also said on
// standard error.
std::string ReadHostClientTitle(const std::string& path = kHostConfigPath);

} // namespace trelvik
