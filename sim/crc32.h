#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvik::sim {

// CRC-32 (IEEE 802.3, as zlib computes it), fed in pieces: start with 0 and
// pass the previous result back in.
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size);

} // namespace trelvik::sim
