#include "platform/column_layout.h"

namespace trelvik {

namespace {

int32_t ReadLittleEndian32(std::span<const uint8_t> bytes, std::size_t offset)
{
    uint32_t value = static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
                     static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
    return static_cast<int32_t>(value);
}

} // namespace

std::optional<std::vector<int>> ParseColumnLayout(std::span<const uint8_t> value, int columnCount)
{
    if (value.size() < 4 || columnCount < 0)
        return std::nullopt;
    int32_t count = ReadLittleEndian32(value, 0);
    if (count != columnCount)
        return std::nullopt;
    std::size_t needed = 4 + 4 * static_cast<std::size_t>(count);
    if (value.size() < needed)
        return std::nullopt;
    std::vector<int> widths;
    widths.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t width = ReadLittleEndian32(value, 4 + 4 * static_cast<std::size_t>(i));
        widths.push_back(width < 0 ? 0 : width);
    }
    return widths;
}

} // namespace trelvik
