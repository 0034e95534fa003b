#include "session/session.h"

#include "frame/console.h"
#include "session/stages.h"

namespace {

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
        if (stage.run == nullptr) {
            ConsolePrint("Error: This build does not have stage %s (%s) yet\r\n", stage.number, stage.name);
            result = StageResult::Failed;
        } else {
            result = stage.run(state);
        }
        if (result != StageResult::Next) {
            cleanup = stage.cleanupAfter;
            break;
        }
    }
    if (cleanup) CleanupSession(state);
    return ExitStatus(result);
}
