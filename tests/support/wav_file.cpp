/*
 * Builds WAV files of CD audio for the tests and reads their data back. WavHeader lays out a RIFF
 * header, any caller-supplied chunks, a fixed 16-byte PCM format chunk (stereo, 16-bit, 44,100 Hz)
 * and the data chunk header, and WavFile appends the PCM to it. WavData goes the other way: it
 * walks chunk headers from byte 12 to find "data". WavSamples reinterprets those bytes as signed
 * samples.
 */
#include "tests/support/wav_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace testsupport {
namespace {

constexpr std::size_t kRiffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr std::size_t kChunkHeaderBytes = 8;  // tag, size
constexpr std::uint32_t kFormatBytes = 16;

// Writes the low `bytes` bytes of value least significant first, as RIFF fields are little-endian:
// 44100 in 4 bytes becomes 44 AC 00 00.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(tag[i]));
}

std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

std::vector<std::uint8_t> WavHeader(std::uint32_t dataBytes, const std::vector<std::uint8_t>& chunksBeforeFormat) {
    std::vector<std::uint8_t> h;
    // Everything before the PCM: 12 + 8 + 16 + 8 = 44 bytes when no chunks come before the format.
    const std::uint32_t headerBytes = std::uint32_t(kRiffHeaderBytes + chunksBeforeFormat.size() + kChunkHeaderBytes +
                                                    kFormatBytes + kChunkHeaderBytes);
    h.reserve(headerBytes);
    PutTag(h, "RIFF");
    // The RIFF size counts everything after its own tag and size field. With no extra chunks and
    // 2352 data bytes, it is 44 - 8 + 2352 = 2388.
    PutLe(h, headerBytes - 8 + dataBytes, 4);
    PutTag(h, "WAVE");
    h.insert(h.end(), chunksBeforeFormat.begin(), chunksBeforeFormat.end());
    PutTag(h, "fmt ");
    PutLe(h, kFormatBytes, 4);
    PutLe(h, 1, 2);          // PCM
    PutLe(h, 2, 2);          // channels
    PutLe(h, 44100, 4);      // samples a second
    PutLe(h, 44100 * 4, 4);  // bytes a second
    PutLe(h, 4, 2);          // bytes a sample frame
    PutLe(h, 16, 2);         // bits a sample
    PutTag(h, "data");
    PutLe(h, dataBytes, 4);
    return h;
}

std::vector<std::uint8_t> WavFile(const std::vector<std::uint8_t>& pcm,
                                  const std::vector<std::uint8_t>& chunksBeforeFormat) {
    std::vector<std::uint8_t> file = WavHeader(std::uint32_t(pcm.size()), chunksBeforeFormat);
    file.insert(file.end(), pcm.begin(), pcm.end());
    return file;
}

std::vector<std::uint8_t> WavData(const std::vector<std::uint8_t>& file) {
    if (file.size() < kRiffHeaderBytes || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(&file[8], "WAVE", 4) != 0)
        return {};
    // The walk goes on only while a whole 8-byte chunk header fits. A truncated tail therefore
    // ends it with an empty result rather than reading past the end.
    for (std::size_t at = kRiffHeaderBytes; at + kChunkHeaderBytes <= file.size();) {
        const std::uint32_t size = Le32(&file[at + 4]);
        const std::size_t body = at + kChunkHeaderBytes;
        if (std::memcmp(&file[at], "data", 4) == 0) {
            // A size field larger than what remains is cut: a data header claiming 4000 bytes with
            // only 100 left yields 100 bytes.
            const std::size_t bytes = std::min<std::size_t>(size, file.size() - body);
            return std::vector<std::uint8_t>(file.begin() + std::ptrdiff_t(body),
                                             file.begin() + std::ptrdiff_t(body + bytes));
        }
        // A chunk body of odd size is followed by one pad byte, which this step skips along with
        // the body.
        at = body + size + (size & 1);
    }
    return {};
}

std::vector<std::int16_t> WavSamples(const std::vector<std::uint8_t>& file) {
    const std::vector<std::uint8_t> data = WavData(file);
    std::vector<std::int16_t> samples(data.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::uint16_t(data[2 * i] | data[2 * i + 1] << 8));
    return samples;
}

}  // namespace testsupport
