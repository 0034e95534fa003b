// Driving the encoder through the program's own stream operations, chunk by
// chunk as the drive delivers them, and the inputs and scratch folders the
// MP3 tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lame/lame_enc.h"
#include "output/mp3_encoding.h"
#include "tests/support/scratch_files.h"

// The configuration the loader completes when no MP3 option narrows it.
BE_CONFIG ProgramDefaults();

struct Encoded {
    std::size_t largestChunkOutput = 0;  // the most bytes one chunk produced
    std::string failure;                 // the first step that failed, empty when all went well
};

// Encodes interleaved stereo samples into the file at path with the
// program's MP3 stream operations and its one output buffer: the stream
// opened (a mono stream taking 2-channel input), the samples handed on in
// the extraction loop's chunks of 27 sectors, the flush, and the VBR header
// when the configuration asks for one.
Encoded EncodeFile(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm, const std::string& path);

// Like EncodeFile, but stops after the stream is closed: the VBR header is
// left to the caller.
Encoded EncodeWithoutHeader(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm, const std::string& path);

// The ten seconds of real music in tests/data.
const std::vector<std::int16_t>& MusicExcerpt();

// Interleaved stereo: a sine of leftHz in the left channel and one of rightHz
// in the right, at the given peak amplitudes (an amplitude of 0 is silence).
std::vector<std::int16_t> StereoTone(double seconds, int leftAmplitude, double leftHz, int rightAmplitude,
                                     double rightHz);

using testsupport::ScratchDir;
