/*
 * Gives the APE tests their shared tools: the compressor library opened at run time, byte and file
 * helpers, a runner for outside programs, and deterministic test signals. CompressFile and the
 * tests reach the library only through the table that Library() fills once. DecodeWithFfmpeg and
 * Md5sumOfCoveredBytes check what the library wrote by starting programs through RunProgram, which
 * sends their output to files that ReadFile then loads. Signals are interleaved stereo, two
 * samples per block, built from a fixed xorshift generator or from the music excerpt, so the same
 * arguments give the same samples.
 */
#include "tests/ape/ape_test_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace apetest {

const MacLibrary& Library() {
    // A function-local static: the lambda runs on the first call only, and every later call gets
    // the same table. If dlopen fails, the table stays value-initialised with every entry null; a
    // symbol dlsym cannot find leaves just that entry null.
    static const MacLibrary library = [] {
        MacLibrary lib{};
        void* handle = dlopen(APE_TEST_LIBRARY, RTLD_NOW);
        if (!handle) {
            std::fprintf(stderr, "cannot load %s: %s\n", APE_TEST_LIBRARY, dlerror());
            return lib;
        }
        lib.create = reinterpret_cast<mac::ApeCompressCreateFn>(dlsym(handle, "c_APECompress_Create"));
        lib.destroy = reinterpret_cast<mac::ApeCompressDestroyFn>(dlsym(handle, "c_APECompress_Destroy"));
        lib.start = reinterpret_cast<mac::ApeCompressStartFn>(dlsym(handle, "c_APECompress_Start"));
        lib.addData = reinterpret_cast<mac::ApeCompressAddDataFn>(dlsym(handle, "c_APECompress_AddData"));
        lib.finish = reinterpret_cast<mac::ApeCompressFinishFn>(dlsym(handle, "c_APECompress_Finish"));
        lib.version = reinterpret_cast<mac::GetVersionNumberFn>(dlsym(handle, "GetVersionNumber"));
        return lib;
    }();
    return library;
}

std::uint32_t BlocksPerFrame(int level) { return level == 5000 ? 73728 * 16 : level == 4000 ? 73728 * 4 : 73728; }

bool ReadFile(const std::string& path, Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    data.clear();
    std::uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

bool WriteFile(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // A write error may only show when buffered bytes are flushed at close, so both the byte count
    // and fclose must succeed.
    return std::fclose(f) == 0 && ok;
}

Bytes PcmBytes(const Pcm& pcm) {
    Bytes bytes(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Each sample goes out little-endian as its 16-bit two's-complement pattern: -2 becomes
        // 0xFFFE, stored as FE then FF.
        bytes[2 * i] = std::uint8_t(std::uint16_t(pcm[i]));
        bytes[2 * i + 1] = std::uint8_t(std::uint16_t(pcm[i]) >> 8);
    }
    return bytes;
}

int RunProgram(const std::vector<std::string>& args, const std::string& stdoutPath, const std::string& stderrPath) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input always comes from /dev/null, so a child never waits on the terminal; an empty
    // path sends that stream to /dev/null, and a named file is truncated first.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.empty() ? "/dev/null" : stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // -1 stands for a failed spawn, a failed wait or a child ended by a signal; otherwise it is
    // the child's own exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int CompressFile(const std::string& path, const Pcm& pcm, int level, int chunkBytes) {
    const MacLibrary& lib = Library();
    int error = 0;
    void* compressor = lib.create(&error);
    if (!compressor) return error ? error : -1;
    Bytes bytes = PcmBytes(pcm);
    const int total = int(bytes.size());
    int rc =
        lib.start(compressor, path.c_str(), &kCdFormat, total, level, nullptr, mac::CREATE_WAV_HEADER_ON_DECOMPRESSION);
    // Pieces are chunkBytes long, the last one shorter: 5000 blocks are 20000 bytes, which
    // kChunkBytes (63504) sends in one call. The first non-zero result stops the loop, and finish
    // is then skipped.
    for (int at = 0; rc == 0 && at < total; at += chunkBytes)
        rc = lib.addData(compressor, bytes.data() + at, total - at < chunkBytes ? total - at : chunkBytes);
    if (rc == 0) rc = lib.finish(compressor, nullptr, 0, 0);
    lib.destroy(compressor);
    return rc;
}

bool DecodeWithFfmpeg(const std::string& apePath, Bytes& pcmOut, std::string& log) {
    const std::string outPath = apePath + ".decoded";
    const std::string logPath = apePath + ".log";
    // -xerror with -err_detect crccheck+explode makes any decoding error, a frame CRC mismatch
    // among them, end FFmpeg with a non-zero status; the raw PCM written to standard output lands
    // in the .decoded file.
    const int status = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-err_detect", "crccheck+explode",
                                   "-i", apePath, "-f", "s16le", "-c:a", "pcm_s16le", "-"},
                                  outPath, logPath);
    Bytes logBytes;
    ReadFile(logPath, logBytes);
    log.assign(logBytes.begin(), logBytes.end());
    return status == 0 && ReadFile(outPath, pcmOut);
}

std::uint32_t Le32(const Bytes& b, size_t at) {
    // Little-endian; the top byte is widened to 32 bits before its 24-bit shift so the shift
    // cannot overflow an int. The caller must keep at + 3 inside the vector.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

std::string Md5sumOfCoveredBytes(const ScratchDir& dir, const Bytes& file) {
    // Returns an empty string when the file is shorter than the fixed 76 bytes, when the stored
    // lengths run past its end, or when writing the file or running md5sum fails.
    if (file.size() < 76) return "";
    const size_t seekTable = Le32(file, 16), headerData = Le32(file, 20);
    const size_t frameData = Le32(file, 24), terminating = Le32(file, 32);
    // The stored header sits just before the first frame, after the 76 fixed bytes and the seek
    // table: with a 40-byte seek table and no stored header, the first frame starts at 116.
    const size_t firstFrame = 76 + seekTable + headerData;
    if (firstFrame + frameData + terminating > file.size()) return "";
    Bytes covered(file.begin() + long(firstFrame - headerData), file.begin() + long(firstFrame));
    covered.insert(covered.end(), file.begin() + long(firstFrame),
                   file.begin() + long(firstFrame + frameData + terminating));
    covered.insert(covered.end(), file.begin() + 52, file.begin() + long(76 + seekTable));
    if (!WriteFile(dir.File("covered.bin"), covered)) return "";
    if (RunProgram({"md5sum", dir.File("covered.bin")}, dir.File("md5.txt"), "") != 0) return "";
    Bytes out;
    ReadFile(dir.File("md5.txt"), out);
    return out.size() >= 32 ? std::string(out.begin(), out.begin() + 32) : "";
}

namespace {

// xorshift32: a small generator whose output does not depend on the library.
std::uint32_t Next(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Clamps before rounding, so lround only sees values inside the int16 range: 1.2 * 30000 = 36000
// becomes 32767.
std::int16_t Clip(double v) { return std::int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : std::lround(v)); }

const Pcm& MusicExcerpt() {
    static const Pcm excerpt = testsupport::WavSamples(testsupport::ReadFileBytes(APE_TEST_MUSIC));
    return excerpt;
}

}  // namespace

Pcm Silence(std::uint32_t blocks) { return Pcm(size_t(blocks) * 2, 0); }

Pcm SquareWave(std::uint32_t blocks) {
    Pcm pcm(size_t(blocks) * 2);
    for (std::uint32_t i = 0; i < blocks; ++i) {
        // Full-scale square waves, the left flipping every 50 blocks and the right every 73,
        // starting at opposite extremes, so the two channels rarely switch together.
        pcm[2 * i] = (i / 50) % 2 ? std::int16_t(-32768) : std::int16_t(32767);
        pcm[2 * i + 1] = (i / 73) % 2 ? std::int16_t(32767) : std::int16_t(-32768);
    }
    return pcm;
}

Pcm WhiteNoise(std::uint32_t blocks, std::uint32_t seed) {
    Pcm pcm(size_t(blocks) * 2);
    for (std::int16_t& s : pcm) s = std::int16_t(std::uint16_t(Next(seed) >> 16));
    return pcm;
}

Pcm ExtremeNoise(std::uint32_t blocks, std::uint32_t seed) {
    Pcm pcm(size_t(blocks) * 2);
    for (std::int16_t& s : pcm) s = (Next(seed) >> 31) ? std::int16_t(32767) : std::int16_t(-32768);
    return pcm;
}

Pcm SineSweep(std::uint32_t blocks) {
    Pcm pcm(size_t(blocks) * 2);
    const double duration = double(blocks) / 44100, f0 = 20, f1 = 20000;
    // Exponential sweep from 20 Hz to 20 kHz over the whole signal at 44100 blocks per second; the
    // phase is the integral of f0 * exp(k * t / duration), so the frequency at the end is f0 * e^k
    // = 20000.
    const double k = std::log(f1 / f0);
    for (std::uint32_t i = 0; i < blocks; ++i) {
        const double t = double(i) / 44100;
        const double phase = 2 * M_PI * f0 * duration / k * (std::exp(t / duration * k) - 1);
        pcm[2 * i] = Clip(29000 * std::sin(phase));
        pcm[2 * i + 1] = Clip(29000 * std::sin(phase + 0.5));
    }
    return pcm;
}

Pcm SilenceThenNoise(std::uint32_t blocks) {
    Pcm pcm = WhiteNoise(blocks, 99);
    for (std::uint32_t i = 0; i < blocks; ++i)
        if ((i / 1000) % 2 == 0) pcm[2 * i] = pcm[2 * i + 1] = 0;
    return pcm;
}

Pcm Music(std::uint32_t blocks) {
    const Pcm& excerpt = MusicExcerpt();
    Pcm pcm;
    // An unreadable excerpt returns empty at once; without this check the loop below would never
    // end.
    if (excerpt.empty()) return pcm;
    pcm.reserve(size_t(blocks) * 2);
    static const double kGain[] = {1.0, 0.7, 1.2, 0.9};
    // Each pass over the excerpt takes the next gain from 1.0, 0.7, 1.2 and 0.9 in turn; the
    // output stops mid-pass once it holds blocks * 2 samples, and Clip catches the peaks of the
    // 1.2 pass.
    for (int round = 0; pcm.size() < size_t(blocks) * 2; ++round)
        for (size_t i = 0; i < excerpt.size() && pcm.size() < size_t(blocks) * 2; ++i)
            pcm.push_back(Clip(excerpt[i] * kGain[round % 4]));
    return pcm;
}

Pcm SameChannels(const Pcm& pcm) {
    Pcm out = pcm;
    for (size_t i = 0; i + 1 < out.size(); i += 2) out[i + 1] = out[i];
    return out;
}

Pcm SilenceChannel(Pcm pcm, int channel) {
    // Channel 0 clears the even indices and channel 1 the odd ones; pcm is taken by value, so the
    // caller's signal is left unchanged.
    for (size_t i = size_t(channel); i < pcm.size(); i += 2) pcm[i] = 0;
    return pcm;
}

}  // namespace apetest
