/*
 * Writes large track files from a header and a repeated filler block, makes the benchmark's
 * scratch folders, and supplies music PCM from a WAV excerpt or a synthesized chord when the
 * excerpt is unreadable.
 */
#include "bench/image_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/wav_file.h"

bool WriteFilled(const std::string& path, const std::vector<std::uint8_t>& head, std::uint64_t bytes,
                 const std::vector<std::uint8_t>& filler) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<std::uint8_t> block = filler;
    if (block.empty()) {
        // Without a filler, the block is 4 MiB of a byte pattern that also shifts every 4096
        // bytes.
        block.resize(1 << 22);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::uint8_t(i * 131 + (i >> 12));
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    while (ok && bytes > 0) {
        // The last write is partial: 10 MiB with a 4 MiB block writes 4, 4, then 2 MiB.
        const std::size_t n = bytes < block.size() ? std::size_t(bytes) : block.size();
        ok = std::fwrite(block.data(), 1, n, f) == n;
        bytes -= n;
    }
    // The file is closed even after a failed write.
    return std::fclose(f) == 0 && ok;
}

BenchRun::BenchRun(int argc, char** argv)
    : scratch(argc > 1 ? argv[1] : ""),
      disc(scratch.File("disc")),
      rips(scratch.File("rips")),
      rounds(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3) {
    std::filesystem::create_directories(disc);
    std::filesystem::create_directories(rips);
}

std::vector<std::uint8_t> MusicPcm(const std::string& excerptPath) {
    std::vector<std::uint8_t> pcm = testsupport::WavData(testsupport::ReadFileBytes(excerptPath));
    // Four bytes per stereo 16-bit frame, so 4001 bytes become 4000.
    pcm.resize(pcm.size() & ~std::size_t(3));  // whole sample frames
    if (!pcm.empty()) return pcm;
    std::printf("(music excerpt not found: a synthetic signal is used)\n");
    pcm.resize(44100 * 4 * 4);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < pcm.size() / 4; ++i) {
        const double t = double(i) / 44100;
        // noise >> 20 spans 0 to 4095, so subtracting 2048 centres it on zero.
        noise = noise * 1664525u + 1013904223u;
        const double beat = 0.5 + 0.5 * std::sin(2 * M_PI * 2 * t);
        const double v = beat * (3000 * std::sin(2 * M_PI * 220 * t) + 2000 * std::sin(2 * M_PI * 277.2 * t)) +
                         double(std::int32_t(noise >> 20) - 2048);
        const auto s = static_cast<std::int16_t>(v);
        for (int c = 0; c < 2; ++c) {
            // The same sample goes to both channels, low byte first.
            pcm[i * 4 + c * 2] = std::uint8_t(s);
            pcm[i * 4 + c * 2 + 1] = std::uint8_t(std::uint16_t(s) >> 8);
        }
    }
    return pcm;
}
