// Getting the drive ready to rip: what it says about reading CD-DA, the read
// speeds it takes and the one it is set to, and its read retry count for
// data sectors. Always called in this order, once per run.
#pragma once

#include <cstdint>

#include "session/settings.h"

// Prints the three capability lines of page 2Ah (bytes of the page itself).
// True: the run goes on (an accurate CD-DA stream, or forceRip after its
// warning). False: the drive is refused; the refusal has been printed.
bool ReportDriveCapabilities(const std::uint8_t* capabilitiesPage, bool forceRip);

// Lists the speeds the drive takes, sets s.readSpeed (not 0 on entry) and
// prints the speed the drive took. selectedSpeed receives that speed in x,
// or 0 when the drive refused the maximum and nothing was selected. A
// readSpeed of 0xFFFF becomes the selected speed. False only when an abort
// was requested during the probe (nothing more is printed).
bool SelectReadSpeed(RipSettings& s, std::uint16_t& selectedSpeed);

// Sets the drive's read retry count from s.readRetry (which receives the
// count asked for, 0 when the drive's own is kept) and prints the count the
// drive then reports. modePageBuffer holds 255 bytes; its contents are
// replaced. Nothing is printed when the drive has no error recovery page.
void SetReadRetryCount(RipSettings& s, std::uint8_t* modePageBuffer);

// A current read speed in bytes per second as a factor of 1x (176.5 kB/s),
// rounded to the nearest, halves to even.
std::uint32_t SpeedFactorOf(std::uint32_t bytesPerSecond);
