// What one run holds from start to cleanup.
#pragma once

#include <cstdint>
#include <vector>

#include "disc/disc_info.h"
#include "disc/gap_search.h"
#include "disc/toc.h"
#include "session/extraction.h"

struct DatGame;

constexpr std::size_t kModePageBufferSize = 255;

struct SessionState {
    int argumentCount = 0;
    char** arguments = nullptr;
    bool aspiStarted = false;
    TocBuffer toc{};
    FullTocBuffer fullToc{};  // stays zero when the full TOC is not read
    std::uint8_t modePage[kModePageBufferSize]{};
    const std::uint8_t* capabilitiesPage = nullptr;  // page 2Ah inside modePage
    // The TOC listing, kept for its file: the transfer buffer it is made in
    // is read into by any command before the file is written.
    std::vector<char> listing;
    bool identified = false;
    bool cdTextPresent = false;
    bool tocSaved = false;            // the TOC listing reached its file
    bool hugoxCueIncomplete = false;  // the HUGO-X cue sheet was asked for and not written whole
    DiscInfo disc{};
    std::uint32_t gapSearchCommands = 0;  // sub-channel reads the gap search sent
    QSource gapSource = QSource::RawPW;   // where the search last took the Q from
    // The gap search runs once: before the image is named when a DAT may
    // name it, else in its own stage, which reports it either way.
    bool gapsSearched = false;
    GapSearchEnd gapSearchEnd = GapSearchEnd::Unreadable;
    std::uint16_t selectedSpeed = 0;  // in x, as the drive took it; 0 when none was selected
    TrackRange range{};               // the plan entries to rip
    int trackFile = -1;               // the current track file; at most one is open at a time
    // /DAT=: the games whose track files have the disc's sizes, and whether a
    // ripped file differed from its entry (the run then ends with status 1).
    std::vector<const DatGame*> datCandidates;
    bool datDiffers = false;
};
