// Every choice made on the command line.
#pragma once

#include <cstdint>

#include "output/output_settings.h"

// The output choices (MP3, APE, the flavours, the encoder record) are the
// OutputSettings part.
struct RipSettings : OutputSettings {
    std::uint8_t driveId = 0;     // 0: ask; 255: list drives only
    std::uint16_t readSpeed = 0;  // factor of 1x; 0xFFFF: the drive's maximum; 0: not given (4)
    // Kept as typed, not cut to 8 bits, so /TRACK=257 is refused instead of ripping track 1.
    std::uint32_t trackOnly = 0;
    std::uint8_t readRetry = 0;
    // /RETRIES=: how many times the program reads a failing sector again.
    std::uint8_t sectorRetries = 5;
    bool devicesOnly = false;
    bool forceRip = false;
    bool tocOnly = false;
    std::uint32_t rawData = 0;
    const char* baseName = nullptr;  // /NAME=, then the settled name of the image
    std::uint32_t systemAspi = 0;
    // A drive number was given ("/0" too): it excludes an image.
    bool driveNumberGiven = false;
    // /IMAGE=: the cue sheet ripped instead of a drive, as typed; nullptr when none.
    const char* imagePath = nullptr;
    // /VERIFY: every audio track is read a first time for its CRC32, then ripped.
    bool verify = false;
    // /OFFSET=: the drive's read offset in samples, corrected for when given.
    bool readOffsetGiven = false;
    std::int32_t readOffset = 0;
    // /DAT=: the DAT file the rip is checked against, as typed; nullptr when none.
    const char* datPath = nullptr;
};

constexpr std::uint16_t kReadSpeedMax = 0xFFFF;
// The read offsets /OFFSET= takes, in samples either way: five sectors.
constexpr std::int32_t kMaxReadOffsetSamples = 2940;

extern RipSettings settings;
