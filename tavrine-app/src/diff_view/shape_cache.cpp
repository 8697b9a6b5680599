/*
 * Answers a lookup from a list kept in order of use and a map from key to list node, so a hit, an
 * insert or an eviction needs no walk through the list.
 */
#include "diff_view/shape_cache.h"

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
    return static_cast<std::size_t>(h);
}

std::shared_ptr<const ui::ShapedLine> ShapeCache::get(const ShapeKey& key,
                                                      const std::function<ui::ShapedLine()>& shape) {
    if (auto it = map_.find(key); it != map_.end()) {
        ++hits_;
        // Splicing relinks the node without moving it, so the iterators held in map_ stay valid.
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }
    ++shapes_;
    auto line = std::make_shared<const ui::ShapedLine>(shape());
    order_.emplace_front(key, line);
    map_.emplace(key, order_.begin());
    // The map entry goes first because its key is read from the list node. With capacity_ at least
    // 1, the line just added at the front stays.
    while (map_.size() > capacity_) {
        map_.erase(order_.back().first);
        order_.pop_back();
    }
    return line;
}

void ShapeCache::clear() {
    map_.clear();
    order_.clear();
}

}  // namespace tavrine::app::diff_view
