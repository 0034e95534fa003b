/*
 * Copies the TOC header's track range into the disc summary.
 */
#include "disc/disc_info.h"

#include "disc/toc.h"

void FillDiscSummary(const TocBuffer& toc, DiscInfo& disc) {
    disc.firstTrack = toc.firstTrack;
    disc.lastTrack = toc.lastTrack;
    // For example, tracks 1 to 12 give 12, and a header of 5 to 3 gives 0.
    disc.trackCount =
        toc.firstTrack <= toc.lastTrack ? static_cast<std::uint8_t>(toc.lastTrack - toc.firstTrack + 1) : 0;
    disc.sessionCount = 1;
}
