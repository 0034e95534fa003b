// How fast the virtual drive serves an image from the page cache, through
// the program's own ExecuteRequest path: a 600 MB image (a Mode 1 track of
// 2048-byte sectors and an audio track in a WAVE file), read whole with
// READ(10) and READ CD of 27 sectors a request, as the extraction loop reads.
//
// Usage: bench-virtual-read [folder]   (default: $TMPDIR or /tmp); the image is
// written into a scratch folder made there and removed after the run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/image_files.h"
#include "scsi/drive_scan.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"
#include "tests/support/scratch_files.h"
#include "tests/support/wav_file.h"

namespace {

constexpr std::uint32_t kAudioSectors = 130000;
constexpr std::uint32_t kDataSectors = 150000;
constexpr std::uint32_t kDataStart = kAudioSectors + 225;

// Reads [first, first + count) in requests of 27 sectors; bytes per second,
// 0 when a read fails.
double Pass(std::uint8_t (*read)(std::uint32_t, std::uint8_t), std::uint32_t first, std::uint32_t count,
            std::uint32_t sectorSize) {
    auto start = std::chrono::steady_clock::now();
    for (std::uint32_t lba = first; lba < first + count; lba += 27) {
        std::uint32_t n = first + count - lba < 27 ? first + count - lba : 27;
        if (read(lba, std::uint8_t(n)) != aspi::SS_COMP) {
            std::fprintf(stderr, "read failed at %u\n", lba);
            return 0;
        }
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return double(count) * sectorSize / took.count();
}

}  // namespace

int main(int argc, char** argv) {
    const testsupport::ScratchDir folder(argc > 1 ? argv[1] : "");
    const std::string wav = folder.File("image.wav"), iso = folder.File("image.iso"), cue = folder.File("image.cue");
    const std::string sheet =
        "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "FILE \"image.iso\" BINARY\n  TRACK 02 MODE1/2048\n    PREGAP 00:03:00\n"
        "    INDEX 01 00:00:00\n";
    const bool made =
        WriteFilled(wav, testsupport::WavHeader(kAudioSectors * 2352), std::uint64_t(kAudioSectors) * 2352) &&
        WriteFilled(iso, {}, std::uint64_t(kDataSectors) * 2048) && testsupport::WriteFileText(cue, sheet);
    if (!made) {
        std::fprintf(stderr, "cannot write the image into %s\n", folder.path().c_str());
        return 1;
    }
    setenv("ORVEX_VIRTUAL_DISC", cue.c_str(), 1);
    std::snprintf(aspiBinding.libraryName, sizeof aspiBinding.libraryName, "libwnaspi32.so");
    std::snprintf(aspiBinding.loadPath, sizeof aspiBinding.loadPath, "%s", VIRTUAL_LAYER_PATH);
    int status = 1;
    if (BindAspiLayer()) {
        driveAddress = DriveAddress{0, 0, 0};
        // The first two passes bring the image into the page cache.
        const bool cached = Pass(ReadSectors2048, kDataStart, kDataSectors, 2048) > 0 &&
                            Pass(ReadCdAudioRaw, 0, kAudioSectors, 2352) > 0;
        const double data = cached ? Pass(ReadSectors2048, kDataStart, kDataSectors, 2048) : 0;
        const double audio = data > 0 ? Pass(ReadCdAudioRaw, 0, kAudioSectors, 2352) : 0;
        if (audio > 0) {
            const double total = double(kDataSectors) * 2048 + double(kAudioSectors) * 2352;
            const double both = total / (double(kDataSectors) * 2048 / data + double(kAudioSectors) * 2352 / audio);
            std::printf("virtual drive, %.0f MB image from the page cache, 27 sectors a request:\n", total / 1e6);
            std::printf("  READ(10), Mode 1 data : %.2f GB/s\n", data / 1e9);
            std::printf("  READ CD, audio        : %.2f GB/s\n", audio / 1e9);
            std::printf("  whole image           : %.2f GB/s\n", both / 1e9);
            status = 0;
        }
        UnloadAspiManager();
    }
    return status;
}
