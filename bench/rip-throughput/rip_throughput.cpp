// Rip throughput: a 650 MB disc image (an audio track in a WAVE file and a
// Mode 1 track of 2048-byte sectors) is ripped by the built program through
// the virtual drive, from the page cache into a folder, and compared with
// `cat` of the same source files into a file in the same folder, in the same
// run. Reports MB/s of both, their ratio and the rip's peak memory (max RSS).
//
// Usage: bench-rip-throughput [folder] [rounds]   (default: $TMPDIR or /tmp, 3)
// Exit status 0 when the rip reaches half the speed of cat and stays under
// 16 MB of peak memory, 1 otherwise, 2 when the run itself failed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/image_files.h"

extern char** environ;

namespace {

constexpr std::uint32_t kAudioSectors = 140000;
constexpr std::uint32_t kDataSectors = 160000;
constexpr double kMegabyte = 1e6;
constexpr long kMemoryLimitKb = 16 * 1024;

struct Outcome {
    bool ok = false;
    double seconds = 0;     // wall clock
    double cpuSeconds = 0;  // user and system time of the process
    long maxRssKb = 0;
};

// Runs a program with its output going to outputPath, in workDir; timed, with its peak memory.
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
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.maxRssKb = usage.ru_maxrss;
    outcome.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return outcome;
}

std::uint64_t SizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? std::uint64_t(info.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = argc > 1 ? argv[1] : (tmp != nullptr ? tmp : "/tmp");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::string folder = base + "/orvex-rip-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string disc = folder + "/disc", rips = folder + "/rips";
    std::filesystem::create_directories(disc);
    std::filesystem::create_directories(rips);
    const std::string wav = disc + "/01 Bench.wav", iso = disc + "/02 Bench.iso";
    const std::uint32_t audioBytes = kAudioSectors * 2352u;
    std::printf("Writing the disc image (%u audio and %u data sectors) in %s...\n", kAudioSectors, kDataSectors,
                folder.c_str());
    std::FILE* cue = std::fopen((disc + "/Bench.cue").c_str(), "wb");
    const bool written = cue != nullptr &&
                         std::fputs("FILE \"01 Bench.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                    "FILE \"02 Bench.iso\" BINARY\r\n  TRACK 02 MODE1/2048\r\n"
                                    "    PREGAP 00:03:00\r\n    INDEX 01 00:00:00\r\n",
                                    cue) >= 0;
    if (cue != nullptr) std::fclose(cue);
    if (!written || !WriteFilled(wav, WaveHeader(audioBytes), audioBytes) ||
        !WriteFilled(iso, {}, std::uint64_t(kDataSectors) * 2048)) {
        std::fprintf(stderr, "cannot write the disc image\n");
        std::filesystem::remove_all(folder);
        return 2;
    }
    const double sourceMb = double(SizeOf(wav) + SizeOf(iso)) / kMegabyte;
    // Both sources into the page cache before anything is timed.
    Run({"/bin/cat", wav, iso}, {}, rips, "/dev/null");

    const std::vector<std::string> orvexEnv = {std::string("LD_LIBRARY_PATH=") + VIRTUAL_LAYER_DIR,
                                               "ORVEX_VIRTUAL_DISC=" + disc + "/Bench.cue"};
    double bestCat = 0, bestRip = 0;
    long peakKb = 0;
    bool failed = false;
    for (int round = 1; round <= rounds && !failed; ++round) {
        const Outcome cat = Run({"/bin/cat", wav, iso}, {}, rips, rips + "/cat-copy.bin");
        std::filesystem::remove(rips + "/cat-copy.bin");
        const Outcome rip = Run({ORVEX_PROGRAM, "/SYSTEMASPI", "/1", "/NAME=Bench"}, orvexEnv, rips, folder + "/console.txt");
        const std::uint64_t ripped = SizeOf(rips + "/Bench/01 Bench.wav") + SizeOf(rips + "/Bench/02 Bench.iso");
        failed = !cat.ok || !rip.ok || ripped == 0;
        if (failed) {
            std::fprintf(stderr, "round %d failed: cat %s, orvex %s (console output in %s)\n", round,
                         cat.ok ? "ok" : "failed", rip.ok ? "ok" : "failed", (folder + "/console.txt").c_str());
            break;
        }
        const double catRate = sourceMb / cat.seconds, ripRate = double(ripped) / kMegabyte / rip.seconds;
        // CPU time tells what each costs when other work shares the machine.
        std::printf("round %d: cat %.1f MB/s (%.2f s, CPU %.2f s), orvex %.1f MB/s (%.2f s, CPU %.2f s), "
                    "orvex max RSS %ld kB\n",
                    round, catRate, cat.seconds, cat.cpuSeconds, ripRate, rip.seconds, rip.cpuSeconds, rip.maxRssKb);
        bestCat = std::max(bestCat, catRate);
        bestRip = std::max(bestRip, ripRate);
        peakKb = std::max(peakKb, rip.maxRssKb);
        std::filesystem::remove_all(rips + "/Bench");
    }
    std::filesystem::remove_all(folder);
    if (failed) return 2;
    const double ratio = bestRip / bestCat;
    const bool met = ratio >= 0.5 && peakKb < kMemoryLimitKb;
    std::printf("source %.1f MB; best: cat %.1f MB/s, orvex %.1f MB/s (%.0f%% of cat); orvex peak memory %ld kB\n",
                sourceMb, bestCat, bestRip, ratio * 100, peakKb);
    std::printf("target (at least half of cat, under %ld kB): %s\n", kMemoryLimitKb, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
