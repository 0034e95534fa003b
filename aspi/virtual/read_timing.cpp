/*
 * Implements the CAV read-time model declared in the header and applies it to each read. The speed
 * at a sector is the selected speed times the square root of the disc's share up to it. A read's
 * time is a seek plus the integral of sector time over the span. FinishRead keeps two fields of
 * the drive between commands: headLba, where the next seek is measured from, and sleepCreditNs,
 * the oversleep carried into the next deadline. StartRead must be called when the command arrives
 * so the sleep covers the work already done.
 */
#include "aspi/virtual/read_timing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include "aspi/virtual/drive.h"

namespace vdrive {
namespace {

// 1x moves 176.4 kB/s, so speedKbs / kKbsPerX gives the speed in x: 7056 kB/s is 40x.
constexpr double kKbsPerX = 176.4;
constexpr std::int64_t kNsPerSecond = 1000000000;

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

void SleepUntil(std::int64_t deadlineNs) {
    timespec at{};
    at.tv_sec = time_t(deadlineNs / kNsPerSecond);
    at.tv_nsec = long(deadlineNs % kNsPerSecond);
    // clock_nanosleep returns the error number itself, and because the deadline is absolute,
    // repeating it after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {}
}

// The share runs from 0.16 at LBA 0 to 1 at 355,500, so the root runs from 0.4 to 1.
double RootOfShare(double lba) {
    return std::sqrt(kCavCentreShare + (1 - kCavCentreShare) * lba / kCavFullDiscSectors);
}

}  // namespace

double CavSpeedAt(double lba, double speedX) { return speedX * RootOfShare(lba); }

// With u(l) = 0.16 + 0.84 l / L the integral of dl / (75 S sqrt(u)) from a to
// b is 2 L (sqrt(u(b)) - sqrt(u(a))) / (0.84 * 75 S), which is
// 2 (b - a) / (75 S (sqrt(u(a)) + sqrt(u(b)))): the same value without the
// cancellation of two close square roots.
double CavReadSeconds(std::uint32_t lba, std::uint32_t count, double speedX) {
    if (count == 0 || speedX <= 0) return 0;
    const double a = lba, b = double(lba) + count;
    // Example: lba 0, count 75, 1x gives roots 0.4 and about 0.40022, so 2 * 75 / (75 * 0.80022)
    // is about 2.4993 s, close to 75 sectors at 0.4x.
    return 2.0 * count / (kSectorsPerSecondAt1x * speedX * (RootOfShare(a) + RootOfShare(b)));
}

double SeekSeconds(std::uint32_t head, std::uint32_t lba) {
    if (head == lba) return 0;
    const std::uint32_t jumped = head > lba ? head - lba : lba - head;
    // Example: a jump of 10,000 sectors costs 0.080 + 0.005 = 0.085 s.
    return kSeekBaseSeconds + kSeekSecondsPerSector * jumped;
}

std::int64_t StartRead() { return MonotonicNs(); }

void FinishRead(VirtualDrive& drive, std::int64_t startedNs, std::uint32_t lba, std::uint32_t count) {
    if (count == 0) return;
    const std::uint32_t head = drive.headLba;
    // The head moves before the profile check, so it is tracked whatever the timing.
    drive.headLba = lba + count;
    if (drive.profile->readTiming != ReadTiming::Cav) return;
    const double seconds = SeekSeconds(head, lba) + CavReadSeconds(lba, count, drive.speedKbs / kKbsPerX);
    const std::int64_t deadline = startedNs + std::int64_t(std::llround(seconds * kNsPerSecond)) - drive.sleepCreditNs;
    SleepUntil(deadline);
    const auto maxCredit = std::int64_t(kMaxSleepCreditSeconds * kNsPerSecond);
    // Example: waking 3 ms late makes the next deadline 3 ms earlier, and a 50 ms overshoot is
    // held to 20 ms of credit.
    drive.sleepCreditNs = std::clamp<std::int64_t>(MonotonicNs() - deadline, 0, maxCredit);
}

}  // namespace vdrive
