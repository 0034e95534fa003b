// The stage table of a run, in order.
#pragma once

#include <cstdint>
#include <span>

#include "session/session_state.h"

enum class StageResult : std::uint8_t {
    Next,      // go on with the next stage
    Done,      // the run did what was asked and ends
    Failed,    // the stage printed its message; the run ends
    Excluded,  // the options exclude each other
    Aborted,   // an abort request was seen
};

struct Stage {
    const char* number;
    const char* name;
    StageResult (*run)(SessionState& state);
    bool cleanupAfter;  // whether ending the run here goes through the cleanup
};

std::span<const Stage> SessionStages();
void CleanupSession(SessionState& state);
