/*
 * Guards the counters with one mutex and wakes every waiter on each change; a slot's position is a
 * running count modulo the slot count.
 */
#include "session/chunk_ring.h"

void ChunkRing::Reset() {
    const std::lock_guard<std::mutex> hold(lock_);
    published_ = 0;
    released_ = 0;
    closed_ = false;
    failed_ = false;
}

ChunkSlot* ChunkRing::Claim() {
    std::unique_lock<std::mutex> hold(lock_);
    // The difference is the chunks in flight: with published 13 and released 2, eleven are, so
    // slot 1 is claimed.
    changed_.wait(hold, [this] { return failed_ || published_ - released_ < kChunkRingSlots; });
    if (failed_) return nullptr;
    return &slots_[published_ % kChunkRingSlots];
}

void ChunkRing::Publish() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        ++published_;
    }
    changed_.notify_all();
}

bool ChunkRing::Drain() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return failed_ || released_ == published_; });
    return !failed_;
}

void ChunkRing::Close() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool ChunkRing::Failed() {
    const std::lock_guard<std::mutex> hold(lock_);
    return failed_;
}

const ChunkSlot* ChunkRing::Next() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return failed_ || closed_ || released_ < published_; });
    // Being closed ends the output only once every published chunk was taken; a failure ends it at
    // once.
    if (failed_ || released_ == published_) return nullptr;
    return &slots_[released_ % kChunkRingSlots];
}

void ChunkRing::Release(bool written) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (written) {
            ++released_;
        } else {
            // The failed chunk stays unreleased, so Drain can only be woken by failed_.
            failed_ = true;
        }
    }
    changed_.notify_all();
}
