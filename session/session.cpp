#include "session/session.h"

#include "frame/abort.h"
#include "frame/console.h"
#include "frame/fault_report.h"
#include "scsi/transport.h"
#include "session/rip_log.h"
#include "session/stage_functions.h"

namespace {

// A drive that stopped answering (a command given up on while the layer
// still held it, or two in a row that went unanswered) ends the run at the
// stage that sent them: no further command may be sent. A stage that went
// on regardless (the command's result was not needed) has said nothing yet.
StageResult AfterDriveStopped(StageResult result) {
    if (result != StageResult::Next) return result;
    if (abortRequested.load() != 0) return StageResult::Aborted;
    if (DriveCommandAbandoned()) {
        ConsolePrint("Error: The drive did not complete a command and could not be stopped\r\n");
    } else {
        ConsolePrint("Error: The drive stopped answering\r\n");
    }
    return StageResult::Failed;
}

int ExitStatus(StageResult result) {
    switch (result) {
    case StageResult::Next:
    case StageResult::Done: return kExitDone;
    case StageResult::Failed: return kExitError;
    case StageResult::Excluded: return kExitExcluded;
    case StageResult::Aborted: return kExitAborted;
    }
    return kExitError;
}

}  // namespace

int RunRipSession(int count, char** entries) {
    SessionState state;
    state.argumentCount = count;
    state.arguments = entries;
    StageResult result = StageResult::Next;
    bool cleanup = true;
    for (const Stage& stage : SessionStages()) {
        result = stage.run(state);
        if (DriveStoppedAnswering()) result = AfterDriveStopped(result);
        // A stage that goes on past a file it could not write (the HUGO-X
        // cue sheet) must not go on past a source file of the image.
        if (result == StageResult::Next && SourceFileRefused()) result = StageResult::Failed;
        if (result != StageResult::Next) {
            cleanup = stage.cleanupAfter;
            break;
        }
    }
    if (cleanup) CleanupSession(state);
    // A rip that finished with a file the DAT knows otherwise did not give the disc.
    const int exitStatus = result == StageResult::Done && state.datDiffers ? kExitError : ExitStatus(result);
    // Once the track files are closed: a track cut short is hashed as it is left.
    return SaveRipRecord(result, exitStatus);
}
