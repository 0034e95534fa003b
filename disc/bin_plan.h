// The track plan of the preservation layout: every track a file of raw
// sectors from its INDEX 00 (the disc's first sector for track 1) to the next
// track's INDEX 00 in its session, or the session's lead-out, as the gap map
// read from the disc places them. The gaps are sectors like any other.
#pragma once

#include "disc/disc_info.h"

// Replaces the sector ranges and sizes of the plan's entries by those of the
// preservation files; data tracks are read as whole 2352-byte frames. False
// after "Error: Bad TOC: Track %02lu ends before it starts\r\n" for a track
// left without a sector.
bool LayOutBinFiles(DiscInfo& disc);
