#include "session/session.h"

#include "session/stage_functions.h"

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
        result = stage.run != nullptr ? stage.run(state) : NotBuiltYet(stage.number, stage.name);
        if (result != StageResult::Next) {
            cleanup = stage.cleanupAfter;
            break;
        }
    }
    if (cleanup) CleanupSession(state);
    return ExitStatus(result);
}
