// Finds the sample data of a WAVE file by walking its RIFF chunks, so files
// with LIST, fact or other chunks before "data" are served correctly.
#pragma once

#include <cstdint>
#include <string>

namespace vdrive {

// Checks that `fd` holds 16-bit stereo PCM at 44100 Hz and gives where its
// sample bytes start and how many there are (the data chunk, bounded by the
// file's size). False with a reason in `error` otherwise.
bool FindWaveData(int fd, std::uint64_t& offset, std::uint64_t& length, std::string& error);

}  // namespace vdrive
