#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// Our INI files (the settings, the column-width profile, config.ini) are a few
// short lines; anything larger is not one of them.
inline constexpr std::size_t kMaxIniFileBytes = 64 * 1024;
// Longest line kept, without its line end. The profile value of a list with
// many columns and a window title of 255 characters both fit.
inline constexpr std::size_t kMaxIniLineBytes = 1024;

// A line the reader could not use: its number (from 1) and why.
struct IniSkippedLine {
    std::size_t line = 0;
    std::string reason;
};

// An INI text read the way the profile functions read one: `;` starts a comment
// only at the start of a line (a `;` inside a value is part of it), blanks around
// names and values are dropped, one pair of matching quotes ("..." or '...')
// around a value is removed, names compare without regard to ASCII case, and the
// first section and the first key of a name win. Keys before any header belong
// to the section with the empty name. A line that is neither blank, a comment, a
// header with its `]` nor `key=value` is skipped, and so is a line longer than
// the bound; the other lines are kept.
class IniDocument {
public:
    static IniDocument Parse(std::string_view text, std::size_t maxLineBytes = kMaxIniLineBytes);

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;

    const std::vector<IniSkippedLine>& SkippedLines() const { return m_skipped; }

private:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    std::vector<Entry> m_entries; // only those of the first section of each name
    std::vector<IniSkippedLine> m_skipped;
};

enum class IniFileStatus {
    kRead,    // opened and read; `document` holds it
    kMissing, // no such file (or folder on the way)
    kFailed,  // there, but not a regular file, unreadable or too large; `error` says which
};

struct IniFile {
    IniFileStatus status = IniFileStatus::kMissing;
    IniDocument document;
    std::string error;       // for kFailed: "PATH: why"
    unsigned mode = 0;       // permission bits of the file read
};

// Opens `path` once, without blocking and only as a regular file (a FIFO or a
// device is refused after the open, on the open file), reads at most `maxBytes`
// and parses it. Each skipped line is reported once on standard error with the
// file's name and the line's number.
IniFile ReadIniFile(const std::string& path, std::size_t maxBytes = kMaxIniFileBytes,
                    std::size_t maxLineBytes = kMaxIniLineBytes);

} // namespace trelvik
