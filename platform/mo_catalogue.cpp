#include "platform/mo_catalogue.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace trelvik {

namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kMagicSwapped = 0xde120495;
constexpr std::size_t kMaxFileBytes = 64u << 20;

class Reader {
public:
    Reader(std::string_view bytes, bool swapped) : m_bytes(bytes), m_swapped(swapped) {}

    std::optional<uint32_t> Word(std::size_t offset) const
    {
        if (offset > m_bytes.size() || m_bytes.size() - offset < 4)
            return std::nullopt;
        auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(m_bytes[offset + i])); };
        return m_swapped ? (byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3))
                         : (byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0));
    }

    // Entry `index` of the string table at `table`: the text up to its first NUL
    // (a plural's later forms follow that NUL).
    std::optional<std::string_view> Text(uint32_t table, uint32_t index) const
    {
        std::size_t entry = static_cast<std::size_t>(table) + static_cast<std::size_t>(index) * 8;
        std::optional<uint32_t> length = Word(entry);
        std::optional<uint32_t> offset = Word(entry + 4);
        if (!length || !offset || *offset > m_bytes.size() || m_bytes.size() - *offset < *length)
            return std::nullopt;
        std::string_view text = m_bytes.substr(*offset, *length);
        return text.substr(0, text.find('\0'));
    }

private:
    std::string_view m_bytes;
    bool m_swapped;
};

} // namespace

std::optional<MoCatalogue> MoCatalogue::Parse(std::string_view bytes)
{
    std::optional<uint32_t> magic = Reader(bytes, false).Word(0);
    if (!magic || (*magic != kMagic && *magic != kMagicSwapped))
        return std::nullopt;
    Reader reader(bytes, *magic == kMagicSwapped);
    std::optional<uint32_t> revision = reader.Word(4);
    std::optional<uint32_t> count = reader.Word(8);
    std::optional<uint32_t> originals = reader.Word(12);
    std::optional<uint32_t> translations = reader.Word(16);
    // Only major revision 0 is the format this reader knows.
    if (!revision || (*revision >> 16) != 0 || !count || !originals || !translations)
        return std::nullopt;
    MoCatalogue catalogue;
    for (uint32_t i = 0; i < *count; ++i) {
        std::optional<std::string_view> original = reader.Text(*originals, i);
        std::optional<std::string_view> translation = reader.Text(*translations, i);
        if (!original || !translation)
            return std::nullopt;
        // The empty original holds the catalogue's header, not a translation.
        if (!original->empty() && !translation->empty())
            catalogue.m_texts.emplace(*original, *translation);
    }
    return catalogue;
}

std::optional<MoCatalogue> MoCatalogue::Load(const std::string& path)
{
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (bytes.size() > kMaxFileBytes)
            return std::nullopt;
    }
    return Parse(bytes);
}

const std::string* MoCatalogue::Find(std::string_view original) const
{
    auto it = m_texts.find(std::string(original));
    return it == m_texts.end() ? nullptr : &it->second;
}

} // namespace trelvik
