// The hand-off between the two threads of a rip: the reading side (the
// session's own thread) reads a chunk from the drive and hands it over here,
// and the output thread writes it (the track's sink, the dump log's hashes,
// the chunk's progress line) while the next chunk is read.
//
// The ring is a fixed set of chunk slots, used in order. The reading side
// claims the next free slot, fills it and publishes it; the output thread
// takes the published slots in the order they were published and releases
// each once written. A slot is touched by one side at a time: the reading
// side between Claim and Publish, the output thread between Next and
// Release. The mutex hands every slot, and everything the two sides share
// (the sink's state, the dump log's record, the console), over with it.
//
// Ordering rules the rip keeps through it:
//  - The output thread alone prints while chunks are in flight: a chunk's
//    progress line after the chunk is written.
//  - Before the reading side prints a message or notes anything in the dump
//    log, it drains the ring: every chunk it published is written (and its
//    progress line printed) first, so the console reads as it would if the
//    chunks had been written one after the other.
//  - An output error stops the ring: the output thread has printed its
//    message, and Claim and Drain tell the reading side at once, which then
//    stops without a word.
//  - An abort request is looked for by the reading side after each read:
//    the chunk just read is handed over marked last (written, but no
//    progress line follows it) and nothing more is read. The output thread
//    writes what it was handed (at most the ring's slots) and the track's
//    file is then left as any aborted rip leaves it.
//  - Close ends the hand-off: the output thread writes what was published
//    and then finds no next chunk.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "aspi/cd.h"
#include "session/extraction.h"

// Bytes a slot holds: a whole chunk of raw frames.
constexpr std::size_t kChunkSlotBytes = std::size_t(kChunkSectors) * cd::kRawSectorSize;
// Slots in the ring (12 x 63,504 bytes). The APE compressor at its highest
// levels takes in a frame of several seconds and compresses it whole within
// one chunk's add; the reading side goes on meanwhile for as many chunks as
// the drive delivers in that time. Six slots stalled it at insane (1.08 to
// 1.13 x the WAV rip's time at 48x, against 1.03 to 1.06 with twelve).
constexpr std::size_t kChunkRingSlots = 12;

// One chunk as read, with what its progress line tells.
struct ChunkSlot {
    std::array<std::uint8_t, kChunkSlotBytes> bytes;
    std::uint32_t byteCount = 0;
    std::uint32_t lba = 0;        // its first sector
    std::uint32_t sectors = 0;    // sectors in it
    std::uint32_t remaining = 0;  // sectors of the track left after it
    // An abort was requested by the time it was read: it is written, but no
    // progress line follows it and the rip stops there.
    bool last = false;
};

class ChunkRing {
public:
    // Empties the ring for a new track. Only while no output thread runs.
    void Reset();

    // Reading side. The next free slot, after waiting for one to be written;
    // nullptr once the output thread stopped on an error.
    ChunkSlot* Claim();
    // Hands the slot from Claim over to the output thread.
    void Publish();
    // Waits until every published chunk is written. False when the output
    // thread stopped on an error.
    bool Drain();
    // No more chunks: the output thread ends after the published ones.
    void Close();
    // The output thread stopped on an error.
    bool Failed();

    // Output thread. The next published chunk, after waiting for one;
    // nullptr once the ring is closed and every chunk taken, or after a
    // failed Release.
    const ChunkSlot* Next();
    // Done with the chunk from Next. written false stops the ring: the
    // chunk could not be written (its message printed).
    void Release(bool written);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::array<ChunkSlot, kChunkRingSlots> slots_;
    std::uint64_t published_ = 0;  // chunks handed over
    std::uint64_t released_ = 0;   // chunks written
    bool closed_ = false;
    bool failed_ = false;
};
