// Encoding speed of our Monkey's Audio compressor at each level, once per NN
// filter path (instruction set), in multiples of real time on one core; the
// official encoder's speed on the same music in the same run when its `mac`
// program is given; and the compressed sizes against flac -8. The music is the
// 10-second excerpt, repeated with pitch, gain and channel variations to make
// a longer piece.
//
//   ape_bench [--minutes M] [--rounds N] [--path NAME]... [--mac [NAME,...=]FILE]...
//             [--levels L,...] [--library FILE]
//
// --path      a path to run (portable, sse2, sse4.1, avx2, avx512bw); default all this processor runs
// --mac       an official `mac` to time, labelled by the paths it is the counterpart of
//             (e.g. --mac sse2,sse4.1=/opt/mac-sse/mac); without names, of every path run
// --library   also time another build of the library through its entry points
//
// Our encoder runs in this process through the same entry points as the
// library (the library's code is linked in, so a path can be forced); `mac`
// runs as a child reading a WAV file. Times are CPU seconds (user + system for
// the child); each figure is the best of the rounds, and every round runs all
// encoders one after another level by level, so a busy machine slows them
// alike. The child's time includes its start (loading, buffers, reading the
// WAV): that start-up, its time for no music extrapolated from a 2-second run
// and the whole piece, is shown and left out of the main ratios, as our
// compressor is made once, before any timing.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "ape/mac_api.h"
#include "ape/nn_filter.h"
#include "tests/support/scratch_files.h"
#include "tests/support/wav_file.h"

extern char** environ;

namespace {

constexpr int kLevels[] = {1000, 2000, 3000, 4000, 5000};
constexpr int kChunkBytes = 27 * 2352;  // what the ripper hands over per read

struct Library {
    mac::ApeCompressCreateFn create;
    mac::ApeCompressDestroyFn destroy;
    mac::ApeCompressStartFn start;
    mac::ApeCompressAddDataFn addData;
    mac::ApeCompressFinishFn finish;
};

Library LinkedLibrary() {
    return {mac::c_APECompress_Create, mac::c_APECompress_Destroy, mac::c_APECompress_Start, mac::c_APECompress_AddData,
            mac::c_APECompress_Finish};
}

bool LoadLibrary(const char* path, Library& lib) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return false;
    }
    lib.create = reinterpret_cast<mac::ApeCompressCreateFn>(dlsym(handle, "c_APECompress_Create"));
    lib.destroy = reinterpret_cast<mac::ApeCompressDestroyFn>(dlsym(handle, "c_APECompress_Destroy"));
    lib.start = reinterpret_cast<mac::ApeCompressStartFn>(dlsym(handle, "c_APECompress_Start"));
    lib.addData = reinterpret_cast<mac::ApeCompressAddDataFn>(dlsym(handle, "c_APECompress_AddData"));
    lib.finish = reinterpret_cast<mac::ApeCompressFinishFn>(dlsym(handle, "c_APECompress_Finish"));
    if (lib.create && lib.destroy && lib.start && lib.addData && lib.finish) return true;
    std::fprintf(stderr, "%s lacks the compression entry points\n", path);
    return false;
}

// Variation `k` of the excerpt: pitch by resampling, gain with clipping, channels swapped on odd k.
void AppendVariant(const std::vector<std::int16_t>& music, int k, std::vector<std::int16_t>& out) {
    static const double kPitch[] = {1.0, 1.0594631, 0.9438743, 1.1224620, 0.8908987, 1.0293022};
    static const double kGain[] = {1.0, 0.8, 1.15, 0.6, 0.95};
    const double pitch = kPitch[k % 6];
    const double gain = kGain[k % 5];
    const size_t frames = music.size() / 2;
    const int swap = k & 1;
    for (double pos = 0; pos + 1 < double(frames); pos += pitch) {
        const size_t i = size_t(pos);
        const double t = pos - double(i);
        for (int c = 0; c < 2; ++c) {
            const int from = c ^ swap;
            const double a = music[2 * i + from], b = music[2 * (i + 1) + from];
            const double v = std::round((a + (b - a) * t) * gain);
            out.push_back(std::int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v));
        }
    }
}

double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// Runs a program; its CPU seconds (user + system) come back through `cpu`.
bool Run(std::vector<std::string> args, const char* stdoutPath, double& cpu) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath ? stdoutPath : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status;
    rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One file with `compressor`, made once per encoder as the program makes one per run.
int Encode(const Library& lib, void* compressor, const std::string& path, const std::vector<std::int16_t>& pcm,
           int level) {
    const mac::WAVEFORMATEX format = {mac::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<std::int16_t*>(pcm.data()));
    const int total = int(pcm.size() * 2);
    int rc =
        lib.start(compressor, path.c_str(), &format, total, level, nullptr, mac::CREATE_WAV_HEADER_ON_DECOMPRESSION);
    for (int at = 0; rc == 0 && at < total; at += kChunkBytes)
        rc = lib.addData(compressor, bytes + at, total - at < kChunkBytes ? total - at : kChunkBytes);
    return rc ? rc : lib.finish(compressor, nullptr, 0, 0);
}

std::vector<std::uint8_t> PcmBytes(const std::vector<std::int16_t>& pcm) {
    std::vector<std::uint8_t> bytes(pcm.size() * 2);
    std::memcpy(bytes.data(), pcm.data(), bytes.size());
    return bytes;
}

// A file's bytes; false when it could not be read or is empty (no encoder output is).
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& data) {
    data = testsupport::ReadFileBytes(path);
    return !data.empty();
}

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// The frame-data region of an APE file (descriptor version), empty when the records do not hold together.
std::vector<std::uint8_t> FrameData(const std::vector<std::uint8_t>& file) {
    if (file.size() < 52 || std::memcmp(file.data(), "MAC ", 4)) return {};
    const std::uint64_t start = std::uint64_t(Le32(&file[8])) + Le32(&file[12]) + Le32(&file[16]) + Le32(&file[20]);
    const std::uint64_t bytes = Le32(&file[24]) | std::uint64_t(Le32(&file[28])) << 32;
    if (start + bytes > file.size()) return {};
    return std::vector<std::uint8_t>(file.begin() + long(start), file.begin() + long(start + bytes));
}

struct Encoder {
    std::string label;
    enum Kind { kOurs, kLibrary, kMac } kind;
    ape::NnPath path;                // kOurs
    Library library;                 // kOurs, kLibrary
    void* compressor;                // kOurs, kLibrary
    std::string program;             // kMac
    std::vector<ape::NnPath> pairs;  // kMac: the paths it is the counterpart of
    double best[std::size(kLevels)];
    double bestShort[std::size(kLevels)];  // kMac: on the first seconds only
    bool failed[std::size(kLevels)];
};

constexpr double kShortSeconds = 2;

// CPU seconds of a run apart from the music: the cost of a run extrapolated to
// no music from a short run and the whole piece.
double StartUp(const Encoder& e, size_t l, double seconds) {
    const double fixed = (seconds * e.bestShort[l] - kShortSeconds * e.best[l]) / (seconds - kShortSeconds);
    return std::max(0.0, std::min(fixed, e.best[l]));
}

bool ParsePath(const std::string& name, ape::NnPath& path) {
    for (ape::NnPath p : ape::kNnPaths)
        if (name == ape::NnPathName(p)) {
            path = p;
            return true;
        }
    std::fprintf(stderr, "unknown path %s\n", name.c_str());
    return false;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: ape_bench [--minutes M] [--rounds N] [--path NAME]... [--mac [NAME,...=]FILE]...\n"
                 "                 [--levels L,...] [--library FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    double minutes = 1.0;
    int rounds = 3;
    std::vector<ape::NnPath> paths;
    std::vector<std::pair<std::string, std::string>> macs;  // names, program
    std::vector<int> levels;
    const char* libraryPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) return Usage();
        ++i;
        if (arg == "--minutes") minutes = std::atof(value);
        else if (arg == "--rounds") rounds = std::atoi(value);
        else if (arg == "--library") libraryPath = value;
        else if (arg == "--path") {
            ape::NnPath path;
            if (!ParsePath(value, path)) return 2;
            if (!ape::NnPathAvailable(path)) {
                std::fprintf(stderr, "this processor cannot run the %s path\n", value);
                return 2;
            }
            paths.push_back(path);
        } else if (arg == "--mac") {
            const std::string spec = value;
            const size_t eq = spec.find('=');
            macs.emplace_back(eq == std::string::npos ? "" : spec.substr(0, eq),
                              eq == std::string::npos ? spec : spec.substr(eq + 1));
        } else if (arg == "--levels") {
            for (const char* p = value; *p;) {
                char* end;
                const long level = std::strtol(p, &end, 10);
                if (end == p || std::find(std::begin(kLevels), std::end(kLevels), int(level)) == std::end(kLevels))
                    return Usage();
                levels.push_back(int(level));
                p = *end == ',' ? end + 1 : end;
            }
        } else {
            return Usage();
        }
    }
    if (minutes * 60 < 4 * kShortSeconds || rounds < 1) return Usage();
    if (paths.empty())
        for (ape::NnPath path : ape::kNnPaths)
            if (ape::NnPathAvailable(path)) paths.push_back(path);
    if (levels.empty()) levels.assign(std::begin(kLevels), std::end(kLevels));

    std::vector<Encoder> encoders;
    for (ape::NnPath path : paths)
        encoders.push_back({ape::NnPathName(path), Encoder::kOurs, path, LinkedLibrary(), nullptr, "", {}, {}, {}, {}});
    if (libraryPath) {
        Library lib;
        if (!LoadLibrary(libraryPath, lib)) return 1;
        encoders.push_back({"library", Encoder::kLibrary, ape::NnPathInUse(), lib, nullptr, "", {}, {}, {}, {}});
    }
    for (const auto& [names, program] : macs) {
        Encoder e{"mac", Encoder::kMac, ape::NnPath::kPortable, {}, nullptr, program, {}, {}, {}, {}};
        if (names.empty()) e.pairs = paths;
        for (size_t at = 0; at < names.size();) {
            const size_t comma = std::min(names.find(',', at), names.size());
            ape::NnPath path;
            if (!ParsePath(names.substr(at, comma - at), path)) return 2;
            e.pairs.push_back(path);
            at = comma + 1;
        }
        // Named by its folder when the program is plainly "mac" (one folder per build).
        const std::filesystem::path file(program);
        e.label = file.filename() == "mac" && file.has_parent_path() ? "mac/" + file.parent_path().filename().string()
                                                                     : file.filename().string();
        encoders.push_back(e);
    }

    for (Encoder& e : encoders) {
        if (e.kind == Encoder::kMac) continue;
        int code = 0;
        e.compressor = e.library.create(&code);
        if (!e.compressor) {
            std::fprintf(stderr, "cannot create a compressor (%d)\n", code);
            return 1;
        }
    }

    const std::vector<std::int16_t> music = testsupport::WavSamples(testsupport::ReadFileBytes(APE_BENCH_MUSIC));
    std::vector<std::int16_t> pcm;
    if (music.empty()) {
        std::fprintf(stderr, "cannot read %s\n", APE_BENCH_MUSIC);
        return 1;
    }
    const size_t wanted = size_t(minutes * 60 * 44100) * 2;
    for (int k = 0; pcm.size() < wanted; ++k) AppendVariant(music, k, pcm);
    pcm.resize(wanted);
    const double seconds = double(pcm.size() / 2) / 44100;
    const double pcmBytes = double(pcm.size() * 2);

    const testsupport::ScratchDir scratch;
    const std::string& base = scratch.path();
    const std::string wavPath = base + "/input.wav";
    const std::string shortWavPath = base + "/short.wav";
    const std::vector<std::uint8_t> raw = PcmBytes(pcm);  // what a decoder must give back
    const std::vector<std::int16_t> shortPcm(pcm.begin(), pcm.begin() + long(kShortSeconds * 44100 * 2));
    if (!testsupport::WriteFileBytes(wavPath, testsupport::WavFile(raw)) ||
        !testsupport::WriteFileBytes(shortWavPath, testsupport::WavFile(PcmBytes(shortPcm))))
        return 1;

    std::printf("APE encoding benchmark: %.1f s of music (variants of the excerpt), one core, best of %d rounds\n",
                seconds, rounds);
    std::printf("NN filter paths this processor runs:");
    for (ape::NnPath path : ape::kNnPaths)
        if (ape::NnPathAvailable(path)) std::printf(" %s", ape::NnPathName(path));
    std::printf(" (chosen at load: %s)\n", ape::NnPathName(ape::NnPathInUse()));
    for (const Encoder& e : encoders)
        if (e.kind != Encoder::kOurs)
            std::printf("%s: %s\n", e.label.c_str(), e.kind == Encoder::kMac ? e.program.c_str() : libraryPath);

    // Checks, once per level: every path writes the same bytes, FFmpeg gives the music back,
    // the official encoder's frames are the same; sizes against flac -8.
    double flacCpu = 0;
    const std::string flacPath = base + "/out.flac";
    const bool flacOk = Run({"flac", "-8", "-s", "-f", "-o", flacPath, wavPath}, nullptr, flacCpu);
    const double flacSize = flacOk ? 100.0 * double(FileSize(flacPath)) / pcmBytes : 0;
    int errors = 0;
    std::printf("\n%-6s %7s %8s  %-22s %-8s %s\n", "level", "size %", "vs flac", "same bytes on all paths", "decodes",
                "frames = mac's");
    for (size_t l = 0; l < levels.size(); ++l) {
        const int level = levels[l];
        std::vector<std::uint8_t> first, file;
        bool same = true, written = true;
        for (const Encoder& e : encoders) {
            if (e.kind != Encoder::kOurs) continue;
            ape::NnUsePath(e.path);
            const std::string apePath = base + "/check.ape";
            written &= Encode(e.library, e.compressor, apePath, pcm, level) == 0 && ReadFile(apePath, file);
            if (first.empty()) first = file;
            same &= file == first;
        }
        const std::string firstPath = base + "/first.ape";
        double decodeCpu = 0;
        std::vector<std::uint8_t> back;
        const std::string decodedPath = base + "/decoded.raw";
        const bool decodes = written && testsupport::WriteFileBytes(firstPath, first) &&
                             Run({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-err_detect", "crccheck+explode",
                                  "-i", firstPath, "-f", "s16le", "-c:a", "pcm_s16le", "-"},
                                 decodedPath.c_str(), decodeCpu) &&
                             ReadFile(decodedPath, back) && back == raw;
        std::string macFrames;
        for (const Encoder& e : encoders) {
            if (e.kind != Encoder::kMac) continue;
            const std::string macPath = base + "/mac.ape";
            double cpu;
            const bool ran = Run({e.program, wavPath, macPath, "-c" + std::to_string(level)}, nullptr, cpu) &&
                             ReadFile(macPath, file);
            const std::vector<std::uint8_t> frames = FrameData(file);
            macFrames +=
                std::string(macFrames.empty() ? "" : " ") + (!ran ? "mac failed"
                                                             : !frames.empty() && frames == FrameData(first) ? "yes"
                                                                                                             : "NO");
            errors += !ran || frames != FrameData(first);
        }
        errors += !written || !same || !decodes;
        std::printf("%-6d %7.2f %8.3f  %-22s %-8s %s\n", level, 100.0 * double(first.size()) / pcmBytes,
                    flacOk ? 100.0 * double(first.size()) / pcmBytes / flacSize : 0.0,
                    !written ? "encode failed"
                    : same   ? "yes"
                             : "NO",
                    decodes ? "yes" : "NO", macFrames.c_str());
    }
    if (flacOk) std::printf("flac -8 %6.2f\n", flacSize);

    // Speed.
    for (Encoder& e : encoders) {
        std::fill(std::begin(e.best), std::end(e.best), 1e30);
        std::fill(std::begin(e.bestShort), std::end(e.bestShort), 1e30);
    }
    for (int round = 0; round < rounds; ++round) {
        for (size_t l = 0; l < levels.size(); ++l) {
            for (Encoder& e : encoders) {
                const std::string out = base + "/speed.ape";
                double cpu = 0;
                bool ok;
                if (e.kind == Encoder::kMac) {
                    double shortCpu = 0;
                    ok = Run({e.program, shortWavPath, out, "-c" + std::to_string(levels[l])}, nullptr, shortCpu) &&
                         Run({e.program, wavPath, out, "-c" + std::to_string(levels[l])}, nullptr, cpu);
                    if (ok) e.bestShort[l] = std::min(e.bestShort[l], shortCpu);
                } else {
                    if (e.kind == Encoder::kOurs) ape::NnUsePath(e.path);
                    const double cpu0 = ThreadSeconds();
                    ok = Encode(e.library, e.compressor, out, pcm, levels[l]) == 0;
                    cpu = ThreadSeconds() - cpu0;
                }
                e.failed[l] |= !ok;
                if (ok && cpu > 0) e.best[l] = std::min(e.best[l], cpu);
            }
        }
    }

    std::printf("\nspeed, multiples of real time (CPU time)\n%-6s", "level");
    for (const Encoder& e : encoders) std::printf(" %*s", int(std::max<size_t>(9, e.label.size())), e.label.c_str());
    std::printf("\n");
    for (size_t l = 0; l < levels.size(); ++l) {
        std::printf("%-6d", levels[l]);
        for (const Encoder& e : encoders) {
            const int width = int(std::max<size_t>(9, e.label.size()));
            if (e.failed[l]) std::printf(" %*s", width, "failed");
            else std::printf(" %*.1f", width, seconds / e.best[l]);
        }
        std::printf("\n");
    }

    bool anyPair = false;
    for (const Encoder& m : encoders) anyPair |= m.kind == Encoder::kMac && !m.pairs.empty();
    if (anyPair) {
        std::printf(
            "\nstart-up of the official encoder, CPU ms (its time for no music, from %.0f s and the whole piece)\n%-6s",
            kShortSeconds, "level");
        for (const Encoder& m : encoders)
            if (m.kind == Encoder::kMac) std::printf(" %*s", int(std::max<size_t>(9, m.label.size())), m.label.c_str());
        std::printf("\n");
        for (size_t l = 0; l < levels.size(); ++l) {
            std::printf("%-6d", levels[l]);
            for (const Encoder& m : encoders) {
                if (m.kind != Encoder::kMac) continue;
                const int width = int(std::max<size_t>(9, m.label.size()));
                if (m.failed[l]) std::printf(" %*s", width, "-");
                else std::printf(" %*.1f", width, 1000 * StartUp(m, l, seconds));
            }
            std::printf("\n");
        }
        std::printf(
            "\nours / official, same music, same run, the official's start-up left out (above 1: ours is\n"
            "faster; with it counted in, the ratios in brackets)\n%-6s",
            "level");
        for (const Encoder& m : encoders)
            for (ape::NnPath path : m.pairs) {
                if (m.kind != Encoder::kMac) continue;
                const std::string name = std::string(ape::NnPathName(path)) + " / " + m.label;
                std::printf(" %*s", int(std::max<size_t>(11, name.size())), name.c_str());
            }
        std::printf("\n");
        for (size_t l = 0; l < levels.size(); ++l) {
            std::printf("%-6d", levels[l]);
            for (const Encoder& m : encoders) {
                if (m.kind != Encoder::kMac) continue;
                for (ape::NnPath path : m.pairs) {
                    const std::string name = std::string(ape::NnPathName(path)) + " / " + m.label;
                    const int width = int(std::max<size_t>(11, name.size()));
                    const Encoder* ours = nullptr;
                    for (const Encoder& e : encoders)
                        if (e.kind == Encoder::kOurs && e.path == path) ours = &e;
                    if (!ours || ours->failed[l] || m.failed[l]) {
                        std::printf(" %*s", width, "-");
                    } else {
                        char cell[32];
                        std::snprintf(cell, sizeof cell, "%.2f (%.2f)",
                                      (m.best[l] - StartUp(m, l, seconds)) / ours->best[l], m.best[l] / ours->best[l]);
                        std::printf(" %*s", width, cell);
                    }
                }
            }
            std::printf("\n");
        }
    }
    for (const Encoder& e : encoders)
        for (size_t l = 0; l < levels.size(); ++l) errors += e.failed[l];

    for (const Encoder& e : encoders)
        if (e.compressor) e.library.destroy(e.compressor);
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return errors ? 1 : 0;
}
