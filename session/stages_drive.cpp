#include "aspi/abi.h"
#include "frame/console.h"
#include "platform/process.h"
#include "scsi/drive_scan.h"
#include "scsi/mmc_commands.h"
#include "scsi/status_messages.h"
#include "scsi/transport.h"
#include "scsi/unit_ready.h"
#include "session/settings.h"
#include "session/stage_functions.h"

StageResult AspiStart(SessionState& state) {
    // A failed start has released what it took and printed why.
    const bool loaded = settings.imagePath != nullptr ? LoadImageManager(settings.imagePath)
                                                      : LoadAspiManager(settings.systemAspi != 0);
    if (!loaded) return StageResult::Failed;
    state.aspiStarted = true;
    return StageResult::Next;
}

StageResult DriveSelection(SessionState&) {
    int listed = 0;
    // An image is the layer's one drive, chosen without asking.
    const std::uint8_t requested = settings.imagePath != nullptr ? 1 : settings.driveId;
    const bool selected = ScanAndSelectDrive(static_cast<std::int8_t>(requested), listed);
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
