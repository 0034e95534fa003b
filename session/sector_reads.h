// How a track's sectors are read. Every read of a rip, the first of a chunk
// and every read again, takes the track's one form: what the drive is asked
// to send beside each sector's bytes (C2 error pointers, raw P-W
// sub-channel), which sector type it expects, and whether the drive's read
// offset is corrected. ReadSectorsInto is the one way a track's sectors
// reach their slot, so that nothing a form carries along (C2 flags, the
// index points in Q) depends on which path read them.
#pragma once

#include <cstdint>

#include "disc/gap_map.h"
#include "session/read_offset.h"

// What each sector carries after its bytes in the transfer buffer: the C2
// pointers first, then the sub-channel, when both are asked for.
enum class C2Layout : std::uint8_t {
    None,
    Pointers,  // 294 bytes: one bit per audio byte the drive could not correct
};
enum class SubchannelLayout : std::uint8_t {
    None,
    RawPW,  // 96 bytes of raw P-W
};

struct SectorKind {
    bool audio = false;
    std::uint32_t sectorSize = 0;  // bytes kept per sector: 2352, or 2048 for READ(10)
    // Only CD-DA is accepted; else a raw read takes whatever sector lies there.
    bool cddaOnly = false;
    C2Layout c2 = C2Layout::None;
    SubchannelLayout subchannel = SubchannelLayout::None;
    // Raw data sectors are checked as they come (disc/raw_sector.h): the
    // mode byte the track's sectors carry (0: not checked), and where the
    // track's pregap ends (sectors before it may be Mode 0 or zeros).
    std::uint8_t checkedMode = 0;
    std::uint32_t pregapEnd = 0;
};

// A sector's flags entry when a raw data sector failed its check: this bit
// and the faults (kRawFaults bits). Such a sector came back but is not what
// the disc holds; it is read again as a flagged one, and one passing read
// settles it.
constexpr std::uint32_t kFailedCheck = 0x80000000u;
constexpr std::uint32_t kCheckFaultMask = 0xFFu;

// Bytes per sector in the transfer buffer, and sectors it holds per read (at most kChunkSectors).
std::uint32_t TransferBytesPerSector(const SectorKind& kind);
std::uint32_t SectorsPerRead(const SectorKind& kind);

// A track's reads: their form and what they keep track of.
struct SectorReads {
    SectorKind kind;
    // With raw P-W: the later index points the Q of every sector read shows.
    TrackGaps* indexNotes = nullptr;
    // Audio whose samples are moved by the drive's read offset; nullptr: none.
    OffsetReader* offset = nullptr;
};

// The frames [lba, lba + count) as the form reads them into the transfer
// buffer (count at most SectorsPerRead), their index points noted. The status
// of the read (the sense in senseInfo).
std::uint8_t ReadFrames(const SectorReads& reads, std::uint32_t lba, std::uint32_t count);

// The track's sectors [lba, lba + count) into out (count x sectorSize bytes,
// nothing to keep when the read fails), what puts each in doubt into flags
// (count entries: the bytes the C2 pointers flag, or kFailedCheck and the
// faults of a raw data sector; 0 for none) and the number of sectors in
// doubt into flagged. The status of the read that failed, else SS_COMP.
// Through the offset reader, count is at most the chunk size.
std::uint8_t ReadSectorsInto(const SectorReads& reads, std::uint32_t lba, std::uint32_t count, std::uint8_t* out,
                             std::uint32_t* flags, std::uint32_t& flagged);
