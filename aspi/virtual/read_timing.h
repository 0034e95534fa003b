// How long a constant angular velocity (CAV) drive takes to read. The disc
// turns at one rate, so the track passes the head faster the farther out it
// is: with the CD's constant linear density the data rate grows with the
// radius, that is with the square root of the area already written. The
// selected speed S is reached at the end of a 79-minute disc (355,500
// sectors) and 40% of it at the centre:
//     speed(l) = S * sqrt(0.16 + 0.84 * l / 355500) x, 1x = 75 sectors/s.
// A read that does not start where the previous one ended first seeks:
// 80 ms plus 0.5 ms per 1,000 sectors jumped.
#pragma once

#include <cstdint>

namespace vdrive {

struct VirtualDrive;

constexpr double kSectorsPerSecondAt1x = 75;
constexpr double kCavCentreShare = 0.16;        // (40% of S)^2
constexpr double kCavFullDiscSectors = 355500;  // 79 minutes
constexpr double kSeekBaseSeconds = 0.080;
constexpr double kSeekSecondsPerSector = 0.0005 / 1000;
// Sleeps end after their deadline (timer slack; on a busy machine, waiting
// for a processor). What a read overslept, up to this much, is taken off the
// next one, so a run of short reads adds up to the modelled time instead of
// drifting behind it.
constexpr double kMaxSleepCreditSeconds = 0.020;

// The speed in x at LBA `lba` with `speedX` selected.
double CavSpeedAt(double lba, double speedX);

// Seconds to read sectors [lba, lba + count) at `speedX`: the exact integral
// of 1 / (75 * speed) over them, each sector taking the stretch [l, l + 1).
double CavReadSeconds(std::uint32_t lba, std::uint32_t count, double speedX);

// Seconds of the seek from the sector after the previous read to `lba`
// (0 when the read continues it).
double SeekSeconds(std::uint32_t head, std::uint32_t lba);

// Reads of the drive are timed from the moment the command arrives:
// StartRead takes it, FinishRead (with the sectors the command covered, or
// a count of 0 when it read none) moves the head and, under `timing = cav`,
// sleeps until the modelled time has passed.
std::int64_t StartRead();
void FinishRead(VirtualDrive& drive, std::int64_t startedNs, std::uint32_t lba, std::uint32_t count);

}  // namespace vdrive
