// The choices of a run that decide the image's files: which output each
// track gets, how the files are named and how the encoders are set. The
// session's settings extend this record; output/ reads nothing else of them.
#pragma once

#include <cstdint>

#include "lame/be_config.h"

struct OutputSettings {
    bool mp3Only = false;  // audio tracks only: data tracks get no file
    bool apeOutput = false;
    std::int32_t apeLevel = 2000;
    bool pcepOutput = false;
    bool hugoxOutput = false;
    bool mp3Output = false;
    // /BIN: raw 2352-byte track files from INDEX 00 to the next INDEX 00, named as redump.org names them.
    bool binOutput = false;
    // The record is byte-packed: aligned here, its 32-bit fields lie where
    // they can be read and referred to as what they are.
    alignas(std::uint32_t) BE_CONFIG encoderConfig{};
};
