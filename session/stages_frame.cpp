/*
 * The opening stages of a run: the banner, parsing the command line into settings, the check for
 * options that exclude each other, the console abort handler, list-only mode and the note for a
 * bare start. Only Options and ExclusionCheck can end the run; the others always return Next.
 */
#include "frame/abort.h"
#include "frame/console.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "session/options.h"
#include "session/rip_log.h"
#include "session/stage_functions.h"

StageResult StartUp(SessionState& state) {
    KeepCommandLine(state);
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
    // Through ExitStatus, HelpShown ends with status 0, TooLong with 1 and BadValue with 2.
    switch (ParseOptions(state.argumentCount, state.arguments, settings)) {
    case OptionOutcome::HelpShown: return StageResult::Done;
    case OptionOutcome::TooLong: return StageResult::Failed;
    // A value out of its option's range is a usage error, as options that exclude each other are.
    case OptionOutcome::BadValue: return StageResult::Excluded;
    case OptionOutcome::GoOn: break;
    }
    return StageResult::Next;
}

StageResult ExclusionCheck(SessionState&) {
    return CheckExclusiveOptions(settings) ? StageResult::Next : StageResult::Excluded;
}

StageResult AbortHandler(SessionState&) {
    InstallConsoleCtrlHandler();
    return StageResult::Next;
}

StageResult DeviceListMode(SessionState&) {
    // 255 is the drive id that means list drives only; DriveSelection later ends such a run once
    // it has listed them.
    if (settings.devicesOnly) settings.driveId = 255;
    return StageResult::Next;
}

StageResult BareStartNote(SessionState& state) {
    // The note is only printed: the stage still returns Next and the run goes on to the encoders
    // and drive selection.
    if (state.argumentCount < 2)
        ConsolePrint(
            "No parameters were specified at the prompt.\r\n"
            "Use /? or -? for further help/instructions on available options.\r\n\r\n");
    return StageResult::Next;
}
