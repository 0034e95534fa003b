// What the APE rip tests share: where the runs on a disc fixture keep the
// library, FFmpeg as the independent decoder, and the fields of an APE file's
// records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/virtual_rip.h"

namespace aperip {

using Bytes = std::vector<std::uint8_t>;

// Where every run on the fixture's disc keeps the library: its private folder.
inline std::string LibraryPath(const vrip::DiscFixture& f) { return f.cache + "/orvex/libMACDll.so"; }

// FFmpeg's decoding of an APE file to 16-bit little-endian PCM, with CRC
// errors fatal. False when FFmpeg fails; its messages are in log.
bool Decode(const std::string& apePath, Bytes& pcm, std::string& log);

// Fields of an APE file: its descriptor, then its header.
struct ApeFields {
    bool valid = false;  // "MAC ", long enough for both records
    std::uint16_t version = 0;
    std::uint32_t headerDataBytes = 0;  // a stored WAV header
    std::uint32_t seekTableBytes = 0;
    std::uint16_t compressionLevel = 0;
    std::uint16_t formatFlags = 0;
    std::uint32_t blocksPerFrame = 0;
    std::uint32_t totalFrames = 0;
};
ApeFields ReadApeFields(const Bytes& file);

using testsupport::Unflowed;

}  // namespace aperip
