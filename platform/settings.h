#pragma once

#include <cstddef>
#include <string>

namespace trelvik {

// Rows one search lists unless the setting MaxDevices says otherwise. Any host on
// the LAN can answer with made-up devices; the list must not grow with it.
inline constexpr std::size_t kDefaultMaxDevices = 65536;
// The most MaxDevices may ask for.
inline constexpr std::size_t kMaxDevicesLimit = 16777216;

// The user's settings: $XDG_CONFIG_HOME/trelvik/trelvik.conf, keys at the top of
// the file or under [Trelvik]; environment variables override the file.
struct Settings {
    std::string deviceUser = "admin";
    std::string devicePassword = "admin"; // factory default of the devices
    std::string defaultP2pServer = "p2p.trelvik.net";
    std::string deviceCodePage;            // empty: the system locale's
    std::string interfaces;                // comma list of addresses or names; empty: all
    std::size_t maxDevices = kDefaultMaxDevices; // rows one search lists; later devices are only counted
};

// The settings file's path (the folder need not exist).
std::string SettingsPath();

// Reads `path` (SettingsPath() when empty) and applies TRELVIK_DEVICE_USER,
// TRELVIK_DEVICE_PASSWORD and TRELVIK_INTERFACES. A missing file gives the defaults.
Settings LoadSettings(const std::string& path = {});

// Writes every setting to `path` (SettingsPath() when empty) with mode 0600,
// creating the folder. Returns false when the file could not be written.
bool SaveSettings(const Settings& settings, const std::string& path = {});

} // namespace trelvik
