// The HUGO-X emulator's cue sheet "<base>-HUGOX.cue": every track a BINARY
// file (ISO for data, MP3 for audio) with its index 1 at the track's absolute
// position on the disc.
#pragma once

#include "disc/toc.h"

// Writes the sheet from the analysed TOC (mode codes in byte 0 of each
// descriptor), replacing any file of that name, after printing "Save HUGO-X
// CUE: <name>". The FILE lines name the files of the HUGO-X flavour,
// "<base>-NN.ext". True when every track was written; false after its error
// message (a Mode 2 track stops the sheet before that track).
bool WriteHugoxCueSheet(const char* baseName, const TocBuffer& toc);
