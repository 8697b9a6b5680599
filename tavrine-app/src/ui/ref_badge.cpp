/*
 * Measures, lays out and paints ref badges, either straight onto a painter or through a small
 * widget. Measuring and layout share the same helpers for colour, font and fixed width, so a badge
 * given the size it asked for has room for its name unless the compact limit cuts it. Layout
 * settles the colours and rectangles, with optional parts left empty, and painting draws just the
 * parts that are set. The widget stores no layout but computes it from its current rectangle when
 * needed.
 */
#include "ui/ref_badge.h"

#include "services/fonts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "services/icons.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/tooltip.h"

namespace tavrine::app::ui {

namespace {

constexpr qreal PAD_X = 5, GAP = 3, RADIUS = 4, MIN_WIDTH = 28, COMPACT_MAX_WIDTH = 120;
constexpr qreal TEXT_PX = 10.5, LINE_HEIGHT = 16, TAG_ICON = 10, SYNC_ICON = 9;
constexpr int SEMIBOLD = 600;

QColor badge_color(const RefBadge& badge, const QColor& color) {
    return badge.kind == RefKind::Tag ? tavrine::app::palette().text_muted : color;
}

// The semibold weight of the current branch changes the text width, so measuring and layout must
// both take their style from here.
LabelStyle badge_style(const RefBadge& badge, const QColor& color) {
    LabelStyle style;
    style.font = interface_font(TEXT_PX, badge.kind == RefKind::Current ? SEMIBOLD : QFont::Normal);
    style.color = color;
    style.line_height = float(LINE_HEIGHT);
    return style;
}

// Shortening in the middle keeps both the start and the end of a long ref name readable.
TruncatedLabel badge_name(const RefBadge& badge) {
    return TruncatedLabel{badge.name, {}, Truncation::Middle};
}

// Everything but the name: the padding, the icons and the gaps beside them.
qreal fixed_width(const RefBadge& badge) {
    // A plain badge needs 10 px besides its name, a tag 10 + 13 = 23, and a branch with a target
    // 10 + 12 = 22.
    qreal width = 2 * PAD_X;
    if (badge.kind == RefKind::Tag) width += TAG_ICON + GAP;
    if (badge.target) width += GAP + SYNC_ICON;
    return width;
}

// Centred vertically only: x is the left edge of the square.
QRectF centred(qreal x, qreal mid_y, qreal size) { return QRectF(x, mid_y - size / 2, size, size); }

}  // namespace

QString ref_badge_tooltip(const RefBadge& badge) {
    // Not localised: it reads as git's own words about refs.
    QString name = to_qstring(badge.name);
    return badge.target ? name + QStringLiteral(" is at ") + to_qstring(*badge.target) : name;
}

QString ref_badge_id(const RefBadge& badge) { return QStringLiteral("ref-") + to_qstring(badge.name); }

// The form does not affect the layout; a compact badge's limit arrives through the width of
// `bounds`.
BadgeLayout ref_badge_layout(const RefBadge& badge, const QColor& color, BadgeForm, const QRectF& bounds,
                             LineCache& cache) {
    BadgeLayout layout;
    layout.bounds = bounds;
    layout.color = badge_color(badge, color);
    switch (badge.kind) {
    case RefKind::Current: layout.background = with_alpha(layout.color, 0.2f); break;
    case RefKind::Local: layout.background = with_alpha(layout.color, 0.12f); break;
    case RefKind::Tag: layout.background = with_alpha(layout.color, 0.14f); break;
    // Remote refs get a border and no background, which leaves them as an outline when painted.
    case RefKind::Remote: layout.border = with_alpha(layout.color, 0.35f); break;
    }
    layout.sync_color = with_alpha(layout.color, 0.8f);
    layout.name = badge_name(badge);
    layout.style = badge_style(badge, layout.color);

    qreal mid = bounds.center().y();
    qreal x = bounds.left() + PAD_X;
    if (badge.kind == RefKind::Tag) {
        layout.tag_icon = centred(x, mid, TAG_ICON);
        x += TAG_ICON + GAP;
    }
    // The name takes what it needs; squeezed, it shortens in the middle down to nothing.
    qreal natural = cache.whole(layout.name, layout.style)->line.width();
    // For a branch with a target in 120 px, 98 remain for the name. A name of 150 px is cut to 98
    // and spans 5 to 103, the sync icon spans 106 to 115, and the right padding fills the rest.
    // Bounds narrower than the fixed parts give the name zero width, not a negative one.
    qreal room = std::max<qreal>(bounds.width() - fixed_width(badge), 0);
    layout.label = QRectF(x, bounds.top(), std::min(natural, room), bounds.height());
    // Placed after the name's actual end, so with a short name the spare width stays to the right
    // of the icon.
    if (badge.target) layout.sync_icon = centred(layout.label.right() + GAP, mid, SYNC_ICON);
    return layout;
}

QSizeF ref_badge_size(const RefBadge& badge, const QColor& color, BadgeForm form, qreal scale,
                      LineCache& cache) {
    QColor shown = badge_color(badge, color);
    LabelStyle style = badge_style(badge, shown);
    QSizeF label = cache.natural_size(badge_name(badge), style, scale);
    // The minimum applies before the compact limit: a plain name of 6 px gives 16, raised to 28,
    // while one of 150 px gives 160, which Compact lowers to 120.
    qreal width = std::max(fixed_width(badge) + label.width(), MIN_WIDTH);
    if (form == BadgeForm::Compact) width = std::min(width, COMPACT_MAX_WIDTH);
    return QSizeF(width, label.height());
}

void paint_ref_badge(QPainter& painter, const BadgeLayout& layout, LineCache& cache) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (layout.background) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*layout.background);
        painter.drawRoundedRect(layout.bounds, RADIUS, RADIUS);
    }
    if (layout.border) {
        painter.setPen(QPen(*layout.border, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 px pen straddles its path, so the path is moved in by half a pixel to keep the
        // stroke inside the bounds. The radius shrinks by the same half, which leaves the outer
        // edge rounded at 4.
        painter.drawRoundedRect(layout.bounds.adjusted(0.5, 0.5, -0.5, -0.5), RADIUS - 0.5, RADIUS - 0.5);
    }
    // Restored before the icons and the name are drawn, so the pen, brush and render hint set
    // above reach neither them nor the caller's later painting.
    painter.restore();
    if (layout.tag_icon) paint_icon(painter, *layout.tag_icon, Icon::Tag, layout.color);
    paint_label(painter, layout.label, layout.name, layout.style, cache);
    if (layout.sync_icon) paint_icon(painter, *layout.sync_icon, Icon::Sync, layout.sync_color);
}

RefBadgeView::RefBadgeView(RefBadge badge, QColor color, BadgeForm form, QWidget* parent)
    : QWidget(parent), badge_(std::move(badge)), color_(std::move(color)), form_(form) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (form_ == BadgeForm::Compact) setMaximumWidth(int(COMPACT_MAX_WIDTH));
}

BadgeLayout RefBadgeView::badge_layout() const {
    return ref_badge_layout(badge_, color_, form_, QRectF(rect()));
}

std::string RefBadgeView::shown_name() const {
    BadgeLayout layout = badge_layout();
    // Asks the shared cache for the line at the laid-out label width, with the same name, style
    // and default cache that paintEvent uses.
    return line_cache().line(layout.name, layout.style, float(layout.label.width()))->line.text();
}

QSize RefBadgeView::sizeHint() const {
    QSizeF size = ref_badge_size(badge_, color_, form_, devicePixelRatioF());
    // Widget sizes are whole pixels; rounding down could leave the name a fraction short of its
    // natural width and shorten it.
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

// Allows a layout to squeeze the badge below its preferred width; the name then gives way first,
// while the icons keep their size.
QSize RefBadgeView::minimumSizeHint() const { return QSize(int(MIN_WIDTH), sizeHint().height()); }

void RefBadgeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_ref_badge(painter, badge_layout());
}

RefBadgeView* ref_badge(const RefBadge& badge, const QColor& color, BadgeForm form, QWidget* parent) {
    // A given parent owns the view, as with any Qt child widget; without one the caller has to
    // delete it.
    auto* view = new RefBadgeView(badge, color, form, parent);
    view->setObjectName(ref_badge_id(badge));
    set_tooltip(view, tooltip(ref_badge_tooltip(badge)));
    return view;
}

}  // namespace tavrine::app::ui
