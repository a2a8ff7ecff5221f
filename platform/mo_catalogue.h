#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trelvik {

// A compiled gettext catalogue (.mo), read whole into memory: the same reader
// on every system, so that no program needs libintl.
class MoCatalogue {
public:
    // Reads the bytes of a .mo file of either byte order. Nothing when they are
    // not one: a bad magic number, a table or text outside the file.
    static std::optional<MoCatalogue> Parse(std::string_view bytes);
    static std::optional<MoCatalogue> Load(const std::string& path);

    // The translation of `original`, or nothing where the catalogue has none (or
    // an empty one). Plural forms answer with their first form.
    const std::string* Find(std::string_view original) const;
    std::size_t Size() const { return m_texts.size(); }

private:
    std::unordered_map<std::string, std::string> m_texts;
};

} // namespace trelvik
