// MP3 encoding of audio tracks while they are read: the LAME library loaded
// once per run with its messages, the run's encoder configuration completed,
// the one output buffer every encoding call of a run writes into, and the
// track's stream, which the MP3 sink (output/mp3_sink.cpp) drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lame/be_config.h"

// The LAME library a run loads. Test builds of the program point it at a
// name that does not load, to see the run end on the load message.
extern const char* lameLibraryName;

// Samples (16-bit, both channels counted) of the largest chunk the
// extraction loop hands on: 27 sectors of 2352 bytes.
constexpr std::uint32_t kMp3ChunkSamples = 27 * 2352 / 2;

// The output room the encoder asks for one call of frameSamples samples per
// channel: a quarter more than the samples, plus 7200 bytes.
constexpr std::uint32_t Mp3CallRoom(std::uint32_t frameSamples) { return frameSamples * 5 / 4 + 7200; }

// The room a whole chunk needs when every call of it is given the room the
// stream reported at opening.
constexpr std::size_t Mp3ChunkRoom(std::uint32_t samplesPerCall, std::uint32_t roomPerCall) {
    const std::size_t calls = (kMp3ChunkSamples + samplesPerCall - 1) / samplesPerCall;
    return calls * roomPerCall;
}

// The smallest samples-per-call count a stream reports: one frame of 576
// samples (MPEG-2 and 2.5) of a mono stream. Such a stream needs the most
// calls per chunk, each promised a frame's room.
constexpr std::uint32_t kSmallestSamplesPerCall = 576;

// The one output buffer of a run. A chunk's real output stays far below 64
// KiB, but the encoder is promised its room before each call, so the buffer
// holds the room of every call of a chunk of the stream that needs most calls.
constexpr std::size_t kMp3BufferSize = Mp3ChunkRoom(kSmallestSamplesPerCall, Mp3CallRoom(kSmallestSamplesPerCall));
static_assert(kMp3BufferSize >= 63504);

// dwMpegVersion for a bitrate in kbps: MPEG-2 for the bitrates only MPEG-2
// has (below 24, and 144), MPEG-1 otherwise.
std::uint32_t MpegVersionFor(std::uint32_t bitrateKbps);

// Sets what the options leave open: the record's kind and size, 44100 Hz in,
// the default output rate (44100) and bitrate (128), the MPEG version of
// that bitrate, and the original flag. Everything else stays as the options
// set it.
void CompleteEncoderConfig(BE_CONFIG& config);

// Prints "Verifying LAME MP3 Encoding Support...", loads the library,
// completes the configuration and prints the version line. False after the
// load's message.
bool LoadMp3Encoder(BE_CONFIG& config);

// The run's output buffer (kMp3BufferSize bytes), taken once right after
// the library is loaded; nullptr outside a run that encodes MP3.
extern std::uint8_t* mp3Buffer;
// False when memory is short; the caller reports it.
bool AllocateMp3Buffer();
void FreeMp3Buffer();

// The track's stream. Opens it with the run's encoder configuration (a mono
// stream then takes the drive's two channels). False after its message.
bool OpenMp3Stream(const BE_CONFIG& config);
// Encodes one chunk of 16-bit stereo samples in calls of the stream's own
// samples-per-call count. Returns the encoded bytes (in the run's MP3
// buffer) and their count, or nullptr after its message, with the stream closed.
const std::uint8_t* EncodeMp3Chunk(std::span<const std::uint8_t> chunk, std::uint32_t& produced);
// Flushes and closes the stream. Returns the flushed bytes and their count,
// or nullptr after its message, with the stream closed.
const std::uint8_t* FlushMp3Stream(std::uint32_t& produced);
