// The shaped text of diff lines kept across frames, least recently used first out, so a scroll shapes
// only the lines it brings into view and a repaint shapes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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

// Entries live in slots made once for the whole capacity and are found through an open-addressed table
// of slot numbers, so a line coming into view costs its shaping and no bookkeeping allocations; the
// slot of the line that leaves takes the new one.
class ShapeCache {
public:
    explicit ShapeCache(std::size_t capacity = 2048);

    // The line stored under `key`, else the one `shape()` makes, stored.
    template <typename Shape>
    std::shared_ptr<const ui::ShapedLine> get(const ShapeKey& key, Shape&& shape) {
        const std::size_t hash = ShapeKeyHash{}(key);
        if (auto found = find(key, hash)) return found;
        return insert(key, hash, std::make_shared<const ui::ShapedLine>(shape()));
    }

    [[nodiscard]] std::size_t size() const { return size_; }
    // How many lines were shaped (misses) and found (hits) since the cache was made.
    [[nodiscard]] uint64_t shapes() const { return shapes_; }
    [[nodiscard]] uint64_t hits() const { return hits_; }
    void clear();

private:
    static constexpr uint32_t NONE = UINT32_MAX;
    struct Slot {
        ShapeKey key;
        std::size_t hash = 0;
        std::shared_ptr<const ui::ShapedLine> line;
        uint32_t newer = NONE, older = NONE;
    };

    std::shared_ptr<const ui::ShapedLine> find(const ShapeKey& key, std::size_t hash);
    std::shared_ptr<const ui::ShapedLine> insert(const ShapeKey& key, std::size_t hash,
                                                 std::shared_ptr<const ui::ShapedLine> line);
    void unlink(uint32_t slot);
    void push_newest(uint32_t slot);
    void erase_from_table(uint32_t slot);

    std::size_t capacity_;
    std::vector<Slot> slots_;      // grows to the capacity, then reused
    std::vector<uint32_t> table_;  // slot numbers, NONE where empty; a power of two, at least twice full
    std::size_t size_ = 0;
    uint32_t newest_ = NONE, oldest_ = NONE;
    uint64_t shapes_ = 0, hits_ = 0;
};

}  // namespace tavrine::app::diff_view
