// One run from the command line to a finished image folder: a fixed sequence
// of stages, each leading to the next or ending the run, and one cleanup.
#pragma once

#include <cstdint>

// Exit statuses: the run did what was asked; it ended on an error message;
// output flavours were chosen that exclude each other; it stopped on an abort request.
constexpr int kExitDone = 0;
constexpr int kExitError = 1;
constexpr int kExitExcluded = 2;
constexpr int kExitAborted = 130;

int RunRipSession(int count, char** entries);
