/*
 * Decides how far a read of consecutive sectors gets, which sense ends it, how long it stalls and
 * which sectors come back damaged, using the profile's read-error, slow and C2 rules and the
 * drive's sector cache. GoOverSectors updates the drive's hit counters, damaged flags and cache. A
 * cached sector repeats its earlier outcome without consulting the rules. DamageFrame and
 * PutDamagePointers then alter a frame and mark its C2 pointers at the same DamagedByteAt
 * positions.
 */
#include "aspi/virtual/read_faults.h"

#include <cstring>

#include "aspi/virtual/drive.h"

namespace vdrive {
namespace {

bool Covers(std::uint32_t first, std::uint32_t last, std::uint32_t lba) { return lba >= first && lba <= last; }

// A times of 0 never runs out; otherwise the rule applies while its hits stay below times.
bool Active(std::uint32_t times, std::uint32_t hits) { return times == 0 || hits < times; }

// The first read error rule still failing reads that covers the sector, or
// the rule count when none does.
std::size_t FailingRule(const VirtualDrive& drive, std::uint32_t lba) {
    const std::vector<ReadErrorRule>& rules = drive.profile->readErrors;
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (Active(rules[i].times, drive.readErrorHits[i]) && Covers(rules[i].first, rules[i].last, lba)) return i;
    return rules.size();
}

std::uint32_t SlowDelay(const VirtualDrive& drive, std::uint32_t lba) {
    std::uint32_t delay = 0;
    // Overlapping slow rules do not add up: the largest covering delay wins.
    for (const SlowRule& r : drive.profile->slow)
        if (Covers(r.first, r.last, lba) && r.delayMs > delay) delay = r.delayMs;
    return delay;
}

// Whether a C2 rule still damaging reads covers the sector; each such rule is marked as touched by this read.
bool Damaged(VirtualDrive& drive, std::uint32_t lba) {
    const std::vector<C2ErrorRule>& rules = drive.profile->c2Errors;
    bool damaged = false;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!Active(rules[i].times, drive.c2ErrorHits[i]) || !Covers(rules[i].first, rules[i].last, lba)) continue;
        // Touched, not counted: GoOverSectors adds one hit per read, so reading ten covered
        // sectors uses one of the rule's times, not ten.
        drive.c2Touched[i] = 1;
        damaged = true;
    }
    return damaged;
}

}  // namespace

ReadFaults GoOverSectors(VirtualDrive& drive, std::uint32_t lba, std::uint32_t count, bool withC2) {
    const DriveProfile& p = *drive.profile;
    ReadFaults out;
    out.readable = count;
    // Without C2 rules there is no damage to report, and the damaged vectors are left as they
    // were.
    withC2 = withC2 && !p.c2Errors.empty();
    if (withC2) {
        drive.damaged.assign(count, 0);
        drive.c2Touched.assign(p.c2Errors.size(), 0);
    }
    // With nothing to fail, stall, damage or cache, every sector is readable with no delay.
    if (p.readErrors.empty() && p.slow.empty() && !withC2 && !drive.cache.Enabled()) return out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t at = lba + i;
        // A cached failure repeats its sense without another rule hit, and cached sectors get no
        // slow delay.
        if (const CachedSector* cached = drive.cache.Find(at)) {
            if (cached->state == SectorState::Failed) {
                out.readable = i;
                out.sense = cached->sense;
                break;
            }
            if (withC2 && cached->state == SectorState::Damaged) drive.damaged[i] = out.damaged = true;
            continue;
        }
        const std::uint32_t delay = SlowDelay(drive, at);
        if (delay > out.delayMs) out.delayMs = delay;
        const std::size_t failing = FailingRule(drive, at);
        // The read stops at the first failing sector: lba 100, count 8, failure at 103 gives
        // readable 3.
        if (failing < p.readErrors.size()) {
            ++drive.readErrorHits[failing];
            out.readable = i;
            out.sense = p.readErrors[failing].sense;
            drive.cache.Put(CachedSector{at, SectorState::Failed, out.sense});
            break;
        }
        const bool damaged = withC2 && Damaged(drive, at);
        if (damaged) drive.damaged[i] = out.damaged = true;
        drive.cache.Put(CachedSector{at, damaged ? SectorState::Damaged : SectorState::Good, {}});
    }
    if (withC2)
        for (std::size_t i = 0; i < drive.c2Touched.size(); ++i) drive.c2ErrorHits[i] += drive.c2Touched[i];
    return out;
}

void DamageFrame(std::uint8_t* frame) {
    // Flips exactly the bytes PutDamagePointers marks.
    for (std::uint32_t k = 0; k < kDamagedBytes; ++k) frame[DamagedByteAt(k)] ^= 0x5A;
}

void PutDamagePointers(std::uint8_t* pointers) {
    // The bitmap is cleared first, so only damaged bytes end up set.
    std::memset(pointers, 0, cd::kRawSectorSize / 8);
    for (std::uint32_t k = 0; k < kDamagedBytes; ++k) {
        const std::uint32_t at = DamagedByteAt(k);
        // One bit per raw byte, most significant first: byte 13 sets 0x04 in pointers[1].
        pointers[at / 8] |= std::uint8_t(0x80 >> (at % 8));
    }
}

}  // namespace vdrive
