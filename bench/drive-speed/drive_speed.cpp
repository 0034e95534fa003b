// Rip time against a drive's own speed: an audio disc (tracks of 4 minutes,
// music from tests/data played over and over) served by the virtual drive
// with `timing = cav`, so each read takes as long as on a 48x CAV drive, is
// ripped by the built program at /SPEED=48 as WAV, as MP3 (128 kbit/s) and as
// APE at every level, one after another in each round. Reports each rip's
// wall-clock and CPU time against the WAV rip's of the same round (the WAV
// rip is little more than the drive's time), and the drive's time by the
// model for the whole disc.
//
// Usage: bench-drive-speed [folder] [rounds] [minutes]
//   folder   where the scratch folder is made ($TMPDIR or /tmp when empty or not given)
//   rounds   how many rounds (default 1)
//   minutes  the disc's length, 1-99 (default 60)
// The scratch folder is kept only when a rip fails. Exit status 0 when every
// rip succeeded, 2 when one failed or the disc could not be written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "aspi/virtual/read_timing.h"
#include "bench/image_files.h"
#include "bench/timed_run.h"
#include "tests/support/scratch_files.h"
#include "tests/support/wav_file.h"

namespace {

constexpr std::uint32_t kSectorsPerMinute = 60 * 75;
constexpr std::uint32_t kTrackSectors = 4 * kSectorsPerMinute;
constexpr std::uint32_t kSectorBytes = 2352;
constexpr int kDriveSpeed = 48;

struct Flavour {
    const char* name;
    std::vector<std::string> options;
};

const std::vector<Flavour>& Flavours() {
    static const std::vector<Flavour> flavours = {
        {"WAV", {}},
        {"MP3 128 kbit/s", {"/MP3", "/BR=128"}},
        {"APE fast", {"/APE", "/APELEVEL=fast"}},
        {"APE normal", {"/APE", "/APELEVEL=normal"}},
        {"APE high", {"/APE", "/APELEVEL=high"}},
        {"APE extra high", {"/APE", "/APELEVEL=extrahigh"}},
        {"APE insane", {"/APE", "/APELEVEL=insane"}},
    };
    return flavours;
}

std::string TwoDigits(std::uint32_t n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }

// The cue sheet and one WAVE file per track, as the program writes them.
bool WriteDisc(const std::string& disc, std::uint32_t sectors) {
    const std::vector<std::uint8_t> music = MusicPcm(MUSIC_EXCERPT);
    std::string cue;
    std::uint32_t track = 1;
    for (std::uint32_t at = 0; at < sectors; at += kTrackSectors, ++track) {
        const std::uint32_t bytes = std::min(kTrackSectors, sectors - at) * kSectorBytes;
        const std::string file = TwoDigits(track) + " Bench.wav";
        cue += "FILE \"" + file + "\" WAVE\r\n  TRACK " + TwoDigits(track) + " AUDIO\r\n    INDEX 01 00:00:00\r\n";
        if (!WriteFilled(disc + "/" + file, testsupport::WavHeader(bytes), bytes, music)) return false;
    }
    return testsupport::WriteFileText(disc + "/Bench.cue", cue) &&
           testsupport::WriteFileText(disc + "/Bench.drive", "timing = cav\n");
}

// Wall-clock times mean little on a machine busy with other work; the load
// average beside them says how busy it was.
void PrintLoad(const char* when) {
    const std::string text = testsupport::ReadFileText("/proc/loadavg");
    const std::string load = text.substr(0, text.find(' '));
    if (!load.empty()) std::printf("load average over the last minute %s: %s\n", when, load.c_str());
}

std::uint64_t FolderBytes(const std::string& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec)) total += entry.file_size(ec);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each rip's line as it ends
    BenchRun bench(argc, argv);
    const int rounds = argc > 2 ? bench.rounds : 1;
    const int minutes = argc > 3 ? std::atoi(argv[3]) : 60;
    if (minutes < 1 || minutes > 99) {
        std::fprintf(stderr, "usage: bench-drive-speed [folder] [rounds] [minutes 1-99]\n");
        return 2;
    }
    const std::string &folder = bench.scratch.path(), &disc = bench.disc, &rips = bench.rips;
    const std::uint32_t sectors = std::uint32_t(minutes) * kSectorsPerMinute;
    std::printf("Writing a disc of %d minutes of audio (%u sectors, tracks of 4 minutes) in %s...\n", minutes, sectors,
                folder.c_str());
    if (!WriteDisc(disc, sectors)) {
        std::fprintf(stderr, "cannot write the disc image\n");
        return 2;
    }
    Run({"sh", "-c", "cat \"$0\"/*.wav", disc}, {}, rips, "/dev/null");  // into the page cache before any timing
    const double modelled = vdrive::CavReadSeconds(0, sectors, kDriveSpeed);
    std::printf("CAV drive at %dx: %.2f s to read the disc by the model (%.1fx real time on average)\n", kDriveSpeed,
                modelled, sectors / 75.0 / modelled);

    const std::vector<std::string> orvexEnv = {std::string("LD_LIBRARY_PATH=") + VIRTUAL_LAYER_DIR,
                                               "ORVEX_VIRTUAL_DISC=" + disc + "/Bench.cue"};
    const std::vector<Flavour>& flavours = Flavours();
    std::vector<double> best(flavours.size(), 1e30), bestCpu(flavours.size(), 1e30);
    PrintLoad("before the rips");
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d:\n", round);
        double wavSeconds = 0;
        for (std::size_t i = 0; i < flavours.size(); ++i) {
            std::vector<std::string> arguments = {ORVEX_PROGRAM, "/SYSTEMASPI", "/1", "/NAME=Bench", "/SPEED=48"};
            arguments.insert(arguments.end(), flavours[i].options.begin(), flavours[i].options.end());
            const Outcome rip = Run(arguments, orvexEnv, rips, folder + "/console.txt");
            const std::uint64_t written = FolderBytes(rips + "/Bench");
            if (!rip.ok || written == 0) {
                std::fprintf(stderr, "the %s rip failed (console output in %s)\n", flavours[i].name,
                             (folder + "/console.txt").c_str());
                bench.scratch.Keep();
                return 2;
            }
            if (i == 0) wavSeconds = rip.seconds;
            std::printf("  %-15s %8.2f s (CPU %7.2f s, %6.1f MB written)  %.3f x the WAV rip\n", flavours[i].name,
                        rip.seconds, rip.cpuSeconds, double(written) / 1e6, rip.seconds / wavSeconds);
            best[i] = std::min(best[i], rip.seconds);
            bestCpu[i] = std::min(bestCpu[i], rip.cpuSeconds);
            std::filesystem::remove_all(rips + "/Bench");
        }
    }
    PrintLoad("after them");
    if (rounds > 1) {
        std::printf("best of %d rounds:\n", rounds);
        for (std::size_t i = 0; i < flavours.size(); ++i)
            std::printf("  %-15s %8.2f s (CPU %7.2f s)  %.3f x the WAV rip\n", flavours[i].name, best[i], bestCpu[i],
                        best[i] / best[0]);
    }
    return 0;
}
