// One line of a card or bar laid out without a layout engine: items of a natural width that may grow
// into spare room or shrink when room is short, with gaps between them, the way a one-line flex row
// would place them. Labels join as items of their measured width and shorten into what they get.
#pragma once

#include <QtGlobal>

#include <span>
#include <vector>

#include "ui/line_cache.h"

namespace tavrine::app::ui {

struct PackItem {
    float basis = 0;   // the natural width
    float grow = 0;    // share of spare room; 0 keeps the basis
    float shrink = 0;  // share of missing room, weighted by the basis; 0: never narrower than the basis
    float min = 0;     // never narrower than this while shrinking
};

inline PackItem fixed_item(float width) { return {width, 0, 0, width}; }

struct Packed {
    float x = 0;
    float width = 0;
    bool operator==(const Packed&) const = default;
};

// Places `items` from `x` in `width` with `gap` between neighbours. Spare room goes to the growing items
// by their grow factors; missing room is taken from the shrinking ones by shrink × basis, none below
// its minimum. When the fixed widths alone overflow, the row overflows to the right.
[[nodiscard]] std::vector<Packed> pack_row(std::span<const PackItem> items, float x, float width,
                                           float gap = 0);

// A label as an item: its natural width (rounded up to device pixels at `scale`), shrinking by
// `shrink` down to `min`.
[[nodiscard]] PackItem label_item(const TruncatedLabel& label, const LabelStyle& style, qreal scale,
                                  float shrink = 1, float min = 0, LineCache& cache = line_cache());

}  // namespace tavrine::app::ui
