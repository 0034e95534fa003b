// The MP3 encoder's configuration record, with the field names and layout
// the LAME encoder's Windows library interface publishes (byte-packed).
#pragma once

#include <cstdint>

// Values of dwConfig; with BE_CONFIG_LAME the record is read through format.LHV1.
constexpr std::uint32_t BE_CONFIG_MP3 = 0;
constexpr std::uint32_t BE_CONFIG_LAME = 256;

constexpr std::int32_t BE_MP3_MODE_STEREO = 0;
constexpr std::int32_t BE_MP3_MODE_JSTEREO = 1;
constexpr std::int32_t BE_MP3_MODE_DUALCHANNEL = 2;
constexpr std::int32_t BE_MP3_MODE_MONO = 3;

// Values of dwMpegVersion.
constexpr std::uint32_t MPEG1 = 1;
constexpr std::uint32_t MPEG2 = 0;

#pragma pack(push, 1)
// Byte-packed, so no padding shifts a field away from the offset the published record gives it.
struct BE_CONFIG {
    std::uint32_t dwConfig;
    union {
        struct {
            std::uint32_t dwStructVersion;
            std::uint32_t dwStructSize;
            std::uint32_t dwSampleRate;
            std::uint32_t dwReSampleRate;
            std::int32_t nMode;
            std::uint32_t dwBitrate;
            std::uint32_t dwMaxBitrate;
            std::int32_t nPreset;
            std::uint32_t dwMpegVersion;
            std::uint32_t dwPsyModel;
            std::uint32_t dwEmphasis;
            std::int32_t bPrivate;
            std::int32_t bCRC;
            std::int32_t bCopyright;
            std::int32_t bOriginal;
            std::int32_t bWriteVBRHeader;
            std::int32_t bEnableVBR;
            std::int32_t nVBRQuality;
            std::uint32_t dwVbrAbr_bps;
            std::int32_t nVbrMethod;
            std::int32_t bNoRes;
            std::int32_t bStrictIso;
            std::uint16_t nQuality;
            // 255 − 16 − 2 = 237 bytes.
            std::uint8_t btReserved[255 - 4 * sizeof(std::uint32_t) - sizeof(std::uint16_t)];
        } LHV1;
    } format;
};
#pragma pack(pop)
// dwConfig, the 22 four-byte fields from dwStructVersion to bStrictIso, nQuality and btReserved: 4
// + 88 + 2 + 237 = 331.
static_assert(sizeof(BE_CONFIG) == 4 + 22 * 4 + 2 + 237);
