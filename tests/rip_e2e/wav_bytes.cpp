/*
 * Builds the 44-byte header expected ahead of 16-bit stereo 44100 Hz PCM for a given data size,
 * with every field little-endian, and joins byte buffers so whole files can be compared.
 */
#include "tests/rip_e2e/rip_support.h"

namespace rip {

namespace {

void Put(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

void PutText(Bytes& out, const char* four) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(four[i]));
}

}  // namespace

Bytes WavHeaderFor(std::uint32_t byteSize) {
    Bytes h;
    h.reserve(44);
    PutText(h, "RIFF");
    // The RIFF size counts the 36 header bytes after this field plus the audio: 2352000 bytes of
    // audio give 2352036.
    Put(h, byteSize + 36, 4);
    PutText(h, "WAVE");
    PutText(h, "fmt ");
    Put(h, 16, 4);
    Put(h, 1, 2);
    Put(h, 2, 2);
    Put(h, 44100, 4);
    Put(h, 44100 * 4, 4);
    Put(h, 4, 2);
    Put(h, 16, 2);
    PutText(h, "data");
    Put(h, byteSize, 4);
    return h;
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace rip
