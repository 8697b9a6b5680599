/*
 * Finds where to cut an overflowing line and rebuilds its text and highlights around the ellipsis.
 * shorten measures on the glyph edges of the line shaped whole, picks a head and a tail by the
 * truncation mode, then shifts the highlight offsets to the new text. The two helpers after it
 * round heights and widths.
 */
#include "ui/truncation.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tavrine::app::ui {
std::optional<Shortened> shorten(std::string_view text, std::span<const HighlightRange> highlights,
                                 Truncation truncation, const ShapedLine& whole, float room,
                                 float ellipsis_width) {
    if (whole.width() <= room + FIT_TOLERANCE) return std::nullopt;
    // Room narrower than the ellipsis counts as zero, so the ellipsis is still added.
    const float r = std::max(room - ellipsis_width, 0.0f);
    const float w = whole.width();
    const std::size_t length = text.size();

    std::span<const GlyphEdge> glyphs = whole.glyphs();
    std::vector<GlyphEdge> edges(glyphs.begin(), glyphs.end());
    std::stable_sort(edges.begin(), edges.end(),
                     [](const GlyphEdge& a, const GlyphEdge& b) { return a.index < b.index; });
    edges.erase(std::unique(edges.begin(), edges.end(),
                            [](const GlyphEdge& a, const GlyphEdge& b) { return a.index == b.index; }),
                edges.end());
    std::erase_if(edges, [length](const GlyphEdge& e) { return e.index > length; });
    // The end of the text is an edge too, so an empty tail can be chosen when no glyph fits.
    edges.push_back({length, w});

    // The last edge, from the end, whose x fits `limit`.
    auto last_within = [&](float limit) -> const GlyphEdge* {
        for (auto it = edges.rbegin(); it != edges.rend(); ++it) {
            if (it->x <= limit) return &*it;
        }
        return nullptr;
    };
    // The first edge, from the start, at or after `from` whose tail fits `limit`.
    auto first_tail_within = [&](float limit, std::size_t from) -> std::optional<std::size_t> {
        for (const GlyphEdge& e : edges) {
            if (e.index >= from && w - e.x <= limit) return e.index;
        }
        return std::nullopt;
    };

    std::size_t head = 0, tail = length;
    switch (truncation) {
    case Truncation::End:
        if (const GlyphEdge* e = last_within(r)) head = e->index;
        break;
    case Truncation::Start: tail = first_tail_within(r, 0).value_or(length); break;
    case Truncation::Middle: {
        const GlyphEdge* e = last_within(r / 2);
        head = e ? e->index : 0;
        float head_x = e ? e->x : 0;
        // The tail gets what the head really left, not just half. With ten 10 px glyphs, room 60
        // and ellipsis 10, r is 50: the head stops at 20, and the tail may take 30.
        tail = first_tail_within(r - head_x, head).value_or(length);
        break;
    }
    }

    Shortened out;
    out.text.reserve(head + ELLIPSIS.size() + (length - tail));
    out.text.append(text.substr(0, head));
    out.text.append(ELLIPSIS);
    out.text.append(text.substr(tail));

    // Signed, because s - m below goes negative for a highlight that starts before the tail.
    const auto n = int64_t(head), m = int64_t(tail), e = int64_t(ELLIPSIS.size());
    for (const HighlightRange& h : highlights) {
        const auto s = int64_t(h.start), t = int64_t(h.end);
        if (s < n) out.highlights.push_back({h.start, std::size_t(std::min(t, n)), h.style});
        // Only the first cut byte decides the ellipsis style. With n = 2, m = 7 and e = 3, [1, 9)
        // becomes [1, 2), [2, 5) and [5, 7), while [4, 6) disappears.
        if (n < m && s <= n && n < t) out.highlights.push_back({std::size_t(n), std::size_t(n + e), h.style});
        if (m < t) {
            out.highlights.push_back(
                {std::size_t(std::max<int64_t>(s - m, 0) + n + e), std::size_t(t - m + n + e), h.style});
        }
    }
    return out;
}

float label_height(const LabelStyle& style) {
    float h = style.line_height ? *style.line_height : float(QFontMetricsF(style.font).lineSpacing());
    return std::round(h);
}

float device_ceil(float width, qreal scale) {
    if (scale <= 0) scale = 1;
    // A width of 10.3 at scale 2 is 20.6 device pixels, so it becomes 21 / 2 = 10.5.
    return float(std::ceil(double(width) * scale) / scale);
}

}  // namespace tavrine::app::ui
