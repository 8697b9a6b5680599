/*
 * Turns clicks and outside presses into the open or closed state of the two menus, and lays out
 * the popup that shows the open one. The rules toggled and dismissed work on a copied
 * StatusMenuState; the RepoView methods feed them the view's three fields, write the result back
 * and ask for a redraw. In the popup, set_rows takes finished rows, an outside press goes back to
 * dismiss_status_menu, and a clicked row leaves through the chosen signal. The row heights and the
 * 4 px above the first row are used by card_size, set_rows and paintEvent alike, so these three
 * have to change together.
 */
#include "repo_view/status_menus.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "repo_view/repo_view.h"
#include "services/fonts.h"
#include "services/qstring_utf8.h"
#include "ui/floating_card.h"

namespace tavrine::app {

std::string_view status_menu_button_id(StatusMenu menu) {
    return menu == StatusMenu::Whitespace ? "status-whitespace" : "status-context";
}

// Example: the context menu is open and a press at (300, 10) hits its button. dismissed closes it
// and stores that point; the click then arrives with the same point, is not fresh, and the menu
// stays closed. A click on the other menu's button opens that menu whatever point is stored.
StatusMenuState toggled(StatusMenuState state, StatusMenu menu, StatusClick click) {
    bool dismissal_pending = false;
    if (state.menu != menu)
        state.open = false;
    else
        dismissal_pending = state.dismissed_at.has_value();
    state.menu = menu;
    // A mouse click at the very point of the press that just closed this menu is that press's own click.
    bool fresh = !click.mouse || !state.dismissed_at || *click.mouse != *state.dismissed_at;
    // One click uses the point up, so a second click on the very same spot opens the menu again.
    state.dismissed_at.reset();
    state.open = !state.open && (!dismissal_pending || fresh);
    return state;
}

// A state that is already closed comes back unchanged, so a later press does not replace the
// stored point.
StatusMenuState dismissed(StatusMenuState state, QPointF press) {
    if (!state.open) return state;
    state.open = false;
    state.dismissed_at = press;
    return state;
}

void RepoView::toggle_status_menu(StatusMenu menu, StatusClick click) {
    auto next = toggled({status_menu_open, status_menu, status_menu_dismissed_at}, menu, click);
    status_menu_open = next.open;
    status_menu = next.menu;
    status_menu_dismissed_at = next.dismissed_at;
    request_redraw();
}

void RepoView::dismiss_status_menu(QPointF press) {
    if (!status_menu_open) return;
    // The menu field is not written back below, because dismissed leaves it as it was.
    auto next = dismissed({status_menu_open, status_menu, status_menu_dismissed_at}, press);
    status_menu_open = next.open;
    status_menu_dismissed_at = next.dismissed_at;
    request_redraw();
}

FrameElement status_menu_button(std::string id, std::string label, Role color, bool open,
                                std::string tooltip) {
    FrameElement e;
    e.id = std::move(id);
    e.text = std::move(label);
    e.color = color;
    e.font_px = 11;
    e.height = 18;
    e.padding_left = e.padding_right = 5;
    e.gap = 3;
    e.radius = 4;
    e.trail_icon = Icon::ChevronDown;
    e.trail_color = color;
    e.trail_size = 12;
    e.clickable = true;
    e.hover_background = Role::Hover;
    e.active = open;
    // An open menu's button explains nothing: the menu is right there.
    if (!open) e.tooltip = std::move(tooltip);
    return e;
}

FrameElement status_menu_header(std::string text) {
    FrameElement e;
    e.id = "status-menu-header";
    e.text = std::move(text);
    e.font_px = 10.5f;
    e.weight = 600;
    e.color = Role::TextMuted;
    e.height = STATUS_MENU_HEADER;
    e.padding_left = e.padding_right = 14;
    return e;
}

namespace {
constexpr float CHECK_COLUMN = 12;
constexpr float ROW_PAD = 10;
constexpr float ROW_GAP = 8;
constexpr float ROW_MARGIN = 4;
}  // namespace

FrameElement status_menu_row(std::string id, std::string label) {
    FrameElement e;
    e.id = std::move(id);
    e.text = std::move(label);
    e.font_px = 12.5f;
    e.color = Role::Text;
    e.height = STATUS_MENU_ROW;
    // The check column keeps its width on every row, so the labels line up.
    e.padding_left = ROW_PAD + CHECK_COLUMN + ROW_GAP;
    e.padding_right = ROW_PAD;
    e.radius = 5;
    e.clickable = true;
    e.hover_background = Role::Hover;
    return e;
}

// QRect::right() is the last pixel inside, hence the + 1. A button at x 700, 60 wide, with its top
// at 580 gives the corner (760, 576), so a card of 180 x 80 starts at (580, 496) before it is
// fitted into the window.
QRect status_menu_card(QRect button, QSize card, QSize window) {
    QPoint bottom_right(button.right() + 1, button.top() - STATUS_MENU_GAP);
    return ui::fit_into(QRect(bottom_right - QPoint(card.width(), card.height()), card),
                        QRect(QPoint(), window));
}

// The guarded pointer lets a press that arrives after the view is gone do nothing.
StatusMenuPopup::StatusMenuPopup(QWidget* window, RepoView& view)
    : Popover(window, "status-menu", [view = QPointer<RepoView>(&view)](QPointF press) {
          if (view) view->dismiss_status_menu(press);
      }) {}

// The 8 is 4 px above and 4 px below the rows: a header with two rows is 8 + 3 * 24 = 80 high.
// Only choosable rows add the side margins, since headers span the whole card.
QSize StatusMenuPopup::card_size(const std::vector<StatusMenuRow>& rows) {
    float width = STATUS_MENU_MIN_WIDTH;
    int height = 8;
    for (const auto& row : rows) {
        FrameElement e = row.header ? status_menu_header(row.label) : status_menu_row(row.id, row.label);
        width = std::max(width, natural_width(e) + (row.header ? 0 : 2 * ROW_MARGIN));
        height += row.header ? STATUS_MENU_HEADER : STATUS_MENU_ROW;
    }
    return {static_cast<int>(std::ceil(width)), height};
}

void StatusMenuPopup::set_rows(std::vector<StatusMenuRow> rows, QRect button) {
    QWidget* window = parentWidget();
    QSize size = card_size(rows);
    QRect card = status_menu_card(button, size, window ? window->size() : QSize(10000, 10000));
    // With the same rows in the same place the items stay, so a redraw does not replace a row in
    // the middle of a click.
    if (rows == rows_ && card == placed_) return;
    placed_ = card;
    rows_ = std::move(rows);
    place(card.topLeft(), card.size());
    // deleteLater takes effect only back in the event loop, so a row may still be inside its own
    // clicked signal here; hiding it keeps it from showing among the new ones until then.
    for (auto* old : findChildren<FrameItem*>(Qt::FindDirectChildrenOnly)) old->hide(), old->deleteLater();
    QRect box = this->card();
    int y = box.top() + 4;
    for (const auto& row : rows_) {
        if (row.header) {
            auto* header = new FrameItem(status_menu_header(row.label), this);
            header->setGeometry(box.left(), y, box.width(), STATUS_MENU_HEADER);
            header->show();
            y += STATUS_MENU_HEADER;
            continue;
        }
        auto* item = new FrameItem(status_menu_row(row.id, row.label), this);
        item->setGeometry(box.left() + static_cast<int>(ROW_MARGIN), y,
                          box.width() - static_cast<int>(2 * ROW_MARGIN), STATUS_MENU_ROW);
        item->show();
        std::string id = row.id;
        // The id is captured by value, because rows_ may be replaced while the item still exists.
        connect(item, &FrameItem::clicked, this, [this, id](QPointF) { emit chosen(id); });
        y += STATUS_MENU_ROW;
    }
    update();
}

void StatusMenuPopup::paintEvent(QPaintEvent* event) {
    Popover::paintEvent(event);
    // The check marks, in their column at the start of each checked row.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(interface_font(12.5f));
    painter.setPen(role_color(Role::Accent));
    QRect box = card();
    // Walks the rows with the same start and steps as set_rows; a difference would put the marks
    // beside the wrong labels.
    int y = box.top() + 4;
    for (const auto& row : rows_) {
        int h = row.header ? STATUS_MENU_HEADER : STATUS_MENU_ROW;
        if (row.checked && !row.header)
            painter.drawText(QRectF(box.left() + ROW_MARGIN + ROW_PAD, y, CHECK_COLUMN, h),
                             Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("\u2713"));
        y += h;
    }
}

}  // namespace tavrine::app
