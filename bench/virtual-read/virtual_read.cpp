// How fast the virtual drive serves an image from the page cache, through
// the program's own ExecuteRequest path: a 600 MB image (a Mode 1 track of
// 2048-byte sectors and an audio track in a WAVE file), read whole with
// READ(10) and READ CD of 27 sectors a request, as the extraction loop reads.
//
// Usage: bench-virtual-read [folder]   (default: $TMPDIR or /tmp)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/image_files.h"
#include "scsi/drive_scan.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"

namespace {

constexpr std::uint32_t kAudioSectors = 130000;
constexpr std::uint32_t kDataSectors = 150000;
constexpr std::uint32_t kDataStart = kAudioSectors + 225;

// Reads [first, first + count) in requests of 27 sectors; bytes per second.
double Pass(std::uint8_t (*read)(std::uint32_t, std::uint8_t), std::uint32_t first, std::uint32_t count,
            std::uint32_t sectorSize)
{
    auto start = std::chrono::steady_clock::now();
    for (std::uint32_t lba = first; lba < first + count; lba += 27) {
        std::uint32_t n = first + count - lba < 27 ? first + count - lba : 27;
        if (read(lba, std::uint8_t(n)) != aspi::SS_COMP) {
            std::fprintf(stderr, "read failed at %u\n", lba);
            std::exit(1);
        }
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return double(count) * sectorSize / took.count();
}

}  // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
    std::string base = folder + "/bench-virtual-read-" + std::to_string(getpid());
    std::string wav = base + ".wav", iso = base + ".iso", cue = base + ".cue";
    std::string sheet = "FILE \"" + wav + "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE \"" + iso +
                        "\" BINARY\n  TRACK 02 MODE1/2048\n    PREGAP 00:03:00\n    INDEX 01 00:00:00\n";
    bool made = WriteFilled(wav, WaveHeader(kAudioSectors * 2352), std::uint64_t(kAudioSectors) * 2352) &&
                WriteFilled(iso, {}, std::uint64_t(kDataSectors) * 2048) &&
                WriteFilled(cue, std::vector<std::uint8_t>(sheet.begin(), sheet.end()), 0);
    if (!made) {
        std::fprintf(stderr, "cannot write the image into %s\n", folder.c_str());
        return 1;
    }
    setenv("ORVEX_VIRTUAL_DISC", cue.c_str(), 1);
    std::snprintf(aspiBinding.libraryName, sizeof aspiBinding.libraryName, "libwnaspi32.so");
    std::snprintf(aspiBinding.loadPath, sizeof aspiBinding.loadPath, "%s", VIRTUAL_LAYER_PATH);
    int status = 1;
    if (BindAspiLayer()) {
        driveAddress = DriveAddress{0, 0, 0};
        Pass(ReadSectors2048, kDataStart, kDataSectors, 2048);  // into the page cache
        Pass(ReadCdAudioRaw, 0, kAudioSectors, 2352);
        double data = Pass(ReadSectors2048, kDataStart, kDataSectors, 2048);
        double audio = Pass(ReadCdAudioRaw, 0, kAudioSectors, 2352);
        double total = double(kDataSectors) * 2048 + double(kAudioSectors) * 2352;
        double both = total / (double(kDataSectors) * 2048 / data + double(kAudioSectors) * 2352 / audio);
        std::printf("virtual drive, %.0f MB image from the page cache, 27 sectors a request:\n", total / 1e6);
        std::printf("  READ(10), Mode 1 data : %.2f GB/s\n", data / 1e9);
        std::printf("  READ CD, audio        : %.2f GB/s\n", audio / 1e9);
        std::printf("  whole image           : %.2f GB/s\n", both / 1e9);
        UnloadAspiManager();
        status = 0;
    }
    unlink(wav.c_str());
    unlink(iso.c_str());
    unlink(cue.c_str());
    return status;
}
