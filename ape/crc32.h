// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320), which is the
// checksum Monkey's Audio stores for each frame's PCM.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ape {

// Running state starts at 0xFFFFFFFF; the final CRC is the state inverted.
std::uint32_t Crc32Update(std::uint32_t state, const std::uint8_t* data, std::size_t size);

inline std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) { return ~Crc32Update(0xFFFFFFFFu, data, size); }

}  // namespace ape
