#include "pickers/palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "services/fonts.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/dispatch.h"
#include "ui/floating_card.h"
#include "ui/line_cache.h"
#include "ui/on_threads.h"
#include "ui/popup_list.h"
#include "ui/text_input.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

namespace bp = ui::actions::branch_picker;

constexpr int RADIUS = 10;
constexpr int QUERY_MARGIN = 8;
constexpr int QUERY_PAD_X = 10, QUERY_PAD_Y = 7;
constexpr int QUERY_LINE = 20;
constexpr int QUERY_FRAME = QUERY_LINE + 2 * QUERY_PAD_Y + 2;  // with its 1 px border
constexpr int LIST_PAD = 4;
constexpr int EMPTY_PAD_X = 14, EMPTY_PAD_BOTTOM = 12;
constexpr qreal LABEL_MAX = 336;
constexpr qreal ROW_PAD_X = 10, ROW_GAP = 10;

const std::array<ui::BoxShadow, 2>& shadows() {
    static const std::array<ui::BoxShadow, 2> list = {ui::BoxShadow{{0, 10}, 15, -3, QColor(0, 0, 0, 26)},
                                                      ui::BoxShadow{{0, 4}, 6, -4, QColor(0, 0, 0, 26)}};
    return list;
}

ui::LabelStyle text_style(qreal px, const QColor& color, int weight = QFont::Normal) {
    return ui::LabelStyle{interface_font(px, weight), color, {}, {}, false, {}};
}

qreal natural_width(const ui::TruncatedLabel& label, const ui::LabelStyle& style) {
    return ui::line_cache().natural_size(label, style, 1.0).width();
}

int empty_height() {
    return static_cast<int>(std::ceil(ui::text_row_height(interface_font(13)))) + EMPTY_PAD_BOTTOM;
}

// The query's frame, which holds the field: it fills its whole rectangle, the box's colour around the
// rounded frame, so the field's repaints stop here.
class QueryFrame : public QWidget {
public:
    explicit QueryFrame(QWidget* parent) : QWidget(parent) {
        setObjectName("palette-query-frame");
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette& p = tavrine::app::palette();
        QPainter painter(this);
        painter.fillRect(rect(), p.popover);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath field;
        field.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(field, p.background);
        painter.setPen(QPen(p.border_strong, 1));
        painter.drawPath(field);
    }
};

// The query field inside its frame, which fills its whole rectangle with what the frame paints there
// (the field's background over the box's): its repaint as the query is typed is its own, and none of
// the widgets behind the palette paints for it.
class QueryField : public TextInput {
public:
    explicit QueryField(QWidget* parent) : TextInput(t("palette-placeholder"), Lines::Single, 1, 1, parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            const Palette& p = tavrine::app::palette();
            QPainter painter(this);
            painter.fillRect(rect(), p.popover);
            painter.fillRect(rect(), p.background);
        }
        TextInput::paintEvent(event);
    }
};

// The box, its border and its shadows in an image of `size` logical pixels.
QImage draw_card(QSize size, qreal ratio, const QRect& box) {
    const Palette& p = tavrine::app::palette();
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF b = QRectF(box);
    ui::paint_shadows(painter, b, RADIUS, shadows());
    QPainterPath path;
    path.addRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), RADIUS, RADIUS);
    painter.fillPath(path, p.popover);
    painter.setPen(QPen(p.border_strong, 1));
    painter.drawPath(path);
    return image;
}

const char* kind_id(const PaletteAction& action) {
    if (std::holds_alternative<palette_action::Branch>(action)) return "palette-kind-branch";
    if (std::holds_alternative<palette_action::File>(action)) return "palette-kind-file";
    if (std::holds_alternative<palette_action::Commit>(action)) return "palette-kind-commit";
    return nullptr;
}

}  // namespace

CommandPalette::CommandPalette(std::vector<PaletteEntry> entries, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)) {
    setObjectName("command-palette");
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    ui::set_key_context(this, {"CommandPalette"});

    // The label and the detail are matched as one text, "label detail"; the label's end is kept so that
    // highlights stop there. A long list is folded in parts side by side, then joined in order.
    label_bytes_.reserve(entries_.size());
    for (const auto& entry : entries_) label_bytes_.push_back(static_cast<uint32_t>(entry.label.size()));
    auto fold = [this](fuzzy::Haystacks& names, size_t from, size_t to) {
        size_t bytes = 0;
        for (size_t i = from; i < to; ++i)
            bytes += entries_[i].label.size() + (entries_[i].detail ? entries_[i].detail->size() + 1 : 0);
        names.reserve(to - from, bytes);
        std::string text;
        for (size_t i = from; i < to; ++i) {
            const PaletteEntry& entry = entries_[i];
            if (!entry.detail) {
                names.add(entry.label);
                continue;
            }
            text.assign(entry.label);
            text += ' ';
            text += *entry.detail;
            names.add(text);
        }
    };
    constexpr size_t PER_THREAD = 8192, MAX_THREADS = 8;
    const size_t threads = std::min({ui::machine_threads(), MAX_THREADS, entries_.size() / PER_THREAD});
    if (threads <= 1) {
        fold(names_, 0, entries_.size());
    } else {
        std::vector<fuzzy::Haystacks> parts(threads);
        auto bounds = [&](size_t t) { return entries_.size() * t / threads; };
        ui::on_threads(threads,
                       [&](size_t t) { fold(t == 0 ? names_ : parts[t], bounds(t), bounds(t + 1)); });
        size_t bytes = 0;
        for (const auto& entry : entries_)
            bytes += entry.label.size() + (entry.detail ? entry.detail->size() + 1 : 0);
        names_.reserve(entries_.size(), bytes);
        for (size_t t = 1; t < threads; ++t) names_.append(parts[t]);
    }

    // The memory that filtering works in is made now, not by the first keystrokes.
    search_.reserve(names_.size(), matcher_);

    frame_ = new QueryFrame(this);
    query_ = new QueryField(frame_);
    query_->setObjectName("palette-query");
    query_->setFont(interface_font(14));
    list_ = new ui::PopupList(PALETTE_VISIBLE_ROWS, this);
    list_->setObjectName("palette-rows");
    // Every row fills its whole rectangle (`paint_row`), and the rows fill the list.
    list_->setAttribute(Qt::WA_OpaquePaintEvent);
    list_->set_row_painter([this](QPainter& painter, const QRectF& rect, size_t row, bool hovered) {
        paint_row(painter, rect, row, hovered);
    });
    list_->set_on_press([this](size_t row, QPointF) { confirm(row); });

    connect(query_, &TextInput::text_changed, this, [this](const TextChanged&) { filter(); });
    ui::on_action(this, bp::SelectNext, [this] { select_next(); });
    ui::on_action(this, bp::SelectPrev, [this] { select_prev(); });
    ui::on_action(this, bp::Confirm, [this] { confirm(selected_); });
    ui::on_action(this, bp::Cancel, [this] { cancel(); });

    filter();
    setFocusProxy(query_);
}

CommandPalette::~CommandPalette() = default;

void CommandPalette::filter() {
    search_.update(query_->text(), names_, matcher_);
    selected_ = 0;
    list_->set_rows(search_.matches().size());
    list_->reveal(0, ui::ScrollEdge::Top);
    // The width stays; the height follows the rows, from the same top edge. A new height repaints the
    // box; otherwise only the list and the field changed, and they repaint themselves.
    resize(sizeHint());
    lay_out();
    if (search_.matches().empty() != shown_empty_) update();
}

std::vector<fuzzy::ByteRange> CommandPalette::ranges(size_t row) {
    std::vector<fuzzy::ByteRange> out;
    const auto found = search_.matches();
    if (row >= found.size() || search_.pattern().blank()) return out;
    size_t entry = found[row].index;
    if (!matcher_.highlights(search_.pattern(), names_, entry, out)) out.clear();
    // What matched in the separating space or the detail is not drawn: only the label shows marks.
    uint32_t end = label_bytes_[entry];
    std::erase_if(out, [end](const fuzzy::ByteRange& r) { return r.start >= end; });
    for (auto& r : out) r.end = std::min(r.end, end);
    return out;
}

void CommandPalette::select_next() {
    const size_t rows = search_.matches().size();
    if (rows == 0) return;
    size_t from = selected_;
    selected_ = (selected_ + 1) % rows;
    moved(from);
}

void CommandPalette::select_prev() {
    const size_t rows = search_.matches().size();
    if (rows == 0) return;
    size_t from = selected_;
    selected_ = (selected_ + rows - 1) % rows;
    moved(from);
}

void CommandPalette::moved(size_t from) {
    list_->reveal(selected_, selected_ > from ? ui::ScrollEdge::Bottom : ui::ScrollEdge::Top);
    list_->update();
}

void CommandPalette::confirm(size_t row) {
    if (row >= search_.matches().size()) return;
    // A copy: the window closes the palette on this event, and a redraw before that still reads every
    // entry where it was.
    PaletteAction action = entries_[search_.matches()[row].index].action;
    emit raised(palette_event::Chosen{std::move(action)});
}

void CommandPalette::cancel() { emit raised(palette_event::Dismissed{}); }

QRect CommandPalette::box() const { return rect().adjusted(SHADOW, SHADOW, -SHADOW, -SHADOW); }

QSize CommandPalette::sizeHint() const {
    int body =
        search_.matches().empty() ? empty_height() : static_cast<int>(list_->scroll().viewport()) + LIST_PAD;
    int height = QUERY_MARGIN + QUERY_FRAME + QUERY_MARGIN + body;
    return QSize(PALETTE_WIDTH + 2 * SHADOW, height + 2 * SHADOW);
}

void CommandPalette::resizeEvent(QResizeEvent*) { lay_out(); }

void CommandPalette::lay_out() {
    QRect b = box();
    QRect frame(b.left() + QUERY_MARGIN, b.top() + QUERY_MARGIN, b.width() - 2 * QUERY_MARGIN, QUERY_FRAME);
    frame_->setGeometry(frame);
    query_->setGeometry(QRect(QPoint(0, 0), frame.size())
                            .adjusted(QUERY_PAD_X + 1, QUERY_PAD_Y + 1, -QUERY_PAD_X - 1, -QUERY_PAD_Y - 1));
    int top = frame.bottom() + 1 + QUERY_MARGIN;
    list_->setVisible(!search_.matches().empty());
    list_->setGeometry(b.left() + LIST_PAD, top, b.width() - 2 * LIST_PAD,
                       static_cast<int>(list_->scroll().viewport()));
}

const QImage& CommandPalette::card() {
    const Palette& p = tavrine::app::palette();
    const qreal ratio = devicePixelRatioF();
    const QRgb popover = p.popover.rgba(), border = p.border_strong.rgba();
    const CardLook look{size(), ratio, popover, border};
    if (card_look_ == look) return card_;
    // The tall card: as high as the list at its highest, and never below the bands taken from it.
    const int band = SHADOW + 2 * RADIUS + 16;  // past every edge's shadow and corner
    const int tall_height = std::max({height(), 2 * band + 2,
                                      QUERY_MARGIN * 2 + QUERY_FRAME + 2 * SHADOW + LIST_PAD +
                                          int(PALETTE_VISIBLE_ROWS * ui::POPUP_ROW_HEIGHT)});
    const CardLook tall_look{QSize(width(), tall_height), ratio, popover, border};
    if (!(tall_look_ == tall_look)) {
        const QRect tall_box = QRect(QPoint(0, 0), tall_look.size).adjusted(SHADOW, SHADOW, -SHADOW, -SHADOW);
        tall_ = draw_card(tall_look.size, ratio, tall_box);
        tall_look_ = tall_look;
    }
    // Rows away from the box's top and bottom edges are all alike, so any height is the tall card's top
    // and bottom bands with one of its middle rows stretched between them, in device pixels.
    const int w = tall_.width(), h = static_cast<int>(std::lround(height() * ratio));
    const int top = std::min(static_cast<int>(std::lround(band * ratio)), h / 2),
              bottom = std::min(top, h - top);
    QImage card(w, h, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&card);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRect(0, 0, w, top), tall_, QRect(0, 0, w, top));
        if (h - top - bottom > 0)
            painter.drawImage(QRect(0, top, w, h - top - bottom), tall_, QRect(0, tall_.height() / 2, w, 1));
        painter.drawImage(QRect(0, h - bottom, w, bottom), tall_,
                          QRect(0, tall_.height() - bottom, w, bottom));
    }
    card.setDevicePixelRatio(ratio);
    card_ = std::move(card);
    card_look_ = look;
    return card_;
}

void CommandPalette::paintEvent(QPaintEvent*) {
    const Palette& p = tavrine::app::palette();
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), card());
    QRectF b = QRectF(box());
    QRectF frame(b.left() + QUERY_MARGIN, b.top() + QUERY_MARGIN, b.width() - 2 * QUERY_MARGIN, QUERY_FRAME);
    shown_empty_ = search_.matches().empty();
    if (shown_empty_) {
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF line(b.left() + EMPTY_PAD_X, frame.bottom() + QUERY_MARGIN, b.width() - 2 * EMPTY_PAD_X,
                    empty_height() - EMPTY_PAD_BOTTOM);
        ui::paint_label(painter, line, {t("palette-no-match"), {}, ui::Truncation::End},
                        text_style(13, p.text_muted));
    }
}

void CommandPalette::mousePressEvent(QMouseEvent* event) {
    // A press on the palette stays with it; the scrim around it closes it.
    if (box().contains(event->position().toPoint()))
        event->accept();
    else
        event->ignore();
}

void CommandPalette::paint_row(QPainter& painter, const QRectF& rect, size_t row, bool hovered) {
    if (row >= search_.matches().size()) return;
    const Palette& p = tavrine::app::palette();
    const PaletteEntry& entry = entries_[search_.matches()[row].index];
    // The whole row, whole pixels, in the box's colour: the list is drawn over nothing.
    painter.fillRect(rect.toAlignedRect(), p.popover);
    QPainterPath shape;
    shape.addRoundedRect(rect, 6, 6);
    if (row == selected_)
        painter.fillPath(shape, p.pressed);
    else if (hovered)
        painter.fillPath(shape, p.hover);

    QRectF inner = rect.adjusted(ROW_PAD_X, 0, -ROW_PAD_X, 0);
    qreal right = inner.right();
    // From the right: the key badge, then the kind; the label and the detail share what is left.
    if (entry.keys) {
        auto keys_style = text_style(11, p.text_muted);
        ui::TruncatedLabel keys{*entry.keys, {}, ui::Truncation::End};
        qreal w = natural_width(keys, keys_style) + 10;
        qreal h = std::ceil(ui::text_row_height(keys_style.font)) + 2;
        QRectF badge(right - w, inner.center().y() - h / 2, w, h);
        QPainterPath pill;
        pill.addRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.fillPath(pill, p.background);
        painter.setPen(QPen(p.border, 1));
        painter.drawPath(pill);
        ui::paint_label(painter, badge.adjusted(5, 0, -5, 0), keys, keys_style);
        right = badge.left() - ROW_GAP;
    }
    if (const char* kind = kind_id(entry.action)) {
        auto kind_style = text_style(11, p.text_faint);
        ui::TruncatedLabel label{t(kind), {}, ui::Truncation::End};
        qreal w = natural_width(label, kind_style);
        ui::paint_label(painter, QRectF(right - w, inner.top(), w, inner.height()), label, kind_style);
        right -= w + ROW_GAP;
    }

    ui::TruncatedLabel label{entry.label, {}, ui::Truncation::End};
    for (const auto& r : ranges(row)) {
        ui::HighlightStyle mark;
        mark.color = p.accent;
        mark.weight = 600;
        label.highlights.push_back({r.start, r.end, mark});
    }
    auto label_style = text_style(13, p.text);
    qreal room = std::max<qreal>(0, right - inner.left());
    qreal label_w = std::min({natural_width(label, label_style), LABEL_MAX, room});
    ui::paint_label(painter, QRectF(inner.left(), inner.top(), label_w, inner.height()), label, label_style);

    if (entry.detail) {
        qreal left = inner.left() + label_w + ROW_GAP;
        if (right > left) {
            auto detail_style = text_style(11.5, p.text_faint);
            if (std::holds_alternative<palette_action::Commit>(entry.action)) {
                detail_style.font = mono_font();
                detail_style.font.setPointSizeF(11.5 * 72.0 / 96.0);
            }
            ui::paint_label(painter, QRectF(left, inner.top(), right - left, inner.height()),
                            {*entry.detail, {}, ui::Truncation::End}, detail_style);
        }
    }
}

}  // namespace tavrine::app
