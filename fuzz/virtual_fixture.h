// What the targets of the virtual drive share: a folder of small track files
// that the seed cue sheets name, and a run of commands through a drive that
// holds a laid-out disc, so a fuzzed sheet or profile reaches the code that
// serves sectors, the TOC and the mode pages.
#pragma once

#include <string>

#include "aspi/virtual/disc_image.h"
#include "aspi/virtual/drive_profile.h"

namespace fuzz {

// "a.bin" (6 raw sectors of 2352 bytes), "b.iso" (6 sectors of 2048 bytes)
// and "c.wav" (6 sectors of 16-bit stereo PCM at 44100 Hz, a LIST chunk
// before its format). Made once per process under $TMPDIR, removed at exit.
const std::string& TrackFileFolder();

// Sends TEST UNIT READY, INQUIRY, MODE SENSE and SELECT, SET CD SPEED, READ
// TOC of every format, and READ CD, READ(10) and READ HEADER around every
// track and the lead-out, each into a buffer of exactly the size the request
// names. `variant` varies the field selections.
void ExerciseDrive(const vdrive::DiscImage* disc, const vdrive::DriveProfile& profile, unsigned variant);

}  // namespace fuzz
