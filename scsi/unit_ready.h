// Making the selected drive ready after it was chosen.
#pragma once

#include <cstdint>

constexpr int kUnitReadyPolls = 61;
constexpr unsigned kUnitReadyPauseMilliseconds = 250;

// TEST UNIT READY; when that fails, load the medium and poll again up to 61
// times while the drive reports it is becoming ready or that the medium may
// have changed, pausing 250 ms between polls through sleep. Returns the
// status of the last command (SS_COMP when the drive is ready).
std::uint8_t WaitForUnitReady(void (*sleep)(unsigned milliseconds));
