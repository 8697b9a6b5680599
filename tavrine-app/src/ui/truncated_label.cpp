#include "ui/truncated_label.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "services/theme.h"

namespace tavrine::app::ui {

namespace {

constexpr float FIT_TOLERANCE = 0.5f;  // an overflow this small is not worth an ellipsis

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

void merge_into(HighlightStyle& merged, const HighlightStyle& layer) {
    if (layer.color) merged.color = merged.color ? blend_over(*layer.color, *merged.color) : *layer.color;
    if (layer.weight) merged.weight = layer.weight;
    if (layer.slant) merged.slant = layer.slant;
    if (layer.background) merged.background = layer.background;
    if (layer.underline) merged.underline = layer.underline;
    if (layer.strikethrough) merged.strikethrough = layer.strikethrough;
    if (layer.fade_out) {
        merged.fade_out =
            merged.fade_out ? clamp01((*layer.fade_out + 1) * *merged.fade_out) : *layer.fade_out;
    }
}

TextRun base_run(const LabelStyle& base, std::size_t length) {
    return TextRun{length, base.font, base.color, base.background, base.underline, base.strikethrough};
}

// The UTF-16 text of UTF-8 bytes (invalid sequences become U+FFFD) and, for every UTF-16 unit, the byte
// offset of its character; one more entry holds the text's length.
struct Utf16Text {
    QString text;
    std::vector<std::size_t> byte_of_unit;

    explicit Utf16Text(std::string_view utf8) {
        text.reserve(qsizetype(utf8.size()));
        byte_of_unit.reserve(utf8.size() + 1);
        const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
        int32_t n = int32_t(utf8.size());
        for (int32_t i = 0; i < n;) {
            std::size_t at = std::size_t(i);
            UChar32 c;
            U8_NEXT(s, i, n, c);
            if (c < 0) c = 0xFFFD;
            if (U_IS_BMP(c)) {
                text.append(QChar(char16_t(c)));
                byte_of_unit.push_back(at);
            } else {
                text.append(QChar(char16_t(U16_LEAD(c))));
                text.append(QChar(char16_t(U16_TRAIL(c))));
                byte_of_unit.push_back(at);
                byte_of_unit.push_back(at);
            }
        }
        byte_of_unit.push_back(utf8.size());
    }

    // The first unit whose character starts at or after `byte`.
    [[nodiscard]] int unit_at(std::size_t byte) const {
        auto it = std::lower_bound(byte_of_unit.begin(), byte_of_unit.end(), byte);
        return int(it - byte_of_unit.begin());
    }
};

// Lines through and under the text are drawn by hand: underlines have colours of their own and may be
// wavy, and a glyph run starts its lines at the origin rather than at its first glyph.
QTextCharFormat char_format(const TextRun& run) {
    QTextCharFormat format;
    format.setFont(run.font, QTextCharFormat::FontPropertiesAll);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    return format;
}

void paint_strikethrough(QPainter& painter, const QPointF& origin, const LinePaint::Run& run) {
    painter.setPen(QPen(run.color, run.line_width));
    qreal y = origin.y() + run.strikethrough_y;
    painter.drawLine(QPointF(origin.x() + run.left, y), QPointF(origin.x() + run.right, y));
}

void paint_underline(QPainter& painter, const QPointF& origin, const LinePaint::Run& run) {
    const Underline& underline = *run.underline;
    QPen pen(underline.color.value_or(run.color), run.line_width);
    painter.setPen(pen);
    qreal y = origin.y() + run.underline_y;
    qreal left = origin.x() + run.left, right = origin.x() + run.right;
    if (!underline.wavy) {
        painter.drawLine(QPointF(left, y), QPointF(right, y));
        return;
    }
    QPainterPath wave(QPointF(left, y));
    const qreal period = 4, amplitude = 1;
    for (qreal x = left; x < right; x += period) {
        wave.quadTo(QPointF(x + period / 4, y - amplitude), QPointF(std::min(x + period / 2, right), y));
        if (x + period / 2 < right) {
            wave.quadTo(QPointF(x + 3 * period / 4, y + amplitude), QPointF(std::min(x + period, right), y));
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
    painter.restore();
}

template <typename T>
void hash_mix(std::size_t& h, const T& value) {
    h ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

void hash_color(std::size_t& h, const std::optional<QColor>& color) {
    hash_mix(h, color ? uint64_t(color->rgba64()) : uint64_t(1) << 63);
}

void hash_underline(std::size_t& h, const std::optional<Underline>& underline) {
    hash_mix(h, underline.has_value());
    if (underline) {
        hash_color(h, underline->color);
        hash_mix(h, underline->wavy);
    }
}

std::size_t hash_key(std::string_view text, std::span<const HighlightRange> highlights, Truncation truncation,
                     const LabelStyle& style, float width) {
    std::size_t h = std::hash<std::string_view>{}(text);
    for (const HighlightRange& range : highlights) {
        hash_mix(h, range.start);
        hash_mix(h, range.end);
        const HighlightStyle& s = range.style;
        hash_color(h, s.color);
        hash_mix(h, s.weight.value_or(-1));
        hash_mix(h, s.slant ? int(*s.slant) : -1);
        hash_color(h, s.background);
        hash_underline(h, s.underline);
        hash_mix(h, s.strikethrough ? int(*s.strikethrough) : -1);
        hash_mix(h, s.fade_out.value_or(-1.0f));
    }
    hash_mix(h, int(truncation));
    hash_mix(h, qHash(style.font));
    hash_color(h, style.color);
    hash_color(h, style.background);
    hash_underline(h, style.underline);
    hash_mix(h, style.strikethrough);
    hash_mix(h, style.line_height.value_or(-1.0f));
    hash_mix(h, std::bit_cast<uint32_t>(width));
    return h;
}

constexpr float WHOLE = std::numeric_limits<float>::infinity();  // the width key of the unshortened line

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
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    std::vector<TextRun> runs;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        std::size_t a = bounds[i], b = bounds[i + 1];
        HighlightStyle merged;
        bool covered = false;
        for (const HighlightRange& h : highlights) {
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
            if (merged.fade_out) run.color.setAlphaF(run.color.alphaF() * (1 - clamp01(*merged.fade_out)));
            if (merged.background) run.background = merged.background;
            if (merged.underline) run.underline = merged.underline;
            if (merged.strikethrough) run.strikethrough = *merged.strikethrough;
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

ShapedLine FontShaper::shape(std::string_view text, std::span<const TextRun> runs) const {
    Utf16Text utf16(text);
    QTextLayout layout(utf16.text, runs.empty() ? QFont() : runs.front().font);
    struct Span {
        int from, to;
        const TextRun* run;
    };
    std::vector<Span> spans;
    QList<QTextLayout::FormatRange> formats;
    std::size_t at = 0;
    for (const TextRun& run : runs) {
        int from = utf16.unit_at(at), to = utf16.unit_at(at + run.length);
        at += run.length;
        if (to <= from) continue;
        spans.push_back({from, to, &run});
        formats.append({from, to - from, char_format(run)});
    }
    layout.setFormats(formats);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();

    ShapedLine shaped;
    shaped.text = std::string(text);
    auto paint = std::make_shared<LinePaint>();
    if (line.isValid()) {
        shaped.width = float(line.horizontalAdvance());
        for (int unit = 0; unit < utf16.text.size(); ++unit) {
            if (!layout.isValidCursorPosition(unit)) continue;
            std::size_t byte = utf16.byte_of_unit[std::size_t(unit)];
            if (!shaped.glyphs.empty() && shaped.glyphs.back().index == byte) continue;
            shaped.glyphs.push_back({byte, float(line.cursorToX(unit))});
        }
        std::sort(shaped.glyphs.begin(), shaped.glyphs.end(),
                  [](const GlyphEdge& a, const GlyphEdge& b) { return a.index < b.index; });

        paint->ascent = line.ascent();
        paint->height = line.height();
        for (const Span& span : spans) {
            qreal a = line.cursorToX(span.from), b = line.cursorToX(span.to);
            LinePaint::Run base;
            base.color = span.run->color;
            base.left = std::min(a, b);
            base.right = std::max(a, b);
            base.background = span.run->background;
            base.underline = span.run->underline;
            base.strikethrough = span.run->strikethrough;
            if (base.underline || base.strikethrough) {
                QFontMetricsF metrics(span.run->font);
                base.underline_y = line.ascent() + metrics.underlinePos();
                base.strikethrough_y = line.ascent() - metrics.strikeOutPos();
                base.line_width = std::max<qreal>(metrics.lineWidth(), 1);
            }
            QList<QGlyphRun> glyph_runs = layout.glyphRuns(span.from, span.to - span.from);
            if (glyph_runs.isEmpty()) glyph_runs.append(QGlyphRun());  // keeps the background and underline
            for (QGlyphRun& glyphs : glyph_runs) {
                LinePaint::Run run = base;
                run.glyphs = std::move(glyphs);
                paint->runs.push_back(std::move(run));
                base.background.reset();  // once per span
                base.underline.reset();
                base.strikethrough = false;
            }
        }
    }
    shaped.paint = std::move(paint);
    return shaped;
}

const Shaper& font_shaper() {
    static const FontShaper shaper;
    return shaper;
}

ShapedLine shape_label(const Shaper& shaper, const LabelStyle& style, std::string_view text,
                       std::span<const HighlightRange> highlights) {
    std::vector<TextRun> runs = split_highlight_runs(style, text.size(), highlights);
    return shaper.shape(text, runs);
}

std::optional<Shortened> shorten(std::string_view text, std::span<const HighlightRange> highlights,
                                 Truncation truncation, const ShapedLine& whole, float room,
                                 float ellipsis_width) {
    if (whole.width <= room + FIT_TOLERANCE) return std::nullopt;
    const float r = std::max(room - ellipsis_width, 0.0f);
    const float w = whole.width;
    const std::size_t length = text.size();

    std::vector<GlyphEdge> edges = whole.glyphs;
    std::stable_sort(edges.begin(), edges.end(),
                     [](const GlyphEdge& a, const GlyphEdge& b) { return a.index < b.index; });
    edges.erase(std::unique(edges.begin(), edges.end(),
                            [](const GlyphEdge& a, const GlyphEdge& b) { return a.index == b.index; }),
                edges.end());
    std::erase_if(edges, [length](const GlyphEdge& e) { return e.index > length; });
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
        tail = first_tail_within(r - head_x, head).value_or(length);
        break;
    }
    }

    Shortened out;
    out.text.reserve(head + ELLIPSIS.size() + (length - tail));
    out.text.append(text.substr(0, head));
    out.text.append(ELLIPSIS);
    out.text.append(text.substr(tail));

    const auto n = int64_t(head), m = int64_t(tail), e = int64_t(ELLIPSIS.size());
    for (const HighlightRange& h : highlights) {
        const auto s = int64_t(h.start), t = int64_t(h.end);
        if (s < n) out.highlights.push_back({h.start, std::size_t(std::min(t, n)), h.style});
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
    return float(std::ceil(double(width) * scale) / scale);
}

// -- cache

struct LabelCache::Key {
    std::string text;
    std::vector<HighlightRange> highlights;
    Truncation truncation;
    LabelStyle style;
    float width;
    std::size_t hash;
};

struct LabelCache::KeyRef {
    std::string_view text;
    std::span<const HighlightRange> highlights;
    Truncation truncation;
    const LabelStyle* style;
    float width;
    std::size_t hash;

    KeyRef(const TruncatedLabel& label, const LabelStyle& s, float w)
        : text(label.text),
          highlights(label.highlights),
          truncation(label.truncation),
          style(&s),
          width(w),
          hash(hash_key(text, highlights, truncation, s, w)) {}
    explicit KeyRef(const Key& k)
        : text(k.text),
          highlights(k.highlights),
          truncation(k.truncation),
          style(&k.style),
          width(k.width),
          hash(k.hash) {}
};

struct LabelCache::Hash {
    using is_transparent = void;
    std::size_t operator()(const Key& k) const { return k.hash; }
    std::size_t operator()(const KeyRef& k) const { return k.hash; }
};

struct LabelCache::Equal {
    using is_transparent = void;
    static bool same(const Key& a, const KeyRef& b) {
        return a.hash == b.hash && std::bit_cast<uint32_t>(a.width) == std::bit_cast<uint32_t>(b.width) &&
               a.truncation == b.truncation && a.text == b.text &&
               std::equal(a.highlights.begin(), a.highlights.end(), b.highlights.begin(),
                          b.highlights.end()) &&
               a.style == *b.style;
    }
    bool operator()(const Key& a, const Key& b) const { return same(a, KeyRef(b)); }
    bool operator()(const Key& a, const KeyRef& b) const { return same(a, b); }
    bool operator()(const KeyRef& a, const Key& b) const { return same(b, a); }
};

LabelCache::LabelCache(const Shaper& shaper, std::size_t capacity)
    : shaper_(&shaper),
      capacity_(std::max<std::size_t>(capacity, 1)),
      current_(std::make_unique<Map>()),
      previous_(std::make_unique<Map>()) {}

LabelCache::~LabelCache() = default;

void LabelCache::clear() {
    current_->clear();
    previous_->clear();
}

std::size_t LabelCache::size() const { return current_->size() + previous_->size(); }

std::shared_ptr<const LabelLine> LabelCache::find(const KeyRef& key) {
    if (auto it = current_->find(key); it != current_->end()) return it->second;
    if (auto it = previous_->find(key); it != previous_->end()) {
        std::shared_ptr<const LabelLine> line = it->second;
        store(key, line);  // still in use: keep it through the next turn of generations
        return line;
    }
    return nullptr;
}

void LabelCache::store(const KeyRef& key, std::shared_ptr<const LabelLine> line) {
    if (current_->size() >= capacity_) {
        std::swap(current_, previous_);
        current_->clear();
    }
    current_->emplace(
        Key{std::string(key.text), std::vector<HighlightRange>(key.highlights.begin(), key.highlights.end()),
            key.truncation, *key.style, key.width, key.hash},
        std::move(line));
}

std::shared_ptr<const LabelLine> LabelCache::whole(const TruncatedLabel& label, const LabelStyle& style) {
    KeyRef key(label, style, WHOLE);
    if (auto hit = find(key)) return hit;
    auto line = std::make_shared<LabelLine>();
    line->line = shape_label(*shaper_, style, label.text, label.highlights);
    line->height = label_height(style);
    store(key, line);
    return line;
}

std::shared_ptr<const LabelLine> LabelCache::line(const TruncatedLabel& label, const LabelStyle& style,
                                                  float width) {
    KeyRef key(label, style, width);
    if (auto hit = find(key)) return hit;
    std::shared_ptr<const LabelLine> full = whole(label, style);
    std::shared_ptr<const LabelLine> result = full;
    if (full->line.width > width + FIT_TOLERANCE) {
        std::vector<TextRun> plain = split_highlight_runs(style, ELLIPSIS.size(), {});
        float ellipsis = shaper_->shape(ELLIPSIS, plain).width;
        std::optional<Shortened> cut =
            shorten(label.text, label.highlights, label.truncation, full->line, width, ellipsis);
        auto shortened = std::make_shared<LabelLine>();
        shortened->line = shape_label(*shaper_, style, cut->text, cut->highlights);
        shortened->height = full->height;
        shortened->shortened = true;
        result = std::move(shortened);
    }
    store(key, result);
    return result;
}

QSizeF LabelCache::natural_size(const TruncatedLabel& label, const LabelStyle& style, qreal scale) {
    std::shared_ptr<const LabelLine> full = whole(label, style);
    return QSizeF(device_ceil(full->line.width, scale), full->height);
}

LabelCache& label_cache() {
    static LabelCache* cache = [] {
        auto* made = new LabelCache();
        // Shaped lines hold font engines: let them go while the application still exists.
        qAddPostRoutine([] { label_cache().clear(); });
        return made;
    }();
    return *cache;
}

// -- painting

void paint_label_line(QPainter& painter, const QRectF& bounds, const LabelLine& line) {
    const LinePaint* paint = line.line.paint.get();
    if (!paint || paint->runs.empty()) return;
    QPointF origin(bounds.left(),
                   bounds.top() + (bounds.height() - line.height) / 2 + (line.height - paint->height) / 2);
    bool clip = line.line.width > bounds.width() || paint->height > bounds.height();
    if (clip) {
        painter.save();
        painter.setClipRect(bounds, Qt::IntersectClip);
    }
    for (const LinePaint::Run& run : paint->runs) {
        if (run.background) {
            painter.fillRect(QRectF(origin.x() + run.left, origin.y(), run.right - run.left, paint->height),
                             *run.background);
        }
    }
    for (const LinePaint::Run& run : paint->runs) {
        if (run.glyphs.isEmpty()) continue;
        painter.setPen(run.color);
        painter.drawGlyphRun(origin, run.glyphs);
    }
    for (const LinePaint::Run& run : paint->runs) {
        if (run.underline) paint_underline(painter, origin, run);
        if (run.strikethrough) paint_strikethrough(painter, origin, run);
    }
    if (clip) painter.restore();
}

void paint_label(QPainter& painter, const QRectF& bounds, const TruncatedLabel& label,
                 const LabelStyle& style, LabelCache& cache) {
    paint_label_line(painter, bounds, *cache.line(label, style, float(bounds.width())));
}

// -- widget

TruncatedLabelView::TruncatedLabelView(TruncatedLabel label, QWidget* parent)
    : QWidget(parent), label_(std::move(label)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TruncatedLabelView::set_label(TruncatedLabel label) {
    label_ = std::move(label);
    updateGeometry();
    update();
}

void TruncatedLabelView::set_style(LabelStyle style) {
    style_ = std::move(style);
    updateGeometry();
    update();
}

LabelStyle TruncatedLabelView::style() const {
    if (style_) return *style_;
    LabelStyle style;
    style.font = font();
    style.color = tavrine::app::palette().text;
    return style;
}

std::string TruncatedLabelView::shown_text() const {
    return label_cache().line(label_, style(), float(width()))->line.text;
}

QSize TruncatedLabelView::sizeHint() const {
    QSizeF natural = label_cache().natural_size(label_, style(), devicePixelRatioF());
    return QSize(int(std::ceil(natural.width())), int(natural.height()));
}

QSize TruncatedLabelView::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void TruncatedLabelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_label(painter, QRectF(rect()), label_, style());
}

}  // namespace tavrine::app::ui
