// `TextInput`: the one text-entry widget, single- or multi-line. It paints the model's text (shaped
// once per line and cached), the selection and the cursor, scrolls to keep the cursor in view, grows a
// multi-line field between its minimum and maximum rows, handles the `text_input::` actions in the key
// context "TextInput" (and "multiline"), the mouse with click counting of its own, and the input
// method, whose UTF-16 offsets it maps through the model.
#pragma once

#include "ui/text_input_layout.h"
#include "ui/text_input_model.h"

#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrine::app {

class TextInput : public QWidget {
    Q_OBJECT
public:
    // `placeholder` is an interface text looked up by its creator; `min_lines` must not exceed
    // `max_lines` (both 1 for a single-line field).
    TextInput(std::string placeholder, Lines lines, unsigned min_lines = 1, unsigned max_lines = 1,
              QWidget* parent = nullptr);
    ~TextInput() override;

    [[nodiscard]] const std::string& text() const { return model_.text(); }
    // Fills the field, the cursor at the end; sends no `text_changed`.
    void set_text(std::string_view text);
    // Shows another text while the field is empty.
    void set_placeholder(std::string placeholder);
    void focus();

    [[nodiscard]] TextInputModel& model() { return model_; }
    [[nodiscard]] const TextInputModel& model() const { return model_; }

    // One text row, in whole pixels.
    [[nodiscard]] float line_height() const;
    // Where the text is drawn: the contents rectangle.
    [[nodiscard]] QRectF text_bounds() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // The form with an argument, which the input method calls by name (a point for the offset there).
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

signals:
    void text_changed(const tavrine::app::TextChanged& event);
    // Escape reached the field with no binding taking it: the owner moves the focus elsewhere. Without
    // a receiver the key goes on to the field's parents.
    void escaped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void register_actions();
    // Runs a change of the model, then asks for a redraw (and a new size when the rows may change).
    template <typename F>
    void act(F&& change);
    void refresh();
    void press(QMouseEvent* event);

    [[nodiscard]] std::string_view display_text() const;
    [[nodiscard]] std::uint64_t display_key() const;
    // The field's font in our palette's colour: the text's, or the placeholder's while it is empty.
    [[nodiscard]] ui::LabelStyle display_style() const;
    // The multi-line layout at a text width, from the cache.
    void lay_out_lines(float width) const;
    void paint_single(QPainter& painter, const QRectF& bounds);
    void paint_multi(QPainter& painter, const QRectF& bounds);
    [[nodiscard]] QRectF cursor_rectangle(bool anchor) const;

    TextInputModel model_;
    mutable FieldLines lines_;
    mutable std::uint64_t lines_in_model_ = 0;  // the cache generation the model's layout holds
    std::shared_ptr<const ShapedLine> single_;  // the line painted last, held past the cache's turns
    std::uint64_t measured_revision_ = 0;

    // Click counting: presses close together in time and place.
    unsigned clicks_ = 0;
    std::uint64_t last_press_ms_ = 0;
    QPointF last_press_at_;
};

}  // namespace tavrine::app
