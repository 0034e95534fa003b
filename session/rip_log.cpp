#include "session/rip_log.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "aspi/mmc_reply.h"
#include "disc/cd_text.h"
#include "disc/signature_database.h"
#include "frame/console.h"
#include "frame/text.h"
#include "output/dump_log.h"
#include "output/rip_record.h"
#include "scsi/drive_scan.h"
#include "scsi/drive_traits.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/settings.h"

namespace {

constexpr std::uint8_t kCddaCommandsSupported = 0x01;
constexpr std::uint8_t kCddaStreamIsAccurate = 0x02;
constexpr std::uint8_t kRwSupported = 0x04;
constexpr std::uint8_t kC2PointersSupported = 0x10;
constexpr std::uint32_t kGapBeforeAudio = 150;
constexpr std::uint32_t kGapBeforeData = 225;

}  // namespace

void KeepCommandLine(const SessionState& state) {
    char* line = ripRecord.commandLine;
    line[0] = '\0';
    for (int i = 0; i < state.argumentCount; ++i) {
        const char* argument = state.arguments[i];
        const bool quoted = std::strchr(argument, ' ') != nullptr;
        if (i > 0) AppendRecordText(line, sizeof ripRecord.commandLine, " ", 1);
        if (quoted) AppendRecordText(line, sizeof ripRecord.commandLine, "\"", 1);
        AppendRecordText(line, sizeof ripRecord.commandLine, argument, std::strlen(argument));
        if (quoted) AppendRecordText(line, sizeof ripRecord.commandLine, "\"", 1);
    }
}

namespace {

void RecordDrive() {
    // The drive's own words, already masked, in its ISO 8859-1.
    CopyText(ripRecord.vendor, sizeof ripRecord.vendor, driveIdentity.vendor);
    CopyText(ripRecord.product, sizeof ripRecord.product, driveIdentity.product);
    CopyText(ripRecord.revision, sizeof ripRecord.revision, driveIdentity.revision);
    ripRecord.adapter = driveAddress.adapter;
    ripRecord.target = driveAddress.target;
    ripRecord.lun = driveAddress.lun;
    // An image is served by the carried virtual drive (/IMAGE=), or by a
    // system layer that serves the disc image named in its variable.
    const char* image = settings.imagePath != nullptr ? settings.imagePath
                        : settings.systemAspi != 0    ? std::getenv("ORVEX_VIRTUAL_DISC")
                                                      : nullptr;
    if (image != nullptr && image[0] != '\0') {
        SetRecordText(ripRecord.layer, "image");
        SetRecordText(ripRecord.imagePath, image);
    } else {
        SetRecordText(ripRecord.layer, settings.systemAspi != 0 ? "system" : "internal");
    }
}

// The gaps the plan took off before a track, as the cue sheet declares them.
void RecordPregaps(const DiscInfo& disc) {
    const std::uint32_t entries = disc.plannedTracks;
    for (std::uint32_t k = 0; k < entries; ++k) {
        const TrackEntry& track = disc.plan[k];
        if (track.trackNumber > kRecordedTracks) continue;
        std::uint32_t gap = 0;
        const bool audio = track.modeCode == kModeAudio;
        if (k == 0) {
            gap = track.firstSector;
        } else {
            const TrackEntry& before = disc.plan[k - 1];
            if ((before.modeCode == kModeAudio) != audio && track.sessionNumber == before.sessionNumber)
                gap = audio ? kGapBeforeAudio : kGapBeforeData;
        }
        // Gaps read from the disc are logged as read, for every track.
        if (disc.gaps.read && k < disc.gaps.trackCount) gap = PregapSectors(disc.gaps.tracks[k]);
        ripRecord.pregaps[track.trackNumber] = gap;
    }
}

void RecordDisc(const SessionState& state) {
    ripRecord.sessions = state.disc.sessionCount;
    ripRecord.identified = state.identified;
    if (state.identified) SetRecordText(ripRecord.platform, PlatformWord(ripRecord.title));
    if (state.disc.cdText != nullptr) SetRecordText(ripRecord.cdTextTitle, state.disc.cdText->title);
    RecordPregaps(state.disc);
    ripRecord.gapsRead = state.disc.gaps.read;
    ripRecord.gapsFromFormattedQ = state.disc.gaps.read && state.gapSource == QSource::FormattedQ;
    ripRecord.gapBoundariesGuessed = state.disc.gaps.read ? state.disc.gaps.boundariesGuessed : 0;
    ripRecord.gapSearchReads = state.gapSearchCommands;
}

}  // namespace

void KeepDriveCapabilities(const SessionState& state) {
    const std::uint8_t bits = state.capabilitiesPage != nullptr
                                  ? state.capabilitiesPage[offsetof(mmc::CdCapabilitiesPage, cddaCapabilities)]
                                  : 0;
    ripRecord.cdda = (bits & kCddaCommandsSupported) != 0;
    ripRecord.accurateStream = (bits & kCddaStreamIsAccurate) != 0;
    ripRecord.rwSubcode = (bits & kRwSupported) != 0;
    // A drive that has them gets its audio read with them, except where the
    // reads are shifted by the read offset: the pointers would mark the bytes
    // as sent, not the samples moved into place.
    ripRecord.c2Supported = (bits & kC2PointersSupported) != 0;
    ripRecord.c2Pointers = ripRecord.c2Supported && !settings.readOffsetGiven;
}

void BeginRipRecord(const SessionState& state) {
    ripRecord.active = true;
    SetRecordText(ripRecord.program, ProgramIdentity());
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc) != nullptr)
        std::strftime(ripRecord.started, sizeof ripRecord.started, "%Y-%m-%dT%H:%M:%SZ", &utc);
    RecordDrive();
    ripRecord.selectedSpeed = state.selectedSpeed;
    ripRecord.offsetCorrected = settings.readOffsetGiven;
    ripRecord.readOffset = settings.readOffset;
    RecordDisc(state);
}

int SaveRipRecord(StageResult result, int exitStatus) {
    if (!ripRecord.active) return exitStatus;
    // A track the run stopped in before its file was complete.
    NoteTrackEnd(false);
    if (result == StageResult::Aborted) {
        ripRecord.outcome = RipOutcome::Aborted;
        NoteStop("Aborted at the user's request");
    } else if (result == StageResult::Done) {
        ripRecord.outcome = RipOutcome::Finished;
    } else {
        ripRecord.outcome = RipOutcome::Failed;
        const char* report = LastErrorReport();
        NoteStop(report[0] != '\0' ? report : "The image is not complete");
    }
    ripRecord.exitStatus = exitStatus;
    ripRecord.traits = driveTraits;
    // A rip that stopped ends with the reason it stopped, as before; only a
    // finished rip names its log.
    return SaveDumpLog(settings.baseName, ripRecord, result == StageResult::Done) ? exitStatus : kExitError;
}
