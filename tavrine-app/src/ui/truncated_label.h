// Single-line labels that shorten with an ellipsis (at the end, in the middle or at the start) when they
// get less room than their text needs, and keep their highlighted ranges (fuzzy-match marks) on the
// characters that remain. Shaping is pluggable: the real font through `FontShaper`, or any shaper that
// reports a line's width and where each glyph starts. `LabelCache` shapes a label once per text, style,
// highlights and width, so dense lists paint every frame from cached lines.
#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QPainter;

namespace tavrine::app::ui {

enum class Truncation : uint8_t {
    End = 0,     // the longest head that fits, then the ellipsis
    Middle = 1,  // a head up to half the room, the ellipsis, the longest tail that fits the rest
    Start = 2,   // the ellipsis, then the longest tail that fits
};

inline constexpr std::string_view ELLIPSIS = "\u2026";

struct Underline {
    std::optional<QColor> color;  // none: the text's colour
    bool wavy = false;
    bool operator==(const Underline&) const = default;
};

// A text style of which every member is optional: what a highlight changes.
struct HighlightStyle {
    std::optional<QColor> color;
    std::optional<int> weight;  // QFont weights: 400 normal, 600 semibold, 700 bold
    std::optional<QFont::Style> slant;
    std::optional<QColor> background;
    std::optional<Underline> underline;
    std::optional<bool> strikethrough;
    std::optional<float> fade_out;  // 0 keeps the colour, 1 makes it transparent
    bool operator==(const HighlightStyle&) const = default;
};

// Byte offsets into the label's UTF-8 text; they may lie beyond its end.
struct HighlightRange {
    std::size_t start = 0;
    std::size_t end = 0;
    HighlightStyle style;
    bool operator==(const HighlightRange&) const = default;
};

// The style the surrounding view draws a label in: the label has none of its own.
struct LabelStyle {
    QFont font;  // with its pixel size
    QColor color;
    std::optional<QColor> background;
    std::optional<Underline> underline;
    bool strikethrough = false;
    std::optional<float> line_height;  // pixels; none: the font's line spacing
    bool operator==(const LabelStyle&) const = default;
};

// `length` bytes of text in one look.
struct TextRun {
    std::size_t length = 0;
    QFont font;
    QColor color;
    std::optional<QColor> background;
    std::optional<Underline> underline;
    bool strikethrough = false;
    bool operator==(const TextRun&) const = default;
};

// `top` over `bottom`: opaque wins, transparent leaves `bottom`, otherwise the channels mix by `top`'s
// alpha and the result keeps `bottom`'s alpha.
[[nodiscard]] QColor blend_over(const QColor& top, const QColor& bottom);

// The runs covering [0, length) for possibly overlapping highlights: one run per piece between
// neighbouring highlight ends, each with the styles of the highlights covering it merged in order.
[[nodiscard]] std::vector<TextRun> split_highlight_runs(const LabelStyle& base, std::size_t length,
                                                        std::span<const HighlightRange> highlights);

// Where a glyph starts: the byte offset of its first character and its left edge.
struct GlyphEdge {
    std::size_t index = 0;
    float x = 0;
    bool operator==(const GlyphEdge&) const = default;
};

// What painting a shaped line takes: its glyphs run by run, with their colours and decorations, ready
// to draw without laying anything out again.
struct LinePaint {
    struct Run {
        QGlyphRun glyphs;
        QColor color;
        qreal left = 0, right = 0;  // the run's extent along the line
        std::optional<QColor> background;
        std::optional<Underline> underline;
        bool strikethrough = false;
        qreal underline_y = 0, strikethrough_y = 0, line_width = 1;  // from the line's top
    };
    std::vector<Run> runs;
    qreal ascent = 0;
    qreal height = 0;  // ascent and descent
};

// One line of shaped text.
struct ShapedLine {
    std::string text;
    float width = 0;
    std::vector<GlyphEdge> glyphs;           // by byte offset, one per offset
    std::shared_ptr<const LinePaint> paint;  // none from shapers that only measure
};

class Shaper {
public:
    virtual ~Shaper() = default;
    [[nodiscard]] virtual ShapedLine shape(std::string_view text, std::span<const TextRun> runs) const = 0;
};

// Shapes with the runs' fonts through QTextLayout; glyph edges lie on grapheme boundaries.
class FontShaper final : public Shaper {
public:
    [[nodiscard]] ShapedLine shape(std::string_view text, std::span<const TextRun> runs) const override;
};

[[nodiscard]] const Shaper& font_shaper();

[[nodiscard]] ShapedLine shape_label(const Shaper& shaper, const LabelStyle& style, std::string_view text,
                                     std::span<const HighlightRange> highlights);

// The shortened text of a line that overflows its room, with the highlights moved onto what remains (a
// highlight that covers the cut colours the ellipsis); none when the line fits. `whole` is `text` shaped
// whole, `ellipsis_width` the ellipsis alone in the base style.
struct Shortened {
    std::string text;
    std::vector<HighlightRange> highlights;
    bool operator==(const Shortened&) const = default;
};
[[nodiscard]] std::optional<Shortened> shorten(std::string_view text,
                                               std::span<const HighlightRange> highlights,
                                               Truncation truncation, const ShapedLine& whole, float room,
                                               float ellipsis_width);

// A line's height in whole pixels (halves away from zero).
[[nodiscard]] float label_height(const LabelStyle& style);
// The width rounded up to whole device pixels.
[[nodiscard]] float device_ceil(float width, qreal scale);

// What a label draws in one width.
struct LabelLine {
    ShapedLine line;
    float height = 0;
    bool shortened = false;
};

// A label as its view builds it for a frame: text, highlights and where it shortens.
struct TruncatedLabel {
    std::string text;
    std::vector<HighlightRange> highlights;
    Truncation truncation = Truncation::End;
};

// Shaped labels by text, style, highlights, truncation and width. Entries live for two generations of
// `capacity` lookups that miss, so the rows on screen stay while scrolled-away ones go. Main thread only.
class LabelCache {
public:
    explicit LabelCache(const Shaper& shaper = font_shaper(), std::size_t capacity = 4096);
    ~LabelCache();
    LabelCache(const LabelCache&) = delete;
    LabelCache& operator=(const LabelCache&) = delete;

    // The whole text shaped; its width is what the label asks for.
    [[nodiscard]] std::shared_ptr<const LabelLine> whole(const TruncatedLabel& label,
                                                         const LabelStyle& style);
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
[[nodiscard]] LabelCache& label_cache();

// Paints the line vertically centred in `bounds` and clipped to it.
void paint_label_line(QPainter& painter, const QRectF& bounds, const LabelLine& line);
// Shapes (through the cache) and paints `label` in `bounds`.
void paint_label(QPainter& painter, const QRectF& bounds, const TruncatedLabel& label,
                 const LabelStyle& style, LabelCache& cache = label_cache());

// A label as a widget: it asks for its natural size and may be squeezed to nothing, shortening its text.
// Its style is the widget's font and the palette's text colour until the owner sets one.
class TruncatedLabelView : public QWidget {
    Q_OBJECT
public:
    explicit TruncatedLabelView(TruncatedLabel label = {}, QWidget* parent = nullptr);

    void set_label(TruncatedLabel label);
    void set_style(LabelStyle style);
    [[nodiscard]] const TruncatedLabel& label() const { return label_; }
    [[nodiscard]] LabelStyle style() const;
    // The text as drawn at the current width.
    [[nodiscard]] std::string shown_text() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TruncatedLabel label_;
    std::optional<LabelStyle> style_;
};

}  // namespace tavrine::app::ui
