#include "session/stages.h"

#include "aspi/abi.h"
#include "frame/abort.h"
#include "frame/console.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "scsi/drive_scan.h"
#include "scsi/mmc_commands.h"
#include "scsi/status_messages.h"
#include "scsi/transport.h"
#include "scsi/unit_ready.h"
#include "session/options.h"

namespace {

StageResult StartUp(SessionState&) {
    RaiseProcessPriority();
    IgnoreWriteSignals();
    ClearConsole();
    ConsolePrint(
        "*** The PC Engine/TurboGrafx-16 CD-ROM ISO/WAV/CUE Ripper ***\r\n"
        "Orvex Disc Preservation - https://orvex.example.org/\r\n"
        "Written by the Orvex developers, 2009-2026\r\n"
        "Version 1.01 (Mar  7 2009)\r\n"
        "Thanks to the disc collectors for TOC data and to the MMC authors for tech info\r\n"
        "\r\n");
    return StageResult::Next;
}

StageResult Options(SessionState& state) {
    switch (ParseOptions(state.argumentCount, state.arguments, settings)) {
    case OptionOutcome::HelpShown: return StageResult::Done;
    case OptionOutcome::TooLong: return StageResult::Failed;
    case OptionOutcome::GoOn: break;
    }
    return StageResult::Next;
}

StageResult ExclusionCheck(SessionState&) {
    return CheckExclusiveOptions(settings) ? StageResult::Next : StageResult::Excluded;
}

StageResult AspiStart(SessionState& state) {
    // A failed start has released what it took and printed why.
    if (!LoadAspiManager(settings.systemAspi != 0)) return StageResult::Failed;
    state.aspiStarted = true;
    return StageResult::Next;
}

StageResult AbortHandler(SessionState&) {
    InstallConsoleCtrlHandler();
    return StageResult::Next;
}

StageResult DeviceListMode(SessionState&) {
    if (settings.devicesOnly) settings.driveId = 255;
    return StageResult::Next;
}

StageResult BareStartNote(SessionState& state) {
    if (state.argumentCount < 2)
        ConsolePrint(
            "No parameters were specified at the prompt.\r\n"
            "Use /? or -? for further help/instructions on available options.\r\n\r\n");
    return StageResult::Next;
}

StageResult DriveSelection(SessionState&) {
    int listed = 0;
    const bool selected = ScanAndSelectDrive(static_cast<std::int8_t>(settings.driveId), listed);
    // A list-only run ends here: done when it listed drives, failed when there were none.
    if (settings.devicesOnly) return listed > 0 ? StageResult::Done : StageResult::Failed;
    return selected ? StageResult::Next : StageResult::Failed;
}

StageResult UnitReady(SessionState&) {
    const std::uint8_t status = WaitForUnitReady(SleepMilliseconds);
    if (status == aspi::SS_COMP) return StageResult::Next;
    ConsolePrint("\r\nError: %s\r\n", AspiStatusMessage(status, "The selected drive is not ready/loaded for use"));
    return StageResult::Failed;
}

StageResult InitialSpeedAndSeek(SessionState&) {
    // 4x (706 kB/s) and the head home; a drive that refuses either still reads.
    SetCdSpeed(4);
    RezeroUnit();
    return StageResult::Next;
}

constexpr Stage kStages[] = {
    {"1", "start-up", StartUp, false},
    {"2", "options", Options, false},
    {"3", "exclusion check", ExclusionCheck, false},
    {"4", "ASPI start", AspiStart, false},
    {"5", "abort handler", AbortHandler, true},
    {"6", "device-list mode", DeviceListMode, true},
    {"7a", "MP3 encoder", nullptr, true},
    {"7b", "APE encoder", nullptr, true},
    {"8", "bare start note", BareStartNote, true},
    {"9", "drive selection", DriveSelection, true},
    {"10", "unit ready", UnitReady, true},
    {"11", "initial speed and seek", InitialSpeedAndSeek, true},
    {"12", "TOC", nullptr, true},
    {"13", "disc summary", nullptr, true},
    {"14", "identification", nullptr, true},
    {"15", "full TOC", nullptr, true},
    {"16", "CD-TEXT", nullptr, true},
    {"17", "base name", nullptr, true},
    {"18", "name rules", nullptr, true},
    {"19", "image folder", nullptr, true},
    {"20", "TOC file", nullptr, true},
    {"21", "TOC-only mode", nullptr, true},
    {"22", "MMC check", nullptr, true},
    {"23", "track mode analysis", nullptr, true},
    {"24", "audio extension", nullptr, true},
    {"25", "track plan", nullptr, true},
    {"26", "capabilities", nullptr, true},
    {"27", "speed and retries", nullptr, true},
    {"28", "track range", nullptr, true},
    {"29", "cue sheet", nullptr, true},
    {"30", "seek home", nullptr, true},
    {"31", "extraction", nullptr, true},
};

}  // namespace

std::span<const Stage> SessionStages() { return kStages; }

// Releases what the run holds, in a fixed order, each only when it exists.
void CleanupSession(SessionState&) {
    // The ASPI layer goes last: nothing after it may send a command.
    UnloadAspiManager();
}
