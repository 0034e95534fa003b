// Helpers shared by the APE tests: the library loaded the way the program
// loads it, test signals, files and external programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ape/mac_api.h"
#include "tests/support/scratch_files.h"
#include "tests/support/wav_file.h"

namespace apetest {

using Pcm = std::vector<std::int16_t>;  // interleaved stereo samples
using Bytes = std::vector<std::uint8_t>;

struct MacLibrary {
    mac::ApeCompressCreateFn create;
    mac::ApeCompressDestroyFn destroy;
    mac::ApeCompressStartFn start;
    mac::ApeCompressAddDataFn addData;
    mac::ApeCompressFinishFn finish;
    mac::GetVersionNumberFn version;
};

// The built library, loaded once by path; null entries when it cannot be loaded.
const MacLibrary& Library();

constexpr mac::WAVEFORMATEX kCdFormat = {mac::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
constexpr int kChunkBytes = 27 * 2352;

std::uint32_t BlocksPerFrame(int level);

using testsupport::ScratchDir;

bool ReadFile(const std::string& path, Bytes& data);
bool WriteFile(const std::string& path, const Bytes& data);
Bytes PcmBytes(const Pcm& pcm);

// Exit status of a program run with stdout to `stdoutPath` (or nowhere), stderr to `stderrPath`.
int RunProgram(const std::vector<std::string>& args, const std::string& stdoutPath, const std::string& stderrPath);

// Compresses `pcm` with a new compressor, `chunkBytes` per call; the first non-zero result, else 0.
int CompressFile(const std::string& path, const Pcm& pcm, int level, int chunkBytes = kChunkBytes);

// Decodes with FFmpeg, CRC checks fatal; false when FFmpeg fails (its messages go to `log`).
bool DecodeWithFfmpeg(const std::string& apePath, Bytes& pcmOut, std::string& log);

std::uint32_t Le32(const Bytes& bytes, size_t at);

// The MD5 a file's descriptor should hold, computed by md5sum over what it
// covers, in the official verifier's order: stored WAV header, frame data and
// terminating data, header record, seek table. All lengths from the descriptor.
std::string Md5sumOfCoveredBytes(const ScratchDir& dir, const Bytes& file);

// Signals (deterministic).
Pcm Silence(std::uint32_t blocks);
Pcm SquareWave(std::uint32_t blocks);
Pcm WhiteNoise(std::uint32_t blocks, std::uint32_t seed);
Pcm ExtremeNoise(std::uint32_t blocks, std::uint32_t seed);  // only -32768 and 32767
Pcm SineSweep(std::uint32_t blocks);
Pcm SilenceThenNoise(std::uint32_t blocks);
// The music excerpt, repeated as often as needed with small gain changes; empty when it cannot be read.
Pcm Music(std::uint32_t blocks);
Pcm SameChannels(const Pcm& pcm);          // second channel = first
Pcm SilenceChannel(Pcm pcm, int channel);  // that channel (0 first, 1 second) all zero

}  // namespace apetest
