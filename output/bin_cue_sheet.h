// The cue sheet of the preservation layout, "<base>.cue": one BINARY file per
// track of raw 2352-byte sectors, its TRACK line in the mode it was read in,
// and every index point the disc's Q sub-channel placed, relative to the
// start of the track's file (INDEX 00 at its start when it has a pregap).
// CD sessions and CD-TEXT are written as in the other cue sheet.
#pragma once

#include "disc/disc_info.h"

// Writes the sheet after printing "Save CUE: <name>", replacing any file of
// that name. True when every line was written; false after its message.
bool WriteBinCueSheet(const char* baseName, const DiscInfo& disc);
