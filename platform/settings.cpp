#include "platform/settings.h"

#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string_view>

extern char** environ;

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

std::string ConfigHome()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.config";
}

} // namespace

std::vector<std::string> EnvironmentForChildren()
{
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        bool secret = std::any_of(kSecretEnvironmentVariables.begin(), kSecretEnvironmentVariables.end(),
                                  [&](const char* variable) { return name == variable; });
        if (!secret)
            environment.emplace_back(text);
    }
    return environment;
}

std::string SettingsPath()
{
    return ConfigHome() + "/trelvik/trelvik.conf";
}

namespace {

// The file's values alone, without the variables that override them.
Settings LoadFileSettings(const std::string& path, std::string* error)
{
    Settings settings;
    std::string file = path.empty() ? SettingsPath() : path;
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
        if ((ini.mode & (S_IRGRP | S_IROTH)) != 0 && ReadKey(ini.document, "DevicePassword"))
            std::fprintf(stderr, "%s: holds DevicePassword but others may read it (chmod 600 %s)\n", file.c_str(),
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
    std::string file = path.empty() ? SettingsPath() : path;
    std::string folder = file.substr(0, file.rfind('/'));
    if (!folder.empty() && folder != file) {
        // Create each missing level; mkdir fails harmlessly on those that exist.
        for (std::size_t pos = 1; pos != std::string::npos; pos = folder.find('/', pos + 1))
            ::mkdir(folder.substr(0, pos).c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
    }
    // The file holds the device password: never readable by others, not even briefly.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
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
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = (::close(fd) == 0) && ok;
    return ok;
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
