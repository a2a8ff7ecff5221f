#include "platform/app_profile.h"

#include "platform/ini_file.h"
#include "platform/settings.h"

#include <cstdio>

namespace trelvik {

std::string AppProfilePath(std::string_view programName)
{
    std::string folder = SettingsPath();
    folder.erase(folder.rfind('/') + 1);
    return folder + std::string(programName) + ".INI";
}

std::optional<std::string> FindProfileString(std::string_view iniText, std::string_view section,
                                             std::string_view entry)
{
    return IniDocument::Parse(iniText).Get(section, entry);
}

std::optional<std::vector<uint8_t>> DecodeProfileBinary(std::string_view letters)
{
    if (letters.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(letters.size() / 2);
    for (std::size_t i = 0; i < letters.size(); i += 2) {
        char low = letters[i];
        char high = letters[i + 1];
        if (low < 'A' || low > 'P' || high < 'A' || high > 'P')
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(((high - 'A') << 4) | (low - 'A')));
    }
    return bytes;
}

std::optional<std::vector<uint8_t>> ReadProfileBinary(const std::string& path, std::string_view section,
                                                      std::string_view entry)
{
    IniFile file = ReadIniFile(path);
    if (file.status == IniFileStatus::kFailed)
        std::fprintf(stderr, "column widths not read: %s\n", file.error.c_str());
    if (file.status != IniFileStatus::kRead)
        return std::nullopt;
    std::optional<std::string> value = file.document.Get(section, entry);
    if (!value)
        return std::nullopt;
    return DecodeProfileBinary(*value);
}

} // namespace trelvik
