// Every name a run writes into its image folder, known before the first of
// them is created. An image ripped into its own folder may hold files of
// these names: each is held against the source image as soon as it is known,
// so a run that would overwrite one ends before it has created or changed
// anything, the earlier rip's log included.
#pragma once

#include <cstdint>

#include "disc/disc_info.h"
#include "disc/toc.h"
#include "output/naming.h"

struct OutputSettings;

// What decides which files a run writes besides its settings.
struct OutputRun {
    bool tocOnly = false;         // /TOC: the listing alone
    std::uint32_t trackOnly = 0;  // /TRACK=n: that track's file alone; 0 for all
};

// The files named after the base name: the TOC listing, the cue sheet of the
// flavour (none for MP3 images, "<base>-HUGOX.cue" for HUGO-X), the dump log
// and its JSON twin (not for /TOC). False after "Error: '<name>' is part of
// the source image" for each that is.
bool RefuseSourceSideFiles(const char* baseName, const OutputSettings& s, const OutputRun& run);

// The track files, named from the TOC (a data track by its CONTROL bit) as
// the track plan will name them, for the tracks that get a file: those the
// range keeps, data tracks not for the MP3-only flavour. False after the same
// message for each that is part of the source image.
bool RefuseSourceTrackFiles(const TocBuffer& toc, const DiscInfo& disc, const TrackNaming& naming,
                            const OutputSettings& s, const OutputRun& run);
