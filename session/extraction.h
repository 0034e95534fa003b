// The rip itself: every track of the chosen range read from the drive in
// chunks of at most 27 sectors, through the transfer buffer, into its output,
// with a progress line per chunk and an overall line per track. The output
// (file writes, encoding, the dump log's hashes, the progress lines) runs on
// a thread of its own while the next chunk is read; session/chunk_ring.h
// tells how the two keep the console and the files in order. When no thread
// can be started, the reading thread writes each chunk itself after reading
// it, with the same files and the same console text.
#pragma once

#include <cstdint>

#include "disc/disc_info.h"
#include "scsi/drive_cache.h"

struct RipSettings;

struct TrackRange {
    const TrackEntry* first = nullptr;  // the first plan entry to rip
    std::uint32_t count = 0;            // entries to rip from there
    std::uint32_t overallTotal = 0;     // the total of the overall progress line
    // The sectors of the disc's tracks, wherever the range lies: where the
    // drive's cache is emptied from before a track is read a second time.
    DiscArea discArea{};
    // The preservation layout: every sector is read with its sub-channel and
    // the later index points its Q shows are noted here. nullptr otherwise.
    GapMap* indexNotes = nullptr;
};

enum class ExtractionEnd : std::uint8_t {
    Finished,  // every track of the range is done
    Failed,    // stopped after a failure message
    Aborted,   // stopped on an abort request, without a message
};

// Sectors per read: the transfer buffer holds 27 raw frames.
constexpr std::uint32_t kChunkSectors = 27;
// A data read that fails within this many sectors of the track's end may be
// unreadable post-gap or lead-out area rather than damage.
constexpr std::uint32_t kNearEndSectors = 32;

// Rips the range. trackFile is the run's current track file: it is open
// while a track is written and is left open when the rip stops inside a
// track, for the session's cleanup to close. recoverySpeed is the speed in x
// that the recovery of unreadable sectors near a data track's end sets again.
ExtractionEnd ExtractTracks(const TrackRange& range, const RipSettings& s, std::uint16_t recoverySpeed, int& trackFile);

// The percentage of a fraction, whole part and tenths digit, never rounded up.
struct Percent {
    std::uint32_t whole;
    std::uint32_t tenths;
};
// 100 - 100 x (remaining / sectorCount), in single precision.
Percent TrackPercent(std::uint32_t remaining, float sectorCount);
// processed / total x 100, in single precision.
Percent OverallPercent(std::uint32_t processed, std::uint32_t total);
