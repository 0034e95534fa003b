// Encoding speed of each compression level of our Monkey's Audio library, in
// multiples of real time on one core, and the compressed sizes against
// flac -8 on the same music. The music is the 10-second excerpt, repeated with
// pitch, gain and channel variations to make a longer piece.
//
//   ape_bench [minutes] [library]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ape/mac_api.h"
#include "tests/support/scratch_files.h"
#include "tests/support/wav_file.h"

extern char** environ;

namespace {

struct Anchor {
    int level;
    double sizePercent;
    double speed;
};

// The reference encoder on this kind of machine, 17.5 minutes of music.
constexpr Anchor kAnchors[] = {
    {1000, 45.9, 417}, {2000, 42.4, 268}, {3000, 41.2, 237}, {4000, 39.4, 161}, {5000, 39.1, 69}};
constexpr double kFlacAnchorPercent = 43.9;
constexpr double kFlacAnchorSpeed = 225;

constexpr int kChunkBytes = 27 * 2352;  // what the ripper hands over per read

struct Library {
    mac::ApeCompressCreateFn create;
    mac::ApeCompressDestroyFn destroy;
    mac::ApeCompressStartFn start;
    mac::ApeCompressAddDataFn addData;
    mac::ApeCompressFinishFn finish;
};

bool LoadLibrary(const char* path, Library& lib) {
    void* handle = dlopen(path, RTLD_NOW);
    if (!handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return false;
    }
    lib.create = reinterpret_cast<mac::ApeCompressCreateFn>(dlsym(handle, "c_APECompress_Create"));
    lib.destroy = reinterpret_cast<mac::ApeCompressDestroyFn>(dlsym(handle, "c_APECompress_Destroy"));
    lib.start = reinterpret_cast<mac::ApeCompressStartFn>(dlsym(handle, "c_APECompress_Start"));
    lib.addData = reinterpret_cast<mac::ApeCompressAddDataFn>(dlsym(handle, "c_APECompress_AddData"));
    lib.finish = reinterpret_cast<mac::ApeCompressFinishFn>(dlsym(handle, "c_APECompress_Finish"));
    return lib.create && lib.destroy && lib.start && lib.addData && lib.finish;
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

double WallSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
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
    if (stdoutPath) posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

int Encode(const Library& lib, void* compressor, const std::string& path, const std::vector<std::int16_t>& pcm,
           int level) {
    const mac::WAVEFORMATEX format = {mac::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<std::int16_t*>(pcm.data()));
    const int total = int(pcm.size() * 2);
    int rc = lib.start(compressor, path.c_str(), &format, total, level, nullptr,
                       mac::CREATE_WAV_HEADER_ON_DECOMPRESSION);
    for (int at = 0; rc == 0 && at < total; at += kChunkBytes)
        rc = lib.addData(compressor, bytes + at, total - at < kChunkBytes ? total - at : kChunkBytes);
    return rc ? rc : lib.finish(compressor, nullptr, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 3.0;
    const char* libraryPath = argc > 2 ? argv[2] : APE_BENCH_LIBRARY;
    Library lib;
    if (!LoadLibrary(libraryPath, lib)) return 1;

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
    std::vector<std::uint8_t> raw(pcm.size() * 2);  // what a decoder must give back
    std::memcpy(raw.data(), pcm.data(), raw.size());
    if (!testsupport::WriteFileBytes(wavPath, testsupport::WavFile(raw))) return 1;

    // flac first: its speed in this run against its anchor tells how busy the machine is.
    double flacCpu = 0;
    const std::string flacPath = base + "/out.flac";
    const double flacWall0 = WallSeconds();
    const bool flacOk = Run({"flac", "-8", "-s", "-f", "-o", flacPath, wavPath}, nullptr, flacCpu);
    const double flacWall = WallSeconds() - flacWall0;
    if (!flacOk || flacCpu <= 0) {
        std::fprintf(stderr, "flac -8 could not be run\n");
        return 1;
    }
    const double flacSize = 100.0 * double(FileSize(flacPath)) / pcmBytes;
    const double flacSpeed = seconds / flacCpu;
    const double machine = flacSpeed / kFlacAnchorSpeed;

    std::printf("APE encoding benchmark: %.1f s of music (variants of the excerpt), one core\n", seconds);
    std::printf("speed: multiples of real time by CPU time (wall clock in brackets); /anchor: against the\n"
                "reference encoder's figure; /anchor*: the same, divided by flac's own ratio in this run\n\n");
    std::printf("%-8s %7s %9s %11s %17s %7s %8s %9s %s\n", "encoder", "size %", "vs flac", "anchor vs", "speed xRT",
                "anchor", "/anchor", "/anchor*", "decodes");
    std::printf("%-8s %7.2f %9s %11s %8.1f (%6.1f) %7.0f %8.2f %9s\n", "flac -8", flacSize, "", "", flacSpeed,
                seconds / flacWall, kFlacAnchorSpeed, machine, "");
    int errors = 0;
    int code = 0;
    void* compressor = lib.create(&code);
    if (!compressor) return 1;
    for (const Anchor& anchor : kAnchors) {
        const std::string apePath = base + "/out" + std::to_string(anchor.level) + ".ape";
        const double cpu0 = ThreadSeconds(), wall0 = WallSeconds();
        const int rc = Encode(lib, compressor, apePath, pcm, anchor.level);
        const double cpu = ThreadSeconds() - cpu0, wall = WallSeconds() - wall0;
        double decodeCpu = 0;
        const std::string decodedPath = base + "/decoded.raw";
        const bool decoded = rc == 0 &&
                             Run({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-err_detect", "crccheck+explode",
                                  "-i", apePath, "-f", "s16le", "-c:a", "pcm_s16le", "-"},
                                 decodedPath.c_str(), decodeCpu);
        const bool same = decoded && testsupport::ReadFileBytes(decodedPath) == raw;
        errors += !same;
        const double size = 100.0 * double(FileSize(apePath)) / pcmBytes;
        const double speed = seconds / cpu;
        std::printf("%-8d %7.2f %9.3f %11.3f %8.1f (%6.1f) %7.0f %8.2f %9.2f %s\n", anchor.level, size, size / flacSize,
                    anchor.sizePercent / kFlacAnchorPercent, speed, seconds / wall, anchor.speed, speed / anchor.speed,
                    speed / anchor.speed / machine, rc ? "encode failed" : same ? "yes" : "NO");
    }
    lib.destroy(compressor);
    return errors ? 1 : 0;
}
