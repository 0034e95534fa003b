// The two fixed records at the start of a file (version 3980 and later): the
// 52-byte descriptor and the 24-byte header, all fields little-endian. The
// records are kept as bytes with explicit little-endian access so their layout
// does not depend on the host.
#pragma once

#include <cstdint>

#include "ape/md5.h"

namespace ape {

constexpr std::uint16_t kFileVersion = 3990;

// Format flag: no WAV header is stored; a decompressor makes one from the format.
constexpr std::uint16_t kFlagCreateWavHeader = 32;

struct ApeDescriptor {
    std::uint8_t id[4];  // "MAC "
    std::uint8_t version[2];
    std::uint8_t padding[2];
    std::uint8_t descriptorBytes[4];
    std::uint8_t headerBytes[4];
    std::uint8_t seekTableBytes[4];
    std::uint8_t headerDataBytes[4];  // stored WAV header
    std::uint8_t frameDataBytes[4];   // low 32 bits
    std::uint8_t frameDataBytesHigh[4];
    std::uint8_t terminatingDataBytes[4];
    std::uint8_t md5[16];
};
static_assert(sizeof(ApeDescriptor) == 52);

struct ApeHeader {
    std::uint8_t compressionLevel[2];
    std::uint8_t formatFlags[2];
    std::uint8_t blocksPerFrame[4];
    std::uint8_t finalFrameBlocks[4];
    std::uint8_t totalFrames[4];
    std::uint8_t bitsPerSample[2];
    std::uint8_t channels[2];
    std::uint8_t sampleRate[4];
};
static_assert(sizeof(ApeHeader) == 24);

// The fields a writer decides; the fixed ones (id, version, record sizes) are filled in.
struct ApeFileFields {
    std::uint32_t seekEntries;
    std::uint32_t headerDataBytes;
    std::uint64_t frameDataBytes;
    std::uint32_t terminatingDataBytes;
    Md5Digest md5;
    std::uint16_t compressionLevel;
    std::uint16_t formatFlags;
    std::uint32_t blocksPerFrame;
    std::uint32_t finalFrameBlocks;
    std::uint32_t totalFrames;
    std::uint16_t bitsPerSample;
    std::uint16_t channels;
    std::uint32_t sampleRate;
};

inline void PutLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

inline std::uint16_t GetLe16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

inline std::uint32_t GetLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

ApeDescriptor MakeDescriptor(const ApeFileFields& fields);
ApeHeader MakeHeader(const ApeFileFields& fields);

// Reads the records back (the fixed fields are not checked here).
ApeFileFields ReadFileFields(const ApeDescriptor& descriptor, const ApeHeader& header);

}  // namespace ape
