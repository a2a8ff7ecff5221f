#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// Rows one search lists unless the setting MaxDevices says otherwise. Any host on
// the LAN can answer with made-up devices; the list must not grow with it.
inline constexpr std::size_t kDefaultMaxDevices = 65536;
// The most MaxDevices may ask for.
inline constexpr std::size_t kMaxDevicesLimit = 16777216;
// Devices one upgrade run sends to at a time (setting UpgradeParallel): by
// default one after another, at most this many.
inline constexpr std::size_t kDefaultUpgradeParallel = 1;
inline constexpr std::size_t kMaxUpgradeParallel = 16;

// Seconds between the dialog's automatic searches unless AutoRefreshSeconds says
// otherwise, and the range that setting may take.
inline constexpr std::size_t kDefaultAutoRefreshSeconds = 15;
inline constexpr std::size_t kMinAutoRefreshSeconds = 1;
inline constexpr std::size_t kMaxAutoRefreshSeconds = 86400;

// Targeted search requests per second unless TargetRate says otherwise (a /16 in
// about 33 s), and the range that setting may take.
inline constexpr std::size_t kDefaultTargetRate = 2000;
inline constexpr std::size_t kMinTargetRate = 1;
inline constexpr std::size_t kMaxTargetRate = 100000;

// The user's settings: $XDG_CONFIG_HOME/trelvik/trelvik.conf (on Windows
// %APPDATA%\trelvik\trelvik.conf), keys at the top of
// the file or under [Trelvik]; environment variables override the file.
struct Settings {
    std::string deviceUser = "admin";
    std::string devicePassword = "admin"; // factory default of the devices
    std::string defaultP2pServer = "p2p.trelvik.net";
    std::string deviceCodePage;            // empty: the system locale's
    std::string interfaces;                // comma list of addresses or names; empty: all
    std::string protocols;                 // what a search speaks: family, onvif or both; empty: both
    std::string language;                  // zh or en; empty: TRELVIK_LANGUAGE, else the locale
    std::size_t maxDevices = kDefaultMaxDevices; // rows one search lists; later devices are only counted
    std::size_t upgradeParallel = kDefaultUpgradeParallel; // the dialog's devices upgraded at a time
    std::size_t autoRefreshSeconds = kDefaultAutoRefreshSeconds; // the dialog's 自动刷新 interval
    std::string searchTargets;             // comma list of addresses, blocks and ranges searched by unicast
    std::size_t targetRate = kDefaultTargetRate; // targeted search requests per second
    std::string mqttUrl;                   // broker a watch publishes to: mqtt[s]://HOST[:PORT]; empty: none
    std::string site;                      // the watch's site on the broker; empty: the host name
    std::string mqttUser;                  // empty: no login
    std::string mqttPassword;
    std::string mqttCa;                    // CA file for mqtts://; empty: the system's
};

// Each key of the file and the member it sets; reading and writing go by this table.
struct SettingKey {
    std::string_view name;
    std::string Settings::*member;
};
inline constexpr std::array kSettingKeys{
    SettingKey{"DeviceUser", &Settings::deviceUser},
    SettingKey{"DevicePassword", &Settings::devicePassword},
    SettingKey{"DefaultP2pServer", &Settings::defaultP2pServer},
    SettingKey{"DeviceCodePage", &Settings::deviceCodePage},
    SettingKey{"Interfaces", &Settings::interfaces},
    SettingKey{"Protocols", &Settings::protocols},
    SettingKey{"Language", &Settings::language},
    SettingKey{"SearchTargets", &Settings::searchTargets},
    SettingKey{"MqttUrl", &Settings::mqttUrl},
    SettingKey{"Site", &Settings::site},
    SettingKey{"MqttUser", &Settings::mqttUser},
    SettingKey{"MqttPassword", &Settings::mqttPassword},
    SettingKey{"MqttCa", &Settings::mqttCa},
};
// The whole-number keys: a value outside [least, most] keeps the default.
struct NumberSettingKey {
    std::string_view name;
    std::size_t Settings::*member;
    std::size_t least;
    std::size_t most;
};
inline constexpr std::array kNumberSettingKeys{
    NumberSettingKey{"MaxDevices", &Settings::maxDevices, 1, kMaxDevicesLimit},
    NumberSettingKey{"UpgradeParallel", &Settings::upgradeParallel, 1, kMaxUpgradeParallel},
    NumberSettingKey{"AutoRefreshSeconds", &Settings::autoRefreshSeconds, kMinAutoRefreshSeconds,
                     kMaxAutoRefreshSeconds},
    NumberSettingKey{"TargetRate", &Settings::targetRate, kMinTargetRate, kMaxTargetRate},
};

// The environment variables that carry the device login. Children we start never
// get them: a browser or opener has no business with the password.
inline constexpr std::array<const char*, 2> kSecretEnvironmentVariables{"TRELVIK_DEVICE_USER",
                                                                         "TRELVIK_DEVICE_PASSWORD"};

// This process's environment without kSecretEnvironmentVariables, as
// "NAME=value" texts: the environment for every child process we start.
std::vector<std::string> EnvironmentForChildren();

// The settings file's path (the folder need not exist).
std::string SettingsPath();

// Reads `path` (when empty: the file TRELVIK_CONFIG names, else SettingsPath()) and applies TRELVIK_DEVICE_USER,
// TRELVIK_DEVICE_PASSWORD, TRELVIK_INTERFACES and TRELVIK_SEARCH_TARGETS. A missing file gives the
// defaults. A file that is there but cannot be read (not a regular file, no
// permission, too large) also gives the defaults, and `error` (when given) says
// why, so that the front end can tell the user instead of going on silently.
// Lines the reader cannot use are skipped with a warning each on standard error;
// a file holding DevicePassword that others may read gets one warning too.
Settings LoadSettings(const std::string& path = {}, std::string* error = nullptr);

// Writes every setting to `path` (when empty: as LoadSettings chooses) with mode 0600,
// creating the folder. Returns false when the file could not be written.
bool SaveSettings(const Settings& settings, const std::string& path = {});

// Sets one text key in the file at `path` (SettingsPath() when empty) and keeps
// the file's other values; what the variables override stays out of the file.
// False when the key is unknown or the file could not be read or written.
bool SaveSettingText(std::string_view key, const std::string& value, const std::string& path = {});

} // namespace trelvik
