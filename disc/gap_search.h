// Finds where each track's pregap really starts by reading the Q sub-channel
// at its boundary with the track before: the first sector whose Q carries the
// new track number is its INDEX 00 (its INDEX 01, the TOC's address, when it
// has no pregap). Q is taken from raw P-W and trusted only with ADR 1, a good
// CRC and the absolute time of the sector asked for; a sector whose Q keeps
// failing is placed by its neighbours' relative times.
#pragma once

#include <cstdint>

#include "disc/gap_map.h"

// Reads of one sector's Q before it is given up on and inferred.
constexpr unsigned kQReadAttempts = 1 + 8;

enum class GapSearchEnd : std::uint8_t {
    Read,        // every boundary found; map.read is set
    Unreadable,  // the drive returned no usable sub-channel; the map keeps the assumed gaps
    Aborted,
};

// Reads the gaps into a map that AssumeGaps filled. commands receives the
// number of sub-channel reads sent.
GapSearchEnd ReadGaps(GapMap& map, std::uint32_t& commands);
