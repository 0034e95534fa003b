// What one run holds from start to cleanup.
#pragma once

#include <cstdint>

struct SessionState {
    int argumentCount = 0;
    char** arguments = nullptr;
    bool aspiStarted = false;
};
