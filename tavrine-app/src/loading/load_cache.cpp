#include "loading/load_cache.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <vector>

#include "highlight/highlight_runs.h"

namespace tavrine::app {

namespace {

// Paths compared component by component: "a//b/" names "a/b".
std::string path_form(const std::string& path) {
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
    for (const auto& file : model->shared->files)
        if (file && seen.insert(file.get()).second) sum += estimated_size(*file);
}

// Whether one entry's size, each of its file models counted once, is at most `limit`. A diff far over
// it is told from the first files measured, not after measuring (or sorting) all of them on the main
// thread: every file adds to the sum, so a part over the limit tells it. A model listed twice can only
// make the plain sum larger, so only a plain sum over the limit is counted again without repeats.
bool fits(const LoadCacheEntry& entry, uint64_t limit) {
    const auto* model = entry.result.model.get();
    if (!model || !model->shared) return true;
    uint64_t sum = 0;
    for (const auto& file : model->shared->files) {
        if (file) sum += estimated_size(*file);
        if (sum > limit) break;
    }
    if (sum <= limit) return true;
    std::unordered_set<const model::FileModel*> seen;
    sum = 0;
    for (const auto& file : model->shared->files) {
        if (!file || !seen.insert(file.get()).second) continue;
        sum += estimated_size(*file);
        if (sum > limit) return false;
    }
    return true;
}

}  // namespace

uint64_t estimated_size(const model::FileModel& file) {
    uint64_t size = sizeof(model::FileModel);
    size += sizeof(model::ModelLine) * file.lines.capacity();
    size += sizeof(model::ModelHunk) * file.hunks.capacity() + file.numbering.capacity_bytes();
    for (const auto& hunk : file.hunks) size += hunk.header.capacity();
    size += file.text.capacity() + file.tab_map().capacity();
    size += 8 * file.spans.capacity();
    size += 4 * (file.span_lines.capacity() + file.tab_lines().capacity() + file.tab_offsets().capacity());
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

std::optional<LoadCacheEntry> LoadCache::get(const std::string& git_dir, const LoadKey& key) {
    std::string dir = path_form(git_dir);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->git_dir != dir || it->key != key) continue;
        LoadCacheEntry entry = std::move(*it);
        entries_.erase(it);
        entries_.push_front(entry);
        // Its files may have received their texts and colours since: measured again.
        hold(entries_.front());
        release(entries_.front());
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
    std::erase_if(entries_, [&](const LoadCacheEntry& e) {
        if (e.git_dir != dir || e.key != key) return false;
        release(e);
        return true;
    });
    result.elapsed = std::chrono::nanoseconds{0};
    LoadCacheEntry entry{dir, key, std::move(result)};
    if (!fits(entry, LOAD_CACHE_BUDGET / 8)) return false;
    entries_.push_front(std::move(entry));
    hold(entries_.front());
    trim();
    return true;
}

void LoadCache::remove_repository(const std::string& git_dir) {
    std::string dir = path_form(git_dir);
    std::erase_if(entries_, [&](const LoadCacheEntry& e) {
        if (e.git_dir != dir) return false;
        release(e);
        return true;
    });
}

void LoadCache::hold(const LoadCacheEntry& entry) {
    const auto* model = entry.result.model.get();
    if (!model || !model->shared) return;
    for (const auto& file : model->shared->files) {
        if (!file) continue;
        Held& held = held_[file.get()];
        ++held.entries;
        uint64_t size = estimated_size(*file);
        held_size_ += size - held.size;
        held.size = size;
    }
}

void LoadCache::release(const LoadCacheEntry& entry) {
    const auto* model = entry.result.model.get();
    if (!model || !model->shared) return;
    for (const auto& file : model->shared->files) {
        if (!file) continue;
        auto it = held_.find(file.get());
        if (it == held_.end()) continue;
        if (--it->second.entries == 0) {
            held_size_ -= it->second.size;
            held_.erase(it);
        }
    }
}

// The entries from the front while their sizes add up to the budget, at most 64 of them. Sizes only grow
// with more entries, so dropping the back until the rest fits keeps exactly the longest such front; the
// newest entry always stays, as it was checked against the per-entry limit.
void LoadCache::trim() {
    while (entries_.size() > LOAD_CACHE_ENTRIES) {
        release(entries_.back());
        entries_.pop_back();
    }
    while (entries_.size() > 1 && held_size_ > LOAD_CACHE_BUDGET) {
        release(entries_.back());
        entries_.pop_back();
    }
}

}  // namespace tavrine::app
