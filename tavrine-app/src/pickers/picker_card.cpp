/*
 * Draws the branch picker card and turns pointer and key input into calls on the shared
 * BranchPicker, which holds the state. refresh() pulls that state into the child fields and the
 * list, then runs lay_out() without a painter to get the height; paintEvent() runs the same
 * lay_out() with a painter, so measuring, painting and hit regions come from one walk down the
 * card. Leading branch rows live in the popup list and reach paint_branch_row() and press_row()
 * through callbacks, while folded rows, options and buttons are painted on the card itself.
 * row_parts() places the pieces of a branch row for painting, presses and tooltips alike.
 */
#include "pickers/picker_card.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "pickers/picker_card_text.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/icons.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/dispatch.h"
#include "ui/floating_card.h"
#include "ui/format.h"
#include "ui/keymap.h"
#include "ui/line_cache.h"
#include "ui/popup_list.h"
#include "ui/text_input.h"
#include "ui/tooltip.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

namespace bp = ui::actions::branch_picker;

constexpr double WIDTH = PICKER_CARD_WIDTH;
constexpr double FIELD_MARGIN = 8, FIELD_PAD_X = 8, FIELD_PAD_Y = 5, FIELD_LINE = 18;
// The last 2 are the frame's top and bottom border lines: 18 + 2 * 5 + 2 = 30. With FIELD_MARGIN
// above and below, a field takes 46 px of the card.
constexpr double FIELD_HEIGHT = FIELD_LINE + 2 * FIELD_PAD_Y + 2;
constexpr double ROWS_PAD = 4;

ui::LabelStyle text_style(qreal px, const QColor& color, int weight = QFont::Normal) {
    return ui::LabelStyle{interface_font(px, weight), color, {}, {}, false, {}};
}

// Rounded up to whole pixels, so text stacked by adding these heights is not cut by a fraction.
qreal line_height(qreal px, int weight = QFont::Normal) {
    return std::ceil(ui::text_row_height(interface_font(px, weight)));
}

// Measures with a LabelStyle like the one label() paints with; the font size and weight must match
// at both places or the text gets truncated or leaves a gap.
qreal text_width(const std::string& text, const ui::LabelStyle& s) {
    return ui::line_cache().natural_size({text, {}, ui::Truncation::End}, s, 1.0).width();
}

// The height of `text` wrapped in `width` at `px`.
qreal wrapped_height(const QString& text, qreal px, qreal width) {
    // The box is practically endless downwards, so the width alone decides where the text wraps.
    // Font and wrap flag must stay the same as in draw_wrapped(), or the space reserved differs
    // from the space drawn.
    QFontMetricsF metrics(interface_font(px));
    return std::ceil(metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height());
}

void draw_wrapped(QPainter* painter, const QRectF& rect, const QString& text, qreal px, const QColor& color) {
    // A null painter means a measuring pass. The drawing helpers that take a pointer return early
    // on it, so lay_out() can call them without a test of its own.
    if (!painter) return;
    painter->setFont(interface_font(px));
    painter->setPen(color);
    painter->drawText(rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
}

void label(QPainter* painter, const QRectF& rect, const std::string& text, const ui::LabelStyle& s,
           ui::Truncation truncation = ui::Truncation::End, std::vector<ui::HighlightRange> runs = {}) {
    if (painter) ui::paint_label(*painter, rect, {text, std::move(runs), truncation}, s);
}

void fill_round(QPainter* painter, const QRectF& rect, qreal radius, const QColor& fill,
                std::optional<QColor> border = std::nullopt) {
    if (!painter) return;
    QPainterPath path;
    // A 1 px pen is centered on its path, so a bordered shape moves in by half a pixel to keep the
    // stroke inside `rect` and on whole pixels.
    path.addRoundedRect(border ? rect.adjusted(0.5, 0.5, -0.5, -0.5) : rect, radius, radius);
    // A fully transparent fill is skipped, which leaves just the outline, as for a button that is
    // not hovered.
    if (fill.alpha() > 0) painter->fillPath(path, fill);
    if (border) {
        painter->setPen(QPen(*border, 1));
        painter->drawPath(path);
    }
}

// The framed box around a text field, at `top`; gives the field's own rectangle.
QRectF input_frame(QPainter* painter, double top) {
    const Palette& p = tavrine::app::palette();
    // `top` is the y before the margin, so callers advance by FIELD_HEIGHT + 2 * FIELD_MARGIN
    // afterwards.
    QRectF frame(FIELD_MARGIN, top + FIELD_MARGIN, WIDTH - 2 * FIELD_MARGIN, FIELD_HEIGHT);
    fill_round(painter, frame, 6, p.background, p.border_strong);
    // The extra 1 on each side steps over the border. Vertically 30 - 2 * 6 leaves 18, exactly
    // FIELD_LINE for the text input.
    return frame.adjusted(FIELD_PAD_X + 1, FIELD_PAD_Y + 1, -FIELD_PAD_X - 1, -FIELD_PAD_Y - 1);
}

// An outlined button (the form's plain ones and a row's actions).
struct ButtonLook {
    qreal px;
    qreal pad_x;
    qreal pad_y;
    qreal radius;
};
// In field order: text size, horizontal padding, vertical padding, corner radius.
constexpr ButtonLook FORM_BUTTON{12, 8, 3, 5};
constexpr ButtonLook ROW_BUTTON{11, 6, 1, 4};

QSizeF button_size(const std::string& text, const ButtonLook& look) {
    // Black is a filler, since color has no part in the width. The final 2 is one border pixel per
    // side, which paint_button() takes off again with pad_x + 1: a 40 px text in a FORM_BUTTON
    // gives 40 + 16 + 2 = 58.
    return QSizeF(text_width(text, text_style(look.px, Qt::black)) + 2 * look.pad_x + 2,
                  line_height(look.px) + 2 * look.pad_y + 2);
}

void paint_button(QPainter* painter, const QRectF& rect, const std::string& text, const ButtonLook& look,
                  bool hovered, const QColor& color) {
    if (!painter) return;
    const Palette& p = tavrine::app::palette();
    fill_round(painter, rect, look.radius, hovered ? p.hover : QColor(Qt::transparent), p.border_strong);
    label(painter, rect.adjusted(look.pad_x + 1, 0, -look.pad_x - 1, 0), text, text_style(look.px, color));
}

// A small pill: the current and worktree badges.
qreal badge_width(const std::string& text) { return text_width(text, text_style(10.5, Qt::black)) + 10; }

void paint_badge(QPainter& painter, const QRectF& rect, const std::string& text, const QColor& color) {
    // The pill has its own height and is centered in `rect`, which is as tall as the whole row.
    // The 5 px taken off each side below are the 10 that badge_width() adds.
    qreal h = line_height(10.5) + 2;
    QRectF pill(rect.left(), rect.center().y() - h / 2, rect.width(), h);
    fill_round(&painter, pill, 4, with_alpha(color, 0.14f));
    label(&painter, pill.adjusted(5, 0, -5, 0), text, text_style(10.5, color));
}

int64_t now_seconds() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 would give a negative count, so it is held at 0.
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// "Ctrl+Enter", "Alt+Enter": the keys of the row actions, as this platform writes them.
QString enter_with(ui::Modifier modifier) {
    ui::Keystroke stroke;
    stroke.key = "enter";
    stroke.modifiers = static_cast<uint8_t>(modifier);
    return to_qstring(stroke.hint());
}

// Compare has a place whenever the actions show; Worktree is empty for a branch that is already
// checked out in a worktree.
struct RowActions {
    QRectF compare;
    std::optional<QRectF> worktree;
};

// A row's actions sit at its right end, inside its 10 px padding.
RowActions row_actions(const QRectF& row, bool with_worktree) {
    QSizeF compare = button_size(t("picker-action-compare"), ROW_BUTTON);
    double right = row.right() - 10;
    double mid = row.center().y();
    RowActions out;
    // Worktree takes the right end and pushes Compare left by its width plus a 4 px gap. With the
    // row ending at 400 and a 60 px Worktree button, that one spans 330 to 390 and Compare ends at
    // 326; without it Compare ends at 390.
    if (with_worktree) {
        QSizeF worktree = button_size(t("picker-action-worktree"), ROW_BUTTON);
        out.worktree = QRectF(right - worktree.width(), mid - worktree.height() / 2, worktree.width(),
                              worktree.height());
        right -= worktree.width() + 4;
    }
    out.compare =
        QRectF(right - compare.width(), mid - compare.height() / 2, compare.width(), compare.height());
    return out;
}

}  // namespace

// `picker` must not be null. It is moved into the member first, so the body has to go through
// picker_; the parameter is empty by then.
PickerCard::PickerCard(std::shared_ptr<BranchPicker> picker, FolderDialog dialog, QWidget* parent)
    : HitsView(parent), picker_(std::move(picker)), dialog_(std::move(dialog)) {
    setObjectName("branch-picker");
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt sends mouse moves only while a button is held, and hover over the hit
    // regions would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    ui::set_key_context(this, {"BranchPicker"});

    // The mode is read once here, so the text given to the query field stays the same for the life
    // of the card.
    bool base = picker_->mode() == PickerMode::Base;
    query_ = new TextInput(t(base ? "picker-base" : "picker-switch"), Lines::Single, 1, 1, this);
    query_->setObjectName("branch-picker-query");
    query_->setFont(interface_font(13));
    // The handler reads the field's whole text rather than the change, so the picker gets the full
    // query each time.
    connect(query_, &TextInput::text_changed, this,
            [this](const TextChanged&) { picker_->on_query_changed(query_->text()); });
    folder_ = new TextInput(t("picker-worktree-folder-placeholder"), Lines::Single, 1, 1, this);
    folder_->setObjectName("worktree-folder");
    folder_->setFont(interface_font(13));
    connect(folder_, &TextInput::text_changed, this,
            [this](const TextChanged&) { picker_->set_folder_text(folder_->text()); });
    list_ = new ui::PopupList(PICKER_VISIBLE_ROWS, this);
    list_->setObjectName("branch-picker-rows");
    // These callbacks hold a plain `this`. The list is a child of the card, so the two go away
    // together. Row numbers passed here index picker_->rows() directly, because the list shows the
    // leading rows from 0.
    list_->set_row_painter([this](QPainter& painter, const QRectF& rect, size_t row, bool hovered) {
        paint_branch_row(painter, rect, row, hovered);
    });
    list_->set_on_press([this](size_t row, QPointF at) { press_row(row, at); });
    list_->set_on_hover([this](std::optional<size_t> row) { hover_row(row); });
    list_->set_row_tooltip([this](size_t row, QPointF at) { return row_tooltip(row, at); });
    register_actions();
    // Has to come last: it uses query_, folder_ and list_ and calls into the list's row count.
    refresh();
}

PickerCard::~PickerCard() = default;

// Each action goes straight to the picker, under the key context set in the constructor. No
// handler calls refresh(), so a change in the picker's state shows on the card after refresh() is
// called from outside.
void PickerCard::register_actions() {
    ui::on_action(this, bp::SelectNext, [this] { picker_->select_next(); });
    ui::on_action(this, bp::SelectPrev, [this] { picker_->select_prev(); });
    ui::on_action(this, bp::Confirm, [this] { picker_->confirm_selected(); });
    ui::on_action(this, bp::ConfirmCompare, [this] { picker_->confirm_compare(); });
    ui::on_action(this, bp::ConfirmWorktree, [this] { picker_->confirm_worktree(); });
    ui::on_action(this, bp::ShowInGraph, [this] { picker_->show_in_graph(); });
    ui::on_action(this, bp::Cancel, [this] { picker_->cancel(); });
}

void PickerCard::refresh() {
    const PickerStage& stage = picker_->stage();
    bool list_stage = std::holds_alternative<ListStage>(stage);
    const auto* form = std::get_if<WorktreeFormStage>(&stage);
    query_->setVisible(list_stage);
    folder_->setVisible(form != nullptr);
    // The form's text changes without typing too (Use suggested, the folder dialog).
    if (form && folder_->text() != form->folder) folder_->set_text(form->folder);

    // Only the leading branch rows go to the list. The folded rows after them are painted by
    // lay_out(), so k is also the bound for scrolling and hover below.
    size_t k = leading_branch_rows(*picker_);
    list_->setVisible(list_stage && k > 0);
    list_->set_rows(list_stage ? k : 0);
    // A scroll target at or past k is a folded row, which sits outside the list and needs no
    // scrolling.
    if (auto row = picker_->take_scroll(); row && *row < k) {
        // Moving down brings the row to the bottom edge, moving up (and wrapping) to the top.
        double top = static_cast<double>(*row) * PICKER_ROW_HEIGHT;
        // A row whose top is at or below the visible end counts as moving down. With offset 0 and
        // a viewport of five rows, row 5 starts right at the end and goes to the bottom edge; row
        // 4 or lower is brought to the top.
        list_->reveal(*row, top >= list_->scroll().offset + list_->scroll().viewport()
                                ? ui::ScrollEdge::Bottom
                                : ui::ScrollEdge::Top);
    }
    // A shorter result can leave the hovered index past the last branch row; it is dropped before
    // lay_out() and painting use it.
    if (hovered_ && *hovered_ >= k) hovered_.reset();

    // A new stage hides the field that had the focus. Clearing focused_ makes the comparison below
    // differ even if the picker names the same focus as before, so it is handed out again.
    if (stage.index() != stage_index_) {
        stage_index_ = stage.index();
        focused_.reset();
    }
    // A hidden card cannot take the focus; it does once its holder shows it and refreshes it again.
    if (focused_ != picker_->focus() && isVisible()) {
        focused_ = picker_->focus();
        switch (*focused_) {
        case PickerFocus::Query: query_->focus(); break;
        case PickerFocus::Picker: setFocus(Qt::OtherFocusReason); break;
        case PickerFocus::Folder: folder_->focus(); break;
        }
    }

    // The measuring pass comes after the fields and rows are up to date, since the height depends
    // on them. It also replaces the hit regions, so clicks match the new state before the next
    // paint.
    int height = lay_out(nullptr);
    bool changed = height != height_;
    // Stored and applied before the signal, so a holder that reacts to it reads the new value from
    // card_height(), sizeHint() and the widget's size.
    height_ = height;
    if (changed) {
        setFixedSize(static_cast<int>(WIDTH), height_);
        emit height_changed();
    }
    // The list is its own widget and paints its rows itself, so it is asked to repaint separately
    // from the card.
    list_->update();
    update();
}

QSize PickerCard::sizeHint() const { return QSize(static_cast<int>(WIDTH), height_); }

void PickerCard::hover_row(std::optional<size_t> row) {
    // row_parts() reads hovered_ to choose between the time and the action buttons, so the list
    // must repaint when it changes.
    hovered_ = row;
    list_->update();
}

void PickerCard::press_row(size_t row, QPointF at) {
    // The actions take their press: it never goes on to confirm the row.
    if (auto compare = row_action(row, "branch-compare"); compare && compare->contains(at))
        return picker_->click_compare(row);
    if (auto worktree = row_action(row, "branch-new-worktree"); worktree && worktree->contains(at))
        return picker_->click_worktree(row);
    // Reached for any other point of the row, the badges included, and for a row that shows no
    // actions because it is not the hovered one.
    picker_->click_row(row);
}

void PickerCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The returned height is ignored here: refresh() owns the card's size, and resizing from
    // within a paint would start another one.
    lay_out(&painter);
}

void PickerCard::keyPressEvent(QKeyEvent* event) {
    // The key map answers the picker's keys; what is left does not belong to the page beneath.
    event->accept();
}

// `y` runs down the card and ends as its height. Each step must add the same amount with and
// without a painter; a step that moves `y` only while painting would make the card's height and
// its click regions disagree with what is drawn.
int PickerCard::lay_out(QPainter* painter) {
    // The full name is needed: inside a QWidget, a bare palette() means the widget's own QPalette.
    const Palette& p = tavrine::app::palette();
    // Regions and divider are rebuilt on every pass, so nothing from an earlier stage stays
    // clickable.
    hits_.clear();
    divider_.reset();
    const PickerStage& stage = picker_->stage();
    double y = 0;
    // Adds one clickable region. The handler is kept after this call returns, so the lambdas
    // passed in capture values and `this`, not references to locals. The id links the region to
    // the hover test used when painting.
    auto hit = [&](std::string id, const QRectF& rect, std::function<void()> click) {
        ui::Hit& h = hits_.add(std::move(id), rect);
        h.cursor = Qt::PointingHandCursor;
        h.on_click = std::move(click);
        h.on_press = [](QPointF) { return true; };
    };

    if (std::holds_alternative<ListStage>(stage)) {
        query_->setGeometry(input_frame(painter, y).toRect());
        y += FIELD_HEIGHT + 2 * FIELD_MARGIN;
        // An empty list has no rows of either kind, so one muted line takes the place of both the
        // list and the folded rows.
        if (auto empty = picker_empty_text(*picker_)) {
            double h = line_height(12.5);
            label(painter, QRectF(14, y, WIDTH - 28, h), *empty, text_style(12.5, p.text_muted));
            y += h + 10;
        } else {
            const auto& rows = picker_->rows();
            size_t k = leading_branch_rows(*picker_);
            if (k > 0) {
                // Capped at PICKER_VISIBLE_ROWS rows; further ones scroll inside the list, and the
                // folded rows stay right below it.
                double h = picker_list_height(*picker_);
                list_->setGeometry(QRectF(ROWS_PAD, y, WIDTH - 2 * ROWS_PAD, h).toRect());
                y += h;
            }
            if (k < rows.size()) {
                // The divider separates two groups, so it is left out when folded rows stand
                // alone. With its 4 px on either side it takes 9 px.
                if (k > 0) {
                    y += 4;
                    divider_ = QRectF(ROWS_PAD, y, WIDTH - 2 * ROWS_PAD, 1);
                    if (painter) painter->fillRect(*divider_, p.border);
                    y += 1 + 4;
                }
                // `i` stays an index into all rows, which is what allows the comparison with
                // picker_->selected().
                for (size_t i = k; i < rows.size(); ++i) {
                    QRectF rect(ROWS_PAD, y, WIDTH - 2 * ROWS_PAD, PICKER_ROW_HEIGHT);
                    std::string id = "branch-folded-" + std::to_string(i);
                    // Copied because the handler runs later, when `rows` may have been rebuilt.
                    FoldGroup group = rows[i].group;
                    // Unfolding only changes what the list shows, so it works while an operation runs.
                    hit(id, rect, [this, group] { picker_->unfold(group); });
                    if (painter) {
                        bool hovered = hits_.shows_hover(id);
                        // Selection wins over hover when both apply, as in paint_branch_row().
                        if (i == picker_->selected())
                            fill_round(painter, rect, 5, p.selection);
                        else if (hovered)
                            fill_round(painter, rect, 5, p.hover);
                        // The same 10 px inset and 12 px column as in row_parts(), which keeps the
                        // icons of folded and branch rows in line.
                        QRectF kind(rect.left() + 10, rect.top(), 12, rect.height());
                        if (group == FoldGroup::Tags)
                            paint_icon(*painter, QRectF(kind.left(), kind.center().y() - 6, 12, 12),
                                       Icon::Tag, p.text_faint);
                        else
                            label(painter, kind, "\u25cc", text_style(12.5, p.text_faint));
                        qreal chevron = text_width("\u203a", text_style(12.5, p.text_faint));
                        // The text fills what lies between icon and chevron, with 8 px to each.
                        // For a row ending at 400 and a 5 px chevron, it ends at 400 - 10 - 5 - 8
                        // = 377.
                        QRectF text(kind.right() + 8, rect.top(),
                                    rect.right() - 10 - chevron - 8 - kind.right() - 8, rect.height());
                        label(painter, text, folded_label(rows[i]), text_style(12.5, p.text_muted));
                        label(painter,
                              QRectF(rect.right() - 10 - chevron, rect.top(), chevron, rect.height()),
                              "\u203a", text_style(12.5, p.text_faint));
                    }
                    y += PICKER_ROW_HEIGHT;
                }
            }
            y += ROWS_PAD;
        }
    } else if (const auto* carry = std::get_if<CarryStage>(&stage)) {
        CarryTexts texts = carry_texts(*picker_);
        y += 12;
        double title_h = line_height(13, 600);
        label(painter, QRectF(12, y, WIDTH - 24, title_h), texts.title, text_style(13, p.text, 600),
              ui::Truncation::Middle);
        y += title_h + 8;
        double count_h = line_height(12.5);
        label(painter, QRectF(12, y, WIDTH - 24, count_h), texts.count, text_style(12.5, p.text_muted));
        y += count_h;
        for (size_t i = 0; i < texts.options.size(); ++i) {
            y += 8;
            const CarryOption& option = texts.options[i];
            // The note's wrap width: 12 px card margin, 10 px padding and 1 px border on each
            // side. It must equal the width of `inner` below, or the note wraps differently from
            // how it was measured.
            double inner_w = WIDTH - 24 - 20 - 2;
            double label_h = line_height(12.5, 500);
            double note_h = wrapped_height(to_qstring(option.note), 11.5, inner_w);
            // 6 px padding and 1 px border above and below make the 14 added here: a 16 px label
            // over a 30 px note gives a 60 px box, and the 7 px inset of `inner` leaves those 46
            // again.
            QRectF rect(12, y, WIDTH - 24, label_h + note_h + 12 + 2);
            std::string id = "carry-" + std::to_string(i);
            // `i` is the option's place in texts.options; the picker gets that number and keeps
            // its choice as one too.
            hit(id, rect, [this, i] { picker_->click_carry(i); });
            if (painter) {
                bool chosen = carry->choice == i;
                // The chosen option keeps the selection fill under the pointer; hover shows on the
                // others.
                QColor fill = chosen                  ? p.selection
                              : hits_.shows_hover(id) ? p.hover
                                                      : QColor(Qt::transparent);
                fill_round(painter, rect, 6, fill, chosen ? p.accent : p.border);
                QRectF inner = rect.adjusted(11, 7, -11, -7);
                label(painter, QRectF(inner.left(), inner.top(), inner.width(), label_h), option.label,
                      text_style(12.5, p.text, 500), ui::Truncation::Middle);
                draw_wrapped(painter, QRectF(inner.left(), inner.top() + label_h, inner.width(), note_h),
                             to_qstring(option.note), 11.5, p.text_muted);
            }
            y += rect.height();
        }
        y += 12;
    } else if (std::holds_alternative<WorktreeFormStage>(stage)) {
        WorktreeTexts texts = worktree_texts(*picker_);
        y += 12;
        double title_h = line_height(13, 600);
        label(painter, QRectF(12, y, WIDTH - 24, title_h), texts.title, text_style(13, p.text, 600),
              ui::Truncation::Middle);
        y += title_h + 4;
        double note_h = wrapped_height(to_qstring(texts.note), 11.5, WIDTH - 24);
        draw_wrapped(painter, QRectF(12, y, WIDTH - 24, note_h), to_qstring(texts.note), 11.5, p.text_muted);
        y += note_h + 10;
        double folder_h = line_height(10.5);
        label(painter, QRectF(12, y, WIDTH - 24, folder_h), t("picker-worktree-folder"),
              text_style(10.5, p.text_faint));
        // input_frame() adds its own 8 px margin on top, so taking 4 back leaves a 4 px gap
        // between the caption and the frame.
        y += folder_h - 4;
        folder_->setGeometry(input_frame(painter, y).toRect());
        y += FIELD_HEIGHT + 2 * FIELD_MARGIN;

        std::string choose = t("picker-worktree-choose"), suggested = t("picker-worktree-suggested");
        std::string create = t("picker-worktree-create");
        QSizeF choose_size = button_size(choose, FORM_BUTTON);
        // The outlined buttons and the filled one differ in height, so the row takes the taller
        // and each is centered in it. With 24 and 22 px, the shorter one starts 1 px lower.
        double row_h = std::max(choose_size.height(), line_height(12, 500) + 6);
        double x = 8;
        QRectF choose_rect(x, y + (row_h - choose_size.height()) / 2, choose_size.width(),
                           choose_size.height());
        // The picker runs the folder choice with the dialog given to the constructor; the chosen
        // text comes back through refresh(), which copies form->folder into the field.
        hit("worktree-choose", choose_rect, [this] { picker_->choose_folder(dialog_); });
        paint_button(painter, choose_rect, choose, FORM_BUTTON, hits_.shows_hover("worktree-choose"), p.text);
        x += choose_size.width() + 6;
        if (texts.offers_suggested) {
            QSizeF size = button_size(suggested, FORM_BUTTON);
            QRectF rect(x, y + (row_h - size.height()) / 2, size.width(), size.height());
            hit("worktree-suggested", rect, [this] { picker_->use_suggested(); });
            paint_button(painter, rect, suggested, FORM_BUTTON, hits_.shows_hover("worktree-suggested"),
                         p.text);
        }
        // The 20 are the 10 px insets on each side of the label below. This button is placed from
        // the right edge, while the other two run from the left.
        qreal create_w = text_width(create, text_style(12, Qt::black, 500)) + 20;
        double create_h = line_height(12, 500) + 6;
        QRectF create_rect(WIDTH - 8 - create_w, y + (row_h - create_h) / 2, create_w, create_h);
        // The same call as the Confirm action, so key and button take one path.
        hit("worktree-create", create_rect, [this] { picker_->confirm_selected(); });
        fill_round(painter, create_rect, 5, p.accent);
        label(painter, create_rect.adjusted(10, 0, -10, 0), create, text_style(12, p.on_accent, 500));
        y += row_h + 10;
    }

    // The notice follows whatever stage is shown, so it needs no code in the branches above.
    if (const auto& notice = picker_->notice()) {
        QString text = to_qstring(*notice);
        // 8 px margin, 10 px padding and 1 px border per side. The text is later inset by 11 and 8
        // px, which matches this width and the 14 + 2 added to the height.
        double inner_w = WIDTH - 16 - 20 - 2;
        double h = wrapped_height(text, 12, inner_w) + 14 + 2;
        QRectF box(8, y, WIDTH - 16, h);
        fill_round(painter, box, 6, with_alpha(p.danger, 0.12f), with_alpha(p.danger, 0.4f));
        draw_wrapped(painter, box.adjusted(11, 8, -11, -8), text, 12, p.text);
        y += h + 8;
    }

    PickerFooter footer = picker_footer(*picker_);
    // Without text the rule above the footer goes too, and the card ends at the stage or notice.
    if (!footer.text.empty()) {
        if (painter) painter->fillRect(QRectF(0, y, WIDTH, 1), p.border);
        y += 1 + 6;
        // A busy message is held to one line and truncated; key hints may wrap. The choice here
        // must match the one between label() and draw_wrapped() below.
        double h = footer.busy ? line_height(11) : wrapped_height(to_qstring(footer.text), 11, WIDTH - 24);
        QRectF text(12, y, WIDTH - 24, h);
        if (footer.busy)
            label(painter, text, footer.text, text_style(11, p.text_muted));
        else
            draw_wrapped(painter, text, to_qstring(footer.text), 11, p.text_faint);
        y += h + 6;
    }
    // Rounded up so the last fraction is not clipped: 210.25 becomes 211.
    return static_cast<int>(std::ceil(y));
}

PickerCard::RowParts PickerCard::row_parts(const QRectF& rect, size_t row) const {
    const Palette& p = tavrine::app::palette();
    // `row` must be a valid index of a branch row, as a folded row has no entry to look up.
    // row_action(), row_tooltip() and paint_branch_row() test this before they call.
    const BranchEntry& entry = picker_->entries()[picker_->rows()[row].entry];
    RowParts parts;
    QRectF inner = rect.adjusted(10, 0, -10, 0);
    parts.kind = QRectF(inner.left(), inner.top(), 12, inner.height());
    // From the right end: the time or the actions, the check, the counts, the badges; the name gets the rest.
    double right = inner.right();
    // Cuts a part off the right end and leaves 8 px before the next. With `right` at 380, a 30 px
    // part spans 350 to 380 and the next one ends at 342. The order of the calls is therefore the
    // order on screen, from right to left.
    auto take = [&](qreal width) {
        QRectF part(right - width, inner.top(), width, inner.height());
        right -= width + 8;
        return part;
    };
    if (row_shows_actions(*picker_, row, hovered_)) {
        RowActions actions = row_actions(rect, !entry.worktree);
        parts.compare = actions.compare;
        parts.worktree_action = actions.worktree;
        // The actions replace the time, and the remaining parts continue 8 px left of Compare.
        right = actions.compare.left() - 8;
    } else {
        parts.time = to_utf8(ui::relative_time(entry.time, now_seconds(), ui::TimeForm::Span));
        parts.time_rect = take(text_width(parts.time, text_style(11, p.text_faint)));
    }
    // Compares the names as stored, not as shown.
    if (picker_->preselect() && entry.name == *picker_->preselect())
        parts.check = take(text_width("\u2713", text_style(12.5, p.accent)));
    parts.counts = ahead_behind_text(entry.ahead, entry.behind);
    if (!parts.counts.empty())
        parts.counts_rect = take(text_width(parts.counts, text_style(11, p.text_muted)));
    if (entry.worktree) parts.worktree_badge = take(badge_width(t("picker-badge-worktree")));
    if (entry.current) parts.current_badge = take(badge_width(t("picker-badge-current")));
    // A row crowded with badges and buttons can leave less than nothing; the width then stops at 0
    // instead of turning negative.
    parts.name = QRectF(parts.kind.right() + 8, inner.top(), std::max(0.0, right - parts.kind.right() - 8),
                        inner.height());
    return parts;
}

std::optional<QRectF> PickerCard::row_action(size_t row, std::string_view name) const {
    const auto& rows = picker_->rows();
    if (row >= rows.size() || !rows[row].is_branch()) return std::nullopt;
    // Computed afresh from the current hover, so a button has a rectangle here exactly when
    // painting would draw it in that row.
    RowParts parts = row_parts(list_->row_rect(row), row);
    if (name == "branch-compare") return parts.compare;
    if (name == "branch-new-worktree") return parts.worktree_action;
    if (name == "branch-worktree") return parts.worktree_badge;
    return std::nullopt;
}

ui::TooltipBuilder PickerCard::row_tooltip(size_t row, QPointF at) const {
    const auto& rows = picker_->rows();
    if (row >= rows.size() || !rows[row].is_branch()) return {};
    const BranchEntry& entry = picker_->entries()[rows[row].entry];
    RowParts parts = row_parts(list_->row_rect(row), row);
    if (parts.compare && parts.compare->contains(at))
        return ui::tooltip(tq("picker-action-compare-tip"), enter_with(ui::Modifier::ctrl));
    if (parts.worktree_action && parts.worktree_action->contains(at))
        return ui::tooltip(tq("picker-action-worktree-tip"), enter_with(ui::Modifier::alt));
    // The path in the tip is cleaned for display in the same way as branch names.
    if (parts.worktree_badge && parts.worktree_badge->contains(at) && entry.worktree)
        return ui::tooltip(tq("picker-checked-out-in", {{"path", shown_name(*entry.worktree)}}));
    return {};
}

void PickerCard::paint_branch_row(QPainter& painter, const QRectF& rect, size_t row, bool hovered) const {
    const auto& rows = picker_->rows();
    if (row >= rows.size() || !rows[row].is_branch()) return;
    const Palette& p = tavrine::app::palette();
    const BranchEntry& entry = picker_->entries()[rows[row].entry];
    // `hovered` comes from the list and sets the fill; whether the buttons show is decided by
    // row_parts() from hovered_, which hover_row() sets.
    if (row == picker_->selected())
        fill_round(&painter, rect, 5, p.selection);
    else if (hovered)
        fill_round(&painter, rect, 5, p.hover);

    RowParts parts = row_parts(rect, row);
    QRectF icon_box(parts.kind.left(), parts.kind.center().y() - 6, 12, 12);
    // Tag is tested first, so an entry marked both tag and remote gets the tag icon.
    if (entry.tag)
        paint_icon(painter, icon_box, Icon::Tag, p.text_muted);
    else if (entry.remote)
        label(&painter, parts.kind, "\u25cc", text_style(12.5, p.text_faint));
    else
        paint_icon(painter, icon_box, Icon::Branch, p.accent);

    if (parts.compare) {
        // The list reports hover per row, not per button, so the pointer is read here and mapped
        // into the list's coordinates, in which the button rectangles lie.
        QPointF pointer = list_->mapFromGlobal(QCursor::pos()).toPointF();
        auto hot = [&](const QRectF& r) { return hovered && r.contains(pointer); };
        paint_button(&painter, *parts.compare, t("picker-action-compare"), ROW_BUTTON, hot(*parts.compare),
                     hot(*parts.compare) ? p.text : p.text_muted);
        if (parts.worktree_action)
            paint_button(&painter, *parts.worktree_action, t("picker-action-worktree"), ROW_BUTTON,
                         hot(*parts.worktree_action), hot(*parts.worktree_action) ? p.text : p.text_muted);
    } else {
        label(&painter, parts.time_rect, parts.time, text_style(11, p.text_faint));
    }
    // The preselected entry is marked twice, by the check and by the accent color of its name.
    bool preselected = parts.check.has_value();
    if (parts.check) label(&painter, *parts.check, "\u2713", text_style(12.5, p.accent));
    if (parts.counts_rect) label(&painter, *parts.counts_rect, parts.counts, text_style(11, p.text_muted));
    if (parts.worktree_badge)
        paint_badge(painter, *parts.worktree_badge, t("picker-badge-worktree"), p.severity_minor);
    if (parts.current_badge)
        paint_badge(painter, *parts.current_badge, t("picker-badge-current"), p.added_text);

    std::string shown = shown_name(entry.name);
    // The marks are byte ranges of the name as stored; they hold for the shown text only when it is the same.
    std::vector<fuzzy::ByteRange> marks;
    if (shown == entry.name) marks = picker_->highlights(row);
    // The runs are built from `shown`, so the muted prefix is right even when the match marks were
    // dropped.
    label(&painter, parts.name, shown, text_style(12.5, preselected ? p.accent : p.text),
          ui::Truncation::Middle, branch_name_runs(shown, marks, p.text_muted, p.accent));
}

}  // namespace tavrine::app
