// Finds where each track's pregap really starts by reading the Q sub-channel
// at its boundary with the track before: the first sector whose Q carries the
// new track number is its INDEX 00 (its INDEX 01, the TOC's address, when it
// has no pregap). Q is taken from raw P-W, or from formatted Q on a drive
// that does not return raw P-W, and trusted only with ADR 1, a good CRC and
// the absolute time of the sector asked for; a sector whose Q keeps failing
// is placed by its neighbours' relative times.
#pragma once

#include <cstdint>

#include "disc/gap_map.h"

// Reads of one sector's Q before it is given up on and inferred.
constexpr unsigned kQReadAttempts = 1 + 8;

// Where the search takes each sector's Q from.
enum class QSource : std::uint8_t {
    RawPW,       // READ CD sub-channel selection 001b: Q taken out of the 96 bytes, P beside it
    FormattedQ,  // selection 010b: Q's 12 bytes as the first of 16; no P
};

enum class GapSearchEnd : std::uint8_t {
    Read,        // every boundary found; map.read is set
    Unreadable,  // the drive returned no usable sub-channel; the map keeps the assumed gaps
    Aborted,
};

// Notes an index point of 2 or above that the Q of the sector at lba (raw
// P-W, read with the sector) shows for the track: the earliest sector seen
// with each number. A Q that is not trusted, or of another track, says nothing.
void NoteIndexPoint(TrackGaps& track, std::uint32_t lba, const std::uint8_t* pw);

// Reads the gaps into a map that AssumeGaps filled, each Q from source.
// commands receives the number of sub-channel reads sent.
GapSearchEnd ReadGaps(GapMap& map, std::uint32_t& commands, QSource source = QSource::RawPW);
