// Stand-in for the Windows last-error code: every platform wrapper sets it
// (errno on failure, 0 on success), so a report after a successful call has
// no system text appended.
#pragma once

#include <cstddef>

void SetLastErrorCode(int code);
int GetLastErrorCode();
// Records errno as the last error and returns false, for wrappers' failure paths.
bool FailWithErrno();
// The system's text for a code, terminated, cut to the capacity.
void SystemErrorText(int code, char* out, std::size_t capacity);
