// The gaps stage: where each track's pregap really starts, read from the Q
// sub-channel when the drive returns it, else the standard gaps assumed.
#include <cstddef>

#include "aspi/cd.h"
#include "aspi/mmc_reply.h"
#include "disc/gap_search.h"
#include "frame/abort.h"
#include "frame/console.h"
#include "output/rip_record.h"
#include "session/settings.h"
#include "session/stage_functions.h"

namespace {

// Page 2Ah byte 5 bit 2: the drive returns R-W sub-channel, and with it raw P-W.
constexpr std::uint8_t kRwSupported = 0x04;

bool DriveReturnsSubchannel(const SessionState& state) {
    if (state.capabilitiesPage == nullptr) return false;
    return (state.capabilitiesPage[offsetof(mmc::CdCapabilitiesPage, cddaCapabilities)] & kRwSupported) != 0;
}

// One notice for each gap the seed would cut at its standard length that
// has another length on this disc.
void ReportUnusualGaps(const GapMap& map) {
    for (std::size_t k = 1; k < map.trackCount; ++k) {
        const std::uint32_t standard = StandardPregap(map, k);
        const std::uint32_t read = PregapSectors(map.tracks[k]);
        if (standard == 0 || standard == read) continue;
        const cd::Msf has = cd::FramesToMsf(read);
        const cd::Msf should = cd::FramesToMsf(standard);
        ConsolePrint("Notice: Track %02lu has a %02lu:%02lu:%02lu pregap; the standard is %02lu:%02lu:%02lu\r\n",
                     map.tracks[k].trackNumber, has.minutes, has.seconds, has.frames, should.minutes, should.seconds,
                     should.frames);
    }
}

// The search itself, once a run; its end is kept for the stage to report.
GapSearchEnd SearchGaps(SessionState& state) {
    if (state.gapsSearched) return state.gapSearchEnd;
    WithdrawRefusedCapabilities(state);
    GapMap& map = state.disc.gaps;
    AssumeGaps(state.toc, state.fullToc, map);
    GapSearchEnd end = GapSearchEnd::Unreadable;
    if (DriveReturnsSubchannel(state)) end = ReadGaps(map, state.gapSearchCommands);
    // The search may have left nothing behind, but the map is made afresh to be sure.
    if (end == GapSearchEnd::Unreadable) AssumeGaps(state.toc, state.fullToc, map);
    state.gapsSearched = end != GapSearchEnd::Aborted;
    state.gapSearchEnd = end;
    return end;
}

}  // namespace

GapSearchEnd SearchGapsBeforeNaming(SessionState& state) {
    // A drive without the page gets its message from the MMC check, in its place.
    if (state.capabilitiesPage == nullptr && !ReadCapabilitiesPage(state)) return GapSearchEnd::Unreadable;
    return SearchGaps(state);
}

StageResult Gaps(SessionState& state) {
    const GapSearchEnd end = SearchGaps(state);
    if (end == GapSearchEnd::Aborted) return StageResult::Aborted;
    if (end == GapSearchEnd::Unreadable) {
        if (settings.binOutput) {
            ConsolePrint("Error: /BIN needs a drive that reads sub-channel data\r\n");
            return StageResult::Failed;
        }
        ConsolePrint("Notice: This drive cannot read sub-channel data; gaps are assumed\r\n");
        return StageResult::Next;
    }
    ReportUnusualGaps(state.disc.gaps);
    return abortRequested.load() != 0 ? StageResult::Aborted : StageResult::Next;
}
