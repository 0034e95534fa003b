// Rip throughput: a 650 MB disc image (an audio track in a WAVE file and a
// Mode 1 track of 2048-byte sectors) is ripped by the built program through
// the virtual drive, from the page cache into a folder, and compared with
// `cat` of the same source files into a file in the same folder, in the same
// run. Reports MB/s of both, their ratio and the rip's peak memory (max RSS).
// The cost of the track hashes is measured in the same run: the rip by a
// build of the program without them, and the three hashes (CRC32, MD5,
// SHA-1) alone over the bytes of the ripped files, read in chunks from the
// page cache with only the hashing timed. The goal: the rip takes at most
// 10% more than the rip without hashes plus the hashes alone.
//
// Usage: bench-rip-throughput [folder] [rounds]   (default: $TMPDIR or /tmp, 3);
// the run works in a scratch folder made there, kept only when a round fails.
// Exit status 0 when the rip reaches half the speed of cat and stays under
// 16 MB of peak memory, 1 otherwise, 2 when the run itself failed.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/image_files.h"
#include "bench/timed_run.h"
#include "output/track_hashes.h"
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

// Seconds the three hashes take over the files' bytes, in the chunks a rip
// hands on (27 raw sectors); reading the chunks is not timed.
double HashSeconds(const std::vector<std::string>& files) {
    std::vector<char> chunk(27 * 2352);
    std::chrono::steady_clock::duration spent{};
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        TrackHashes hashes;
        if (!InitTrackHashes(hashes)) return -1;
        while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0) {
            const auto got = std::size_t(in.gcount());
            const auto start = std::chrono::steady_clock::now();
            AddToTrackHashes(hashes, std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), got), true);
            spent += std::chrono::steady_clock::now() - start;
        }
        TrackHashText text{};
        const auto start = std::chrono::steady_clock::now();
        FinishTrackHashes(hashes, text, true);
        spent += std::chrono::steady_clock::now() - start;
    }
    return std::chrono::duration<double>(spent).count();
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
    double bestRipSeconds = 1e30, bestUnhashedSeconds = 1e30, bestHashSeconds = 1e30;
    long peakKb = 0;
    bool failed = false;
    for (int round = 1; round <= bench.rounds && !failed; ++round) {
        const Outcome cat = Run({"/bin/cat", wav, iso}, {}, rips, rips + "/cat-copy.bin");
        std::filesystem::remove(rips + "/cat-copy.bin");
        const Outcome rip =
            Run({ORVEX_PROGRAM, "/SYSTEMASPI", "/1", "/NAME=Bench"}, orvexEnv, rips, folder + "/console.txt");
        const std::uint64_t ripped = SizeOf(rips + "/Bench/01 Bench.wav") + SizeOf(rips + "/Bench/02 Bench.iso");
        const double hashSeconds = HashSeconds({rips + "/Bench/01 Bench.wav", rips + "/Bench/02 Bench.iso"});
        std::filesystem::remove_all(rips + "/Bench");
        const Outcome unhashed =
            Run({ORVEX_UNHASHED_PROGRAM, "/SYSTEMASPI", "/1", "/NAME=Bench"}, orvexEnv, rips, folder + "/console.txt");
        failed = !cat.ok || !rip.ok || !unhashed.ok || ripped == 0 || hashSeconds < 0;
        if (failed) {
            std::fprintf(stderr, "round %d failed: cat %s, orvex %s, orvex without hashes %s (console output in %s)\n",
                         round, cat.ok ? "ok" : "failed", rip.ok ? "ok" : "failed", unhashed.ok ? "ok" : "failed",
                         (folder + "/console.txt").c_str());
            break;
        }
        const double catRate = sourceMb / cat.seconds, ripRate = double(ripped) / kMegabyte / rip.seconds;
        // CPU time tells what each costs when other work shares the machine.
        std::printf(
            "round %d: cat %.1f MB/s (%.2f s, CPU %.2f s), orvex %.1f MB/s (%.2f s, CPU %.2f s), "
            "orvex max RSS %ld kB\n",
            round, catRate, cat.seconds, cat.cpuSeconds, ripRate, rip.seconds, rip.cpuSeconds, rip.maxRssKb);
        bestCat = std::max(bestCat, catRate);
        bestRip = std::max(bestRip, ripRate);
        std::printf("round %d: rip %.2f s (CPU %.2f s), rip without hashes %.2f s (CPU %.2f s), hashes alone %.2f s\n",
                    round, rip.seconds, rip.cpuSeconds, unhashed.seconds, unhashed.cpuSeconds, hashSeconds);
        bestRipSeconds = std::min(bestRipSeconds, rip.seconds);
        bestUnhashedSeconds = std::min(bestUnhashedSeconds, unhashed.seconds);
        bestHashSeconds = std::min(bestHashSeconds, hashSeconds);
        peakKb = std::max(peakKb, rip.maxRssKb);
        std::filesystem::remove_all(rips + "/Bench");
    }
    if (failed) {
        bench.scratch.Keep();  // the console output the message names
        return 2;
    }
    const double ratio = bestRip / bestCat;
    const double hashBudget = bestUnhashedSeconds + bestHashSeconds;
    const double hashingOver = (bestRipSeconds / hashBudget - 1) * 100;
    std::printf(
        "best: rip %.2f s, without hashes %.2f s, hashes alone %.2f s (%.1f MB/s); the rip takes %+.1f%% "
        "over without + hashes alone (goal: at most +10%%)\n",
        bestRipSeconds, bestUnhashedSeconds, bestHashSeconds, sourceMb / bestHashSeconds, hashingOver);
    const bool met = ratio >= 0.5 && peakKb < kMemoryLimitKb;
    std::printf("source %.1f MB; best: cat %.1f MB/s, orvex %.1f MB/s (%.0f%% of cat); orvex peak memory %ld kB\n",
                sourceMb, bestCat, bestRip, ratio * 100, peakKb);
    std::printf("target (at least half of cat, under %ld kB): %s\n", kMemoryLimitKb, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
