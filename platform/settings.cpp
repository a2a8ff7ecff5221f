#include "platform/settings.h"

#include "platform/ini_file.h"
#include "platform/settings_files.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string_view>

namespace trelvik {

namespace {

constexpr const char* kSection = "Trelvik";

// A key under [Trelvik] wins over the same key at the top of the file.
std::optional<std::string> ReadKey(const IniDocument& document, std::string_view key)
{
    if (std::optional<std::string> value = document.Get(kSection, key))
        return value;
    return document.Get("", key);
}

void OverrideFromEnv(std::string& value, const char* name)
{
    if (const char* env = std::getenv(name))
        value = env;
}

// TRELVIK_CONFIG names another file: a service runs one watch per site, each
// with a settings file of its own.
std::string ChosenSettingsPath()
{
    const char* chosen = std::getenv("TRELVIK_CONFIG");
    return chosen && *chosen ? std::string(chosen) : SettingsPath();
}

} // namespace

namespace {

// The file's values alone, without the variables that override them.
Settings LoadFileSettings(const std::string& path, std::string* error)
{
    Settings settings;
    std::string file = path.empty() ? ChosenSettingsPath() : path;
    IniFile ini = ReadIniFile(file);
    if (ini.status == IniFileStatus::kFailed && error)
        *error = "cannot read the settings file " + ini.error;
    if (ini.status == IniFileStatus::kRead) {
        for (const SettingKey& key : kSettingKeys)
            if (std::optional<std::string> value = ReadKey(ini.document, key.name))
                settings.*key.member = std::move(*value);
        // A value that is not a whole number within the key's range keeps the default.
        for (const NumberSettingKey& key : kNumberSettingKeys) {
            std::string text = ReadKey(ini.document, key.name).value_or("");
            unsigned long long number = 0;
            auto [end, parseError] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (parseError == std::errc() && end == text.data() + text.size() && number >= key.least &&
                number <= key.most)
                settings.*key.member = static_cast<std::size_t>(number);
        }
        for (const char* secret : {"DevicePassword", "MqttPassword"})
            if (OthersMayRead(ini) && ReadKey(ini.document, secret))
                std::fprintf(stderr, "%s: holds %s but others may read it (chmod 600 %s)\n", file.c_str(), secret,
                             file.c_str());
    }
    return settings;
}

} // namespace

Settings LoadSettings(const std::string& path, std::string* error)
{
    Settings settings = LoadFileSettings(path, error);
    OverrideFromEnv(settings.deviceUser, "TRELVIK_DEVICE_USER");
    OverrideFromEnv(settings.devicePassword, "TRELVIK_DEVICE_PASSWORD");
    OverrideFromEnv(settings.interfaces, "TRELVIK_INTERFACES");
    OverrideFromEnv(settings.searchTargets, "TRELVIK_SEARCH_TARGETS");
    return settings;
}

bool SaveSettings(const Settings& settings, const std::string& path)
{
    std::string file = path.empty() ? ChosenSettingsPath() : path;
    std::string text = "[Trelvik]\n";
    auto line = [&](std::string_view key, const std::string& value) {
        // Quoted when blanks or quotes at its ends would otherwise be lost on reading.
        bool quote = !value.empty() && (std::string_view(" \t\"'").find(value.front()) != std::string_view::npos ||
                                        std::string_view(" \t\"'").find(value.back()) != std::string_view::npos);
        text.append(key).append("=");
        quote ? text.append("\"").append(value).append("\"") : text.append(value);
        text.append("\n");
    };
    for (const SettingKey& key : kSettingKeys)
        line(key.name, settings.*key.member);
    for (const NumberSettingKey& key : kNumberSettingKeys)
        line(key.name, std::to_string(settings.*key.member));
    return WriteOwnerOnlyFile(file, text);
}

bool SaveSettingText(std::string_view key, const std::string& value, const std::string& path)
{
    std::string error;
    Settings settings = LoadFileSettings(path, &error);
    // A file that is there but unreadable is not overwritten with defaults.
    if (!error.empty())
        return false;
    for (const SettingKey& known : kSettingKeys) {
        if (known.name != key)
            continue;
        settings.*known.member = value;
        return SaveSettings(settings, path);
    }
    return false;
}

} // namespace trelvik
