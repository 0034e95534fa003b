// What the run knows about the disc in the drive: its track numbers, CD
// sessions, CD-TEXT and the per-track plan that extraction and the cue sheet
// work from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aspi/cd.h"
#include "disc/gap_map.h"

struct CdTextAlbum;
struct TocBuffer;

// Mode codes, kept in byte 0 of each TOC track descriptor and in each
// TrackEntry: the track mode (aspi/cd.h) each track is read in.
constexpr std::uint8_t kModeAudio = static_cast<std::uint8_t>(cd::TrackMode::Audio);        // 2352-byte CD-DA frames
constexpr std::uint8_t kModeMode1 = static_cast<std::uint8_t>(cd::TrackMode::Mode1User);    // 2048-byte user data
constexpr std::uint8_t kModeMode1Raw = static_cast<std::uint8_t>(cd::TrackMode::Mode1Raw);  // raw sectors (/RAW)
constexpr std::uint8_t kModeMode2Raw = static_cast<std::uint8_t>(cd::TrackMode::Mode2Raw);  // raw sectors

constexpr std::size_t kFileNameCapacity = 260;
// Room for any 64-bit count with its commas: "18,446,744,073,709,551,615".
constexpr std::size_t kCountTextCapacity = 27;

struct TrackEntry {
    std::uint8_t trackNumber;
    std::uint8_t sessionNumber;
    std::uint8_t modeCode;
    char fileName[kFileNameCapacity];
    std::uint32_t firstSector;
    std::uint32_t lastSector;  // inclusive
    std::uint32_t sectorCount;
    char sectorCountText[kCountTextCapacity];
    std::uint64_t byteSize;
    char byteSizeText[kCountTextCapacity];
};

struct DiscInfo {
    std::uint8_t firstTrack;
    std::uint8_t lastTrack;
    std::uint8_t trackCount;
    std::uint8_t sessionCount;
    CdTextAlbum* cdText;         // none: no usable CD-TEXT
    TrackEntry* plan;            // lastTrack entries, allocated by the session
    std::uint8_t plannedTracks;  // the entries of plan the track plan filled, from the first
    GapMap gaps;                 // where each track's index points lie, read or assumed
};

// The disc summary taken right after the TOC is read: track numbers from the
// header and one CD session. A header whose first track lies after its last
// gives a track count of 0 rather than a wrapped one.
void FillDiscSummary(const TocBuffer& toc, DiscInfo& disc);
