// Read offset correction. A drive listed +n in the drive offset lists
// returns the disc's sample p - n when asked for sample p: the samples of a
// track come 4n bytes late. Reading 4n bytes later puts every sample where it
// lies on the disc; that takes up to five sectors beyond a track's edges.
// Those that cannot be read as CD-DA (a data sector, before LBA 0, past the
// lead-out) give zeros, which are counted.
#pragma once

#include <array>
#include <cstdint>

#include "aspi/cd.h"
#include "disc/disc_info.h"

struct SectorReads;

struct OffsetReader {
    std::int32_t samples = 0;  // the drive's read offset
    // The sectors around the track that can be read as CD-DA: [first, end).
    std::int64_t readableFirst = 0;
    std::int64_t readableEnd = 0;
    // The last sector read, which the next chunk starts in.
    bool carried = false;
    std::int64_t carryLba = 0;
    std::array<std::uint8_t, cd::kRawSectorSize> carry{};
    std::uint32_t zeroSamples = 0;  // samples of the track that could not be read
};

// Sets the reader for the audio track: finds which of the sectors beyond its
// edges that the correction needs can be read as CD-DA, one read each. A
// sector the drive calls of another mode or out of range is not; any other
// failure is a read error: its status is returned (the sense in senseInfo,
// the sector in failedLba). SS_COMP when the edges are known.
std::uint8_t StartOffsetReader(OffsetReader& r, std::int32_t samples, const TrackEntry& entry,
                               std::uint32_t& failedLba);

// The audio of the track's sectors [lba, lba + count) as it lies on the
// disc, into out (count x 2352 bytes), count at most the chunk size, read in
// the track's form (with its sub-channel when the form has it). The status
// of a read that failed (the sense in senseInfo), else SS_COMP.
std::uint8_t ReadCorrectedAudio(OffsetReader& r, const SectorReads& reads, std::uint32_t lba, std::uint32_t count,
                                std::uint8_t* out);
