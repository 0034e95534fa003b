/*
 * Keeps the sectors in a list with the most recent first, plus a map from LBA to its list node.
 * Find and Put move the sector to the front, and Put evicts from the back.
 */
#include "aspi/virtual/sector_cache.h"

namespace vdrive {

void SectorCache::SetCapacity(std::size_t sectors) {
    capacity_ = sectors;
    // A new capacity drops every cached sector.
    order_.clear();
    index_.clear();
}

const CachedSector* SectorCache::Find(std::uint32_t lba) {
    auto found = index_.find(lba);
    if (found == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return &*found->second;
}

void SectorCache::Put(const CachedSector& sector) {
    if (capacity_ == 0) return;
    auto found = index_.find(sector.lba);
    if (found != index_.end()) {
        *found->second = sector;
        order_.splice(order_.begin(), order_, found->second);
        return;
    }
    // Evicting before inserting keeps the size at or below the capacity.
    if (order_.size() >= capacity_) {
        index_.erase(order_.back().lba);
        order_.pop_back();
    }
    order_.push_front(sector);
    index_[sector.lba] = order_.begin();
}

}  // namespace vdrive
