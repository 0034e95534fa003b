// Reading sectors again before giving up on them. A chunk whose read fails,
// or whose audio comes with C2 error pointers set, is read again sector by
// sector; a sector that fails is tried up to /RETRIES= times, the later
// tries at the drive's slowest speed, and the drive's cache is emptied
// before every such read so that it reaches the disc. Under C2 a flagged
// sector counts as read once two reads without flags agree byte for byte.
// Runs on the reading side of the rip, with the ring drained.
#pragma once

#include <cstdint>

#include "disc/disc_info.h"
#include "scsi/drive_cache.h"
#include "scsi/transport.h"
#include "session/extraction.h"

struct RereadSetup {
    std::uint8_t retries = 0;       // re-reads of a failing sector; 0: none (a failed read stays failed)
    std::uint16_t ripSpeed = 0;     // in x: set again after re-reads at a lower speed; 0: none was set
    std::uint16_t lowestSpeed = 0;  // in x: the slowest the drive listed; 0: none listed
    bool c2 = false;                // audio is read with the drive's C2 error pointers
    DiscArea area;                  // where the cache-emptying reads go
};

// For the rip about to start. The drive's buffer size is asked for when a
// re-read first needs it, so a clean disc gets no command more.
void SetUpRereads(const RereadSetup& setup);

// The re-reads a failing sector gets in this rip.
std::uint8_t RereadRetries();

// The part of the disc the reads that empty the cache may go over: the
// sectors of the plan's tracks in the first track's session.
DiscArea RereadArea(const DiscInfo& disc);

// Sectors per read of a track: 24 for audio with C2 pointers (24 x 2,646
// bytes fill the transfer buffer), else kChunkSectors.
std::uint32_t ChunkSectorsOf(bool audio);

// How a track's sectors are read and kept.
struct SectorKind {
    bool audio;
    std::uint32_t sectorSize;  // bytes kept per sector: 2352, or 2048 for READ(10)
};

// count sectors into the transfer buffer: audio with C2 pointers when they
// are used, data by READ(10) or READ CD by its sector size.
std::uint8_t ReadTrackSectors(const SectorKind& kind, std::uint32_t lba, std::uint32_t count);

// After a good read of count sectors: their bytes, without C2 pointers, to
// out, and the number of bytes the pointers flag in each into flags (at
// least count entries). Returns the number of flagged sectors.
std::uint32_t TakeSectors(const SectorKind& kind, std::uint32_t count, std::uint8_t* out, std::uint32_t* flags);

struct ChunkRereads {
    std::uint32_t unreadable = 0;  // sectors no read of which succeeded (zeros in out)
    std::uint8_t status = 0;       // the last failed read of the last of them
    SenseInfo sense{};             // and its sense
    bool abandoned = false;        // the drive stopped answering (status is that read's)
};

// Reads the chunk [lba, lba + count) again: every sector after a failed
// read (readFailed), else the sectors flags marks. out holds the chunk as
// far as it was read (count x sectorSize) and receives each sector's final
// bytes. Prints a "Recovered" line per stretch read again and notes every
// stretch in the dump log. Aborted on an abort request.
ExtractionEnd RereadChunk(const SectorKind& kind, std::uint32_t lba, std::uint32_t count, bool readFailed,
                          const std::uint32_t* flags, std::uint8_t* out, ChunkRereads& result);
