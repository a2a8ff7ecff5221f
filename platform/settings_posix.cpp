#include "platform/settings.h"
#include "platform/settings_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace trelvik {

namespace {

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

bool WriteOwnerOnlyFile(const std::string& file, std::string_view text)
{
    std::string folder = file.substr(0, file.rfind('/'));
    if (!folder.empty() && folder != file) {
        // Create each missing level; mkdir fails harmlessly on those that exist.
        for (std::size_t pos = 1; pos != std::string::npos; pos = folder.find('/', pos + 1))
            ::mkdir(folder.substr(0, pos).c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
    }
    // Never readable by others, not even briefly.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = (::close(fd) == 0) && ok;
    return ok;
}

bool OthersMayRead(const IniFile& ini)
{
    return (ini.mode & (S_IRGRP | S_IROTH)) != 0;
}

} // namespace trelvik
