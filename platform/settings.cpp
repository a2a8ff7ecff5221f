#include "platform/settings.h"

#include <INIReader.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <string_view>

namespace trelvik {

namespace {

constexpr const char* kSection = "Trelvik";

std::string ReadKey(const INIReader& reader, const char* key, const std::string& fallback)
{
    // Keys before any section header belong to the section with the empty name.
    std::string value = reader.Get("", key, fallback);
    return reader.Get(kSection, key, value);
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

std::string SettingsPath()
{
    return ConfigHome() + "/trelvik/trelvik.conf";
}

Settings LoadSettings(const std::string& path)
{
    Settings settings;
    INIReader reader(path.empty() ? SettingsPath() : path);
    if (reader.ParseError() == 0) {
        settings.deviceUser = ReadKey(reader, "DeviceUser", settings.deviceUser);
        settings.devicePassword = ReadKey(reader, "DevicePassword", settings.devicePassword);
        settings.defaultP2pServer = ReadKey(reader, "DefaultP2pServer", settings.defaultP2pServer);
        settings.deviceCodePage = ReadKey(reader, "DeviceCodePage", settings.deviceCodePage);
        settings.interfaces = ReadKey(reader, "Interfaces", settings.interfaces);
        // A value that is not a whole number from 1 to the limit keeps the default.
        std::string text = ReadKey(reader, "MaxDevices", "");
        unsigned long long maxDevices = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), maxDevices);
        if (error == std::errc() && end == text.data() + text.size() && maxDevices >= 1 &&
            maxDevices <= kMaxDevicesLimit)
            settings.maxDevices = static_cast<std::size_t>(maxDevices);
    }
    OverrideFromEnv(settings.deviceUser, "TRELVIK_DEVICE_USER");
    OverrideFromEnv(settings.devicePassword, "TRELVIK_DEVICE_PASSWORD");
    OverrideFromEnv(settings.interfaces, "TRELVIK_INTERFACES");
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
        text.append(key).append("=").append(value).append("\n");
    };
    line("DeviceUser", settings.deviceUser);
    line("DevicePassword", settings.devicePassword);
    line("DefaultP2pServer", settings.defaultP2pServer);
    line("DeviceCodePage", settings.deviceCodePage);
    line("Interfaces", settings.interfaces);
    line("MaxDevices", std::to_string(settings.maxDevices));
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = (::close(fd) == 0) && ok;
    return ok;
}

} // namespace trelvik
