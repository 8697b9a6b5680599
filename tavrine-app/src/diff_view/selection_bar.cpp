/*
 * Works out where the floating buttons of a line selection stand and what they would send, then
 * paints them. selection_action_bar looks for a selected row on screen, takes the requests from
 * the BarCache and lays the buttons out from right to left. On a cache miss bar_requests collects
 * the picked lines of each file and asks comment_target for the line numbers of a comment.
 * Scrolling and the busy flag are not part of the cache key, so they move or dim the buttons
 * without a new walk over the lines. Painting only reads the finished SelectionBar.
 */
#include "diff_view/selection_bar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

#include "cards/card_elements.h"
#include "cards/card_paint.h"
#include "cards/staging_requests.h"
#include "services/i18n.h"
#include "services/theme.h"
#include "ui/floating_card.h"
#include "ui/truncated_label.h"

namespace tavrine::app::diff_view {

namespace {

using K = tavrine::LineKind;
using Tag = model::DiffSource::Tag;

constexpr float PADDING = 12, LABEL_GAP = 8, BUTTON_GAP = 8, RADIUS = 6;
constexpr float EDGE = 16;           // from the right edge of the rows
constexpr float BELOW_LINE = 4;      // under the selection's last line
constexpr float TOP_MARGIN = 42;     // never closer to the top of the diff
constexpr float BOTTOM_MARGIN = 34;  // nor to its bottom
// Distance from the viewport's bottom, used when the selection's last line is not among the
// visible rows.
constexpr float OFF_SCREEN_END = 40;
constexpr float HINT_OPACITY = 0.75f;

// Both measuring and painting take the text style from these two functions; a style changed in
// only one of those places would make the text miss its button.
TextLook label_look() { return TextLook{12.5f, 600, false, ui::Truncation::End}; }
TextLook hint_look() { return TextLook{11, 600, false, ui::Truncation::End}; }

// Must match the positions in paint_button. A label 60 wide with a hint 20 wide gives 12 + 60 + 12
// + 8 + 20 = 112; without the hint, and so without its gap, it is 84.
float button_width(const std::string& label, const std::string& hint) {
    float width = PADDING + text_width(label, label_look()) + PADDING;
    if (!hint.empty()) width += LABEL_GAP + text_width(hint, hint_look());
    return width;
}

// The lines a new comment on the selection would be on: one regular text file of the work tree's
// unstaged changes or of a commit, the end line left out when the selection stops at its very start.
std::optional<NewTarget> comment_target(const std::vector<model::FileHandle>& files, const DiffSelection& s) {
    const TextPos start = s.start(), end = s.end();
    if (start.file != end.file || start.file >= files.size()) return std::nullopt;
    const model::FileModel& file = *files[start.file];
    if (!is_regular(file) || file.binary || file.too_large || file.lfs) return std::nullopt;
    const Tag tag = file.group.tag;
    if (tag == Tag::Staged || tag == Tag::Working || tag == Tag::Commit) return std::nullopt;
    uint64_t first = start.line, last = end.line;
    if (!s.line_mode && end.byte == 0 && end.line > start.line) --last;
    if (file.lines.empty() || first >= file.lines.size()) return std::nullopt;
    // The subtraction cannot wrap, since empty files have already returned.
    last = std::min<uint64_t>(last, file.lines.size() - 1);
    if (last < first) return std::nullopt;
    review::Side side = s.side == 1 ? review::Side::Old : review::Side::New;
    // A unified selection has no side of its own. It counts as old only if every line in it is
    // removed; one context or added line makes it new.
    if (s.side == 2) {
        bool removed_only = true;
        for (uint64_t i = first; i <= last && removed_only; ++i)
            removed_only = file.lines[i].kind == K::Removed;
        side = removed_only ? review::Side::Old : review::Side::New;
    }
    std::optional<std::pair<uint32_t, uint32_t>> numbers;
    for (model::LineCursor at = file.cursor(first); at.index() <= last; at.next()) {
        const model::ModelLine& line = file.lines[at.index()];
        const bool old_side = side == review::Side::Old;
        if (line.kind == (old_side ? K::Added : K::Removed)) continue;
        const uint32_t n = old_side ? at.old_no() : at.new_no();
        if (n == 0) continue;
        numbers =
            numbers ? std::pair(std::min(numbers->first, n), std::max(numbers->second, n)) : std::pair(n, n);
    }
    // Happens when no selected line has a number on the chosen side, for example when only removed
    // lines lie in a selection of the new side.
    if (!numbers) return std::nullopt;
    return NewTarget{file.path, *numbers, side};
}

void paint_button(QPainter& painter, const BarButton& b, const ui::Hits& hits) {
    const Palette& p = palette();
    const bool hovered = !b.disabled && hits.shows_hover(b.id);
    painter.save();
    if (b.disabled) painter.setOpacity(BAR_BUSY_OPACITY);
    static const std::array<ui::BoxShadow, 2> shadows{
        ui::BoxShadow{QPointF(0, 4), 6, -1, QColor(0, 0, 0, 26)},
        ui::BoxShadow{QPointF(0, 2), 4, -2, QColor(0, 0, 0, 26)},
    };
    ui::paint_shadows(painter, b.rect, RADIUS, shadows);
    QPainterPath path;
    // The half-pixel inset centres the 1 wide border on whole pixels and keeps it inside the rect.
    path.addRoundedRect(b.rect.adjusted(0.5, 0.5, -0.5, -0.5), RADIUS, RADIUS);
    QColor text = p.text;
    if (b.kind == BarButtonKind::Stage) {
        // Cannot undo the busy opacity set above, because a disabled button never counts as
        // hovered.
        if (hovered) painter.setOpacity(0.9);
        painter.fillPath(path, p.accent);
        text = p.on_accent;
    } else {
        painter.fillPath(path, p.popover);
        if (hovered) painter.fillPath(path, p.hover);
        painter.setPen(QPen(p.border_strong, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        if (b.kind == BarButtonKind::Discard) text = p.removed_text;
    }
    const float label_w = text_width(b.label, label_look());
    const QRectF label(b.rect.left() + PADDING, b.rect.top(), label_w, b.rect.height());
    ui::paint_label(painter, label, ui::TruncatedLabel{b.label, {}, ui::Truncation::End},
                    label_style(label_look(), text));
    if (!b.key_hint.empty()) {
        // Multiplied rather than set, so that the hint fades along with its button: 0.6 * 0.75 =
        // 0.45 on a disabled one.
        painter.setOpacity(painter.opacity() * HINT_OPACITY);
        const QRectF hint(label.right() + LABEL_GAP, b.rect.top(), text_width(b.key_hint, hint_look()),
                          b.rect.height());
        ui::paint_label(painter, hint, ui::TruncatedLabel{b.key_hint, {}, ui::Truncation::End},
                        label_style(hint_look(), text));
    }
    painter.restore();
}

}  // namespace

// Gives the fixed-width bar areas, not the button rects, so the space beside a narrow button
// counts as covered too.
std::vector<QRectF> SelectionBar::covered() const {
    std::vector<QRectF> out;
    if (stage_bar) out.push_back(*stage_bar);
    if (comment_bar) out.push_back(*comment_bar);
    return out;
}

// The pointer leads into buttons and holds only while that vector is unchanged. A button not
// offered in this frame gives null.
const BarButton* SelectionBar::find(std::string_view id) const {
    for (const BarButton& b : buttons)
        if (b.id == id) return &b;
    return nullptr;
}

BarRequests bar_requests(const model::DiffModel& model, const RowLayout& rows, const DiffSelection& selection,
                         const std::set<std::string>* conflicted) {
    BarRequests out;
    if (!model.shared) return out;
    const auto& files = model.shared->files;
    std::optional<model::DiffSource> group;
    bool one_group = true;
    for (PickedFile& picked : picked_lines(files, rows, selection)) {
        // Comes before the group check, so a file that takes no line requests cannot make the
        // selection count as mixed.
        if (!takes_lines(files, picked.file, conflicted)) continue;
        const model::FileModel& file = *files[picked.file];
        // Compares with the previous accepted file. Once two differ the flag stays false, even if
        // later files agree again.
        if (group && *group != file.group) one_group = false;
        group = file.group;
        // Counted before the lines are moved out on the next line.
        out.count += picked.lines.size();
        out.files.push_back(file_lines(file, std::move(picked.lines)));
    }
    // Files from several groups get no stage bar at all, rather than requests for some of them.
    // The comment target is worked out separately and may still be there.
    if (!one_group || !group) {
        out.files.clear();
        out.count = 0;
    } else {
        out.unstage = group->tag == Tag::Staged;
        out.discard = group->tag == Tag::Unstaged;
    }
    out.comment = comment_target(files, selection);
    return out;
}

std::shared_ptr<const BarRequests> BarCache::get(
    const DiffSelection& selection, const std::shared_ptr<const model::DiffModel>& model,
    const LayoutHandle& rows, const std::shared_ptr<const std::set<std::string>>& conflicted) {
    // Models and conflict sets are compared by pointer, so a rebuilt one misses even with equal
    // contents. The cache shares ownership of both, so a new object cannot turn up at a remembered
    // address and pass for the old one.
    if (requests_ && selection == selection_ && model == model_ && rows == rows_ && conflicted == conflicted_)
        return requests_;
    selection_ = selection;
    model_ = model;
    rows_ = rows;
    conflicted_ = conflicted;
    // Model and rows must not be null here; selection_action_bar checks both before it calls.
    requests_ = std::make_shared<const BarRequests>(bar_requests(*model, *rows, selection, conflicted.get()));
    ++computed_;
    return requests_;
}

SelectionBar selection_action_bar(const BarInputs& in, BarCache& cache) {
    SelectionBar bar;
    const std::optional<DiffSelection>& selection = *in.selection;
    if (!selection || selection->empty() || !in.model || !in.model->shared || !in.rows) {
        // Also lets go of the model and layout that the cache would otherwise keep alive. The
        // later early returns leave the cache filled, so a selection scrolled back into view needs
        // no new walk.
        cache.clear();
        return bar;
    }
    const RowLayout& layout = *in.rows;
    const float bottom = in.scroll_offset + in.viewport_height;
    auto first = layout.row_at(in.scroll_offset);
    if (!first || layout.top(*first) >= bottom) return bar;

    // Only a selection with a line on screen shows its bars; its last line, when on screen, carries them.
    const DiffSelection& s = *selection;
    // Pairs compare by file first, then by line. From (0, 90) to (1, 4), both (0, 95) and (1, 2)
    // are inside, and (1, 5) is not.
    const auto from = std::pair(s.start().file, s.start().line), to = std::pair(s.end().file, s.end().line);
    bool shown = false;
    std::optional<float> end_top;
    for (size_t r = *first; r < layout.rows.size() && layout.top(r) < bottom; ++r) {
        const Row& row = layout.rows[r];
        uint32_t line = 0;
        if (s.side == 2) {
            if (row.kind != RowKind::UnifiedLine) continue;
            line = row.b;
        } else {
            if (row.kind != RowKind::SplitLine) continue;
            line = s.side == 1 ? row.b : row.c;
            // This side of the split row is blank, so there is no line to compare.
            if (line == NO_LINE) continue;
        }
        const auto at = std::pair(row.a, line);
        if (at < from || at > to) continue;
        shown = true;
        if (at == to) end_top = layout.top(r);
    }
    if (!shown) return bar;

    // A last line at 300 with the scroll at 100 and a line height of 20 gives 300 - 100 + 20 + 4 =
    // 224.
    const float y0 = end_top ? *end_top - in.scroll_offset + in.line_height + BELOW_LINE
                             : in.viewport_height - OFF_SCREEN_END;
    // A viewport too short for both margins keeps the bars inside it, at its bottom margin.
    const float hi = std::max(in.viewport_height - BOTTOM_MARGIN, 0.f), lo = std::min(TOP_MARGIN, hi);
    const float top = float(in.bounds.top()) + std::clamp(y0, lo, hi);
    const float right = float(in.bounds.left()) + in.content_width - EDGE;

    bar.requests = cache.get(s, in.model, in.rows, in.conflicted);
    const BarRequests& requests = *bar.requests;
    float comment_right = right;
    if (!requests.files.empty()) {
        // The bar has a fixed width, while the buttons inside are measured from their text and
        // aligned to its right edge.
        const float width = requests.discard ? STAGE_BAR_WIDTH : STAGE_BAR_NARROW;
        bar.stage_bar = QRectF(right - width, top, width, BAR_HEIGHT);
        BarButton stage;
        stage.id = "stage-lines-button";
        stage.kind = BarButtonKind::Stage;
        stage.label = t(requests.unstage ? "unstage-lines" : "stage-lines", {{"count", requests.count}});
        stage.key_hint = requests.unstage ? in.unstage_key : in.stage_key;
        stage.disabled = in.busy;
        const float stage_w = button_width(stage.label, stage.key_hint);
        stage.rect = QRectF(right - stage_w, top, stage_w, BAR_HEIGHT);
        if (requests.discard) {
            BarButton discard;
            discard.id = "discard-lines-button";
            discard.kind = BarButtonKind::Discard;
            discard.label = t("stash-discard");
            discard.key_hint = in.discard_key;
            discard.disabled = in.busy;
            const float discard_w = button_width(discard.label, discard.key_hint);
            discard.rect = QRectF(stage.rect.left() - BUTTON_GAP - discard_w, top, discard_w, BAR_HEIGHT);
            bar.buttons.push_back(std::move(discard));
        }
        // Added after discard, whose rect is derived from the stage button's; the move has to wait
        // until that rect has been read.
        bar.buttons.push_back(std::move(stage));
        // The comment bar moves left of the whole stage bar, not just of its buttons. With right
        // at 984 and a bar 250 wide, the stage bar starts at 734 and the comment bar ends at 726.
        comment_right = float(bar.stage_bar->left()) - BUTTON_GAP;
    }
    if (requests.comment) {
        bar.comment_bar = QRectF(comment_right - COMMENT_BAR_WIDTH, top, COMMENT_BAR_WIDTH, BAR_HEIGHT);
        // Has no key hint and does not take the busy flag, so it stays enabled while the stage
        // buttons are disabled.
        BarButton comment;
        comment.id = "comment-lines-button";
        comment.kind = BarButtonKind::Comment;
        comment.label = t("composer-comment");
        const float width = button_width(comment.label, {});
        comment.rect = QRectF(comment_right - width, top, width, BAR_HEIGHT);
        bar.buttons.push_back(std::move(comment));
    }
    return bar;
}

void paint_selection_bar(QPainter& painter, const SelectionBar& bar, const ui::Hits& hits) {
    for (const BarButton& b : bar.buttons) paint_button(painter, b, hits);
}

}  // namespace tavrine::app::diff_view
