// WAV files of CD audio (16-bit stereo PCM at 44,100 Hz) as the tests and the
// benchmarks write and read them: built and walked field by field as a reader
// of RIFF files sees them, on their own and not through the program's writer,
// so a test of that writer has an expectation of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// The header of a file whose data chunk holds dataBytes: "RIFF", "WAVE", then
// `chunksBeforeFormat` (whole chunks, e.g. a LIST chunk, for readers that must
// walk past them), the 16-byte "fmt " chunk and the data chunk's own header.
// 44 bytes without chunks before the format.
std::vector<std::uint8_t> WavHeader(std::uint32_t dataBytes, const std::vector<std::uint8_t>& chunksBeforeFormat = {});
// The whole file: that header followed by `pcm`.
std::vector<std::uint8_t> WavFile(const std::vector<std::uint8_t>& pcm,
                                  const std::vector<std::uint8_t>& chunksBeforeFormat = {});
// The bytes of the data chunk of a "RIFF"/"WAVE" file, found by walking its
// chunks and cut to what the file holds; empty when there is none.
std::vector<std::uint8_t> WavData(const std::vector<std::uint8_t>& file);
// The same as interleaved 16-bit samples.
std::vector<std::int16_t> WavSamples(const std::vector<std::uint8_t>& file);

}  // namespace testsupport
