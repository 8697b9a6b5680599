// The badge that names a git ref next to a commit: the checked-out branch, other local branches, tags
// (with a tag icon, in the muted colour) and remote-tracking branches (outlined). A local branch whose
// upstream sits on the same commit carries the upstream's name in its tooltip and a sync icon. Dense
// rows paint badges with `paint_ref_badge`; forms place a `RefBadgeView`.
#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "ui/truncated_label.h"

class QPainter;

namespace tavrine::app::ui {

enum class RefKind : uint8_t {
    Current = 0,  // the checked-out branch, or "HEAD" when detached
    Local = 1,
    Tag = 2,
    Remote = 3,
};

// A ref that points at a commit, as the metadata loader reports it.
struct RefBadge {
    std::string name;                   // short name: "main", "origin/main", "v1.2", "HEAD"
    std::optional<std::string> target;  // the upstream, on a local branch whose upstream is on this commit
    RefKind kind = RefKind::Local;
};

// History rows pass `Compact` (at most 120 px wide); the commit card passes `Full`.
enum class BadgeForm : uint8_t { Full, Compact };

// "main is at origin/main" with an upstream, else the name alone.
[[nodiscard]] QString ref_badge_tooltip(const RefBadge& badge);
// The element id: "ref-" and the name.
[[nodiscard]] QString ref_badge_id(const RefBadge& badge);

// The badge laid out in a given width.
struct BadgeLayout {
    QRectF bounds;
    QColor color;  // the badge's colour: the caller's, or the muted text colour for tags
    std::optional<QColor> background;
    std::optional<QColor> border;
    std::optional<QRectF> tag_icon;
    QRectF label;
    std::optional<QRectF> sync_icon;
    QColor sync_color;
    TruncatedLabel name;
    LabelStyle style;
};

[[nodiscard]] BadgeLayout ref_badge_layout(const RefBadge& badge, const QColor& color, BadgeForm form,
                                           const QRectF& bounds, LineCache& cache = line_cache());
// The width the badge asks for (within its minimum and, compact, its maximum) and its height.
[[nodiscard]] QSizeF ref_badge_size(const RefBadge& badge, const QColor& color, BadgeForm form, qreal scale,
                                    LineCache& cache = line_cache());
void paint_ref_badge(QPainter& painter, const BadgeLayout& layout, LineCache& cache = line_cache());

class RefBadgeView : public QWidget {
    Q_OBJECT
public:
    RefBadgeView(RefBadge badge, QColor color, BadgeForm form, QWidget* parent = nullptr);

    [[nodiscard]] const RefBadge& badge() const { return badge_; }
    [[nodiscard]] BadgeLayout badge_layout() const;
    // The name as drawn at the current width.
    [[nodiscard]] std::string shown_name() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RefBadge badge_;
    QColor color_;
    BadgeForm form_;
};

// The badge as an element: id "ref-<name>", its tooltip attached.
[[nodiscard]] RefBadgeView* ref_badge(const RefBadge& badge, const QColor& color, BadgeForm form,
                                      QWidget* parent = nullptr);

}  // namespace tavrine::app::ui
