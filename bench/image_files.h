// The disc images the benchmarks serve through the virtual drive: large track
// files written quickly, with content that does not compress to nothing, in
// a folder of the run's own. WAV headers come from tests/support/wav_file.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"

// Writes `head`, then `bytes` bytes of `filler` over and over (of a fixed
// pattern when it is empty). False when the file cannot be written whole.
bool WriteFilled(const std::string& path, const std::vector<std::uint8_t>& head, std::uint64_t bytes,
                 const std::vector<std::uint8_t>& filler = {});

// PCM of music to fill audio tracks with: the data of the WAV file at
// `excerptPath` (tests/data/music-excerpt.wav), or, when it cannot be read,
// a chord with a slow beat and a little noise (saying so on standard output).
std::vector<std::uint8_t> MusicPcm(const std::string& excerptPath);

// What a benchmark of rounds works with, from its command line "[folder]
// [rounds]": a scratch folder in `folder` (the system's temporary folder when
// not given) holding "disc", for the image, and "rips", for what the runs
// write; and how many rounds to run (3 when not given, at least 1).
struct BenchRun {
    testsupport::ScratchDir scratch;
    std::string disc;
    std::string rips;
    int rounds;
    BenchRun(int argc, char** argv);
};
