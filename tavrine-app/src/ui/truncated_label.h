// Single-line labels that shorten with an ellipsis (at the end, in the middle or at the start) when they
// get less room than their text needs, and keep their highlighted ranges (fuzzy-match marks) on the
// characters that remain: painting a label in its bounds, and the label as a widget.
#pragma once

#include <QRectF>
#include <QWidget>

#include <optional>
#include <string>

#include "ui/line_cache.h"

class QPainter;

namespace tavrine::app::ui {

// Paints the line vertically centred in `bounds` and clipped to it.
void paint_label_line(QPainter& painter, const QRectF& bounds, const LabelLine& line);
// Shapes (through the cache) and paints `label` in `bounds`.
void paint_label(QPainter& painter, const QRectF& bounds, const TruncatedLabel& label,
                 const LabelStyle& style, LineCache& cache = line_cache());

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
