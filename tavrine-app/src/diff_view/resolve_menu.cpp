/*
 * Draws the popup menu that settles a conflicted file and turns a click on an entry into a signal.
 * The constructor measures the labels once and fixes the item rectangles, and painting and hit
 * testing both work from those. The hit list is rebuilt before each paint, press and release,
 * since the view's staging state can change while the menu is open. An event filter on the
 * application watches for presses outside the box and for window resizes. The shadow is a sibling
 * widget that has to be moved, shown, hidden and deleted together with the menu.
 */
#include "diff_view/resolve_menu.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

#include "diff_view/diff_view.h"
#include "diff_view/diff_widget_geometry.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/theme.h"
#include "ui/floating_card.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

constexpr float PAD_Y = 4, ITEM_MARGIN = 4, ITEM_PAD_X = 10, ITEM_PAD_Y = 5, SEPARATOR_MARGIN = 4;

ui::LabelStyle item_style(const QColor& color) {
    ui::LabelStyle style;
    style.font = interface_font(12.5);
    style.color = color;
    return style;
}

// The first shadow sets the room reserved below: blur 15 less spread 3 reaches 12 aside, and its
// drop of 10 makes that 2 above and 22 below. The second reaches 2 aside and 6 below, so it stays
// within the first. Changing an offset, blur or spread means changing the SHADOW_ constants too,
// or the widget's edge cuts the shadow off.
const std::array<ui::BoxShadow, 2>& menu_shadows() {
    static const std::array<ui::BoxShadow, 2> shadows{
        ui::BoxShadow{{0, 10}, 15, -3, QColor::fromRgbF(0, 0, 0, 0.1f)},
        ui::BoxShadow{{0, 4}, 6, -4, QColor::fromRgbF(0, 0, 0, 0.1f)},
    };
    return shadows;
}

// Room around the box for the shadows: they reach 12 px aside, 2 above and 22 below.
constexpr int SHADOW_SIDE = 12, SHADOW_TOP = 2, SHADOW_BOTTOM = 22;

}  // namespace

// The shadow lies under the menu in a widget of its own that takes no input, so a press beside the
// box still reaches what is there.
class ResolveMenuShadow : public QWidget {
public:
    explicit ResolveMenuShadow(QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void place(const QRect& box) {
        setGeometry(box.adjusted(-SHADOW_SIDE, -SHADOW_TOP, SHADOW_SIDE, SHADOW_BOTTOM));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Takes off the margins that place() added, so the shadow is cast by exactly the menu's
        // box.
        QRectF box = QRectF(rect()).adjusted(SHADOW_SIDE, SHADOW_TOP, -SHADOW_SIDE, -SHADOW_BOTTOM);
        ui::paint_shadows(painter, box, 8, menu_shadows());
    }
};

ResolveMenu::ResolveMenu(const DiffView& view, std::string path, QPoint position, QWidget* window)
    : QWidget(window), view_(view), path_(std::move(path)), position_(position) {
    setObjectName("resolve-menu");
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    items_ = {
        {"resolve-ours", view.keep_ours_label(), ResolveChoice::Ours, {}},
        {"resolve-theirs", view.keep_theirs_label(), ResolveChoice::Theirs, {}},
        {"resolve-redo", t("resolve-redo"), ResolveChoice::Redo, {}},
    };
    const ui::LabelStyle style = item_style(app::palette().text);
    float widest = 0, row = 0;
    for (const Item& item : items_) {
        QSizeF size = ui::line_cache().natural_size({item.label, {}, ui::Truncation::End}, style, 1.0);
        widest = std::max(widest, float(size.width()));
        row = std::max(row, float(size.height()));
    }
    // The text gets margin and padding on both sides plus 1 px of border each: a widest label of
    // 200 gives 200 + 28 + 2 = 230, while one of 150 gives 180 and is raised to the minimum of
    // 220.
    const float width = std::max(RESOLVE_MENU_MIN_WIDTH, widest + 2 * (ITEM_MARGIN + ITEM_PAD_X) + 2);
    const float item_h = row + 2 * ITEM_PAD_Y;
    float y = 1 + PAD_Y;
    // With a text height of 16 an item is 26 high: the first two start at 5 and 31, the separator
    // lies at 61, and the third item starts at 66. That one ends at 92, so the menu is 97 high.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i == 2) {
            separator_y_ = y + SEPARATOR_MARGIN;
            y += 2 * SEPARATOR_MARGIN + 1;
        }
        items_[i].rect = QRectF(1 + ITEM_MARGIN, y, width - 2 - 2 * ITEM_MARGIN, item_h);
        y += item_h;
    }
    resize(int(std::ceil(width)), int(std::ceil(y + PAD_Y + 1)));
    shadow_ = new ResolveMenuShadow(window);
    place();
    build_hits();
    // Installed on the application because presses outside the menu are delivered to other
    // widgets; the destructor takes it off again.
    qApp->installEventFilter(this);
}

ResolveMenu::~ResolveMenu() {
    qApp->removeEventFilter(this);
    // The shadow belongs to the window and not to the menu, so it must be deleted here. The
    // QPointer is null if the window has already destroyed it, and deleting null does nothing.
    delete shadow_.data();
}

void ResolveMenu::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shadow_->show();
    // The order matters: the shadow goes above the window's other children first, then the menu
    // goes above the shadow.
    shadow_->raise();
    raise();
}

void ResolveMenu::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (shadow_) shadow_->hide();
}

void ResolveMenu::place() {
    QWidget* window = parentWidget();
    QSizeF area = window ? QSizeF(window->size()) : QSizeF(size());
    move(diff_view::menu_origin(QPointF(position_), QSizeF(size()), area).toPoint());
    if (shadow_) shadow_->place(geometry());
}

QRectF ResolveMenu::item_rect(std::string_view id) const {
    for (const Item& item : items_)
        if (item.id == id) return item.rect;
    return {};
}

// Read from the view each time and not stored, so that a rebuild of the hits or a repaint picks up
// the current state.
bool ResolveMenu::busy() const { return view_.staging_pending; }

void ResolveMenu::build_hits() {
    hits_.clear();
    hits_.add("resolve-menu", QRectF(rect())).opaque = true;
    for (const Item& item : items_) {
        ui::Hit& hit = hits_.add(item.id, item.rect);
        // While busy an item keeps its hit area but gets no click action and no hand cursor.
        if (busy()) {
            hit.disabled = true;
            continue;
        }
        hit.cursor = Qt::PointingHandCursor;
        ResolveChoice choice = item.choice;
        hit.on_click = [this, choice] { emit chosen(choice); };
    }
}

void ResolveMenu::paintEvent(QPaintEvent*) {
    build_hits();
    const Palette& p = app::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the 1 px border falls on whole pixels instead of being
    // smeared over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    painter.fillPath(path, p.popover);
    painter.setPen(QPen(p.border_strong, 1));
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(1, separator_y_, width() - 2, 1), p.border);
    const bool is_busy = busy();
    const ui::LabelStyle style = item_style(is_busy ? p.text_faint : p.text);
    for (const Item& item : items_) {
        if (!is_busy && hits_.shows_hover(item.id)) {
            QPainterPath wash;
            wash.addRoundedRect(item.rect, 5, 5);
            painter.fillPath(wash, p.hover);
        }
        ui::paint_label(painter, item.rect.adjusted(ITEM_PAD_X, 0, -ITEM_PAD_X, 0),
                        {item.label, {}, ui::Truncation::End}, style);
    }
    // Set again after each paint, because an item can become enabled or disabled under a pointer
    // that does not move.
    if (auto cursor = hits_.cursor_at(mapFromGlobal(QCursor::pos())); cursor && underMouse())
        setCursor(*cursor);
}

void ResolveMenu::mousePressEvent(QMouseEvent* event) {
    build_hits();
    hits_.press(event->position());
    event->accept();
}

void ResolveMenu::mouseReleaseEvent(QMouseEvent* event) {
    build_hits();
    hits_.release(event->position());
    event->accept();
}

void ResolveMenu::mouseMoveEvent(QMouseEvent* event) {
    if (hits_.hover(event->position())) update();
}

void ResolveMenu::leaveEvent(QEvent*) {
    if (hits_.hover(std::nullopt)) update();
}

bool ResolveMenu::eventFilter(QObject* watched, QEvent* event) {
    // Qt also passes a press through the native window object, which is no widget; the type check
    // skips that delivery. The global position is used because the local one is relative to
    // whichever widget was hit.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QPoint at = mapFromGlobal(mouse->globalPosition().toPoint());
        if (!rect().contains(at)) emit dismissed();
    }
    if (event->type() == QEvent::Resize && watched == parentWidget()) place();
    return false;  // the press goes on to whatever it hit
}

}  // namespace tavrine::app
