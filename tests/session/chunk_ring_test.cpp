// The ring between the reading side and the output thread of a rip: chunks
// come out in the order they went in, across many turns of the ring; the
// reading side waits while every slot is in flight; an output error stops
// both sides; closing lets the output thread finish what was handed over.
#include "session/chunk_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The pattern chunk i carries, byte for byte.
std::uint8_t PatternByte(std::uint32_t chunk, std::size_t at) { return static_cast<std::uint8_t>(chunk * 31 + at); }

void FillChunk(ChunkSlot& slot, std::uint32_t chunk) {
    slot.byteCount = 1000 + chunk % 7;
    for (std::size_t i = 0; i < slot.byteCount; ++i) slot.bytes[i] = PatternByte(chunk, i);
    slot.lba = chunk;
    slot.sectors = chunk % 27 + 1;
    slot.remaining = 100000 - chunk;
    slot.last = false;
}

bool ChunkIntact(const ChunkSlot& slot, std::uint32_t chunk) {
    if (slot.lba != chunk || slot.byteCount != 1000 + chunk % 7 || slot.sectors != chunk % 27 + 1) return false;
    if (slot.remaining != 100000 - chunk) return false;
    for (std::size_t i = 0; i < slot.byteCount; ++i) {
        if (slot.bytes[i] != PatternByte(chunk, i)) return false;
    }
    return true;
}

// Runs fn on a thread and tells whether it has returned within the wait.
template <typename Fn>
bool ReturnsWithin(std::thread& thread, std::atomic<bool>& done, Fn fn, std::chrono::milliseconds wait) {
    thread = std::thread([&done, fn] {
        fn();
        done = true;
    });
    std::this_thread::sleep_for(wait);
    return done.load();
}

constexpr auto kWait = std::chrono::milliseconds(100);

TEST(ChunkRing, ChunksComeOutInOrderAcrossManyTurns) {
    auto ring = std::make_unique<ChunkRing>();
    ring->Reset();
    constexpr std::uint32_t kChunks = 50 * kChunkRingSlots + 3;
    std::vector<std::uint32_t> seen;
    bool intact = true;
    std::thread output([&] {
        while (const ChunkSlot* slot = ring->Next()) {
            const auto chunk = static_cast<std::uint32_t>(seen.size());
            if (!ChunkIntact(*slot, chunk)) intact = false;
            seen.push_back(slot->lba);
            // Now and then the output is the slow side, so the ring fills up.
            if (chunk % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ring->Release(true);
        }
    });
    for (std::uint32_t chunk = 0; chunk < kChunks; ++chunk) {
        ChunkSlot* slot = ring->Claim();
        ASSERT_NE(slot, nullptr);
        FillChunk(*slot, chunk);
        ring->Publish();
    }
    EXPECT_TRUE(ring->Drain());
    ring->Close();
    output.join();
    ASSERT_EQ(seen.size(), kChunks);
    for (std::uint32_t chunk = 0; chunk < kChunks; ++chunk) ASSERT_EQ(seen[chunk], chunk);
    EXPECT_TRUE(intact);
    EXPECT_FALSE(ring->Failed());
}

TEST(ChunkRing, ReadingSideWaitsWhileEverySlotIsInFlight) {
    auto ring = std::make_unique<ChunkRing>();
    ring->Reset();
    for (std::uint32_t chunk = 0; chunk < kChunkRingSlots; ++chunk) {
        ChunkSlot* slot = ring->Claim();
        ASSERT_NE(slot, nullptr);
        FillChunk(*slot, chunk);
        ring->Publish();
    }
    std::thread reader;
    std::atomic<bool> claimed{false};
    ChunkSlot* freed = nullptr;
    EXPECT_FALSE(ReturnsWithin(
        reader, claimed, [&] { freed = ring->Claim(); }, kWait));
    // The first chunk written frees its slot, which is the one claimed next.
    const ChunkSlot* first = ring->Next();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ChunkIntact(*first, 0));
    ring->Release(true);
    reader.join();
    EXPECT_EQ(freed, first);
}

TEST(ChunkRing, DrainWaitsForTheLastChunkWritten) {
    auto ring = std::make_unique<ChunkRing>();
    ring->Reset();
    FillChunk(*ring->Claim(), 0);
    ring->Publish();
    FillChunk(*ring->Claim(), 1);
    ring->Publish();
    std::thread reader;
    std::atomic<bool> drained{false};
    bool result = false;
    EXPECT_FALSE(ReturnsWithin(
        reader, drained, [&] { result = ring->Drain(); }, kWait));
    ring->Next();
    ring->Release(true);
    std::this_thread::sleep_for(kWait);
    EXPECT_FALSE(drained.load());
    ring->Next();
    ring->Release(true);
    reader.join();
    EXPECT_TRUE(result);
}

// An output error wakes a reading side that waits for a slot; from then on
// the drain fails at once and nothing more comes out of the ring.
TEST(ChunkRing, OutputErrorStopsBothSides) {
    auto ring = std::make_unique<ChunkRing>();
    ring->Reset();
    for (std::uint32_t chunk = 0; chunk < kChunkRingSlots; ++chunk) {
        FillChunk(*ring->Claim(), chunk);
        ring->Publish();
    }
    std::thread reader;
    std::atomic<bool> returned{false};
    // The output thread takes the first chunk and cannot write it.
    ASSERT_NE(ring->Next(), nullptr);
    bool nothingClaimed = false;
    EXPECT_FALSE(ReturnsWithin(
        reader, returned, [&] { nothingClaimed = ring->Claim() == nullptr; }, kWait));
    ring->Release(false);
    reader.join();
    EXPECT_TRUE(nothingClaimed);
    EXPECT_TRUE(ring->Failed());
    EXPECT_FALSE(ring->Drain());
    EXPECT_EQ(ring->Claim(), nullptr);
    EXPECT_EQ(ring->Next(), nullptr);
}

TEST(ChunkRing, ClosedRingGivesWhatWasHandedOverThenNothing) {
    auto ring = std::make_unique<ChunkRing>();
    ring->Reset();
    for (std::uint32_t chunk = 0; chunk < 3; ++chunk) {
        FillChunk(*ring->Claim(), chunk);
        ring->Publish();
    }
    ring->Close();
    for (std::uint32_t chunk = 0; chunk < 3; ++chunk) {
        const ChunkSlot* slot = ring->Next();
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(ChunkIntact(*slot, chunk));
        ring->Release(true);
    }
    EXPECT_EQ(ring->Next(), nullptr);
    EXPECT_FALSE(ring->Failed());
}

// An output thread that waits for a chunk is let go by the close alone.
TEST(ChunkRing, CloseWakesAWaitingOutputThread) {
    auto ring = std::make_unique<ChunkRing>();
    ring->Reset();
    std::thread output;
    std::atomic<bool> returned{false};
    const ChunkSlot* next = reinterpret_cast<const ChunkSlot*>(1);
    EXPECT_FALSE(ReturnsWithin(
        output, returned, [&] { next = ring->Next(); }, kWait));
    ring->Close();
    output.join();
    EXPECT_EQ(next, nullptr);
}

// A ring stopped by an error in one track serves the next track afresh.
TEST(ChunkRing, ResetClearsAnErrorAndTheCounts) {
    auto ring = std::make_unique<ChunkRing>();
    ring->Reset();
    FillChunk(*ring->Claim(), 0);
    ring->Publish();
    ring->Next();
    ring->Release(false);
    ASSERT_TRUE(ring->Failed());
    ring->Reset();
    EXPECT_FALSE(ring->Failed());
    EXPECT_TRUE(ring->Drain());
    ChunkSlot* slot = ring->Claim();
    ASSERT_NE(slot, nullptr);
    FillChunk(*slot, 5);
    ring->Publish();
    const ChunkSlot* out = ring->Next();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(ChunkIntact(*out, 5));
    ring->Release(true);
}

}  // namespace
