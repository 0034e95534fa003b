#include "disc/gap_contents.h"

#include <algorithm>
#include <array>
#include <vector>

#include "aspi/cd.h"
#include "aspi/mmc_cdb.h"
#include "disc/disc_commands.h"
#include "disc/track_plan.h"
#include "frame/abort.h"
#include "frame/console.h"
#include "scsi/drive_traits.h"
#include "scsi/transport.h"

namespace {

// The 12 bytes every data sector starts with; audio that happens to start
// so is taken for data, as a drive would.
constexpr std::array<std::uint8_t, 12> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kModeByte = 15;
constexpr std::size_t kSubheaderSubmode = 18;  // Mode 2: byte 2 of the first subheader copy
constexpr std::uint8_t kForm2Bit = 0x20;
// Sectors per read: the transfer buffer holds 27 frames.
constexpr std::uint32_t kFramesPerRead = static_cast<std::uint32_t>(kTransferBufferSize / cd::kRawSectorSize);

bool AllZero(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
    return std::all_of(bytes + from, bytes + to, [](std::uint8_t b) { return b == 0; });
}

// The user data of a data sector, by its mode byte (and for Mode 2 its
// form); a mode byte of 0 or another value: everything after the header.
bool UserDataIsZero(const std::uint8_t* frame) {
    switch (frame[kModeByte]) {
    case 1: return AllZero(frame, 16, 16 + cd::kUserDataSize);
    case 2:
        if ((frame[kSubheaderSubmode] & kForm2Bit) != 0) return AllZero(frame, 24, 2348);
        return AllZero(frame, 24, 24 + cd::kUserDataSize);
    default: return AllZero(frame, 16, cd::kRawSectorSize);
    }
}

// The sectors [first, first + count) of a cut, read as any sector type: a
// read that fails is taken again sector by sector. False on an abort request
// or a drive that stopped answering.
bool ReadCut(std::uint32_t first, std::uint32_t count, std::vector<CutSector>& kinds) {
    kinds.assign(count, CutSector::Unreadable);
    for (std::uint32_t done = 0; done < count;) {
        if (abortRequested.load() != 0) return false;
        const std::uint32_t n = std::min(count - done, kFramesPerRead);
        if (discCommands.readCdAnyRaw(first + done, static_cast<std::uint8_t>(n)) == kStatusComplete) {
            for (std::uint32_t i = 0; i < n; ++i)
                kinds[done + i] = KindOfFrame(discCommands.transferBuffer() + std::size_t(i) * cd::kRawSectorSize);
            done += n;
            continue;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            if (abortRequested.load() != 0 || DriveStoppedAnswering()) return false;
            if (discCommands.readCdAnyRaw(first + done + i, 1) == kStatusComplete) {
                kinds[done + i] = KindOfFrame(discCommands.transferBuffer());
            } else if (senseInfo.senseKey == cd::kIllegalModeForTrack.key &&
                       senseInfo.asc == cd::kIllegalModeForTrack.asc) {
                // Refused as of another mode: a data sector, whatever it holds.
                kinds[done + i] = CutSector::BlankData;
            }
        }
        done += n;
    }
    return !DriveStoppedAnswering();
}

std::uint32_t CountOf(const std::vector<CutSector>& kinds, std::uint32_t from, std::uint32_t to, CutSector kind) {
    return static_cast<std::uint32_t>(std::count(kinds.begin() + from, kinds.begin() + to, kind));
}

// A drive's read offset carries samples of the sectors beside a cut into its
// first and last sectors: up to 2,940 samples, 5 sectors' worth, the most
// any drive is known to have. Sound that reaches no farther into the cut is
// taken for theirs, not for sound of the gap.
constexpr std::uint32_t kOffsetReachSectors = 5;

void TakeEdgeSoundForTheNeighbours(std::vector<CutSector>& kinds) {
    const auto count = static_cast<std::uint32_t>(kinds.size());
    for (std::uint32_t i = kOffsetReachSectors; i + kOffsetReachSectors < count; ++i)
        if (kinds[i] == CutSector::Sound) return;
    for (CutSector& k : kinds)
        if (k == CutSector::Sound) k = CutSector::Silence;
}

// One cut: the gap before `after` (its pregap as read or assumed), between
// the end of `before` and after's INDEX 01.
void KeepWhatTheCutHolds(TrackEntry& before, TrackEntry& after, std::vector<CutSector>& kinds, bool keepSound) {
    TakeEdgeSoundForTheNeighbours(kinds);
    const auto count = static_cast<std::uint32_t>(kinds.size());
    const bool dataAfter = after.modeCode != kModeAudio;
    // The sectors that stay with the audio track beside the cut: [keptFrom, keptTo).
    std::uint32_t keptFrom = 0, keptTo = 0;
    if (keepSound && dataAfter) keptTo = SoundFromStart(kinds.data(), count);
    if (keepSound && !dataAfter) {
        keptFrom = count - SoundFromEnd(kinds.data(), count);
        keptTo = count;
    }
    const std::uint32_t kept = keptTo - keptFrom;
    const std::uint32_t soundLeftOut =
        CountOf(kinds, 0, count, CutSector::Sound) - CountOf(kinds, keptFrom, keptTo, CutSector::Sound);

    if (kept > 0 && dataAfter) {
        SetTrackExtent(before, before.firstSector, before.sectorCount + kept);
        ConsolePrint("Notice: Track %02lu's pregap holds audio; it is kept at the end of track %02lu's file\r\n",
                     after.trackNumber, before.trackNumber);
    } else if (kept > 0) {
        SetTrackExtent(after, after.firstSector - kept, after.sectorCount + kept);
        after.pregapInFile = kept;
        ConsolePrint("Notice: Track %02lu's pregap holds audio; it is kept in its file (INDEX 00)\r\n",
                     after.trackNumber);
    }
    if (soundLeftOut > 0)
        ConsolePrint("Notice: Track %02lu's pregap holds audio; it is not in this flavour's files; /BIN keeps it\r\n",
                     after.trackNumber);
    if (CountOf(kinds, 0, count, CutSector::Data) > 0)
        ConsolePrint("Notice: Track %02lu's pregap holds data; it is not in this flavour's files; /BIN keeps it\r\n",
                     after.trackNumber);
    const std::uint32_t unreadable = CountOf(kinds, 0, count, CutSector::Unreadable);
    if (unreadable > 0)
        ConsolePrint(
            "Notice: Track %02lu's pregap could not be read whole (%lu sectors); what they hold is not known\r\n",
            after.trackNumber, unreadable);
}

}  // namespace

CutSector KindOfFrame(const std::uint8_t* frame) {
    if (std::equal(kSyncPattern.begin(), kSyncPattern.end(), frame))
        return UserDataIsZero(frame) ? CutSector::BlankData : CutSector::Data;
    return AllZero(frame, 0, cd::kRawSectorSize) ? CutSector::Silence : CutSector::Sound;
}

std::uint32_t SoundFromStart(const CutSector* kinds, std::uint32_t count) {
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (kinds[i] == CutSector::Sound) kept = i + 1;
        else if (kinds[i] != CutSector::Silence) break;
    }
    return kept;
}

std::uint32_t SoundFromEnd(const CutSector* kinds, std::uint32_t count) {
    std::uint32_t run = 0;
    bool sound = false;
    while (run < count) {
        const CutSector k = kinds[count - 1 - run];
        if (k != CutSector::Sound && k != CutSector::Silence) break;
        sound = sound || k == CutSector::Sound;
        ++run;
    }
    return sound ? run : 0;
}

bool LookIntoCuts(DiscInfo& disc, bool keepSound) {
    // A drive that does not know READ CD cannot show what a cut holds, nor
    // rip audio; the log names the refused command.
    if (CommandRefused(mmc::READ_CD)) return true;
    std::vector<CutSector> kinds;
    for (std::size_t k = 0; k + 1 < disc.plannedTracks; ++k) {
        TrackEntry& before = disc.plan[k];
        TrackEntry& after = disc.plan[k + 1];
        const bool audioBefore = before.modeCode == kModeAudio;
        if (audioBefore == (after.modeCode == kModeAudio) || before.sessionNumber != after.sessionNumber) continue;
        const std::uint32_t first = before.firstSector + before.sectorCount;
        if (after.firstSector <= first) continue;
        if (!ReadCut(first, after.firstSector - first, kinds)) return false;
        KeepWhatTheCutHolds(before, after, kinds, keepSound);
    }
    return true;
}
