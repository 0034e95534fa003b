// Track mode analysis (how every data track is read) and the track plan (one
// TrackEntry per track: file name, sector range, CD session and sizes).
#pragma once

#include <cstdint>

#include "disc/disc_info.h"
#include "disc/toc.h"

// The mode code of a data track whose sector header carries modeByte, or
// kIllegalMode for a mode byte other than 0, 1 and 2.
constexpr std::uint8_t kIllegalMode = 0xFF;
std::uint8_t ModeCodeForModeByte(std::uint8_t modeByte, bool rawData);

// Stores a mode code in byte 0 of every track descriptor: 0 for audio, and
// for data the mode from READ HEADER or, when that fails, from the header of
// the raw sector. False after a failure message, or without one when an abort
// was requested.
bool AnalyseTrackModes(TocBuffer& toc, bool rawData);

// Fills the first disc.lastTrack entries of disc.plan from the analysed TOC
// and the full TOC's session boundaries, and counts them in
// disc.plannedTracks; their file names are left for output/ to give. A track
// before a change of kind ends where the next track's pregap starts: at its
// INDEX 00 when disc.gaps were read, else the standard gap before it. False
// when an abort was requested (no message; abortRequested tells) or after
// "Error: Bad TOC: Track %02lu ends before it starts\r\n".
bool BuildTrackPlan(const TocBuffer& toc, const FullTocBuffer& fullToc, DiscInfo& disc);

// Gives the entry the sectors [first, first + count) and the sizes, last
// sector and texts that follow from them.
void SetTrackExtent(TrackEntry& e, std::uint32_t first, std::uint32_t count);
