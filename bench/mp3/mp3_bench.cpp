// MP3 rip speed: a disc of one 10-minute audio track (real music: the
// excerpt in tests/data played over and over) is ripped with /MP3 by the built program
// through the virtual drive, and the same PCM, from the disc's WAVE file, is
// encoded by Debian's `lame` with the settings the rip uses (128 kbps CBR,
// plain stereo, 44100 Hz, no VBR header), in the same run, round after round.
// Reports the wall-clock and CPU time of both, whether the two MP3 files are
// the same bytes, and the rip's time against lame's.
//
// Usage: bench-mp3 [folder] [rounds]   (default: $TMPDIR or /tmp, 3); the run
// works in a scratch folder made there, kept only when a round fails.
// Exit status 0 when the best rip is within 10% of the best lame run, 1
// otherwise, 2 when the run itself failed.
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

constexpr std::uint32_t kSectors = 45000;  // 10 minutes at 75 sectors a second
constexpr std::uint32_t kSectorBytes = 2352;
constexpr double kGoal = 1.10;

}  // namespace

int main(int argc, char** argv) {
    BenchRun bench(argc, argv);
    const std::string &folder = bench.scratch.path(), &disc = bench.disc, &rips = bench.rips;
    const std::string wav = disc + "/01 Bench.wav";
    std::printf("Writing a disc of one audio track of %u sectors (10 minutes) in %s...\n", kSectors, folder.c_str());
    const bool written = testsupport::WriteFileText(
        disc + "/Bench.cue", "FILE \"01 Bench.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    const std::uint32_t audioBytes = kSectors * kSectorBytes;
    if (!written || !WriteFilled(wav, testsupport::WavHeader(audioBytes), audioBytes, MusicPcm(MUSIC_EXCERPT))) {
        std::fprintf(stderr, "cannot write the disc image\n");
        return 2;
    }
    // The source into the page cache before anything is timed.
    Run({"cat", wav}, {}, rips, "/dev/null");

    const std::vector<std::string> orvexEnv = {std::string("LD_LIBRARY_PATH=") + VIRTUAL_LAYER_DIR,
                                               "ORVEX_VIRTUAL_DISC=" + disc + "/Bench.cue"};
    const std::string lameMp3 = rips + "/lame.mp3", ripMp3 = rips + "/Bench/01 Bench.mp3";
    double bestLame = 1e30, bestRip = 1e30, bestLameCpu = 1e30, bestRipCpu = 1e30;
    bool failed = false, same = true;
    for (int round = 1; round <= bench.rounds && !failed; ++round) {
        // -m s: plain stereo (the rip's nMode 0); -t: no Xing/LAME frame, as a CBR rip has none.
        const Outcome lame =
            Run({"lame", "--quiet", "-m", "s", "-b", "128", "-t", wav, lameMp3}, {}, rips, folder + "/lame.txt");
        const Outcome rip =
            Run({ORVEX_PROGRAM, "/SYSTEMASPI", "/1", "/NAME=Bench", "/MP3"}, orvexEnv, rips, folder + "/console.txt");
        failed = !lame.ok || !rip.ok || !std::filesystem::exists(ripMp3);
        if (failed) {
            std::fprintf(stderr, "round %d failed: lame %s, orvex %s (output in %s)\n", round,
                         lame.ok ? "ok" : "failed", rip.ok ? "ok" : "failed", folder.c_str());
            break;
        }
        same = same && testsupport::ReadFileBytes(lameMp3) == testsupport::ReadFileBytes(ripMp3);
        std::printf("round %d: lame %.2f s (CPU %.2f s), orvex %.2f s (CPU %.2f s)\n", round, lame.seconds,
                    lame.cpuSeconds, rip.seconds, rip.cpuSeconds);
        bestLame = std::min(bestLame, lame.seconds);
        bestRip = std::min(bestRip, rip.seconds);
        bestLameCpu = std::min(bestLameCpu, lame.cpuSeconds);
        bestRipCpu = std::min(bestRipCpu, rip.cpuSeconds);
        std::filesystem::remove(lameMp3);
        std::filesystem::remove_all(rips + "/Bench");
    }
    if (failed) {
        bench.scratch.Keep();  // the output the message names
        return 2;
    }
    const double ratio = bestRip / bestLame;
    std::printf(
        "best: lame %.2f s (CPU %.2f s), orvex %.2f s (CPU %.2f s); orvex takes %.1f%% of lame's time "
        "(CPU %.1f%%)\n",
        bestLame, bestLameCpu, bestRip, bestRipCpu, ratio * 100, bestRipCpu / bestLameCpu * 100);
    std::printf("the two MP3 files are %s\n", same ? "the same bytes" : "different");
    std::printf("target (within 10%% of lame's time): %s\n", ratio <= kGoal ? "met" : "NOT met");
    return ratio <= kGoal ? 0 : 1;
}
