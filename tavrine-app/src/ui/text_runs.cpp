/*
 * Cuts a text at the ends of its highlights and gives each piece between two cuts one finished
 * style. For each piece, split_highlight_runs folds the covering highlights with merge_into, then
 * lays the result over the run that base_run makes from the label's style. Both steps mix colours
 * through blend_over.
 */
#include "ui/text_runs.h"

#include <algorithm>

namespace tavrine::app::ui {
namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

void merge_into(HighlightStyle& merged, const HighlightStyle& layer) {
    if (layer.color) merged.color = merged.color ? blend_over(*layer.color, *merged.color) : *layer.color;
    if (layer.weight) merged.weight = layer.weight;
    if (layer.slant) merged.slant = layer.slant;
    if (layer.background) merged.background = layer.background;
    if (layer.underline) merged.underline = layer.underline;
    if (layer.strikethrough) merged.strikethrough = layer.strikethrough;
    if (layer.fade_out) {
        // Fades compound: 0.5 followed by 0.5 gives 1.5 * 0.5 = 0.75. A first fade is stored
        // unclamped, so the caller clamps again.
        merged.fade_out =
            merged.fade_out ? clamp01((*layer.fade_out + 1) * *merged.fade_out) : *layer.fade_out;
    }
}

TextRun base_run(const LabelStyle& base, std::size_t length) {
    return TextRun{length, base.font, base.color, base.background, base.underline, base.strikethrough};
}

}  // namespace

QColor blend_over(const QColor& top, const QColor& bottom) {
    float alpha = top.alphaF();
    if (alpha >= 1) return top;
    if (alpha <= 0) return bottom;
    auto mix = [alpha](float d, float c) { return clamp01((1 - alpha) * d + alpha * c); };
    return QColor::fromRgbF(mix(bottom.redF(), top.redF()), mix(bottom.greenF(), top.greenF()),
                            mix(bottom.blueF(), top.blueF()), bottom.alphaF());
}

std::vector<TextRun> split_highlight_runs(const LabelStyle& base, std::size_t length,
                                          std::span<const HighlightRange> highlights) {
    std::vector<std::size_t> bounds{0, length};
    for (const HighlightRange& h : highlights) {
        bounds.push_back(std::min(h.start, length));
        bounds.push_back(std::min(h.end, length));
    }
    std::sort(bounds.begin(), bounds.end());
    // Highlights [2, 6) and [4, 20) in 10 bytes leave 0, 2, 4, 6, 10. A repeated bound would make
    // an empty run; a length of 0 leaves one bound and so no runs.
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    std::vector<TextRun> runs;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        std::size_t a = bounds[i], b = bounds[i + 1];
        HighlightStyle merged;
        bool covered = false;
        for (const HighlightRange& h : highlights) {
            // Both ends of a highlight are bounds, so it covers a whole piece or none of it. Empty
            // and reversed ranges never match, as a < b.
            if (h.start <= a && b <= h.end) {
                merge_into(merged, h.style);
                covered = true;
            }
        }
        TextRun run = base_run(base, b - a);
        if (covered) {
            if (merged.weight) run.font.setWeight(QFont::Weight(*merged.weight));
            if (merged.slant) run.font.setStyle(*merged.slant);
            if (merged.color) run.color = blend_over(*merged.color, base.color);
            // Comes after the blend because it scales the alpha of the final colour.
            if (merged.fade_out) run.color.setAlphaF(run.color.alphaF() * (1 - clamp01(*merged.fade_out)));
            if (merged.background) run.background = merged.background;
            if (merged.underline) run.underline = merged.underline;
            if (merged.strikethrough) run.strikethrough = *merged.strikethrough;
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace tavrine::app::ui
