// Where each track's index points lie on the disc: INDEX 00 (the first sector
// of its pregap), INDEX 01 (the TOC's address) and any INDEX 02 and above,
// each as read from the Q sub-channel or, without sub-channel data, assumed
// as a drive without it must (the standard gaps before a change of kind).
// The preservation layout (one raw file per track, from INDEX 00 to the next
// track's INDEX 00) and the seed's cuts both work from this record.
#pragma once

#include <array>
#include <cstdint>

constexpr std::size_t kGapMapCapacity = 99;
// INDEX 02 to INDEX 99 of one track.
constexpr std::size_t kLaterIndexCapacity = 98;

// The gaps a disc without sub-channel data is given: before a data track that
// follows audio, and before an audio track that follows data.
constexpr std::uint32_t kStandardGapBeforeData = 225;
constexpr std::uint32_t kStandardGapBeforeAudio = 150;

struct TrackGaps {
    std::uint8_t trackNumber = 0;
    std::uint8_t sessionNumber = 1;
    bool audio = true;
    bool read = false;             // index0 came from the Q sub-channel; false: assumed
    std::uint32_t index0 = 0;      // first sector of the pregap; index1 when the track has none
    std::uint32_t index1 = 0;      // the TOC's address
    std::uint32_t sessionEnd = 0;  // lead-out LBA of the track's session
    // INDEX 02 and above as the Q read with the track's sectors showed them,
    // laterIndexes[0] being INDEX 02; a number Q skipped is held as 0.
    std::uint8_t laterIndexCount = 0;
    std::array<std::uint32_t, kLaterIndexCapacity> laterIndexes{};
};

struct GapMap {
    bool read = false;  // the gaps came from the sub-channel
    // Boundaries where a sector whose Q never read was placed without the
    // pause flag to go by (formatted Q): each may be off by such sectors.
    std::uint8_t boundariesGuessed = 0;
    std::uint8_t trackCount = 0;
    std::array<TrackGaps, kGapMapCapacity> tracks{};
};

// The sectors of a track's preservation file: from its INDEX 00 (LBA 0 for
// the disc's first track) up to the next track's INDEX 00 in the same session,
// or the session's lead-out.
struct BinFileExtent {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};
BinFileExtent BinFileOf(const GapMap& map, std::size_t k);

// The pregap of track k as the map holds it, in sectors.
inline std::uint32_t PregapSectors(const TrackGaps& t) { return t.index1 - t.index0; }

// The pregap the seed assumes before track k: 225 before data after audio,
// 150 before audio after data, none otherwise (nor at a session's start).
std::uint32_t StandardPregap(const GapMap& map, std::size_t k);

struct TocBuffer;
struct FullTocBuffer;

// Fills the map from the TOC (tracks, INDEX 01, kinds) and the full TOC
// (sessions and their lead-outs; a full TOC never read counts as one session
// ending at the TOC's lead-out), every gap assumed: the standard pregap
// before a change of kind within a session, none elsewhere.
void AssumeGaps(const TocBuffer& toc, const FullTocBuffer& fullToc, GapMap& map);
