#include "disc/gap_search.h"

#include <array>
#include <span>

#include "aspi/mmc_cdb.h"
#include "disc/disc_commands.h"
#include "disc/subchannel_q.h"
#include "frame/abort.h"
#include "scsi/drive_traits.h"
#include "scsi/transport.h"

namespace {

// Which side of a boundary a sector lies on.
enum class Side : std::uint8_t { Before, After, Unknown };

// One sector's sub-channel as read: its Q when trusted, and its pause flag.
struct Probe {
    bool readable = false;  // the command succeeded at least once
    bool trusted = false;
    bool pause = false;
    QPosition q{};
};

// The probes of one boundary, kept so that a sector is read once.
struct BoundarySearch {
    std::uint8_t newTrack;  // the number of the track after the boundary
    std::uint32_t low;      // no sector before this one belongs to the new track
    std::uint32_t index1;   // the new track's INDEX 01, which belongs to it
    std::uint32_t& commands;
    static constexpr std::size_t kCacheSize = 96;
    std::array<std::uint32_t, kCacheSize> cachedLba{};
    std::array<Probe, kCacheSize> cached{};
    std::size_t cachedCount = 0;
    bool givenUp = false;  // the drive stopped answering: nothing more is sent
};

Probe ReadProbe(BoundarySearch& s, std::uint32_t lba) {
    Probe p;
    for (unsigned attempt = 0; attempt < kQReadAttempts; ++attempt) {
        if (abortRequested.load() != 0) return p;
        ++s.commands;
        if (discCommands.readSubchannel(lba, 1) != kStatusComplete) {
            // A command given up on, or one the drive does not know, is not
            // sent again and again.
            if (DriveCommandAbandoned() || CommandRefused(mmc::READ_CD)) {
                s.givenUp = true;
                return p;
            }
            continue;
        }
        p.readable = true;
        const std::span<const std::uint8_t, kRawSubchannelSize> pw(discCommands.transferBuffer(), kRawSubchannelSize);
        p.pause = PauseFlag(pw);
        const QVerdict verdict = ParsePositionQ(DeinterleaveQ(pw), lba, p.q);
        if (verdict == QVerdict::Good) {
            p.trusted = true;
            return p;
        }
        // A Q of another mode (catalog, ISRC) reads the same every time.
        if (verdict == QVerdict::NotPosition) return p;
    }
    return p;
}

const Probe& ProbeAt(BoundarySearch& s, std::uint32_t lba) {
    static const Probe kNotRead{};
    if (s.givenUp) return kNotRead;
    for (std::size_t i = 0; i < s.cachedCount; ++i)
        if (s.cachedLba[i] == lba) return s.cached[i];
    // A full cache starts over; a boundary search never comes near it.
    if (s.cachedCount == BoundarySearch::kCacheSize) s.cachedCount = 0;
    s.cachedLba[s.cachedCount] = lba;
    s.cached[s.cachedCount] = ReadProbe(s, lba);
    return s.cached[s.cachedCount++];
}

Side SideOf(const BoundarySearch& s, const Probe& p) {
    if (!p.trusted) return Side::Unknown;
    return p.q.track >= s.newTrack ? Side::After : Side::Before;
}

// How far from a sector whose Q stayed unusable its neighbours are looked at.
constexpr std::uint32_t kInferReach = 8;

// A sector whose Q stayed unusable is placed by the nearest trusted sectors
// beside it: one of the new track on its left, or one of the track before
// on its right, settles it. A sector of the new track on its right tells by
// its relative time where INDEX 01 lies (counting up from it); a sector at or
// after INDEX 01 belongs to the new track. Before INDEX 01 the sector is
// either the new track's pregap or the end of the track before, and its own
// pause flag, which marks a pregap and lies outside Q's CRC, decides.
Side InferSide(BoundarySearch& s, std::uint32_t lba, const Probe& own) {
    const Side byPause = own.readable && own.pause ? Side::After : Side::Before;
    for (std::uint32_t d = 1; d <= kInferReach && lba >= s.low + d; ++d) {
        const Probe& left = ProbeAt(s, lba - d);
        const Side side = SideOf(s, left);
        if (side == Side::After) return Side::After;
        if (side == Side::Before) break;
    }
    for (std::uint32_t d = 1; d <= kInferReach && lba + d <= s.index1; ++d) {
        const Probe& right = ProbeAt(s, lba + d);
        const Side side = SideOf(s, right);
        if (side == Side::Unknown) continue;
        if (side == Side::Before) return Side::Before;
        if (right.q.index == 0) return byPause;
        const std::int64_t index1 = std::int64_t(lba) + d - right.q.relative;
        return std::int64_t(lba) >= index1 ? Side::After : byPause;
    }
    return byPause;
}

Side Classify(BoundarySearch& s, std::uint32_t lba) {
    if (lba >= s.index1) return Side::After;
    if (lba < s.low) return Side::Before;
    const Probe& p = ProbeAt(s, lba);
    const Side side = SideOf(s, p);
    if (side != Side::Unknown) return side;
    const Probe own = p;
    return InferSide(s, lba, own);
}

// The first sector of the new track in [low, index1]: steps back from
// INDEX 01 by doubling distances until a sector of the track before is met,
// then halves the stretch between.
std::uint32_t FindBoundary(BoundarySearch& s) {
    std::uint32_t after = s.index1;
    std::uint32_t before = s.low;  // taken as before unless a probe says otherwise
    bool beforeKnown = false;
    for (std::uint32_t step = 1; after - s.low >= step; step *= 2) {
        const std::uint32_t lba = s.index1 - step;
        if (Classify(s, lba) == Side::Before) {
            before = lba;
            beforeKnown = true;
            break;
        }
        after = lba;
    }
    if (!beforeKnown) {
        if (after == s.low || Classify(s, s.low) == Side::After) return s.low;
        before = s.low;
    }
    while (after - before > 1) {
        const std::uint32_t middle = before + (after - before) / 2;
        if (Classify(s, middle) == Side::Before) before = middle;
        else after = middle;
    }
    return after;
}

// Reads the two sectors beside a boundary afresh; true when neither
// contradicts it.
bool Confirmed(BoundarySearch& s, std::uint32_t boundary) {
    s.cachedCount = 0;
    if (boundary > s.low && Classify(s, boundary - 1) != Side::Before) return false;
    return Classify(s, boundary) == Side::After;
}

}  // namespace

void NoteIndexPoint(TrackGaps& track, std::uint32_t lba, const std::uint8_t* pw) {
    QPosition q;
    if (ParsePositionQ(DeinterleaveQ(std::span<const std::uint8_t, kRawSubchannelSize>(pw, kRawSubchannelSize)), lba,
                       q) != QVerdict::Good)
        return;
    if (q.track != track.trackNumber || q.index < 2 || lba <= track.index1) return;
    const std::size_t slot = q.index - 2u;
    if (slot >= kLaterIndexCapacity) return;
    if (track.laterIndexes[slot] == 0 || lba < track.laterIndexes[slot]) track.laterIndexes[slot] = lba;
    if (slot + 1 > track.laterIndexCount) track.laterIndexCount = static_cast<std::uint8_t>(slot + 1);
}

GapSearchEnd ReadGaps(GapMap& map, std::uint32_t& commands) {
    commands = 0;
    if (map.trackCount == 0) return GapSearchEnd::Unreadable;
    // A drive that returns no sub-channel at all is found out at the first track.
    {
        BoundarySearch first{map.tracks[0].trackNumber, 0, map.tracks[0].index1, commands};
        const Probe& p = ProbeAt(first, map.tracks[0].index1);
        if (abortRequested.load() != 0) return GapSearchEnd::Aborted;
        if (!p.trusted || first.givenUp) return GapSearchEnd::Unreadable;
    }
    std::array<std::uint32_t, kGapMapCapacity> found{};
    for (std::size_t k = 1; k < map.trackCount; ++k) {
        const TrackGaps& previous = map.tracks[k - 1];
        const TrackGaps& t = map.tracks[k];
        // A session's first track has its pregap, if any, within the 150
        // sectors before its INDEX 01; what lies further back is no disc.
        // Elsewhere the pregap may take every sector of the track before,
        // from its INDEX 01 on (a track cut to nothing).
        const bool sessionStart = previous.sessionNumber != t.sessionNumber;
        const std::uint32_t low = sessionStart ? (t.index1 > 150 ? t.index1 - 150 : 0) : previous.index1;
        if (t.index1 <= low) {
            found[k] = t.index1;
            continue;
        }
        BoundarySearch s{t.trackNumber, low, t.index1, commands};
        std::uint32_t boundary = FindBoundary(s);
        if (!Confirmed(s, boundary)) boundary = FindBoundary(s);
        if (abortRequested.load() != 0) return GapSearchEnd::Aborted;
        if (s.givenUp) return GapSearchEnd::Unreadable;
        found[k] = boundary;
    }
    for (std::size_t k = 1; k < map.trackCount; ++k) map.tracks[k].index0 = found[k];
    map.tracks[0].index0 = 0;
    for (std::size_t k = 0; k < map.trackCount; ++k) map.tracks[k].read = true;
    map.read = true;
    return GapSearchEnd::Read;
}
