// The drive's read cache: the last sectors it read from the disc, kept with
// what the disc gave for each (good, damaged under C2, or unreadable with
// its sense). A read of a cached sector is answered from here, so reading a
// sector twice in a row proves nothing about the disc unless enough other
// sectors were read in between to push it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "aspi/cd.h"

namespace vdrive {

enum class SectorState : std::uint8_t { Good, Damaged, Failed };

struct CachedSector {
    std::uint32_t lba = 0;
    SectorState state = SectorState::Good;
    cd::SenseCode sense;  // Failed only
};

class SectorCache {
public:
    // Holds at most `sectors` sectors; 0 keeps none.
    void SetCapacity(std::size_t sectors);
    bool Enabled() const { return capacity_ != 0; }
    // The cached sector, now the most recently used; nullptr when not cached.
    const CachedSector* Find(std::uint32_t lba);
    // Keeps a sector just read, pushing out the least recently used one when full.
    void Put(const CachedSector& sector);

private:
    std::size_t capacity_ = 0;
    std::list<CachedSector> order_;  // most recent first
    std::unordered_map<std::uint32_t, std::list<CachedSector>::iterator> index_;
};

// Sectors a cache of `kb` kilobytes holds, each kept as a whole 2352-byte frame.
constexpr std::size_t CacheSectors(std::uint32_t kb) { return std::size_t(kb) * 1024 / cd::kRawSectorSize; }

}  // namespace vdrive
