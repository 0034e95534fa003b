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
#include "session/sector_reads.h"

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

// Audio is read with the drive's C2 error pointers in this rip (where its form allows).
bool C2PointersUsed();

struct ChunkRereads {
    std::uint32_t unreadable = 0;  // sectors no read of which succeeded (zeros in out)
    std::uint8_t status = 0;       // the last failed read of the last of them
    SenseInfo sense{};             // and its sense
    bool abandoned = false;        // the drive stopped answering (status is that read's)
    // Where the chunk stops being known: the first sector (from the chunk's
    // start) that stayed unreadable, or the one being read when the drive
    // stopped answering; every sector before it was read. count when none.
    std::uint32_t stoppedAt = 0;
};

// How a chunk is read again.
enum class RereadPass : std::uint8_t {
    // Each sector up to the set number of times, the cache emptied first; a
    // line for each stretch recovered, every stretch noted in the dump log.
    Retries,
    // After the drive was started afresh: each sector once, from the last to
    // the first as the recovery has always read them, without lines or notes.
    Recovery,
};

// Reads the chunk [lba, lba + count) again: every sector after a failed
// read (readFailed), else the sectors flags marks (flags is not read after a failed read). out holds the chunk as
// far as it was read (count x sectorSize) and receives each sector's final
// bytes. The sectors are read in the track's form, so what it notes (the
// index points of their Q) comes from the reads again too. Prints a
// "Recovered" line per stretch read again and notes every stretch in the
// dump log, as pass says. Aborted on an abort request.
ExtractionEnd RereadChunk(const SectorReads& reads, std::uint32_t lba, std::uint32_t count, bool readFailed,
                          const std::uint32_t* flags, std::uint8_t* out, ChunkRereads& result,
                          RereadPass pass = RereadPass::Retries);
