/*
 * A Qt widget around a text model: it turns actions, typed characters, mouse, wheel and input
 * method events into model calls and repaints from the model's state. Edits by action, key or
 * mouse press go through `act`, which refreshes only if the widget outlived the change. Painting
 * also writes to the model, storing the shaped lines, the bounds and the scroll offset there, and
 * the next paint starts from that offset. The model works in bytes, while the input method counts
 * UTF-16 units, so offsets are converted where the two meet.
 */
#include "ui/text_input.h"

#include "services/qstring_utf8.h"

#include "services/theme.h"
#include "ui/dispatch.h"
#include "ui/focus_ring.h"
#include "ui/line_cache.h"
#include "ui/text_boundaries.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavrine::app {
namespace {

namespace ti = ui::actions::text_input;

constexpr float CURSOR_WIDTH = 1.5f;
constexpr float RIGHT_MARGIN = 2;  // kept free at the right edge of a scrolled single line
constexpr float SELECTION_ALPHA = 0.35f;
// `display_key` subtracts the placeholder's revision from this, so revision 3 gives 2^64 - 4, far
// from the low numbers of text revisions.
constexpr std::uint64_t PLACEHOLDER_KEY = ~std::uint64_t{0};

PointF point_of(QPointF p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }
RectF rect_of(const QRectF& r) {
    return {static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
            static_cast<float>(r.height())};
}
QRectF qrect(const RectF& r) { return {r.x, r.y, r.width, r.height}; }

// Typed text: anything but control characters, and nothing typed with Ctrl held.
bool is_typed_text(const QKeyEvent& event) {
    // Arrow and modifier keys carry no text, while Return and Backspace carry a control character,
    // so neither kind counts as typing.
    if (event.text().isEmpty()) return false;
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    return std::ranges::none_of(event.text(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Rows `line_height` tall with the text centred in each, the first at `origin`; rows outside `clip`
// are skipped.
void draw_line(QPainter& painter, QPointF origin, const ShapedLine& line, float line_height,
               const QRectF& clip) {
    // With a 20 px row, ascent 12 and descent 4 the pad is 2. Glyphs taller than the row get no
    // pad and start at its top.
    const float pad = std::max(0.f, (line_height - (line.ascent() + line.descent())) / 2);
    // The clip edges move by the same pad as the origin, so their distance stays that of the
    // unpadded rows.
    ui::paint_shaped_line(painter, QPointF(origin.x(), origin.y() + pad), line, line_height,
                          static_cast<float>(clip.top()) + pad, static_cast<float>(clip.bottom()) + pad);
}

// A 1 px line under the bytes `range` of the line, row by row: the composition of the input method.
void underline(QPainter& painter, QPointF origin, const ShapedLine& line, float line_height, ByteRange range,
               const QColor& color) {
    const float pad = std::max(0.f, (line_height - (line.ascent() + line.descent())) / 2);
    for (const ui::RowSpan& span : line.spans_of(range.start, range.end)) {
        // Row top plus pad plus ascent is the baseline, and the line sits 1 px below it. Row 1
        // with height 20, pad 2 and ascent 12 gives 35 below the origin.
        const qreal y = origin.y() + static_cast<float>(span.row) * line_height + pad + line.ascent() + 1;
        painter.fillRect(QRectF(origin.x() + span.left, y, span.right - span.left, 1), color);
    }
}

}  // namespace

TextInput::TextInput(std::string placeholder, Lines lines, unsigned min_lines, unsigned max_lines,
                     QWidget* parent)
    : QWidget(parent), model_(std::move(placeholder), lines, min_lines, max_lines) {
    setFocusPolicy(Qt::StrongFocus);
    // A little outside the text; the owner of the box a field sits in gives that box instead.
    ui::set_focus_frame(this, {QMargins(3, 3, 3, 3), 4, ui::FocusRingShown::Always});
    // Without this attribute Qt sends the widget no input method events, and composed text could
    // not be entered.
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A multi-line field wraps, so its height follows its width; a single line keeps one row at
    // any width.
    policy.setHeightForWidth(model_.multiline());
    setSizePolicy(policy);
    ui::set_key_context(
        this, model_.multiline() ? QStringList{"TextInput", "multiline"} : QStringList{"TextInput"});
    // Slots may run before the model call that made the edit returns, hence the QPointer checks in
    // `act` and `inputMethodEvent`.
    model_.on_text_changed = [this] { emit text_changed(TextChanged{}); };
    register_actions();
}

TextInput::~TextInput() = default;

// Common path for changes by action, typing or mouse press. `change` runs at once, so the callers'
// lambdas may capture locals by reference.
template <typename F>
void TextInput::act(F&& change) {
    // A subscriber to `text_changed` may close the view that holds the field.
    QPointer<TextInput> self(this);
    change();
    if (self) refresh();
}

void TextInput::refresh() {
    // Only a multi-line field changes height with its text. Remembering the measured revision
    // spares the parent layout a new pass when just the cursor or selection moved.
    if (model_.multiline() && model_.revision() != measured_revision_) {
        measured_revision_ = model_.revision();
        updateGeometry();
    }
    update();
    // The input method keeps its own idea of the cursor rectangle and surrounding text; this makes
    // it ask again, so its popup follows the cursor.
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void TextInput::register_actions() {
    // The inner lambda captures `method` by value because it runs long after `bind` has returned.
    auto bind = [this](ui::ActionId action, void (TextInputModel::*method)()) {
        ui::on_action(this, action, [this, method] { act([&] { (model_.*method)(); }); });
    };
    bind(ti::Backspace, &TextInputModel::backspace);
    bind(ti::Delete, &TextInputModel::delete_forward);
    bind(ti::DeleteWordLeft, &TextInputModel::delete_word_left);
    bind(ti::DeleteToStart, &TextInputModel::delete_to_start);
    bind(ti::Left, &TextInputModel::left);
    bind(ti::Right, &TextInputModel::right);
    bind(ti::WordLeft, &TextInputModel::word_left);
    bind(ti::WordRight, &TextInputModel::word_right);
    bind(ti::SelectLeft, &TextInputModel::select_left);
    bind(ti::SelectRight, &TextInputModel::select_right);
    bind(ti::SelectWordLeft, &TextInputModel::select_word_left);
    bind(ti::SelectWordRight, &TextInputModel::select_word_right);
    bind(ti::SelectAll, &TextInputModel::select_all);
    bind(ti::Home, &TextInputModel::home);
    bind(ti::End, &TextInputModel::end);
    bind(ti::SelectHome, &TextInputModel::select_home);
    bind(ti::SelectEnd, &TextInputModel::select_end);
    // Linux has no system character palette to open.
    ui::on_action(this, ti::ShowCharacterPalette, [] {});
    ui::on_action(this, ti::Paste, [this] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data || !data->hasText()) return;
        // The text is copied out before the edit, since `data` belongs to the clipboard and a
        // `text_changed` slot could replace its contents.
        std::string text = to_utf8(data->text());
        act([&] { model_.paste(text); });
    });
    ui::on_action(this, ti::Cut, [this] {
        // The clipboard is filled first because the cut removes the selected text. When `copy`
        // returns nothing, the clipboard keeps what it had.
        if (auto text = model_.copy()) QGuiApplication::clipboard()->setText(to_qstring(*text));
        act([&] { (void)model_.cut(); });
    });
    ui::on_action(this, ti::Copy, [this] {
        if (auto text = model_.copy()) QGuiApplication::clipboard()->setText(to_qstring(*text));
    });
    bind(ti::Newline, &TextInputModel::newline);
    bind(ti::Up, &TextInputModel::up);
    bind(ti::Down, &TextInputModel::down);
    bind(ti::SelectUp, &TextInputModel::select_up);
    bind(ti::SelectDown, &TextInputModel::select_down);
}

void TextInput::set_text(std::string_view text) {
    model_.set_text(text);
    refresh();
}

void TextInput::set_placeholder(std::string placeholder) {
    model_.set_placeholder(std::move(placeholder));
    // An empty multi-line field is measured by its placeholder, so a longer one may need more
    // rows. `refresh` watches only the text's revision and would miss this.
    if (model_.multiline()) updateGeometry();
    update();
}

void TextInput::focus() { setFocus(Qt::OtherFocusReason); }

float TextInput::line_height() const {
    // Whole pixels keep row tops on the pixel grid: a spacing of 17.6 becomes 18, and the third
    // row starts at 36.
    return std::round(static_cast<float>(QFontMetricsF(font()).lineSpacing()));
}

QRectF TextInput::text_bounds() const { return QRectF(contentsRect()); }

std::string_view TextInput::display_text() const {
    // The view points into the model's own strings, so it must be used before the model changes
    // them.
    return model_.text().empty() ? std::string_view(model_.placeholder()) : std::string_view(model_.text());
}

std::uint64_t TextInput::display_key() const {
    // The key stands for the string shown, so it has to change whenever `display_text` would; each
    // source therefore brings its own revision.
    return model_.text().empty() ? PLACEHOLDER_KEY - model_.placeholder_revision() : model_.revision();
}

ui::LabelStyle TextInput::display_style() const {
    ui::LabelStyle style;
    style.font = font();
    // Our palette, not the widget's: under "System" the platform's palette may be light while ours is dark.
    style.color = model_.text().empty() ? app::palette().text_faint : app::palette().text;
    return style;
}

void TextInput::lay_out_lines(float width) const {
    // Height queries and painting share this one layout, so each asks again with its own width
    // instead of relying on the last one used.
    lines_.update(display_text(), display_key(), display_style(), width);
}

// -- size

int TextInput::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const float lh = line_height();
    std::size_t rows = 1;
    if (model_.multiline()) {
        // Margins wider than the widget would give a negative width, so it stops at 0.
        lay_out_lines(static_cast<float>(std::max(0, width - margins.left() - margins.right())));
        // With limits of 2 and 6, one row is given the height of 2, and nine rows the height of 6
        // with the rest reached by scrolling. The lower limit must not exceed the upper.
        rows = std::clamp<std::size_t>(lines_.rows(), model_.min_lines(), model_.max_lines());
    }
    return static_cast<int>(lh * static_cast<float>(rows)) + margins.top() + margins.bottom();
}

bool TextInput::hasHeightForWidth() const { return model_.multiline(); }

QSize TextInput::sizeHint() const {
    const int width = model_.multiline() ? 300 : 200;
    // The current width is used once there is one, since a wrapped text measured at the default
    // 300 could need a different number of rows.
    return {width, heightForWidth(this->width() > 0 ? this->width() : width)};
}

QSize TextInput::minimumSizeHint() const {
    return {static_cast<int>(line_height() * 2), heightForWidth(width() > 0 ? width() : sizeHint().width())};
}

// -- painting

void TextInput::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = text_bounds();
    // Scrolled text starts outside the bounds, and the clip keeps it off the margins. Intersecting
    // preserves any clip already set.
    painter.setClipRect(bounds, Qt::IntersectClip);
    if (model_.multiline())
        paint_multi(painter, bounds);
    else
        paint_single(painter, bounds);
}

void TextInput::paint_single(QPainter& painter, const QRectF& b) {
    const Palette& colors = app::palette();
    const bool empty = model_.text().empty();
    const ui::LabelStyle style = display_style();
    std::shared_ptr<const ui::LabelLine> shaped = ui::line_cache().whole(display_text(), {}, style);
    // The pointer aims at the line inside the cached entry but shares ownership of the whole
    // entry, so the line stays valid even if the cache drops it.
    single_ = std::shared_ptr<const ShapedLine>(shaped, &shaped->line);
    const ShapedLine& line = *single_;
    const float width = static_cast<float>(b.width());
    // When the text is empty the shaped line is the placeholder, so the cursor stands at 0 without
    // asking it.
    const float cursor_x = empty ? 0 : line.x_of(model_.cursor_offset());
    float s = model_.layout().scroll_x;
    // Scrolls just far enough to show the cursor: with width 100 and the cursor at 150, `s`
    // becomes 52 and the cursor is drawn at 98, leaving the margin free.
    if (cursor_x - s > width - RIGHT_MARGIN) s = cursor_x - width + RIGHT_MARGIN;
    if (cursor_x < s) s = cursor_x;
    // After a deletion this pulls the text back so that no needless gap stays at the right: a line
    // of 120 in a width of 100 scrolls by 22 at most, a line that fits by 0.
    s = std::min(s, std::max(line.width() - width + RIGHT_MARGIN, 0.f));
    s = std::max(s, 0.f);
    const QPointF origin(b.left() - s, b.top());
    const float lh = line_height();

    const ByteRange selected = model_.selected_range();
    // The selection goes under the text, so the glyphs are painted over the tint at full strength.
    if (!empty && !selected.empty()) {
        const qreal x1 = origin.x() + line.x_of(selected.start);
        const qreal x2 = origin.x() + line.x_of(selected.end);
        painter.fillRect(QRectF(x1, b.top(), x2 - x1, b.height()),
                         with_alpha(colors.accent, SELECTION_ALPHA));
    }
    draw_line(painter, origin, line, lh, b);
    if (auto marked = model_.marked_range(); marked && !empty)
        underline(painter, origin, line, lh, *marked, style.color);
    if (hasFocus() && (empty || selected.empty()))
        painter.fillRect(QRectF(b.left() + cursor_x - s, b.top(), CURSOR_WIDTH, b.height()), colors.accent);

    // Stored once the scroll is settled. The next paint starts from this `scroll_x`, so the view
    // stays put while the cursor moves inside it.
    LayoutState& state = model_.layout();
    state.last_line_layout = single_;
    state.last_bounds = rect_of(b);
    state.scroll_x = s;
}

void TextInput::paint_multi(QPainter& painter, const QRectF& b) {
    const Palette& colors = app::palette();
    const bool empty = model_.text().empty();
    const float lh = line_height();
    LayoutState& state = model_.layout();
    lay_out_lines(static_cast<float>(b.width()));
    // The line layouts are handed over only when the generation has moved, so repainting unchanged
    // text copies nothing. This comes before the calls to `multiline_position`, so that the model
    // holds the current lines when asked.
    if (lines_in_model_ != lines_.generation()) {
        state.line_layouts = lines_.lines();
        lines_in_model_ = lines_.generation();
    }
    state.line_height = lh;
    const float total = static_cast<float>(lines_.rows()) * lh;
    const float height = static_cast<float>(b.height());

    PointF cursor;
    // An empty text, or a cursor the model has no position for, counts as the top left corner.
    if (!empty) cursor = model_.multiline_position(model_.cursor_offset()).value_or(PointF{});
    float s = state.scroll_y;
    // Same idea as the horizontal scroll, by whole cursor rows: with height 60, rows of 20 and the
    // cursor row at 80, `s` becomes 40 and that row is the last in view.
    if (cursor.y + lh > height + s) s = cursor.y + lh - height;
    if (cursor.y < s) s = cursor.y;
    // The limit is taken from all rows, so after lines are removed the view moves back up instead
    // of showing blank space below the text.
    s = std::min(s, std::max(total - height, 0.f));
    s = std::max(s, 0.f);
    state.scroll_y = s;
    const QPointF origin(b.left(), b.top() - s);

    const ByteRange selected = model_.selected_range();
    bool draw_cursor = hasFocus();
    if (!empty && !selected.empty()) {
        draw_cursor = false;
        auto from = model_.multiline_position(selected.start);
        auto to = model_.multiline_position(selected.end);
        if (from && to) {
            const QColor color = with_alpha(colors.accent, SELECTION_ALPHA);
            const qreal y1 = origin.y() + from->y;
            const qreal y2 = origin.y() + to->y;
            // Within one row a single rectangle from start to end is enough; over several rows the
            // first runs to the right edge and the last begins at the left edge.
            if (from->y == to->y) {
                painter.fillRect(QRectF(b.left() + from->x, y1, to->x - from->x, lh), color);
            } else {
                painter.fillRect(QRectF(b.left() + from->x, y1, b.right() - (b.left() + from->x), lh), color);
                // The rows between are full; as one quad, so that a long selection costs one fill.
                if (y2 > y1 + lh) painter.fillRect(QRectF(b.left(), y1 + lh, b.width(), y2 - y1 - lh), color);
                // For rows of 20 with the start at 0 and the end at 60, the fill above covers 20
                // to 60 and this one the row from 60 up to `to->x`.
                painter.fillRect(QRectF(b.left(), y2, to->x, lh), color);
            }
        }
    }

    const QColor text_color = display_style().color;
    const auto marked = empty ? std::nullopt : model_.marked_range();
    float y = 0;
    for (const LaidOutLine& entry : lines_.lines()) {
        const float line_height_px = static_cast<float>(entry.layout->rows()) * lh;
        const float top = static_cast<float>(origin.y()) + y;
        // `y` advances before the visibility checks, so lines skipped above the view still push
        // the later ones down.
        y += line_height_px;
        if (top + line_height_px <= b.top()) continue;
        if (top >= b.bottom()) break;
        const ShapedLine& line = *entry.layout;
        const QPointF at(origin.x(), top);
        draw_line(painter, at, line, lh, b);
        // Marked offsets count from the start of the text, while a line's spans count from its own
        // start, so only a line that the composition touches gets a share.
        if (marked && marked->end > entry.start && marked->start <= entry.start + line.length()) {
            // For a line starting at 10 with length 5, a mark from 8 to 13 becomes 0 to 3, and one
            // from 12 to 20 becomes 2 to 5.
            ByteRange local{marked->start > entry.start ? marked->start - entry.start : 0,
                            std::min(marked->end - entry.start, line.length())};
            underline(painter, at, line, lh, local, text_color);
        }
    }
    if (draw_cursor)
        painter.fillRect(QRectF(b.left() + cursor.x, origin.y() + cursor.y, CURSOR_WIDTH, lh), colors.accent);
    state.last_bounds = rect_of(b);
}

// -- input

void TextInput::keyPressEvent(QKeyEvent* event) {
    // Escape is taken only while something is connected to `escaped`. Otherwise it falls through
    // to the check below, fails as a control character and is ignored, so a parent can handle it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        isSignalConnected(QMetaMethod::fromSignal(&TextInput::escaped))) {
        event->accept();
        emit escaped();
        return;
    }
    if (!is_typed_text(*event)) {
        event->ignore();
        return;
    }
    std::string text = to_utf8(event->text());
    act([&] { model_.replace_text(std::nullopt, text); });
    event->accept();
}

// Qt reports the second press of a pair as a double click and the third as a plain press, so both
// handlers feed this one counter and triple clicks can be told apart.
void TextInput::press(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const std::uint64_t now = event->timestamp();
    const QPointF at = event->position();
    // Each press is compared with the one before it, not with the first. At an interval of 400 ms,
    // presses at 1000, 1300 and 1600 count 1, 2, 3, and one at 2100 starts again at 1. A timestamp
    // earlier than the last wraps to a huge difference and also starts again.
    const bool close =
        clicks_ > 0 &&
        now - last_press_ms_ <= static_cast<std::uint64_t>(QApplication::doubleClickInterval()) &&
        (at - last_press_at_).manhattanLength() <= QApplication::startDragDistance();
    clicks_ = close ? clicks_ + 1 : 1;
    last_press_ms_ = now;
    last_press_at_ = at;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    act([&] { model_.mouse_down(point_of(at), clicks_, shift); });
    event->accept();
}

void TextInput::mousePressEvent(QMouseEvent* event) { press(event); }
void TextInput::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

void TextInput::mouseMoveEvent(QMouseEvent* event) {
    if (!model_.is_selecting()) return;
    const ByteRange before = model_.selected_range();
    model_.mouse_move(point_of(event->position()), rect().contains(event->position().toPoint()));
    // Many moves stay within the same character; skipping those avoids a repaint and an input
    // method query for each.
    if (model_.selected_range() != before) refresh();
}

void TextInput::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) model_.mouse_up();
}

void TextInput::wheelEvent(QWheelEvent* event) {
    // Touchpads report pixels, which are used as they are. A wheel notch is 120 angle units: at 3
    // lines per notch and 18 px rows it scrolls 54 px.
    float delta = !event->pixelDelta().isNull()
                      ? static_cast<float>(event->pixelDelta().y())
                      : static_cast<float>(event->angleDelta().y()) / 120.f *
                            static_cast<float>(QApplication::wheelScrollLines()) * line_height();
    // When the model does not take the scroll, the event is ignored and goes on to the parent, so
    // an enclosing scroll area can move.
    if (!model_.wheel(delta)) {
        event->ignore();
        return;
    }
    event->accept();
    update();
}

void TextInput::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The cursor is drawn only with focus, so both focus handlers have to repaint.
    update();
}

void TextInput::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TextInput::changeEvent(QEvent* event) {
    // The row height comes from the font, so the field's height has to be asked for again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

// -- input method

void TextInput::inputMethodEvent(QInputMethodEvent* event) {
    // Both edits below can emit `text_changed`, and a slot may delete the widget, so `self` is
    // checked after each one before a member is used.
    QPointer<TextInput> self(this);
    const std::string commit = to_utf8(event->commitString());
    const std::string preedit = to_utf8(event->preeditString());
    // A start other than 0 counts even with length 0, since it moves the place where the commit
    // goes.
    const bool replaces = event->replacementLength() > 0 || event->replacementStart() != 0;
    event->accept();

    // The commit is applied before the new preedit, so a single event can finish one composition
    // and start the next behind it.
    if (!commit.empty() || replaces) {
        std::optional<Utf16Range> range;
        if (replaces) {
            // Qt counts the replacement from the cursor in the text without the composition.
            auto marked = model_.ime_marked_range();
            const auto base =
                static_cast<qsizetype>(marked ? marked->start : model_.to_utf16(model_.cursor_offset()));
            const qsizetype composed = marked ? static_cast<qsizetype>(marked->end - marked->start) : 0;
            // With "abcXYdef" and XY composed, base is 3 and `composed` 2. Start -2 and length 4
            // mean "bcde" in the text without XY: `from` is 1, `to` is 5 and moves to 7, which
            // covers "bcXYde".
            qsizetype from = std::max<qsizetype>(0, base + event->replacementStart());
            qsizetype to = from + event->replacementLength();
            if (to >= base) to += composed;  // the composed text goes with a range that reaches it
            // A range that starts behind the cursor skips the composed text as well: start 1 and
            // length 1 in the same example give 6 to 7, the "e".
            if (from > base) from += composed;
            range = Utf16Range{static_cast<std::size_t>(from), static_cast<std::size_t>(std::max(from, to))};
        }
        model_.replace_text(range, commit);
        if (!self) return;
    }
    // An empty preedit still has to go through while a text is marked, otherwise a cancelled
    // composition would stay in the field.
    if (!preedit.empty() || model_.marked_range()) {
        std::optional<Utf16Range> selection;
        for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
            if (attribute.type != QInputMethodEvent::Cursor) continue;
            // The cursor attribute counts UTF-16 units from the start of the preedit; it becomes
            // an empty range, with negative values raised to 0.
            const auto at = static_cast<std::size_t>(std::max(0, attribute.start));
            selection = Utf16Range{at, at};
        }
        model_.replace_and_mark(std::nullopt, preedit, selection);
        if (!self) return;
    }
    refresh();
}

QRectF TextInput::cursor_rectangle(bool anchor) const {
    const TextSelection& selection = model_.selection();
    const std::size_t offset = model_.to_utf16(anchor ? selection.anchor() : selection.cursor());
    // An empty range asks for the bounds of a position. Its width is raised to at least 2 below,
    // since a rectangle without width counts as empty in Qt.
    auto rect = model_.bounds_for_range({offset, offset});
    if (!rect) return {};
    RectF r = *rect;
    r.width = std::max(r.width, 2.f);
    return qrect(r);
}

QVariant TextInput::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The invalid argument makes a cursor position query answer for the cursor instead of for a
    // point.
    return inputMethodQuery(query, QVariant());
}

QVariant TextInput::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const {
    // The input method sees the logical line around the cursor, without the text under composition.
    const std::string& content = model_.text();
    const auto marked = model_.marked_range();
    const TextSelection& selection = model_.selection();
    // During a composition the place where it starts stands in for the cursor, because the
    // composed text is hidden from the input method.
    const std::size_t base = marked ? marked->start : selection.cursor();
    const std::size_t start = line_start(content, base);
    const std::size_t end = line_end(content, base);
    const std::size_t start16 = model_.to_utf16(start);
    // Turns a byte offset into UTF-16 units from the start of the line, leaving out the
    // composition. In "ab\ncXYd" with XY composed, byte 6 is 3 units in, less 2, so "d" is at 1,
    // as in the reported line "cd".
    auto relative = [&](std::size_t byte) -> int {
        byte = std::clamp(byte, start, end);
        std::size_t units = model_.to_utf16(byte) - start16;
        if (marked && byte >= marked->end)
            units -= model_.to_utf16(marked->end) - model_.to_utf16(marked->start);
        return static_cast<int>(units);
    };
    auto paragraph = [&] {
        std::string line = content.substr(start, end - start);
        // A composition that runs past the line's end is left in, since erasing by its full length
        // is meant for one that lies wholly inside.
        if (marked && marked->start >= start && marked->end <= end)
            line.erase(marked->start - start, marked->end - marked->start);
        return to_qstring(line);
    };
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImReadOnly: return false;
    case Qt::ImHints: return static_cast<int>(model_.multiline() ? Qt::ImhMultiLine : Qt::ImhNone);
    case Qt::ImFont: return font();
    case Qt::ImCursorRectangle: return cursor_rectangle(false);
    case Qt::ImAnchorRectangle: return cursor_rectangle(!marked);
    case Qt::ImInputItemClipRectangle: return QRectF(rect());
    case Qt::ImSurroundingText: return paragraph();
    case Qt::ImCursorPosition:
        // `canConvert` alone would let other types through, such as QPoint; only an exact QPointF
        // is treated as a question about a point.
        if (argument.canConvert<QPointF>() && argument.metaType() == QMetaType::fromType<QPointF>()) {
            auto index = model_.character_index_for_point(point_of(argument.toPointF()));
            // An invalid value says that no character was found, which a 0 could not express.
            if (!index) return QVariant();
            return relative(model_.utf16_range_to_bytes({*index, *index}).start);
        }
        return relative(base);
    // `relative` clamps to the line, so an anchor in an earlier line is reported as 0.
    case Qt::ImAnchorPosition: return relative(marked ? base : selection.anchor());
    // Unlike the positions above, this one counts from the start of the whole text, with no clamp
    // to the line.
    case Qt::ImAbsolutePosition: return static_cast<int>(model_.to_utf16(base));
    case Qt::ImCurrentSelection: return marked ? QString() : to_qstring(model_.selected_text());
    // This and the next case cut the same line at the same position, so joined together they give
    // the surrounding text.
    case Qt::ImTextBeforeCursor: return paragraph().left(relative(base));
    case Qt::ImTextAfterCursor: return paragraph().mid(relative(base));
    // An invalid value tells the input method that there is no length limit.
    case Qt::ImMaximumTextLength: return QVariant();
    default: return QWidget::inputMethodQuery(query);
    }
}

}  // namespace tavrine::app
