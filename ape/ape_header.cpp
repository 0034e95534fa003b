/*
 * Converts between the writer's fields and the two on-disk records, storing and reading every
 * multibyte field one byte at a time in little-endian order. MakeDescriptor and MakeHeader fill in
 * the fixed parts themselves (id, version, record sizes), and ReadFileFields reads back only the
 * fields a writer decides.
 */
#include "ape/ape_header.h"

namespace ape {

ApeDescriptor MakeDescriptor(const ApeFileFields& f) {
    ApeDescriptor d{};
    d.id[0] = 'M';
    d.id[1] = 'A';
    d.id[2] = 'C';
    d.id[3] = ' ';
    PutLe16(d.version, kFileVersion);
    // The record sizes come from sizeof, which the static_asserts pin to 52 and 24 bytes.
    PutLe32(d.descriptorBytes, sizeof(ApeDescriptor));
    PutLe32(d.headerBytes, sizeof(ApeHeader));
    // The seek table is stored as a byte count at 4 bytes per entry, so 4 entries are stored as
    // 16, and ReadFileFields divides by 4 to get the count back.
    PutLe32(d.seekTableBytes, f.seekEntries * 4);
    PutLe32(d.headerDataBytes, f.headerDataBytes);
    // The 64-bit frame data size is split into two words. For 0x100000010 the low word is 0x10 and
    // the high word is 1.
    PutLe32(d.frameDataBytes, std::uint32_t(f.frameDataBytes));
    PutLe32(d.frameDataBytesHigh, std::uint32_t(f.frameDataBytes >> 32));
    PutLe32(d.terminatingDataBytes, f.terminatingDataBytes);
    for (int i = 0; i < 16; ++i) d.md5[i] = f.md5[i];
    return d;
}

ApeHeader MakeHeader(const ApeFileFields& f) {
    ApeHeader h{};
    PutLe16(h.compressionLevel, f.compressionLevel);
    PutLe16(h.formatFlags, f.formatFlags);
    PutLe32(h.blocksPerFrame, f.blocksPerFrame);
    PutLe32(h.finalFrameBlocks, f.finalFrameBlocks);
    PutLe32(h.totalFrames, f.totalFrames);
    PutLe16(h.bitsPerSample, f.bitsPerSample);
    PutLe16(h.channels, f.channels);
    PutLe32(h.sampleRate, f.sampleRate);
    return h;
}

ApeFileFields ReadFileFields(const ApeDescriptor& d, const ApeHeader& h) {
    ApeFileFields f{};
    f.seekEntries = GetLe32(d.seekTableBytes) / 4;
    f.headerDataBytes = GetLe32(d.headerDataBytes);
    // The two halves are joined again as high shifted up 32 bits, ORed with low.
    f.frameDataBytes = std::uint64_t(GetLe32(d.frameDataBytesHigh)) << 32 | GetLe32(d.frameDataBytes);
    f.terminatingDataBytes = GetLe32(d.terminatingDataBytes);
    for (int i = 0; i < 16; ++i) f.md5[i] = d.md5[i];
    f.compressionLevel = GetLe16(h.compressionLevel);
    f.formatFlags = GetLe16(h.formatFlags);
    f.blocksPerFrame = GetLe32(h.blocksPerFrame);
    f.finalFrameBlocks = GetLe32(h.finalFrameBlocks);
    f.totalFrames = GetLe32(h.totalFrames);
    f.bitsPerSample = GetLe16(h.bitsPerSample);
    f.channels = GetLe16(h.channels);
    f.sampleRate = GetLe32(h.sampleRate);
    return f;
}

}  // namespace ape
