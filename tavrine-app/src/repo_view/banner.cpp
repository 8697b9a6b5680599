/*
 * Builds and paints the one-line banner for a Git operation in progress. `refresh` derives a
 * `BannerText` from the view's metadata and stores it in `shown_`, which decides visibility and is
 * the source for painting. Painting, `count_rect` and `shown_text` all take their geometry from
 * `parts_of`, so what they report matches what is drawn. `refresh` has to be called after the
 * metadata changes, because painting doesn't read the operation again.
 */
#include "repo_view/banner.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "repo_view/repo_view.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"
#include "ui/format.h"
#include "ui/line_cache.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

constexpr float TEXT_PX = 12.5f;
constexpr float PAD = 16;
constexpr float GAP = 10;

// Branch and commit names come from the repository: control characters are shown, never obeyed.
std::string shown(const std::string& name) {
    return to_utf8(ui::sanitize_label(to_qstring(text::lossy_utf8(name))));
}

QFont banner_font() { return interface_font(TEXT_PX); }

}  // namespace

// A detached HEAD is named "HEAD" in the text. Without `other`, a wording that doesn't mention it
// is chosen. The count is filled in at zero too, where tone and count colour fall back from danger
// to warning and secondary text.
BannerText banner_text(const OperationState& operation, const std::optional<std::string>& branch) {
    std::string head = branch ? shown(*branch) : std::string("HEAD");
    std::optional<std::string> other;
    if (operation.other) other = shown(*operation.other);
    BannerText out;
    switch (operation.operation) {
    case Operation::Merge:
        out.text = other ? t("state-merging", {{"other", *other}, {"branch", head}})
                         : t("state-merging-into", {{"branch", head}});
        break;
    case Operation::Rebase:
        out.text = other ? t("state-rebasing-onto", {{"branch", head}, {"other", *other}})
                         : t("state-rebasing", {{"branch", head}});
        break;
    case Operation::CherryPick:
        out.text = other ? t("state-cherry-picking-commit", {{"other", *other}}) : t("state-cherry-picking");
        break;
    case Operation::Revert:
        out.text = other ? t("state-reverting-commit", {{"other", *other}}) : t("state-reverting");
        break;
    }
    uint64_t count = operation.conflicted.size();
    out.count = t("state-conflicts", {{"count", count}});
    out.tone = count > 0 ? Role::Danger : Role::Warning;
    out.count_color = count > 0 ? Role::Danger : Role::TextSecondary;
    return out;
}

OperationBanner::OperationBanner(RepoView& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName("operation-banner");
    setFixedHeight(BANNER_HEIGHT);
    // Hidden until `refresh` finds an operation; `shown_` starts empty to match.
    hide();
}

void OperationBanner::refresh() {
    std::optional<BannerText> next;
    if (view_.meta.operation) next = banner_text(*view_.meta.operation, view_.meta.current_branch);
    // Equal texts, or none both times, end here, so frequent metadata refreshes cause no repaint.
    if (next == shown_) return;
    shown_ = std::move(next);
    // No operation, no banner: the content row starts right under the top bar.
    setVisible(shown_.has_value());
    update();
}

namespace {

// Used both for measuring in `parts_of` and for painting; if the two differed, the text could be
// cut although there was room.
ui::LabelStyle text_style() {
    return {banner_font(), role_color(Role::Text), std::nullopt, std::nullopt, false, std::nullopt};
}
ui::TruncatedLabel text_label(const BannerText& banner) { return {banner.text, {}, ui::Truncation::End}; }

// The dot, the operation text and the count from the left, 10 px apart: the text takes what it needs of
// what the dot and the count leave.
struct Parts {
    QRectF dot, text, count;
};
// With width 400, a dot of 8 and a count of 100, room is 400 - 32 - 8 - 100 - 20 = 240. A text of
// 300 is cut to 240 and the count ends at 384, just inside the padding. A text of 150 keeps its
// 150 and the count follows it directly, not at the right edge.
Parts parts_of(const BannerText& banner, qreal width, qreal height) {
    QFontMetricsF metrics(banner_font());
    qreal dot_w = metrics.horizontalAdvance(QStringLiteral("\u25cf"));
    // Rounded up so that a fraction of a pixel doesn't clip the last character.
    qreal count_w = std::ceil(metrics.horizontalAdvance(to_qstring(banner.count)));
    qreal natural = ui::line_cache().natural_size(text_label(banner), text_style(), 1.0).width();
    // Never negative: in a very narrow banner the text gets no width, while the count keeps its
    // own and may run past the edge.
    qreal room = std::max<qreal>(0, width - 2 * PAD - dot_w - count_w - 2 * GAP);
    qreal text_w = std::min(natural, room);
    Parts p;
    p.dot = QRectF(PAD, 0, dot_w, height);
    p.text = QRectF(p.dot.right() + GAP, 0, text_w, height);
    p.count = QRectF(p.text.right() + GAP, 0, count_w, height);
    return p;
}

}  // namespace

QRectF OperationBanner::count_rect() const {
    if (!shown_) return {};
    // One pixel less than the height, as in `paintEvent`, where the bottom row holds the border
    // line.
    return parts_of(*shown_, width(), height() - 1).count;
}

std::string OperationBanner::shown_text() const {
    if (!shown_) return {};
    Parts p = parts_of(*shown_, width(), height() - 1);
    // Goes through the same cache, label and style as the measuring, so the result includes the
    // shortening.
    return ui::line_cache().line(text_label(*shown_), text_style(), float(p.text.width()))->line.text();
}

void OperationBanner::resizeEvent(QResizeEvent*) { update(); }

void OperationBanner::paintEvent(QPaintEvent*) {
    if (!shown_) return;
    QPainter painter(this);
    QColor tone = role_color(shown_->tone);
    painter.fillRect(rect(), role_color(Role::BgDeep));
    // A 12% tint over the opaque background painted just before; the order matters, since the
    // background would cover the tint.
    painter.fillRect(rect(), role_color(shown_->tone, 0.12f));
    painter.fillRect(QRect(0, height() - 1, width(), 1), role_color(shown_->tone, 0.35f));
    Parts p = parts_of(*shown_, width(), height() - 1);
    painter.setFont(banner_font());
    painter.setPen(tone);
    painter.drawText(p.dot, Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("\u25cf"));
    // The operation text gives way to the count, which always stays whole.
    ui::paint_label(painter, p.text, text_label(*shown_), text_style());
    painter.setPen(role_color(shown_->count_color));
    painter.drawText(p.count, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     to_qstring(shown_->count));
}

}  // namespace tavrine::app
