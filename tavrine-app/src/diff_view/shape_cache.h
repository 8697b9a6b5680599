// The shaped text of diff lines kept across frames, least recently used first out, so a scroll shapes
// only the lines it brings into view and a repaint shapes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

#include "ui/shaped_line.h"

namespace tavrine::app::diff_view {

// What a line's shaped text depends on: the file record (its address and content key), the line, the
// byte window shaped, the font size, the palette, the kind it is coloured as and its syntax runs.
struct ShapeKey {
    const void* file = nullptr;
    uint64_t content_key = 0;
    uint32_t line = 0;
    uint32_t start = 0, end = 0;
    float font_size = 0;
    uint32_t palette_index = 0;
    uint8_t kind = 0;
    uint64_t runs_hash = 0;
    bool operator==(const ShapeKey&) const = default;
};

struct ShapeKeyHash {
    std::size_t operator()(const ShapeKey& key) const;
};

class ShapeCache {
public:
    explicit ShapeCache(std::size_t capacity = 2048) : capacity_(capacity == 0 ? 1 : capacity) {}

    // The line stored under `key`, else the one `shape` makes, stored.
    std::shared_ptr<const ui::ShapedLine> get(const ShapeKey& key,
                                              const std::function<ui::ShapedLine()>& shape);

    [[nodiscard]] std::size_t size() const { return map_.size(); }
    // How many lines were shaped (misses) and found (hits) since the cache was made.
    [[nodiscard]] uint64_t shapes() const { return shapes_; }
    [[nodiscard]] uint64_t hits() const { return hits_; }
    void clear();

private:
    using Entry = std::pair<ShapeKey, std::shared_ptr<const ui::ShapedLine>>;
    std::size_t capacity_;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<ShapeKey, std::list<Entry>::iterator, ShapeKeyHash> map_;
    uint64_t shapes_ = 0, hits_ = 0;
};

}  // namespace tavrine::app::diff_view
