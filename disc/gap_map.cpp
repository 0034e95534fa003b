/*
 * Builds the assumed gap map from the TOC and full TOC, and answers per-track questions from a
 * filled map. AssumeGaps first lists the TOC's tracks with their INDEX 01, kind and session, then
 * in a second pass sets each session's end and backs INDEX 00 off by the standard pregap.
 */
#include "disc/gap_map.h"

#include "aspi/cd.h"
#include "disc/toc.h"

namespace {

// The session of each track and the lead-out of each session, from the full
// TOC's points 01-99 and A2.
struct SessionLayout {
    // Indexed directly by track number 1 to 99; 0 means the full TOC had no entry for that track.
    std::array<std::uint8_t, kGapMapCapacity + 1> sessionOfTrack{};
    // Indexed by the byte-sized session number, so any session fits; 0 means no lead-out point was
    // seen.
    std::array<std::uint32_t, 256> leadoutOfSession{};
};

SessionLayout ReadSessions(const FullTocBuffer& fullToc) {
    SessionLayout layout;
    const std::size_t held = FullTocDescriptorsHeld(fullToc);
    for (std::size_t i = 0; i < held; ++i) {
        const mmc::FullTocDescriptor& d = fullToc.descriptors[i];
        if (d.point >= 1 && d.point <= kGapMapCapacity) layout.sessionOfTrack[d.point] = d.sessionNumber;
        if (d.point == kPointLeadOut) {
            const std::int32_t lba = cd::MsfToLba({d.pmin, d.psec, d.pframe});
            // A lead-out at or before LBA 0 is stored as 0, which AssumeGaps reads as unknown.
            layout.leadoutOfSession[d.sessionNumber] = lba > 0 ? static_cast<std::uint32_t>(lba) : 0;
        }
    }
    return layout;
}

}  // namespace

BinFileExtent BinFileOf(const GapMap& map, std::size_t k) {
    if (k >= map.trackCount) return {};
    const TrackGaps& t = map.tracks[k];
    const std::uint32_t first = k == 0 ? 0 : t.index0;
    std::uint32_t end = t.sessionEnd;
    // Only a next track in the same session ends the file early; otherwise the file runs to the
    // session's lead-out.
    if (k + 1 < map.trackCount && map.tracks[k + 1].sessionNumber == t.sessionNumber) end = map.tracks[k + 1].index0;
    return {first, end > first ? end - first : 0};
}

std::uint32_t StandardPregap(const GapMap& map, std::size_t k) {
    if (k == 0 || k >= map.trackCount) return 0;
    const TrackGaps& t = map.tracks[k];
    const TrackGaps& previous = map.tracks[k - 1];
    // For example, audio followed by data in one session gives 225 sectors.
    if (previous.sessionNumber != t.sessionNumber || previous.audio == t.audio) return 0;
    return t.audio ? kStandardGapBeforeAudio : kStandardGapBeforeData;
}

void AssumeGaps(const TocBuffer& toc, const FullTocBuffer& fullToc, GapMap& map) {
    map = GapMap{};
    const SessionLayout sessions = ReadSessions(fullToc);
    std::uint32_t tocLeadout = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < kTocDescriptorCapacity; ++i) {
        const TocDescriptor& d = toc.descriptors[i];
        if (d.trackNumber == kLeadOutTrackNumber) {
            tocLeadout = d.startAddress;
            break;
        }
        // The lead-out check runs first, so its address is kept even after the last track.
        if (d.trackNumber > toc.lastTrack || count == kGapMapCapacity) break;
        TrackGaps& t = map.tracks[count++];
        t.trackNumber = d.trackNumber;
        t.audio = !IsDataTrack(d);
        t.index1 = d.startAddress;
        t.index0 = t.index1;
        const std::uint8_t session = d.trackNumber <= kGapMapCapacity ? sessions.sessionOfTrack[d.trackNumber] : 0;
        // A track the full TOC does not place is put in session 1.
        t.sessionNumber = session != 0 ? session : 1;
    }
    map.trackCount = static_cast<std::uint8_t>(count);
    for (std::size_t k = 0; k < count; ++k) {
        TrackGaps& t = map.tracks[k];
        const std::uint32_t leadout = sessions.leadoutOfSession[t.sessionNumber];
        t.sessionEnd = leadout != 0 ? leadout : tocLeadout;
        // This runs after trackCount is set, because StandardPregap returns 0 for any k not below
        // it.
        const std::uint32_t gap = StandardPregap(map, k);
        // This clamps at 0, so an INDEX 01 of 100 before data after audio gives INDEX 00 of 0, not
        // a wrapped value.
        t.index0 = t.index1 > gap ? t.index1 - gap : 0;
        if (k == 0) t.index0 = 0;
    }
}
