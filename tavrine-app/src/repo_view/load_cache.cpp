/*
 * Keeps finished diff loads in a list ordered newest first, so that a scope shown before can
 * return without a new load. A lookup moves its entry to the front; an insert puts one there and
 * then drops entries from the back until count and memory fit. Sizes are estimates from container
 * capacities, and a file model shared by several diffs counts once. No method takes a lock, so
 * calls must not overlap between threads.
 */
#include "repo_view/load_cache.h"

#include <filesystem>
#include <unordered_set>

#include "highlight/highlight_runs.h"

namespace tavrine::app {

namespace {

// Paths compared component by component: "a//b/" names "a/b".
std::string path_form(const std::string& path) {
    // Normalizing keeps a trailing slash, so "a//b/" becomes "a/b/" and the loop cuts it to "a/b";
    // the size check leaves the root "/" whole.
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

uint64_t runs_size(const model::SideRuns& runs) {
    if (!runs) return 0;
    return runs->bytes.capacity() + 4 * runs->line_offsets.capacity();
}

void add_model(const model::DiffModel* model, std::unordered_set<const model::FileModel*>& seen,
               uint64_t& sum) {
    if (!model || !model->shared) return;
    // The pointer is the identity: insert reports true only at the first meeting, so a file in two
    // diffs adds its size once.
    for (const auto& file : model->shared->files)
        if (file && seen.insert(file.get()).second) sum += estimated_size(*file);
}

}  // namespace

uint64_t estimated_size(const model::FileModel& file) {
    uint64_t size = 664;
    size += 16 * file.lines.capacity();
    size += 56 * file.hunks.capacity();
    for (const auto& hunk : file.hunks) size += hunk.header.capacity();
    size += file.text.capacity() + file.tab_map.capacity();
    size += 8 * file.spans.capacity();
    size += 4 * (file.span_lines.capacity() + file.tab_lines.capacity() + file.tab_offsets.capacity());
    if (const auto* runs = file.highlights.get()) size += runs_size(runs->first) + runs_size(runs->second);
    return size;
}

uint64_t estimated_size(std::span<const LoadCacheEntry* const> entries) {
    std::unordered_set<const model::FileModel*> seen;
    uint64_t sum = 0;
    for (const auto* entry : entries) add_model(entry->result.model.get(), seen, sum);
    return sum;
}

LoadCache& LoadCache::global() {
    static LoadCache cache;
    return cache;
}

// A hit may be out of date; the caller checks the returned key for freshness.
std::optional<LoadCacheEntry> LoadCache::get(const std::string& git_dir, const LoadKey& key) {
    std::string dir = path_form(git_dir);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->git_dir != dir || it->key != key) continue;
        // Taken out before the erase, which destroys the element and invalidates the iterator.
        LoadCacheEntry entry = std::move(*it);
        entries_.erase(it);
        entries_.push_front(entry);
        return entry;
    }
    return std::nullopt;
}

bool LoadCache::contains(const std::string& git_dir, const LoadKey& key) const {
    std::string dir = path_form(git_dir);
    for (const auto& entry : entries_)
        if (entry.git_dir == dir && entry.key == key) return true;
    return false;
}

bool LoadCache::insert(const std::string& git_dir, const LoadKey& key, LoadResult result) {
    std::string dir = path_form(git_dir);
    // The old entry goes first, so a result refused below as too large leaves nothing under this
    // key.
    std::erase_if(entries_, [&](const LoadCacheEntry& e) { return e.git_dir == dir && e.key == key; });
    result.elapsed = std::chrono::nanoseconds{0};
    LoadCacheEntry entry{dir, key, std::move(result)};
    const LoadCacheEntry* alone[] = {&entry};
    if (estimated_size(alone) > LOAD_CACHE_BUDGET / 8) return false;
    entries_.push_front(std::move(entry));
    trim();
    return true;
}

void LoadCache::remove_repository(const std::string& git_dir) {
    std::string dir = path_form(git_dir);
    std::erase_if(entries_, [&](const LoadCacheEntry& e) { return e.git_dir == dir; });
}

// Sizes are measured anew on each call. If the third entry passes the budget, keep is 2 and
// everything from that entry on goes, even smaller ones behind it.
void LoadCache::trim() {
    std::unordered_set<const model::FileModel*> seen;
    uint64_t sum = 0;
    size_t keep = 0;
    for (; keep < entries_.size() && keep < LOAD_CACHE_ENTRIES; ++keep) {
        add_model(entries_[keep].result.model.get(), seen, sum);
        // The newest entry always stays: it was checked against the per-entry limit.
        if (sum > LOAD_CACHE_BUDGET && keep > 0) break;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(keep), entries_.end());
}

}  // namespace tavrine::app
