#include "platform/app_profile.h"

#include "platform/settings.h"

#include <fstream>

namespace trelvik {

namespace {

// The profile holds a few short values; anything larger is not ours.
constexpr std::size_t kMaxProfileBytes = 1 << 20;

constexpr std::string_view kBlanks = " \t\r";

std::string_view Trim(std::string_view text)
{
    std::size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(kBlanks);
    return text.substr(begin, end - begin + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

std::string AppProfilePath(std::string_view programName)
{
    std::string folder = SettingsPath();
    folder.erase(folder.rfind('/') + 1);
    return folder + std::string(programName) + ".INI";
}

std::optional<std::string> FindProfileString(std::string_view iniText, std::string_view section,
                                             std::string_view entry)
{
    if (iniText.starts_with("\xEF\xBB\xBF"))
        iniText.remove_prefix(3);
    bool inSection = false;
    while (!iniText.empty()) {
        std::size_t end = iniText.find('\n');
        std::string_view line = Trim(iniText.substr(0, end));
        iniText.remove_prefix(end == std::string_view::npos ? iniText.size() : end + 1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            // Only the first section of a name counts.
            if (inSection)
                return std::nullopt;
            inSection = EqualsIgnoringCase(name, section);
            continue;
        }
        if (!inSection)
            continue;
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (EqualsIgnoringCase(Trim(line.substr(0, equals)), entry))
            return std::string(Unquote(Trim(line.substr(equals + 1))));
    }
    return std::nullopt;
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
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text;
    text.resize(kMaxProfileBytes + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxProfileBytes)
        return std::nullopt;
    std::optional<std::string> value = FindProfileString(text, section, entry);
    if (!value)
        return std::nullopt;
    return DecodeProfileBinary(*value);
}

} // namespace trelvik
