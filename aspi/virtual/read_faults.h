// What the disc surface does to one read: the profile's read errors, C2
// damage and slow spots, seen through the drive's read cache (a cached
// sector answers as it did when it was read, errors and all, and costs no
// time on the disc).
#pragma once

#include <cstdint>

#include "aspi/cd.h"

namespace vdrive {

struct VirtualDrive;

struct ReadFaults {
    std::uint32_t readable = 0;  // sectors before the one that fails: all of them when none does
    cd::SenseCode sense;         // the failing sector's; key 0 when none fails
    std::uint32_t delayMs = 0;   // the longest slow spot the read reached on the disc
    bool damaged = false;        // some sector comes back damaged (drive.damaged marks which)
};

// Goes over sectors [lba, lba + count) in order up to the first that fails,
// counting the hits of the rules that apply and keeping what was read in the
// cache. withC2 (READ CD) applies the C2 damage rules: drive.damaged then
// holds one byte per sector, non-zero for a damaged one.
ReadFaults GoOverSectors(VirtualDrive& drive, std::uint32_t lba, std::uint32_t count, bool withC2);

// A damaged sector: these bytes of the 2352-byte frame are changed, and
// their C2 error pointers set.
constexpr std::uint32_t kDamagedBytes = 16;
constexpr std::uint32_t DamagedByteAt(std::uint32_t k) { return 7 + 147 * k; }
// Changes the frame's damaged bytes.
void DamageFrame(std::uint8_t* frame);
// The 294 bytes of C2 error pointers of a damaged sector (one bit per frame byte, first byte in the top bit).
void PutDamagePointers(std::uint8_t* pointers);

}  // namespace vdrive
