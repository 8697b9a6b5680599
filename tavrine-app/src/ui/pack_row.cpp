/*
 * Places a row of items in two steps: it first settles every width, then walks left to right
 * turning widths and gaps into positions. Spare room is handed out in one pass, while a shortage
 * is shared in rounds because an item stopped at its minimum leaves its part to the others. Labels
 * enter the same calculation once their natural width has been measured.
 */
#include "ui/pack_row.h"

#include <algorithm>

namespace tavrine::app::ui {

std::vector<Packed> pack_row(std::span<const PackItem> items, float x, float width, float gap) {
    const std::size_t n = items.size();
    std::vector<Packed> out(n);
    if (n == 0) return out;
    std::vector<float> widths(n);
    float used = gap * float(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        widths[i] = std::max(items[i].basis, 0.f);
        used += widths[i];
    }
    float room = width - used;
    if (room > 0) {
        float grow = 0;
        for (const PackItem& item : items) grow += std::max(item.grow, 0.f);
        if (grow > 0)
            for (std::size_t i = 0; i < n; ++i) widths[i] += room * std::max(items[i].grow, 0.f) / grow;
    } else if (room < 0) {
        // Items that reach their minimum are frozen there and the rest is shared again among the others.
        std::vector<bool> frozen(n, false);
        // Example without gaps: widths 100 and 50, both shrink 1, minimums 90 and 0, in 120. Of
        // the missing 30 the first should give 20 but freezes at 90 after 10, and the second drops
        // to 40. The next round takes the last 10 from the second: 90 and 30.
        float missing = -room;
        while (missing > 1e-4f) {
            float weight = 0;
            for (std::size_t i = 0; i < n; ++i)
                if (!frozen[i]) weight += std::max(items[i].shrink, 0.f) * widths[i];
            // Nothing left can shrink, so the row stays too wide and runs past its right end.
            if (weight <= 0) break;
            float taken = 0;
            bool froze = false;
            for (std::size_t i = 0; i < n; ++i) {
                if (frozen[i]) continue;
                float share = std::max(items[i].shrink, 0.f) * widths[i] / weight * missing;
                if (share <= 0) continue;
                // Capped at the current width, so a minimum above the basis never widens an item.
                float floor = std::min(std::max(items[i].min, 0.f), widths[i]);
                if (widths[i] - share <= floor) {
                    taken += widths[i] - floor;
                    widths[i] = floor;
                    frozen[i] = true;
                    froze = true;
                } else {
                    widths[i] -= share;
                    taken += share;
                }
            }
            missing -= taken;
            // A round that froze nothing has taken the whole shortage; what remains is rounding
            // error.
            if (!froze) break;
        }
    }
    float at = x;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = {at, widths[i]};
        at += widths[i] + gap;
    }
    return out;
}

PackItem label_item(const TruncatedLabel& label, const LabelStyle& style, qreal scale, float shrink,
                    float min, LineCache& cache) {
    float natural = float(cache.natural_size(label, style, scale).width());
    return {natural, 0, shrink, std::min(min, natural)};
}

}  // namespace tavrine::app::ui
