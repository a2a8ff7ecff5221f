#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace trelvik::test {

// Each value as 32-bit little-endian two's complement, the form of a stored
// column layout.
inline std::vector<uint8_t> LittleEndianInts(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : values)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
    return bytes;
}

} // namespace trelvik::test
