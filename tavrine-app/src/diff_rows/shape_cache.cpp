/*
 * Keeps shaped lines in slots that two structures refer to by number: a hash table that finds the
 * slot of a key, and a linked list that orders the slots by last use. A lookup that succeeds moves
 * its slot to the newest end; one that fails leads to an insert, which at full capacity reuses the
 * oldest slot. Table and list have to change together, or a reused slot would still be reachable
 * through its former hash.
 */
#include "diff_rows/shape_cache.h"

#include <algorithm>
#include <bit>

namespace tavrine::app::diff_view {
namespace {

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

}  // namespace

std::size_t ShapeKeyHash::operator()(const ShapeKey& key) const {
    uint64_t h = reinterpret_cast<std::uintptr_t>(key.file);
    h = mix(h, key.content_key);
    h = mix(h, (uint64_t{key.line} << 32) | key.start);
    h = mix(h, (uint64_t{key.end} << 32) | std::bit_cast<uint32_t>(key.font_size));
    h = mix(h, (uint64_t{key.palette_index} << 8) | key.kind);
    h = mix(h, key.runs_hash);
    // The table takes the low bits: fold the high ones in.
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
}

// At most half the table is ever filled, so every probe loop meets a NONE and ends; a capacity of
// 3 gives 8 entries. The power of two lets a mask wrap the index.
ShapeCache::ShapeCache(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), table_(std::bit_ceil(2 * capacity_), NONE) {
    slots_.reserve(capacity_);
}

std::shared_ptr<const ui::ShapedLine> ShapeCache::find(const ShapeKey& key, std::size_t hash) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = hash & mask; table_[i] != NONE; i = (i + 1) & mask) {
        const uint32_t slot = table_[i];
        if (slots_[slot].hash == hash && slots_[slot].key == key) {
            ++hits_;
            unlink(slot);
            push_newest(slot);
            return slots_[slot].line;
        }
    }
    return nullptr;
}

// The key must not be stored yet, as nothing here looks for a duplicate; get() calls find first.
std::shared_ptr<const ui::ShapedLine> ShapeCache::insert(const ShapeKey& key, std::size_t hash,
                                                         std::shared_ptr<const ui::ShapedLine> line) {
    ++shapes_;
    uint32_t slot;
    if (size_ < capacity_) {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
        ++size_;
    } else {
        slot = oldest_;
        // Comes before the new hash is written, since the probe for the slot's table entry starts
        // from the old one.
        erase_from_table(slot);
        unlink(slot);
    }
    slots_[slot].key = key;
    slots_[slot].hash = hash;
    slots_[slot].line = line;
    push_newest(slot);
    const std::size_t mask = table_.size() - 1;
    std::size_t i = hash & mask;
    while (table_[i] != NONE) i = (i + 1) & mask;
    table_[i] = slot;
    return line;
}

void ShapeCache::unlink(uint32_t slot) {
    Slot& s = slots_[slot];
    if (s.newer != NONE) {
        slots_[s.newer].older = s.older;
    } else {
        newest_ = s.older;
    }
    if (s.older != NONE) {
        slots_[s.older].newer = s.newer;
    } else {
        oldest_ = s.newer;
    }
    s.newer = s.older = NONE;
}

void ShapeCache::push_newest(uint32_t slot) {
    slots_[slot].older = newest_;
    slots_[slot].newer = NONE;
    if (newest_ != NONE) slots_[newest_].newer = slot;
    newest_ = slot;
    if (oldest_ == NONE) oldest_ = slot;
}

// Linear probing without tombstones: the entries after the hole that would no longer be found move back.
void ShapeCache::erase_from_table(uint32_t slot) {
    const std::size_t mask = table_.size() - 1;
    std::size_t hole = slots_[slot].hash & mask;
    while (table_[hole] != slot) hole = (hole + 1) & mask;
    for (std::size_t j = (hole + 1) & mask; table_[j] != NONE; j = (j + 1) & mask) {
        // With 8 entries, the hole at 6 and j at 1, a home of 7, 0 or 1 stays, while a home of 6
        // moves, because its probe would stop at the hole.
        const std::size_t home = slots_[table_[j]].hash & mask;
        // Moves when its home does not lie cyclically in (hole, j].
        const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays) continue;
        table_[hole] = table_[j];
        hole = j;
    }
    table_[hole] = NONE;
}

void ShapeCache::clear() {
    // Lines already handed out live on through their shared pointers, and the shape and hit counts
    // keep running.
    slots_.clear();
    std::fill(table_.begin(), table_.end(), NONE);
    size_ = 0;
    newest_ = oldest_ = NONE;
}

}  // namespace tavrine::app::diff_view
