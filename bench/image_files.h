// The disc images the benchmarks serve through the virtual drive: large track
// files written quickly, with content that does not compress to nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes `head`, then `bytes` bytes of a fixed filler pattern. False when the
// file cannot be written whole.
bool WriteFilled(const std::string& path, const std::vector<std::uint8_t>& head, std::uint64_t bytes);

// The 44-byte header of a WAVE file of CD audio (16-bit stereo PCM at
// 44100 Hz) whose data chunk holds dataBytes.
std::vector<std::uint8_t> WaveHeader(std::uint32_t dataBytes);
