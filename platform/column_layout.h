#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trelvik {

// A stored column layout: the column count N as a 32-bit little-endian signed
// integer, then N widths in pixels of the same form; bytes after the last width
// are ignored. Gives the widths only when N equals `columnCount` and all N widths
// are there (a short value changes nothing rather than half the columns).
// A negative width reads as 0.
std::optional<std::vector<int>> ParseColumnLayout(std::span<const uint8_t> value, int columnCount);

} // namespace trelvik
