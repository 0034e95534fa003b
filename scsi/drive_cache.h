// Emptying the drive's read cache. A drive answers a sector it read a moment
// ago from its buffer, errors and all, so a second read of a sector proves
// nothing about the disc unless at least the buffer's worth of other sectors
// was read in between. Both the re-reads of failing sectors and a second
// pass over a track go through here first.
#pragma once

#include <cstdint>

// What to assume of a drive that reports no buffer size: 2 MB, more than
// most CD drives of the discs' era and since have.
constexpr std::uint32_t kAssumedBufferKb = 2048;

// The buffer size of the capabilities page (2Ah bytes 12-13) in KB; 0 when
// the drive reports none or the page is not obtained.
std::uint32_t DriveBufferKb();

// Whole 2352-byte sectors that fill a buffer of bufferKb KB (kAssumedBufferKb when 0).
std::uint32_t CacheEmptyingSectors(std::uint32_t bufferKb);

// The sectors of the disc a cache-emptying read may go over: [first, end).
struct DiscArea {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

enum class CacheEmptying : std::uint8_t {
    Emptied,
    // The area besides the kept sectors holds less than the buffer: all of
    // it was read, but what the drive answers next may still come from its
    // cache.
    NotWhole,
    Stopped,  // an abort was requested or the drive stopped answering (nothing more is sent then)
};

// Reads CacheEmptyingSectors(bufferKb) sectors of area, none of
// [keepFirst, keepFirst + keepCount): from the area's end farther from them,
// the rest (when that side is too short) from the other end, so that a
// buffer larger than the disc gets every other sector of it, the far end
// first. Reads that fail are passed over: they went to the disc all the
// same. The reads land in the transfer buffer.
CacheEmptying EmptyDriveCache(std::uint32_t bufferKb, DiscArea area, std::uint32_t keepFirst, std::uint32_t keepCount);
