#include <algorithm>

#include "frame/abort.h"
#include "frame/console.h"
#include "output/cue_sheet.h"
#include "output/hugox_cue_sheet.h"
#include "scsi/mmc_commands.h"
#include "session/drive_preparation.h"
#include "session/extraction.h"
#include "session/rip_log.h"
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
        state.range = TrackRange{disc.plan, entries, entries};
        return StageResult::Next;
    }
    if (settings.trackOnly <= disc.trackCount) {
        for (std::uint32_t i = 0; i < entries; ++i) {
            if (disc.plan[i].trackNumber != settings.trackOnly) continue;
            state.range = TrackRange{&disc.plan[i], 1, 1};
            return StageResult::Next;
        }
    }
    ConsolePrint("Error: Track #%02lu does not exist\r\n", settings.trackOnly);
    return StageResult::Failed;
}

StageResult CueSheet(SessionState& state) {
    // From here the rip writes its image: whatever way it ends, its log is written.
    BeginRipRecord(state);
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

StageResult Extraction(SessionState& state) {
    const ExtractionEnd end = ExtractTracks(state.range, settings, RecoverySpeed(state), state.trackFile);
    // An abort ends the run without a further word.
    if (end == ExtractionEnd::Aborted) return StageResult::Aborted;
    // The side files that failed were reported when they failed; the image is
    // not whole without them, and the end of the run says so.
    const bool sideFilesMissing = ReportMissingSideFiles(state);
    if (end == ExtractionEnd::Finished) VerifyAgainstDat(state);
    return end == ExtractionEnd::Finished && !sideFilesMissing ? StageResult::Done : StageResult::Failed;
}
