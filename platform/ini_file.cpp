#include "platform/ini_file.h"

#include "platform/bounded_read.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace trelvik {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text)
{
    std::size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(kBlanks);
    return text.substr(begin, end - begin + 1);
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Text of one line for a warning: printable ASCII only, and not too long.
std::string Shown(std::string_view line)
{
    constexpr std::size_t kShownBytes = 40;
    std::string out;
    for (char c : line.substr(0, kShownBytes)) {
        auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x20 && byte < 0x7F ? c : '?';
    }
    if (line.size() > kShownBytes)
        out += "...";
    return out;
}

} // namespace

IniDocument IniDocument::Parse(std::string_view text, std::size_t maxLineBytes)
{
    IniDocument document;
    if (text.starts_with(kUtf8Bom))
        text.remove_prefix(kUtf8Bom.size());
    std::vector<std::string> seenSections{""};
    std::string section;
    bool repeatedSection = false;
    for (std::size_t number = 1; !text.empty(); ++number) {
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (raw.ends_with('\r'))
            raw.remove_suffix(1);
        if (raw.size() > maxLineBytes) {
            document.m_skipped.push_back({number, "longer than " + std::to_string(maxLineBytes) + " bytes"});
            continue;
        }
        std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            if (close == std::string_view::npos) {
                document.m_skipped.push_back({number, "section header without ']': " + Shown(line)});
                continue;
            }
            section = std::string(Trim(line.substr(1, close - 1)));
            repeatedSection = std::any_of(seenSections.begin(), seenSections.end(),
                                          [&](const std::string& seen) { return EqualsIgnoringCase(seen, section); });
            if (!repeatedSection)
                seenSections.push_back(section);
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            document.m_skipped.push_back({number, "neither 'key=value' nor '[section]': " + Shown(line)});
            continue;
        }
        std::string_view key = Trim(line.substr(0, equals));
        if (key.empty()) {
            document.m_skipped.push_back({number, "no key before '=': " + Shown(line)});
            continue;
        }
        // A section named again later adds nothing: the first one is the one read.
        if (!repeatedSection)
            document.m_entries.push_back(
                {section, std::string(key), std::string(Unquote(Trim(line.substr(equals + 1))))});
    }
    return document;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const
{
    for (const Entry& entry : m_entries)
        if (EqualsIgnoringCase(entry.section, section) && EqualsIgnoringCase(entry.key, key))
            return entry.value;
    return std::nullopt;
}

IniFile ReadIniFile(const std::string& path, std::size_t maxBytes, std::size_t maxLineBytes)
{
    IniFile file;
    BoundedRead read = ReadBoundedFile(path, maxBytes);
    file.mode = read.mode;
    if (read.status != BoundedReadStatus::kRead) {
        file.status = read.status == BoundedReadStatus::kMissing ? IniFileStatus::kMissing : IniFileStatus::kFailed;
        file.error = std::move(read.error);
        return file;
    }
    file.status = IniFileStatus::kRead;
    file.document = IniDocument::Parse(read.bytes, maxLineBytes);
    for (const IniSkippedLine& skipped : file.document.SkippedLines())
        std::fprintf(stderr, "%s:%zu: line skipped: %s\n", path.c_str(), skipped.line, skipped.reason.c_str());
    return file;
}

} // namespace trelvik
