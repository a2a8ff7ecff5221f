#include "app/host_config.h"

#include <ini.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

namespace trelvik {

namespace {

// A settings file this size holds far more than a title; reading stops here so
// that a huge or endless file cannot hold up the command.
constexpr std::size_t kMaxConfigBytes = 64 * 1024;

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string StripQuotes(std::string value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

int OnEntry(void* user, const char* section, const char* name, const char* value)
{
    auto* found = static_cast<std::optional<std::string>*>(user);
    if (!*found && EqualsIgnoringCase(section, "STRING") && EqualsIgnoringCase(name, "client"))
        *found = StripQuotes(value);
    return 1;
}

std::optional<std::string> ReadFileStart(const std::string& path)
{
    std::error_code error;
    // A FIFO or a device would block or never end; only a plain file is read.
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text(kMaxConfigBytes, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

} // namespace

std::string ReadHostClientTitle(const std::string& path)
{
    std::optional<std::string> text = ReadFileStart(path);
    std::optional<std::string> title;
    if (text)
        ::ini_parse_string(text->c_str(), OnEntry, &title);
    if (!title || title->empty())
        return kDefaultHostClientTitle;
    return *title;
}

} // namespace trelvik
