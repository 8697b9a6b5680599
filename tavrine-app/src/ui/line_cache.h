// `LineCache` shapes a label once per text, style, highlights and width, so dense lists paint every
// frame from cached lines; `label_cache` is the process-wide one of the real font.
#pragma once

#include <QSizeF>

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "ui/truncation.h"

namespace tavrine::app::ui {

// Shaped lines by text, style, highlights, truncation and width. Entries live for two generations of
// `capacity` lookups that miss, so the rows on screen stay while scrolled-away ones go. Main thread only.
class LineCache {
public:
    explicit LineCache(const Shaper& shaper = font_shaper(), std::size_t capacity = 4096);
    ~LineCache();
    LineCache(const LineCache&) = delete;
    LineCache& operator=(const LineCache&) = delete;

    // The whole text shaped on one row; its width is what a label asks for.
    [[nodiscard]] std::shared_ptr<const LabelLine> whole(std::string_view text,
                                                         std::span<const HighlightRange> highlights,
                                                         const LabelStyle& style);
    [[nodiscard]] std::shared_ptr<const LabelLine> whole(const TruncatedLabel& label,
                                                         const LabelStyle& style) {
        return whole(label.text, label.highlights, style);
    }
    // The line drawn in `width` pixels: the whole one when it overflows by at most half a pixel.
    [[nodiscard]] std::shared_ptr<const LabelLine> line(const TruncatedLabel& label, const LabelStyle& style,
                                                        float width);
    // The natural size: the width rounded up to device pixels, the line height rounded.
    [[nodiscard]] QSizeF natural_size(const TruncatedLabel& label, const LabelStyle& style, qreal scale);

    void clear();
    [[nodiscard]] std::size_t size() const;

private:
    struct Key;
    struct KeyRef;
    struct Hash;
    struct Equal;
    using Map = std::unordered_map<Key, std::shared_ptr<const LabelLine>, Hash, Equal>;

    std::shared_ptr<const LabelLine> find(const KeyRef& key);
    void store(const KeyRef& key, std::shared_ptr<const LabelLine> line);

    const Shaper* shaper_;
    std::size_t capacity_;
    std::unique_ptr<Map> current_, previous_;
};

// The process-wide cache of the real font's lines, for every view that paints labels.
[[nodiscard]] LineCache& line_cache();

}  // namespace tavrine::app::ui
