// The disc images the benchmarks serve through the virtual drive: large track
// files written quickly, with content that does not compress to nothing. WAV
// headers come from tests/support/wav_file.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes `head`, then `bytes` bytes of `filler` over and over (of a fixed
// pattern when it is empty). False when the file cannot be written whole.
bool WriteFilled(const std::string& path, const std::vector<std::uint8_t>& head, std::uint64_t bytes,
                 const std::vector<std::uint8_t>& filler = {});
