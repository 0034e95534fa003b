#include "disc/track_plan.h"

#include <cstdint>

#include "aspi/cd.h"
#include "aspi/mmc_cdb.h"
#include "disc/disc_commands.h"
#include "frame/abort.h"
#include "frame/console.h"
#include "frame/text.h"
#include "scsi/drive_traits.h"
#include "scsi/transport.h"

namespace {

constexpr std::size_t kRawModeByteOffset = 15;  // after the 12 sync bytes and the 3 address bytes
constexpr std::int64_t kAudioToDataGap = 225;   // 3 seconds, declared as the data track's pregap
constexpr std::int64_t kDataToAudioGap = 150;   // 2 seconds, declared as the audio track's pregap

// A drive that knows neither READ HEADER nor READ CD can still say what a
// data track is: READ(10) reads only Mode 1 and Mode 2 Form 1 sectors, and
// a track of the latter on a PC Engine disc is unheard of. The track is
// taken as Mode 1 when READ(10) reads its first sector, with a notice and a
// note for the log. senseInfo keeps the refusal for the message otherwise.
bool AssumeMode1(std::uint8_t trackNumber, std::uint32_t lba) {
    if (!CommandRefused(mmc::READ_HEADER) || !CommandRefused(mmc::READ_CD)) return false;
    const SenseInfo refusal = senseInfo;
    if (discCommands.readSectors2048(lba, 1) != kStatusComplete) {
        senseInfo = refusal;
        return false;
    }
    ConsolePrint("Notice: The drive refuses READ HEADER and READ CD; Data Track %02u is taken as Mode 1\r\n",
                 trackNumber);
    if (driveTraits.assumedMode1Count < kAssumedModeCapacity)
        driveTraits.assumedMode1[driveTraits.assumedMode1Count++] = trackNumber;
    return true;
}

// The sector mode byte of a data track: from READ HEADER, else from the raw
// sector, else assumed (above). False after the message for a raw read that
// failed too.
bool ReadModeByte(std::uint8_t trackNumber, std::uint32_t lba, std::uint8_t& modeByte) {
    if (discCommands.readHeader(lba) == kStatusComplete) {
        modeByte = discCommands.transferBuffer()[0];
        return true;
    }
    const std::uint8_t status = discCommands.readCdAnyRaw(lba, 1);
    if (status != kStatusComplete && AssumeMode1(trackNumber, lba)) {
        modeByte = 1;
        return true;
    }
    if (status != kStatusComplete) {
        const char* text = discCommands.statusMessage(status, "Unknown read failure");
        ConsolePrint("Error with Data Track %02u: %s\r\n", trackNumber,
                     text != nullptr ? text : "Unknown read failure");
        return false;
    }
    modeByte = discCommands.transferBuffer()[kRawModeByteOffset];
    return true;
}

// A cursor over the full TOC that only moves forward; remaining counts the
// descriptors from the current one to the last one held.
struct FullTocCursor {
    const FullTocBuffer& toc;
    std::size_t index;
    std::size_t remaining;
};

const mmc::FullTocDescriptor& Current(const FullTocCursor& d) {
    static constexpr mmc::FullTocDescriptor kPastTheBuffer{};
    return d.index < kTocDescriptorCapacity ? d.toc.descriptors[d.index] : kPastTheBuffer;
}

void AdvanceTo(FullTocCursor& d, std::uint8_t point) {
    while (d.remaining > 0 && Current(d).point != point) {
        ++d.index;
        --d.remaining;
    }
}

// The CD session a track belongs to, and the last track of that session.
struct SessionWalk {
    FullTocCursor d;
    std::uint8_t session;
    std::uint8_t lastTrackOfSession;
};

// At the last track of a CD session: its end is one sector before the
// session's lead-out, and the walk moves on to the next session's values.
// False after the message for a lead-out beyond any disc.
bool EndSession(SessionWalk& walk, std::int64_t& end) {
    AdvanceTo(walk.d, kPointLeadOut);
    if (walk.d.remaining > 0) {
        const mmc::FullTocDescriptor& a2 = Current(walk.d);
        end = cd::MsfToLba({a2.pmin, a2.psec, a2.pframe});
        if (end > static_cast<std::int64_t>(cd::kLastAddressableLba)) {
            ConsolePrint("Error: Bad TOC: The 'Lead-out' area lies past 99:59:74\r\n");
            return false;
        }
    }
    AdvanceTo(walk.d, kPointFirstTrack);
    AdvanceTo(walk.d, kPointLastTrack);
    if (walk.d.remaining > 0) {
        walk.lastTrackOfSession = Current(walk.d).pmin;
        walk.session = Current(walk.d).sessionNumber;
    }
    return true;
}

// A track that the gap cut leaves no sector is an empty track, not a bad TOC:
// its gap still stands before the next track. Only an end before the start is.
bool FillSizes(TrackEntry& e, std::int64_t end) {
    if (end < static_cast<std::int64_t>(e.firstSector)) {
        ConsolePrint("Error: Bad TOC: Track %02lu ends before it starts\r\n", e.trackNumber);
        return false;
    }
    e.sectorCount = static_cast<std::uint32_t>(end - e.firstSector);
    // An empty track's range is shown as its first sector; the count says it holds none.
    e.lastSector = e.sectorCount > 0 ? static_cast<std::uint32_t>(end - 1) : e.firstSector;
    e.byteSize = std::uint64_t{e.sectorCount} * cd::SectorSize(static_cast<cd::TrackMode>(e.modeCode));
    FormatThousands(e.sectorCount, e.sectorCountText);
    FormatThousands(e.byteSize, e.byteSizeText);
    return true;
}

}  // namespace

std::uint8_t ModeCodeForModeByte(std::uint8_t modeByte, bool rawData) {
    if (modeByte == 0 || modeByte == 1) return rawData ? kModeMode1Raw : kModeMode1;
    if (modeByte == 2) return kModeMode2Raw;
    return kIllegalMode;
}

bool AnalyseTrackModes(TocBuffer& toc, bool rawData) {
    ConsolePrint("Performing Track Mode Analysis... One moment...\r\n");
    for (std::size_t k = 0; k < kTocDescriptorCapacity && toc.descriptors[k].trackNumber <= toc.lastTrack; ++k) {
        if (abortRequested.load() != 0) return false;
        TocDescriptor& t = toc.descriptors[k];
        if (!IsDataTrack(t)) {
            t.modeCode = kModeAudio;
            continue;
        }
        std::uint8_t modeByte = 0;
        if (!ReadModeByte(t.trackNumber, t.startAddress, modeByte)) return false;
        const std::uint8_t code = ModeCodeForModeByte(modeByte, rawData);
        if (code == kIllegalMode) {
            ConsolePrint("Error with Data Track %02u: Undetectable or illegal mode (Mode: 0x%02X)\r\n", t.trackNumber,
                         modeByte);
            return false;
        }
        t.modeCode = code;
    }
    return true;
}

bool BuildTrackPlan(const TocBuffer& toc, const FullTocBuffer& fullToc, DiscInfo& disc) {
    SessionWalk walk{{fullToc, 0, FullTocDescriptorsHeld(fullToc)}, 0, 0};
    walk.session = Current(walk.d).sessionNumber != 0 ? Current(walk.d).sessionNumber : 1;
    AdvanceTo(walk.d, kPointFirstTrack);
    AdvanceTo(walk.d, kPointLastTrack);
    walk.lastTrackOfSession = Current(walk.d).pmin;
    disc.plannedTracks = 0;

    // The plan holds lastTrack entries; the lead-out always follows a track.
    for (std::size_t k = 0; k < disc.lastTrack && k + 1 < kTocDescriptorCapacity; ++k) {
        const TocDescriptor& t = toc.descriptors[k];
        if (t.trackNumber > disc.lastTrack) break;
        if (abortRequested.load() != 0) return false;
        const TocDescriptor& next = toc.descriptors[k + 1];
        TrackEntry& e = disc.plan[k];
        e.trackNumber = t.trackNumber;
        e.modeCode = t.modeCode;
        e.firstSector = t.startAddress;
        e.sessionNumber = walk.session;
        const bool audio = e.modeCode == kModeAudio;

        std::int64_t end = next.startAddress;
        if (e.trackNumber < toc.lastTrack && audio != (next.modeCode == kModeAudio)) {
            // Gaps read from the disc are cut where they really start.
            if (disc.gaps.read && k + 1 < disc.gaps.trackCount) end = disc.gaps.tracks[k + 1].index0;
            else end -= audio ? kAudioToDataGap : kDataToAudioGap;
        }
        if (disc.sessionCount > 1 && e.trackNumber == walk.lastTrackOfSession && !EndSession(walk, end)) return false;
        if (!FillSizes(e, end)) return false;
        disc.plannedTracks = static_cast<std::uint8_t>(k + 1);
    }
    return true;
}
