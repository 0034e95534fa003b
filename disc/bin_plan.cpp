/*
 * Rewrites each track entry that both the plan and the gap map hold, using the extent BinFileOf
 * gives for that track.
 */
#include "disc/bin_plan.h"

#include "frame/console.h"
#include "frame/text.h"

bool LayOutBinFiles(DiscInfo& disc) {
    for (std::size_t k = 0; k < disc.plannedTracks && k < disc.gaps.trackCount; ++k) {
        TrackEntry& e = disc.plan[k];
        const BinFileExtent file = BinFileOf(disc.gaps, k);
        // Entries before the failing track are already rewritten when this returns.
        if (file.count == 0) {
            ConsolePrint("Error: Bad TOC: Track %02lu ends before it starts\r\n", e.trackNumber);
            return false;
        }
        if (e.modeCode == kModeMode1) e.modeCode = kModeMode1Raw;
        e.firstSector = file.first;
        e.sectorCount = file.count;
        // An extent with first 150 and count 1000 gives last sector 1149 and a size of 2,352,000
        // bytes.
        e.lastSector = file.first + file.count - 1;
        e.byteSize = std::uint64_t{file.count} * cd::kRawSectorSize;
        FormatThousands(e.sectorCount, e.sectorCountText);
        FormatThousands(e.byteSize, e.byteSizeText);
    }
    return true;
}
