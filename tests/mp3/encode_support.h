// Driving the encoder the way the extraction loop does, and the inputs and
// scratch folders the MP3 tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/lame_adapter.h"
#include "tests/support/scratch_files.h"

constexpr std::size_t kChunkSamples = 27 * 2352 / 2;  // one read of 27 sectors, 16-bit samples
constexpr std::size_t kMp3BufferBytes = 63504;

// The configuration the loader completes when no MP3 option narrows it.
BE_CONFIG ProgramDefaults();

struct Encoded {
    BE_ERR init = BE_ERR_INVALID_FORMAT;
    std::uint32_t samplesPerCall = 0;
    std::uint32_t bufferSize = 0;
    std::size_t largestChunkOutput = 0;  // the most bytes one chunk produced
    std::string failure;                 // the first step that failed, empty when all went well
};

// Encodes interleaved stereo samples into the file at path: stream opened (a
// mono stream then told to take 2-channel input), chunks of 27 sectors each
// fed in calls of the stream's samples-per-call count with the output
// gathered in one mp3Buffer, flush, close, and the VBR header when the
// configuration asks for one.
Encoded EncodeFile(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm, const std::string& path);

// Like EncodeFile, but stops after the stream is closed: the VBR header is
// left to the caller.
Encoded EncodeWithoutHeader(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm, const std::string& path);

// The ten seconds of real music in tests/data.
const std::vector<std::int16_t>& MusicExcerpt();

// Interleaved stereo: a sine of leftHz in the left channel and one of rightHz
// in the right, at the given peak amplitudes (an amplitude of 0 is silence).
std::vector<std::int16_t> StereoTone(double seconds, int leftAmplitude, double leftHz, int rightAmplitude, double rightHz);

using testsupport::ScratchDir;
