/*
 * Keeps each requested picture as an entry that goes from Loading to Ready or Failed. A layout
 * pass calls next_frame(), then get_or_request() for each picture it draws, then maintain(), which
 * evicts and starts the worker. From there work_next() and its completion callback take turns
 * until no job is left. The generation counter ties this together: it tells eviction and the queue
 * which entries are still being drawn.
 */
#include "preview/store.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace tavrine::app::preview {

std::optional<PreviewKind> preview_kind(const PreviewFacts& file) {
    if (!file.plain || file.too_large || file.lfs || !file.file_kind) return std::nullopt;
    if (file.file_kind->category == binary::Category::Image && file.binary) return PreviewKind::Raster;
    if (file.file_kind->category == binary::Category::Svg && !file.binary) return PreviewKind::Svg;
    return std::nullopt;
}

Previews::Previews(Decoder decoder, QObject* parent) : QObject(parent), decoder_(std::move(decoder)) {}

void Previews::next_frame() { ++generation_; }

const PreviewEntry* Previews::find(const PreviewKey& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

PreviewState Previews::get_or_request(const PreviewSide& side, std::shared_ptr<const Repo> repo,
                                      bool is_svg) {
    // Looking up an entry also marks it as drawn, which protects it from eviction. A Failed entry
    // is returned as it stands, not queued again.
    if (auto it = entries_.find(side.key); it != entries_.end()) {
        it->second.last_used = generation_;
        return it->second.state;
    }
    // The Loading entry goes in together with the job, so a second request for the same key finds
    // it and queues nothing.
    entries_.emplace(side.key, PreviewEntry{PreviewLoading{}, 0, generation_});
    queue_.push_back(PreviewRequest{side.source, side.size_hint, side.key, std::move(repo), is_svg});
    return PreviewLoading{};
}

void Previews::maintain() {
    bool need_worker = !running_ && !queue_.empty();
    if (total_bytes_ > MEMORY_BUDGET) {
        // Clamped at 0 because the subtraction is unsigned. At generation 10 the limit is 8:
        // entries last used at 8, 9 or 10 stay, one from 7 may go.
        uint64_t stale = generation_ < STALENESS ? 0 : generation_ - STALENESS;
        std::vector<std::pair<uint64_t, PreviewKey>> old;
        // Loading and Failed entries hold no bytes and are passed over. Keys are copied out first,
        // as erasing would disturb this loop.
        for (const auto& [key, entry] : entries_)
            if (entry.bytes != 0 && entry.last_used < stale) old.emplace_back(entry.last_used, key);
        std::stable_sort(old.begin(), old.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [used, key] : old) {
            // Oldest first, and only as far as needed: at 60 MiB, dropping a 15 MiB picture leaves
            // 45 and ends the loop. If too little is stale, the total stays over the budget.
            if (total_bytes_ <= MEMORY_BUDGET) break;
            auto it = entries_.find(key);
            if (auto* ready = std::get_if<PreviewReady>(&it->second.state)) {
                total_bytes_ -= it->second.bytes;
                released_.push_back(ready->image);
            }
            entries_.erase(it);
            ++evicted_;
        }
    }
    // Qt keeps no per-window image cache of its own for these, so the evicted images go with the list.
    released_.clear();
    if (need_worker) {
        // Set before the call, since work_next() clears it again when every queued job turns out
        // to be skipped.
        running_ = true;
        work_next();
    }
}

void Previews::work_next() {
    uint64_t stale = generation_ < STALENESS ? 0 : generation_ - STALENESS;
    std::optional<PreviewRequest> taken;
    while (!queue_.empty()) {
        PreviewRequest request = std::move(queue_.front());
        queue_.pop_front();
        auto it = entries_.find(request.key);
        if (it == entries_.end()) continue;
        if (it->second.last_used < stale) {
            // Scrolled away before its turn: drawn again, it is asked for afresh.
            if (std::holds_alternative<PreviewLoading>(it->second.state)) entries_.erase(it);
            continue;
        }
        taken = std::move(request);
        break;
    }
    if (!taken) {
        running_ = false;
        return;
    }
    // Copied before the request is moved into the worker's closure, because the callback needs the
    // key as well.
    PreviewKey key = taken->key;
    task_ = ui::spawn(
        this, [decoder = decoder_, request = std::move(*taken)] { return decoder(request); },
        [this, key](DecodedPreview result) {
            // The entry is replaced before anyone is told, so a redraw finds the result. running_
            // stays true across the chained call, which keeps maintain() from starting a second
            // worker.
            receive(key, std::move(result));
            emit arrived();
            for (QWidget* window : QApplication::topLevelWidgets()) window->update();
            work_next();
        });
}

// The key must not refer into the map itself: the old entry is erased before the key is used for
// the new one.
void Previews::receive(const PreviewKey& key, DecodedPreview result) {
    // Whatever stands under the key is replaced; a Ready entry's bytes leave the total with it.
    if (auto it = entries_.find(key); it != entries_.end()) {
        total_bytes_ -= it->second.bytes;
        entries_.erase(it);
    }
    if (!result) {
        entries_.emplace(
            key, PreviewEntry{PreviewFailed{std::make_shared<const std::string>(std::move(result.error()))},
                              0, generation_});
        return;
    }
    // Added only after the old entry's bytes were taken off, so total_bytes_ remains the sum over
    // the entries.
    total_bytes_ += result->bytes;
    ++decoded_;
    entries_.emplace(key, PreviewEntry{PreviewReady{std::move(result->image), result->width, result->height},
                                       result->bytes, generation_});
}

namespace {
// Filled by the initialiser in previews(), so reading it through previews_if_made() never creates
// the store.
Previews* made_store = nullptr;
}  // namespace

Previews& previews() {
    // Lives as long as the process, like the application's globals.
    static Previews* store = made_store = new Previews();
    return *store;
}

const Previews* previews_if_made() { return made_store; }

}  // namespace tavrine::app::preview
