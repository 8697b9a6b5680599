// The process's cache of recent diff loads, whatever tab made them: the most recently used first, at most
// 64 entries and 256 MiB of estimated size, one entry at most an eighth of that so that one huge diff
// cannot push out all others. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "loading/load.h"

namespace tavrine::app {

inline constexpr size_t LOAD_CACHE_ENTRIES = 64;
inline constexpr uint64_t LOAD_CACHE_BUDGET = 268'435'456;

struct LoadCacheEntry {
    std::string git_dir;  // two worktrees of one repository are two repositories here
    LoadKey key;
    LoadResult result;  // `elapsed` zero; the model shared
};

// What a file model holds in memory, as the cache counts it.
[[nodiscard]] uint64_t estimated_size(const model::FileModel& file);
// The entries' size, each file model shared between them counted once.
[[nodiscard]] uint64_t estimated_size(std::span<const LoadCacheEntry* const> entries);

class LoadCache {
public:
    [[nodiscard]] static LoadCache& global();

    // A hit moves to the front.
    [[nodiscard]] std::optional<LoadCacheEntry> get(const std::string& git_dir, const LoadKey& key);
    [[nodiscard]] bool contains(const std::string& git_dir, const LoadKey& key) const;
    // False when the entry alone is over an eighth of the budget; an older entry of the key is still gone.
    bool insert(const std::string& git_dir, const LoadKey& key, LoadResult result);
    void remove_repository(const std::string& git_dir);
    void clear() {
        entries_.clear();
        held_.clear();
        held_size_ = 0;
    }

    [[nodiscard]] const std::deque<LoadCacheEntry>& entries() const { return entries_; }
    // The estimated size of all entries, each file model counted once, as last measured.
    [[nodiscard]] uint64_t held_size() const { return held_size_; }

private:
    void trim();
    void hold(const LoadCacheEntry& entry);
    void release(const LoadCacheEntry& entry);

    std::deque<LoadCacheEntry> entries_;
    // Every file model the entries hold: by how many of them, and its size when last measured. Kept
    // up to date on each change, so that an insert walks only its own files and not the whole cache.
    struct Held {
        uint32_t entries = 0;
        uint64_t size = 0;
    };
    std::unordered_map<const model::FileModel*, Held> held_;
    uint64_t held_size_ = 0;
};

}  // namespace tavrine::app
