// What the sectors that a flavour leaves out of every file hold. Before a
// data track that follows audio, and before an audio track that follows
// data, the plan cuts the gap (read from the sub-channel or assumed) out of
// both tracks' files. A disc may keep music there (or, with assumed gaps,
// the end of the audio track itself), so the cut is read first: an audio
// sector is left out only when every sample is zero or it is really a data
// sector (a sync pattern at its start); sound stays with the audio track it
// adjoins. Data sectors are left out, and a data sector whose user data is
// not all zero is named, as the preservation layout keeps it. Sound found
// only within 5 sectors of a cut's ends is what a drive's read offset (at
// most 2,940 samples) carries over from the sectors beside it, and is not
// taken for sound of the gap.
#pragma once

#include <cstdint>

#include "disc/disc_info.h"

// What one sector of a cut holds.
enum class CutSector : std::uint8_t {
    Silence,     // audio of zero samples
    Sound,       // audio with a sample that is not zero
    BlankData,   // a data sector whose user data is all zero
    Data,        // a data sector with user data
    Unreadable,  // no read of it succeeded: what it holds is not known
};

// The kind of a 2352-byte frame as READ CD of any sector type returns it.
CutSector KindOfFrame(const std::uint8_t* frame);

// How many sectors of a cut (kinds in disc order) stay with the audio track
// beside it. Before a data track: from the cut's start up to its last sound
// that no data or unreadable sector precedes (the silence after it goes with
// the rest). After a data track: the whole run of audio that ends the cut,
// when it holds sound, so that its start is the pregap's where the pregap is
// all audio. 0 when the cut holds no such sound.
std::uint32_t SoundFromStart(const CutSector* kinds, std::uint32_t count);
std::uint32_t SoundFromEnd(const CutSector* kinds, std::uint32_t count);

// Reads every cut of the plan (the gap before each change of kind within a
// CD session, as the plan left it out of both tracks) and, with keepSound
// (the flavours whose files are one per track), gives the sound beside an
// audio track to that track: the end of the audio track before a data track
// grows, and the audio track after a data track starts in its pregap
// (TrackEntry::pregapInFile). Prints a notice for each cut that holds sound
// or data. False when an abort was requested or the drive stopped answering
// (no message; the plan is then left as it was for the sectors not read).
bool LookIntoCuts(DiscInfo& disc, bool keepSound);
