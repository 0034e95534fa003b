// MP3 rip speed: a disc of one 10-minute audio track (real music: the
// excerpt in tests/data played over and over) is ripped with /MP3 by the built program
// through the virtual drive, and the same PCM, from the disc's WAVE file, is
// encoded by Debian's `lame` with the settings the rip uses (128 kbps CBR,
// plain stereo, 44100 Hz, no VBR header), in the same run, round after round.
// Reports the wall-clock and CPU time of both, whether the two MP3 files are
// the same bytes, and the rip's time against lame's.
//
// Usage: bench-mp3 [folder] [rounds]   (default: $TMPDIR or /tmp, 3)
// Exit status 0 when the best rip is within 10% of the best lame run, 1
// otherwise, 2 when the run itself failed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr std::uint32_t kSectors = 45000;  // 10 minutes at 75 sectors a second
constexpr std::uint32_t kSectorBytes = 2352;
constexpr double kGoal = 1.10;

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 16-bit stereo PCM of a WAVE file's data chunk; empty when there is none.
std::vector<std::uint8_t> WavePcm(const std::vector<std::uint8_t>& file) {
    std::size_t at = 12;
    while (file.size() >= 12 && at + 8 <= file.size()) {
        const std::uint32_t size =
            file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16) | (std::uint32_t(file[at + 7]) << 24);
        if (std::memcmp(&file[at], "data", 4) == 0) {
            const std::size_t bytes = std::min<std::size_t>(size, file.size() - at - 8) & ~std::size_t(3);
            return std::vector<std::uint8_t>(file.begin() + std::ptrdiff_t(at + 8),
                                             file.begin() + std::ptrdiff_t(at + 8 + bytes));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// Music when the excerpt is there; else a chord with a slow beat and a little noise.
std::vector<std::uint8_t> SourcePcm() {
    std::vector<std::uint8_t> pcm = WavePcm(ReadFile(MUSIC_EXCERPT));
    if (!pcm.empty()) return pcm;
    std::printf("(music excerpt not found: a synthetic signal is used)\n");
    pcm.resize(44100 * 4 * 4);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < pcm.size() / 4; ++i) {
        const double t = double(i) / 44100;
        noise = noise * 1664525u + 1013904223u;
        const double beat = 0.5 + 0.5 * std::sin(2 * M_PI * 2 * t);
        const double v = beat * (3000 * std::sin(2 * M_PI * 220 * t) + 2000 * std::sin(2 * M_PI * 277.2 * t)) +
                         double(std::int32_t(noise >> 20) - 2048);
        const auto s = static_cast<std::int16_t>(v);
        for (int c = 0; c < 2; ++c) {
            pcm[i * 4 + c * 2] = std::uint8_t(s);
            pcm[i * 4 + c * 2 + 1] = std::uint8_t(std::uint16_t(s) >> 8);
        }
    }
    return pcm;
}

bool WriteWave(const std::string& path, const std::vector<std::uint8_t>& loop, std::uint32_t dataBytes) {
    std::vector<std::uint8_t> h(44);
    auto le = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h[at + i] = std::uint8_t(v >> (8 * i));
    };
    std::memcpy(&h[0], "RIFF", 4);
    le(4, 36 + dataBytes, 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    le(16, 16, 4);
    le(20, 1, 2);
    le(22, 2, 2);
    le(24, 44100, 4);
    le(28, 176400, 4);
    le(32, 4, 2);
    le(34, 16, 2);
    std::memcpy(&h[36], "data", 4);
    le(40, dataBytes, 4);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    for (std::uint32_t left = dataBytes; ok && left > 0;) {
        const std::size_t n = std::min<std::size_t>(left, loop.size());
        ok = std::fwrite(loop.data(), 1, n, f) == n;
        left -= std::uint32_t(n);
    }
    return std::fclose(f) == 0 && ok;
}

struct Outcome {
    bool ok = false;
    double seconds = 0;     // wall clock
    double cpuSeconds = 0;  // user and system time of the process
};

// Runs a program in workDir with its output going to outputPath; timed.
Outcome Run(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv,
            const std::string& workDir, const std::string& outputPath) {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) envText.push_back(*e);
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, argv;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = argc > 1 ? argv[1] : (tmp != nullptr ? tmp : "/tmp");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::string folder = base + "/orvex-mp3-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string disc = folder + "/disc", rips = folder + "/rips";
    std::filesystem::create_directories(disc);
    std::filesystem::create_directories(rips);
    const std::string wav = disc + "/01 Bench.wav";
    std::printf("Writing a disc of one audio track of %u sectors (10 minutes) in %s...\n", kSectors, folder.c_str());
    std::FILE* cue = std::fopen((disc + "/Bench.cue").c_str(), "wb");
    const bool written =
        cue != nullptr && std::fputs("FILE \"01 Bench.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n", cue) >= 0;
    if (cue != nullptr) std::fclose(cue);
    if (!written || !WriteWave(wav, SourcePcm(), kSectors * kSectorBytes)) {
        std::fprintf(stderr, "cannot write the disc image\n");
        std::filesystem::remove_all(folder);
        return 2;
    }
    // The source into the page cache before anything is timed.
    Run({"cat", wav}, {}, rips, "/dev/null");

    const std::vector<std::string> orvexEnv = {std::string("LD_LIBRARY_PATH=") + VIRTUAL_LAYER_DIR,
                                               "ORVEX_VIRTUAL_DISC=" + disc + "/Bench.cue"};
    const std::string lameMp3 = rips + "/lame.mp3", ripMp3 = rips + "/Bench/01 Bench.mp3";
    double bestLame = 1e30, bestRip = 1e30, bestLameCpu = 1e30, bestRipCpu = 1e30;
    bool failed = false, same = true;
    for (int round = 1; round <= rounds && !failed; ++round) {
        // -m s: plain stereo (the rip's nMode 0); -t: no Xing/LAME frame, as a CBR rip has none.
        const Outcome lame = Run({"lame", "--quiet", "-m", "s", "-b", "128", "-t", wav, lameMp3}, {}, rips,
                                 folder + "/lame.txt");
        const Outcome rip = Run({ORVEX_PROGRAM, "/SYSTEMASPI", "/1", "/NAME=Bench", "/MP3"}, orvexEnv, rips,
                                folder + "/console.txt");
        failed = !lame.ok || !rip.ok || !std::filesystem::exists(ripMp3);
        if (failed) {
            std::fprintf(stderr, "round %d failed: lame %s, orvex %s (output in %s)\n", round, lame.ok ? "ok" : "failed",
                         rip.ok ? "ok" : "failed", folder.c_str());
            break;
        }
        same = same && ReadFile(lameMp3) == ReadFile(ripMp3);
        std::printf("round %d: lame %.2f s (CPU %.2f s), orvex %.2f s (CPU %.2f s)\n", round, lame.seconds,
                    lame.cpuSeconds, rip.seconds, rip.cpuSeconds);
        bestLame = std::min(bestLame, lame.seconds);
        bestRip = std::min(bestRip, rip.seconds);
        bestLameCpu = std::min(bestLameCpu, lame.cpuSeconds);
        bestRipCpu = std::min(bestRipCpu, rip.cpuSeconds);
        std::filesystem::remove(lameMp3);
        std::filesystem::remove_all(rips + "/Bench");
    }
    if (failed) return 2;
    std::filesystem::remove_all(folder);
    const double ratio = bestRip / bestLame;
    std::printf("best: lame %.2f s (CPU %.2f s), orvex %.2f s (CPU %.2f s); orvex takes %.1f%% of lame's time "
                "(CPU %.1f%%)\n",
                bestLame, bestLameCpu, bestRip, bestRipCpu, ratio * 100, bestRipCpu / bestLameCpu * 100);
    std::printf("the two MP3 files are %s\n", same ? "the same bytes" : "different");
    std::printf("target (within 10%% of lame's time): %s\n", ratio <= kGoal ? "met" : "NOT met");
    return ratio <= kGoal ? 0 : 1;
}
