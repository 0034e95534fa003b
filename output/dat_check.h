// A rip held against a DAT: the game whose track files have the disc's
// track sizes (before the rip, where it may name the image), then each
// track file's size, CRC32 and SHA-1 against that game's entries (after it).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "output/dat_file.h"

// The games whose ".bin" entries have exactly these sizes, in track order.
std::vector<const DatGame*> GamesOfTrackSizes(const DatFile& dat, std::span<const std::uint64_t> sizes);

// What a track file is, for the comparison.
struct TrackFileFacts {
    std::uint8_t trackNumber;
    std::uint8_t trackIndex;  // 0 for the disc's first track
    bool rawSectors;          // it holds raw 2352-byte sectors and nothing else
    bool wholeTrack;          // from its INDEX 00 to the next one: the DAT entry's whole extent
    bool hashed;
    std::uint64_t size;
    const char* crc32;
    const char* sha1;
};

enum class DatCheck : std::uint8_t { None, Verified, Differs, NotComparable };

struct DatVerdict {
    const DatGame* game = nullptr;  // the game held against; nullptr: no game matched
    std::vector<DatCheck> checks;   // one per file, in the order given
    std::uint32_t verified = 0, differing = 0, notComparable = 0;
};

// Each file against the candidate game it agrees with best (all its files
// verified, else the first candidate).
DatVerdict CheckTrackFiles(std::span<const DatGame* const> candidates, std::span<const TrackFileFacts> files);

// The console lines of a verdict: one per file that differs (both hashes)
// or cannot be compared, then the summary. The summary text is put in
// summary (for the dump log).
void PrintDatVerdict(const DatVerdict& verdict, std::span<const TrackFileFacts> files, char* summary,
                     std::size_t summaryCapacity);
