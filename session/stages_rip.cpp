#include <algorithm>
#include <span>

#include "frame/abort.h"
#include "frame/console.h"
#include "frame/format.h"
#include "output/bin_cue_sheet.h"
#include "output/cue_sheet.h"
#include "output/hugox_cue_sheet.h"
#include "output/rip_record.h"
#include "scsi/mmc_commands.h"
#include "session/drive_preparation.h"
#include "session/extraction.h"
#include "session/read_forms.h"
#include "session/rip_log.h"
#include "session/sector_rereads.h"
#include "session/settings.h"
#include "session/stage_functions.h"

namespace {

// The speed stage 11 sets and a rip uses when none is asked for.
constexpr std::uint16_t kInitialReadSpeed = 4;

// A drive that refused even its maximum kept the speed it had, which is the
// initial one; the recovery asks for that again.
std::uint16_t RecoverySpeed(const SessionState& state) {
    return state.selectedSpeed != 0 ? state.selectedSpeed : kInitialReadSpeed;
}

// From the first track's first sector to the sector after the last track.
DiscArea DiscAreaOf(const DiscInfo& disc, std::uint32_t entries) {
    if (entries == 0) return DiscArea{};
    return DiscArea{disc.plan[0].firstSector, disc.plan[entries - 1].lastSector + 1};
}

// One line for each side file of the image that is missing or cut short;
// true when there was any.
bool ReportMissingSideFiles(const SessionState& state) {
    if (!state.tocSaved) ConsolePrint("Error: The TOC file was not saved\r\n");
    if (state.hugoxCueIncomplete) ConsolePrint("Error: The HUGO-X cue sheet is incomplete\r\n");
    return !state.tocSaved || state.hugoxCueIncomplete;
}

}  // namespace

StageResult Capabilities(SessionState& state) {
    // A control event while the report is printed ends the process at once.
    abortAllowed.store(0);
    WithdrawRefusedCapabilities(state);
    KeepDriveCapabilities(state);
    return ReportDriveCapabilities(state.capabilitiesPage, settings.forceRip) ? StageResult::Next : StageResult::Failed;
}

StageResult SpeedAndRetries(SessionState& state) {
    if (settings.readSpeed == 0) settings.readSpeed = kInitialReadSpeed;
    // From here to the end of the run an abort request stops the run through its cleanup.
    abortAllowed.store(1);
    if (!SelectReadSpeed(settings, state.selectedSpeed)) return StageResult::Aborted;
    SetReadRetryCount(settings, state.modePage);
    ConsolePrint("\r\n");
    return StageResult::Next;
}

StageResult TrackRangeStage(SessionState& state) {
    const DiscInfo& disc = state.disc;
    // The plan has as many entries as the last track number; an odd TOC may
    // count more tracks than that.
    const std::uint32_t entries = std::min(disc.trackCount, disc.lastTrack);
    if (settings.trackOnly == 0) {
        state.range = TrackRange{disc.plan, entries, entries, DiscAreaOf(disc, entries)};
        return StageResult::Next;
    }
    if (settings.trackOnly <= disc.trackCount) {
        for (std::uint32_t i = 0; i < entries; ++i) {
            if (disc.plan[i].trackNumber != settings.trackOnly) continue;
            state.range = TrackRange{&disc.plan[i], 1, 1, DiscAreaOf(disc, entries)};
            return StageResult::Next;
        }
    }
    ConsolePrint("Error: Track #%02lu does not exist\r\n", settings.trackOnly);
    return StageResult::Failed;
}

StageResult CueSheet(SessionState& state) {
    // From here the rip writes its image: whatever way it ends, its log is written.
    BeginRipRecord(state);
    // The preservation layout's sheet waits for the index points read with the sectors.
    if (settings.binOutput) return StageResult::Next;
    if (!settings.mp3Output)
        return WriteCueSheet(settings.baseName, state.disc) ? StageResult::Next : StageResult::Failed;
    // MP3 images have no cue sheet of their own; the HUGO-X one is a help, and the rip goes on without it.
    if (settings.hugoxOutput) state.hugoxCueIncomplete = !WriteHugoxCueSheet(settings.baseName, state.toc);
    return StageResult::Next;
}

StageResult SeekHome(SessionState&) {
    RezeroUnit();
    return StageResult::Next;
}

// The slowest speed the drive listed, for the later tries of a failing sector.
std::uint16_t LowestListedSpeed() { return ripRecord.speedCount != 0 ? ripRecord.speeds[ripRecord.speedCount - 1] : 0; }

StageResult Extraction(SessionState& state) {
    if (!CheckReadForms(state)) {
        NoteStop("/BIN needs a drive that reads sub-channel data");  // dump log
        return StageResult::Failed;
    }
    if (settings.binOutput) state.range.indexNotes = &state.disc.gaps;
    SetUpRereads(RereadSetup{settings.sectorRetries, RecoverySpeed(state), LowestListedSpeed(), ripRecord.c2Pointers,
                             RereadArea(state.disc)});
    ExtractionEnd end = ExtractTracks(state.range, settings, RecoverySpeed(state), state.trackFile);
    // Audio kept with C2 flags set is in the files, but not known to be right.
    const std::uint32_t suspicious = end == ExtractionEnd::Finished ? SuspiciousSectorCount() : 0;
    if (suspicious != 0) {
        char reason[80];
        FormatInto(std::span<char>(reason), "%lu audio sector(s) may hold read errors", suspicious);
        ConsolePrint("Error: %s (see the log)\r\n", reason);
        NoteStop(reason);  // dump log
    }
    // So are raw data sectors that never passed their check: kept as read.
    const std::uint32_t failedChecks = end == ExtractionEnd::Finished ? FailedCheckSectorCount() : 0;
    if (failedChecks != 0) {
        char reason[80];
        FormatInto(std::span<char>(reason), "%lu data sector(s) failed their check", failedChecks);
        ConsolePrint("Error: %s (see the log)\r\n", reason);
        NoteStop(reason);  // dump log
    }
    // An abort ends the run without a further word.
    if (end == ExtractionEnd::Aborted) return StageResult::Aborted;
    if (settings.binOutput && end == ExtractionEnd::Finished && !WriteBinCueSheet(settings.baseName, state.disc))
        end = ExtractionEnd::Failed;
    // The side files that failed were reported when they failed; the image is
    // not whole without them, and the end of the run says so.
    const bool sideFilesMissing = ReportMissingSideFiles(state);
    if (end == ExtractionEnd::Finished) VerifyAgainstDat(state);
    const bool clean = suspicious == 0 && failedChecks == 0;
    return end == ExtractionEnd::Finished && !sideFilesMissing && clean ? StageResult::Done : StageResult::Failed;
}
