/*
 * Checks a 2352-byte sector read raw against the frame the disc itself would hold: the sync
 * pattern, a header address built in BCD from the LBA, the mode byte, and the EDC over the span
 * that the sector's own mode and subheader select. Each failed check sets its own bit, so one
 * sector can report several faults at once. CheckRawDataSector reaches the EDC through
 * SectorEdcHolds and EdcHolds, and RawFaultText turns the bits into words in a fixed order.
 */
#include "disc/raw_sector.h"

#include <algorithm>
#include <cstring>

#include "aspi/cd.h"

namespace {

constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kHeaderAt = 12;
constexpr std::size_t kModeAt = 15;
constexpr std::size_t kSubmodeAt = 18;
constexpr std::uint8_t kForm2 = 0x20;  // submode bit 5

// Little-endian: stored bytes 01 02 03 04 read as 0x04030201.
std::uint32_t StoredEdc(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// The EDC covers bytes [from, to) and its four-byte field starts right at to. Mode 1 covers
// 0..2063 with the field at 2064; Form 1 covers 16..2071, the 8-byte subheader plus 2048 data
// bytes.
bool EdcHolds(const std::uint8_t* sector, std::size_t from, std::size_t to) {
    return cd::SectorEdc(sector + from, to - from) == StoredEdc(sector + to);
}

// The EDC of the sector as its own mode byte and subheader lay it out.
bool SectorEdcHolds(const std::uint8_t* sector) {
    switch (sector[kModeAt]) {
    case 1: return EdcHolds(sector, 0, 2064);
    case 2:
        if ((sector[kSubmodeAt] & kForm2) == 0) return EdcHolds(sector, 16, 2072);
        // Form 2 may leave its EDC out: a zero field is no EDC.
        return StoredEdc(sector + 2348) == 0 || EdcHolds(sector, 16, 2348);
    // Any other mode byte, 0 included, counts as an EDC failure here.
    default: return false;
    }
}

}  // namespace

std::uint8_t CheckRawDataSector(const std::uint8_t* sector, std::uint32_t lba, std::uint8_t mode, bool pregap) {
    // An all-zero pregap sector returns 0 before the sync, address and mode are looked at.
    if (pregap && std::all_of(sector, sector + cd::kRawSectorSize, [](std::uint8_t b) { return b == 0; })) return 0;
    std::uint8_t faults = 0;
    if (std::memcmp(sector, kSync, sizeof kSync) != 0) faults |= kRawSync;
    std::uint8_t address[3];
    // The expected header is the LBA as BCD MSF; LBA 0 gives bytes 00 02 00, so a header written
    // in binary fails.
    cd::PutBcdMsf(address, cd::LbaToMsf(static_cast<std::int32_t>(lba)));
    if (std::memcmp(sector + kHeaderAt, address, sizeof address) != 0) faults |= kRawAddress;
    const std::uint8_t found = sector[kModeAt];
    // A Mode 0 pregap sector is judged by sync and address alone.
    if (pregap && found == 0) return faults;
    if (found != mode) faults |= kRawMode;
    // The EDC follows the sector's own mode byte, not the track's, so kRawMode and kRawEdc are set
    // independently.
    if (!SectorEdcHolds(sector)) faults |= kRawEdc;
    return faults;
}

void RawFaultText(std::uint8_t faults, char* text, std::size_t capacity, bool first) {
    constexpr struct {
        std::uint8_t bit;
        const char* word;
    } kWords[] = {{kRawSync, "sync"}, {kRawAddress, "address"}, {kRawMode, "mode"}, {kRawEdc, "EDC"}};
    if (capacity == 0) return;
    std::size_t at = 0;
    text[0] = '\0';
    for (const auto& w : kWords) {
        if ((faults & w.bit) == 0) continue;
        const char* separator = at == 0 ? "" : ", ";
        // Writing stops one byte short of capacity so the terminator always fits: with capacity 8,
        // sync and address give "sync, a".
        for (const char* p : {separator, w.word})
            for (; *p != '\0' && at + 1 < capacity; ++p) text[at++] = *p;
        text[at] = '\0';
        // With first set, only the earliest set bit in the order sync, address, mode, EDC is
        // written.
        if (first) return;
    }
}
