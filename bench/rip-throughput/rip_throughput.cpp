// Rip throughput: a 650 MB disc image (an audio track in a WAVE file and a
// Mode 1 track of 2048-byte sectors) is ripped by the built program through
// the virtual drive, from the page cache into a folder, and compared with
// `cat` of the same source files into a file in the same folder, in the same
// run. Reports MB/s of both, their ratio and the rip's peak memory (max RSS).
//
// Usage: bench-rip-throughput [folder] [rounds]   (default: $TMPDIR or /tmp, 3);
// the run works in a scratch folder made there, kept only when a round fails.
// Exit status 0 when the rip reaches half the speed of cat and stays under
// 16 MB of peak memory, 1 otherwise, 2 when the run itself failed.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/image_files.h"
#include "bench/timed_run.h"
#include "tests/support/scratch_files.h"
#include "tests/support/wav_file.h"

namespace {

constexpr std::uint32_t kAudioSectors = 140000;
constexpr std::uint32_t kDataSectors = 160000;
constexpr double kMegabyte = 1e6;
constexpr long kMemoryLimitKb = 16 * 1024;

std::uint64_t SizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? std::uint64_t(info.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    BenchRun bench(argc, argv);
    const std::string &folder = bench.scratch.path(), &disc = bench.disc, &rips = bench.rips;
    const std::string wav = disc + "/01 Bench.wav", iso = disc + "/02 Bench.iso";
    const std::uint32_t audioBytes = kAudioSectors * 2352u;
    std::printf("Writing the disc image (%u audio and %u data sectors) in %s...\n", kAudioSectors, kDataSectors,
                folder.c_str());
    const bool written = testsupport::WriteFileText(disc + "/Bench.cue",
                                                    "FILE \"01 Bench.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n"
                                                    "    INDEX 01 00:00:00\r\n"
                                                    "FILE \"02 Bench.iso\" BINARY\r\n  TRACK 02 MODE1/2048\r\n"
                                                    "    PREGAP 00:03:00\r\n    INDEX 01 00:00:00\r\n");
    if (!written || !WriteFilled(wav, testsupport::WavHeader(audioBytes), audioBytes) ||
        !WriteFilled(iso, {}, std::uint64_t(kDataSectors) * 2048)) {
        std::fprintf(stderr, "cannot write the disc image\n");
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
    for (int round = 1; round <= bench.rounds && !failed; ++round) {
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
    if (failed) {
        bench.scratch.Keep();  // the console output the message names
        return 2;
    }
    const double ratio = bestRip / bestCat;
    const bool met = ratio >= 0.5 && peakKb < kMemoryLimitKb;
    std::printf("source %.1f MB; best: cat %.1f MB/s, orvex %.1f MB/s (%.0f%% of cat); orvex peak memory %ld kB\n",
                sourceMb, bestCat, bestRip, ratio * 100, peakKb);
    std::printf("target (at least half of cat, under %ld kB): %s\n", kMemoryLimitKb, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
