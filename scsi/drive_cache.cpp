/*
 * Reads sectors the drive has not just served, so that its read cache holds other data.
 * DriveBufferKb takes the buffer size from the capabilities page, and CacheEmptyingSectors turns
 * it into whole raw sectors. EmptyDriveCache reads that many from outside the kept range through
 * ReadStretch, which checks for an abort and a silent drive after each read.
 */
#include "scsi/drive_cache.h"

#include <cstddef>

#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "aspi/mmc_reply.h"
#include "frame/abort.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"

namespace {

// Sectors per read: as many whole frames as the transfer buffer holds.
constexpr std::uint32_t kSectorsPerRead = static_cast<std::uint32_t>(kTransferBufferSize / cd::kRawSectorSize);

// Reads [first, first + count) a buffer's load at a time.
bool ReadStretch(std::uint32_t first, std::uint32_t count) {
    while (count > 0) {
        if (abortRequested.load() != 0) return false;
        const std::uint32_t n = count < kSectorsPerRead ? count : kSectorsPerRead;
        ReadCdAnyRaw(first, static_cast<std::uint8_t>(n));
        if (DriveStoppedAnswering()) return false;
        first += n;
        count -= n;
    }
    return true;
}

}  // namespace

std::uint32_t DriveBufferKb() {
    std::uint8_t buffer[kModePageCapacity];
    constexpr std::uint16_t kBufferAt = offsetof(mmc::CdCapabilitiesPage, bufferSize);
    const std::uint8_t* page =
        ModeSensePageWhole(cd::kCapabilitiesPage, buffer, sizeof buffer, kCapabilitiesPageLength, kBufferAt + 2);
    return page != nullptr ? GetBigEndian16(page + kBufferAt) : 0;
}

std::uint32_t CacheEmptyingSectors(std::uint32_t bufferKb) {
    // With the assumed 2048 KB: 2097152 bytes over 2352 per sector is 891.6, rounded up to 892
    // sectors.
    const std::uint64_t bytes = std::uint64_t(bufferKb != 0 ? bufferKb : kAssumedBufferKb) * 1024;
    return static_cast<std::uint32_t>((bytes + cd::kRawSectorSize - 1) / cd::kRawSectorSize);
}

CacheEmptying EmptyDriveCache(std::uint32_t bufferKb, DiscArea area, std::uint32_t keepFirst, std::uint32_t keepCount) {
    std::uint32_t needed = CacheEmptyingSectors(bufferKb);
    // Computed in 64 bits, so keepFirst + keepCount cannot wrap.
    const std::uint64_t keepEnd = std::uint64_t(keepFirst) + keepCount;
    // Example: area [0, 1000) and keep [600, 610) give before 600 and after 390. With 892 needed,
    // sectors 0-599 are read first, then the last 292 (708-999), giving Emptied.
    const std::uint32_t before =
        keepFirst > area.first ? (keepFirst < area.end ? keepFirst : area.end) - area.first : 0;
    const std::uint32_t after = keepEnd < area.end ? area.end - static_cast<std::uint32_t>(keepEnd) : 0;
    // The far end of each side: the start of the area before, its end after.
    const bool startFirst = before >= after;
    for (int side = 0; side < 2 && needed > 0; ++side) {
        const bool atStart = (side == 0) == startFirst;
        const std::uint32_t room = atStart ? before : after;
        const std::uint32_t n = room < needed ? room : needed;
        // On the far side the stretch runs up to area.end, so it starts n sectors before it.
        if (!ReadStretch(atStart ? area.first : area.end - n, n)) return CacheEmptying::Stopped;
        needed -= n;
    }
    return needed == 0 ? CacheEmptying::Emptied : CacheEmptying::NotWhole;
}
