/*
 * Draws the history side of the sidebar with two widgets: a pane with the top bar, the stash
 * section and the file finder, and inside it a scrolling commit list. HistoryPane::set_state takes
 * a whole new state, lays out the children, hands the state to the list and rebuilds its own click
 * regions. Painting the pane reads its geometry back from those regions, so what is drawn and what
 * can be clicked agree. The list works the other way round: its regions are registered while its
 * visible rows are painted. User actions leave both widgets as signals; neither changes the
 * history itself.
 */
#include "sidebar/history_pane.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/file_tree.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/icons.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "sidebar/commit_rows.h"
#include "sidebar/file_tree_view.h"
#include "ui/dispatch.h"
#include "ui/format.h"
#include "ui/tooltip.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

// The sums in these constants spell out the layout from top to bottom; paintEvent and rebuild_hits
// use the same parts as literal offsets, so the two must change together.
constexpr double TOP_BAR_HEIGHT = 10 + 28 + 6;
// Caps the heading and rows together; what does not fit is reached by scrolling with
// stash_offset_.
constexpr double STASH_MAX_HEIGHT = 168;
constexpr double STASH_HEADING_HEIGHT = 14 + 14 + 6;
constexpr double STASH_ROW_HEIGHT = 5 + 17 + 15 + 5;
constexpr double HINT_HEIGHT = 1 + 8 + 15 + 8;
constexpr double LIST_PADDING = 8;

// A clock set before 1970 counts as 0, so the result is never negative.
int64_t now_seconds() { return std::max<int64_t>(0, QDateTime::currentSecsSinceEpoch()); }

ui::LabelStyle text_style(QFont font, QColor color) {
    return ui::LabelStyle{std::move(font), std::move(color), std::nullopt, std::nullopt, false, std::nullopt};
}

// The width the text takes when nothing is cut off. rebuild_hits sizes buttons with it, so they
// fit the translated words.
double natural(const std::string& text, const ui::LabelStyle& look) {
    return ui::line_cache()
        .natural_size(ui::TruncatedLabel{text, {}, ui::Truncation::End}, look, 1.0)
        .width();
}

void label(QPainter& p, const QRectF& rect, const std::string& text, const ui::LabelStyle& look,
           ui::Truncation cut = ui::Truncation::End) {
    ui::paint_label(p, rect, ui::TruncatedLabel{text, {}, cut}, look);
}

// Reports the event as handled even when no tooltip region is under the pointer; in that case it
// hides a tip left from before and marks the event ignored.
bool show_tip(QEvent* event, const ui::Hits& hits, QWidget* anchor) {
    auto* help = static_cast<QHelpEvent*>(event);
    const ui::Hit* hit = hits.tooltip_at(help->pos());
    if (!hit) {
        ui::hide_tooltip();
        event->ignore();
        return true;
    }
    ui::show_tooltip(
        ui::tooltip(to_qstring(hit->tooltip),
                    hit->key_hint.empty() ? std::nullopt : std::optional<QString>(to_qstring(hit->key_hint))),
        help->globalPos(), anchor);
    return true;
}

}  // namespace

// -- the commit list

CommitListView::CommitListView(QWidget* parent) : HitsView(parent) {
    setObjectName("commit-list");
    // Without tracking, Qt sends move events only while a button is held, and the hovered row
    // would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    ui::set_key_context(this, {"CommitList"});
    scrollbar_ = new ui::OverlayScrollbar(std::make_unique<ui::ViewScrollSource<CommitListView>>(this),
                                          std::make_shared<ui::ScrollbarState>(), this);
}

// Measures each row afresh and rebuilds the map from commit id to row that remeasure relies on.
// Without commits both end up empty.
void CommitListView::measure_all() {
    size_t count = state_.commits ? state_.commits->size() : 0;
    std::vector<double> heights(count);
    for (size_t i = 0; i < count; ++i) heights[i] = commit_row_height(state_, i);
    index_.assign(heights);
    measured_ += count;
    row_of_.clear();
    row_of_.reserve(count);
    for (size_t i = 0; i < count; ++i) row_of_.emplace((*state_.commits)[i].id, i);
}

// Only the rows whose file list changed are measured again; the others keep their heights.
void CommitListView::remeasure(const HistoryPaneState& old) {
    // Another commit list makes the old row numbers and the id map worthless, so nothing can be
    // kept.
    if (state_.commits != old.commits) {
        measure_all();
        return;
    }
    if (state_.files == old.files) return;
    auto changed = [&](const std::string& id) {
        const CommitFilesState* a = nullptr;
        const CommitFilesState* b = nullptr;
        if (old.files)
            if (auto it = old.files->find(id); it != old.files->end()) a = &it->second;
        if (state_.files)
            if (auto it = state_.files->find(id); it != state_.files->end()) b = &it->second;
        // Changed means that just one of the two states knows the commit, or that both do with
        // different contents.
        return (a == nullptr) != (b == nullptr) || (a && *a != *b);
    };
    auto measure = [&](const std::string& id) {
        auto row = row_of_.find(id);
        // An id with no row in the list has no height to update.
        if (row == row_of_.end() || !changed(id)) return;
        index_.set_height(row->second, commit_row_height(state_, row->second));
        ++measured_;
    };
    // The first pass covers entries that were altered or removed, the second just those that are
    // new, so no commit is measured twice.
    if (old.files)
        for (const auto& [id, s] : *old.files) measure(id);
    if (state_.files)
        for (const auto& [id, s] : *state_.files)
            if (!old.files || !old.files->contains(id)) measure(id);
}

// The order matters: the old state is kept for comparison, the heights are brought up to date, and
// only then can the row count be published and a requested row be scrolled to. The cached looks
// were made from the old state, so they go first.
void CommitListView::set_state(const HistoryPaneState& state) {
    HistoryPaneState old = std::exchange(state_, state);
    looks_.clear();
    remeasure(old);
    // The ids are kept as a set because dimmed looks one up for each painted row.
    if (state_.file_history != old.file_history) {
        file_history_ids_.clear();
        if (state_.file_history)
            for (const auto& commit : *state_.file_history) file_history_ids_.insert(commit.id);
    }
    scroll_->rows = index_.size();
    scroll_->viewport_height = height();
    follow_reveal();
    hits_.rehover();
    update();
}

// Without a file history nothing is dimmed; with one that is loaded but empty, each listed commit
// is.
bool CommitListView::dimmed(size_t row) const {
    if (!state_.file_history || !state_.commits || row >= state_.commits->size()) return false;
    return !file_history_ids_.contains((*state_.commits)[row].id);
}

// The position is stored as a row plus pixels into it, so rows unfolding above do not move what is
// on screen. With rows of 44 px, row 10 and 6 px give 446. Both clamps matter after the list has
// become shorter.
double CommitListView::offset() const {
    if (index_.empty()) return 0;
    size_t row = std::min(scroll_->top_row, index_.size() - 1);
    return std::clamp(index_.top(row) + scroll_->top_offset, 0.0, max_offset());
}

double CommitListView::max_offset() const { return std::max(0.0, index_.total_height() - height()); }

// Splits a pixel position back into row and remainder, the reverse of offset(): 446 with 44 px
// rows becomes row 10 and 6 px. A position beyond either end is clamped first, and an unchanged
// one causes no repaint.
void CommitListView::scroll_to(double wanted) {
    double clamped = std::clamp(wanted, 0.0, max_offset());
    size_t row = index_.empty() ? 0 : std::min(index_.first_visible(clamped), index_.size() - 1);
    double within = index_.empty() ? 0 : clamped - index_.top(row);
    if (row == scroll_->top_row && within == scroll_->top_offset) return;
    scroll_->scroll_to(row, within);
    update();
    scrollbar_->update();
}

void CommitListView::follow_reveal() {
    if (!scroll_->reveal_row) return;
    // Taking the request out makes it act once; otherwise each later paint would pull the list
    // back to that row. A row beyond the end is dropped as well.
    size_t row = *std::exchange(scroll_->reveal_row, std::nullopt);
    if (row >= index_.size()) return;
    double top = index_.top(row), bottom = top + index_.height(row);
    double at = offset();
    if (top < at)
        scroll_to(top);
    else if (bottom > at + height())
        scroll_to(std::min(top, bottom - height()));
}

// Converts list coordinates to widget coordinates, so a row scrolled off the top has a negative y.
QRectF CommitListView::row_rect(size_t row) const {
    return {LIST_PADDING, index_.top(row) - offset(), std::max(0.0, width() - 2 * LIST_PADDING),
            index_.height(row)};
}

void CommitListView::resizeEvent(QResizeEvent*) {
    scroll_->viewport_height = height();
    follow_reveal();
}

void CommitListView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rows register their regions again as they are painted, so rows outside the view have
    // none.
    hits_.clear();
    painted_ = 0;
    // Picks up a reveal request that was put into scroll_ after the last set_state, before the
    // visible range is worked out.
    follow_reveal();
    if (!state_.commits || index_.empty()) return;
    std::span<const graph::Row> graph_rows;
    if (state_.graph) graph_rows = state_.graph->rows;
    // One lane count serves all rows of this paint, which keeps their graph columns equally wide.
    lanes_ = graph_paint::lanes_in_view(graph_rows, scroll_->top_row, scroll_->viewport_height);
    RowContext context{lanes_, now_seconds()};
    // A look depends on the lane count and the current second, so cached ones last until either
    // changes.
    if (context.lanes_in_view != looks_context_.lanes_in_view || context.now != looks_context_.now)
        looks_.clear();
    looks_context_ = context;
    double at = offset();
    auto [first, end] = index_.visible(at, at + height());
    // Dropping looks outside the visible range keeps the cache no larger than one screen of rows.
    std::erase_if(looks_, [&](const auto& entry) { return entry.first < first || entry.first >= end; });
    for (size_t i = first; i < end; ++i) {
        auto look = looks_.find(i);
        if (look == looks_.end()) {
            auto made = commit_row_look(state_, i, context);
            if (!made) continue;
            look = looks_.emplace(i, std::move(*made)).first;
        }
        CommitRowActions actions;
        // press_shift_ is read when the click fires, not when the row is painted, so it reflects
        // the press that led to the click.
        actions.select = [this, i] { emit commit_clicked(i, press_shift_); };
        actions.toggle = [this, i] { emit commit_toggled(i); };
        actions.open_file = [this, i](const std::string& path) { emit commit_file_clicked(i, path); };
        // Set for each row, since the painter would otherwise carry the dimming over to the next
        // one.
        p.setOpacity(dimmed(i) ? 0.4 : 1.0);
        paint_commit_row(p, row_rect(i), state_, i, look->second, hits_, actions);
        ++painted_;
    }
}

void CommitListView::click_at(QPointF point, bool shift) {
    // Regions exist only after a paint, and grab() forces one by rendering the widget; the picture
    // itself is not needed.
    if (hits_.regions().empty()) (void)grab();
    press_shift_ = shift;
    if (hits_.press(point)) hits_.release(point);
}

void CommitListView::wheelEvent(QWheelEvent* event) {
    scroll_to(offset() - ui::wheel_pixels(*event, 3, HISTORY_ROW_HEIGHT));
    event->accept();
}

// The old row's end is reported before the new row's start, so a listener sees at most one hovered
// row. Staying on the same row sends nothing.
void CommitListView::set_hovered_row(std::optional<size_t> row) {
    if (row == hovered_row_) return;
    if (hovered_row_) emit commit_hovered(*hovered_row_, false);
    hovered_row_ = row;
    if (row) emit commit_hovered(*row, true);
}

void CommitListView::mouseMoveEvent(QMouseEvent* event) {
    HitsView::mouseMoveEvent(event);
    // Adding the offset turns the widget's y into a position in the whole list, which is what the
    // index expects.
    auto row = index_.row_at(event->position().y() + offset());
    // Only the 44 px commit line counts as the row for the prefetch, not its file list.
    if (row && event->position().y() + offset() - index_.top(*row) >= HISTORY_ROW_HEIGHT) row.reset();
    set_hovered_row(row);
}

void CommitListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // File rows are named "commit-file-<row>-<position>".
        const ui::Hit* hit = hits_.at(event->position());
        size_t row = 0, position = 0;
        // sscanf must read both numbers; any other region's id gives fewer and is treated as a
        // click elsewhere on the row.
        if (!hit || std::sscanf(hit->id.c_str(), "commit-file-%zu-%zu", &row, &position) != 2) {
            // Elsewhere on a row: its commit line opens the commit's menu.
            auto line = index_.row_at(event->position().y() + offset());
            if (line && state_.commits && *line < state_.commits->size() &&
                event->position().y() + offset() - index_.top(*line) < HISTORY_ROW_HEIGHT)
                emit commit_menu_requested(*line, mapTo(window(), event->position().toPoint()));
            return;
        }
        // The numbers in the id date from the last paint, while state_ may be newer, so the row,
        // its file list and the position are each checked before use.
        if (!state_.commits || row >= state_.commits->size() || !state_.files) return;
        auto it = state_.files->find((*state_.commits)[row].id);
        if (it == state_.files->end()) return;
        const auto* loaded = std::get_if<commit_files::Loaded>(&it->second);
        if (!loaded || !loaded->files || position >= loaded->files->size()) return;
        emit commit_file_menu_requested(row, (*loaded->files)[position].path,
                                        mapTo(window(), event->position().toPoint()));
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    // Must be stored before the press reaches the regions, because the select action reads it.
    press_shift_ = event->modifiers().testFlag(Qt::ShiftModifier);
    hits_.press(event->position());
}

void CommitListView::leaveEvent(QEvent* event) {
    HitsView::leaveEvent(event);
    // Sends the closing commit_hovered for the last row, which no further move event would do.
    set_hovered_row(std::nullopt);
}

bool CommitListView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) return show_tip(event, hits_, this);
    return HitsView::event(event);
}

// -- the pane

HistoryPane::HistoryPane(QWidget* parent) : HitsView(parent), list_(new CommitListView(this)) {
    setObjectName("history-pane");
    setMouseTracking(true);
    // Lays the pane out for an empty state, so its regions and child visibility are settled before
    // real data arrives.
    set_state({});
}

FileTreeView* HistoryPane::finder_view() const { return finder_view_.data(); }

void HistoryPane::set_state(HistoryPaneState state) {
    state_ = std::move(state);
    FileTree* tree = state_.finder.data();
    // A view stays bound to the tree it was made for, so another tree, or none, means replacing it
    // rather than updating it.
    if (finder_view_ && finder_view_->tree() != tree) {
        // Possibly from inside the finder's own click: it goes once control is back in the event loop.
        finder_view_->hide();
        finder_view_->deleteLater();
        finder_view_ = nullptr;
    }
    if (tree && !finder_view_) {
        finder_view_ = new FileTreeView(tree, this);
        finder_view_->show();
    }
    // The list must have its new size before it gets the state, since its set_state reads height()
    // to follow a reveal request.
    relayout();
    list_->set_state(state_);
    rebuild_hits();
    update();
}

// An empty result means there is nothing to say: the finder is open, commits are listed, or the
// metadata is still loading. Otherwise the text depends on whether there is a head commit.
std::string HistoryPane::empty_text() const {
    if (finder_mode() || (state_.commits && !state_.commits->empty()) || !state_.meta_loaded) return {};
    return t(state_.head_id ? "no-commits-to-show" : "no-commits-yet");
}

std::string HistoryPane::stash_heading() const {
    auto count = static_cast<int64_t>(state_.stashes ? state_.stashes->size() : 0);
    return t("stash-section", {{"count", count}});
}

// The caller must pass an index into an existing stash list; neither is checked here.
std::string HistoryPane::stash_detail(size_t index) const {
    const Stash& stash = (*state_.stashes)[index];
    return t("file-count", {{"count", static_cast<int64_t>(stash.files)}}) + " · " +
           to_utf8(ui::relative_time(stash.time, now_seconds(), ui::TimeForm::Ago));
}

double HistoryPane::stash_height() const {
    if (finder_mode() || !state_.stashes || state_.stashes->empty()) return 0;
    double content = STASH_HEADING_HEIGHT + STASH_ROW_HEIGHT * static_cast<double>(state_.stashes->size());
    // Adds a 4 px gap and the 1 px border below the section. Two stashes take 34 + 84 + 5 = 123
    // px; four would need 34 + 168 = 202, which is capped to 168 and gives 173. Callers that want
    // the scrolling part subtract the 5 again.
    return std::min(STASH_MAX_HEIGHT, content) + 4 + 1;
}

void HistoryPane::relayout() {
    bool finder = finder_mode();
    bool listed = !finder && state_.commits && !state_.commits->empty();
    list_->setVisible(listed);
    // The finder leaves 4 px above it and the hint bar below, which the pane paints itself. The
    // max keeps the height from going negative in a very low pane.
    if (finder_view_)
        finder_view_->setGeometry(
            QRect(0, 4, width(), std::max(0, static_cast<int>(height() - 4 - HINT_HEIGHT))));
    if (listed) {
        double top = TOP_BAR_HEIGHT + stash_height();
        list_->setGeometry(
            QRect(0, static_cast<int>(top), width(), std::max(0, static_cast<int>(height() - top))));
    }
}

void HistoryPane::resizeEvent(QResizeEvent*) {
    relayout();
    rebuild_hits();
}

// The regions of the top bar and the stash section, laid out here so that clicks work before a paint.
void HistoryPane::rebuild_hits() {
    hits_.clear();
    if (finder_mode()) return;
    QPointer<HistoryPane> self(this);
    QFont seg_font = interface_font(11.5);
    auto seg_style = text_style(seg_font, tavrine::app::palette().text);
    // The 16 is 8 px of padding on both sides of the word; the 2 in the toggle's width is its 1 px
    // frame left and right.
    double one_w = 16 + natural(t("history-one-branch"), seg_style);
    double all_w = 16 + natural(t("history-all-branches"), seg_style);
    double toggle_w = 2 + one_w + all_w;
    QRectF toggle(width() - 10 - toggle_w, 10 + (28 - 24) / 2.0, toggle_w, 24);
    // The find box takes what the toggle leaves over: with a 300 px pane and a 120 px toggle, the
    // toggle starts at 170 and the box is 152 px wide.
    QRectF find(10, 10, std::max(0.0, toggle.left() - 8 - 10), 28);

    auto& find_hit = hits_.add("find-history", find);
    find_hit.cursor = Qt::PointingHandCursor;
    find_hit.tooltip = t("history-find-tip");
    find_hit.key_hint = "Ctrl+Shift+H";
    find_hit.on_click = [this] { emit find_clicked(); };
    if (state_.history_path) {
        // Sits inside the find box, 3 px from its right edge; paintEvent shortens the path's text
        // to leave room for it.
        QRectF leave(find.right() - 3 - 20, find.center().y() - 10, 20, 20);
        auto& hit = hits_.add("leave-history", leave);
        hit.cursor = Qt::PointingHandCursor;
        hit.tooltip = t("scope-back", {{"branch", state_.head_label}});
        hit.on_click = [this] { emit leave_history_clicked(); };
    }
    auto& toggle_hit = hits_.add("branches-toggle", toggle);
    toggle_hit.tooltip = t("all-branches-tip");
    toggle_hit.key_hint = "Ctrl+Shift+A";
    QRectF one(toggle.left() + 1, toggle.top() + 1, one_w, 22);
    QRectF all(one.right(), one.top(), all_w, 22);
    auto& one_hit = hits_.add("one-branch", one);
    one_hit.cursor = Qt::PointingHandCursor;
    // Each half emits only if it would change the setting, so clicking the active one does
    // nothing. The captured value stays current because set_state rebuilds the regions.
    one_hit.on_click = [this, all_branches = state_.all_branches] {
        if (all_branches) emit branches_toggled(false);
    };
    auto& all_hit = hits_.add("all-branches", all);
    all_hit.cursor = Qt::PointingHandCursor;
    all_hit.on_click = [this, all_branches = state_.all_branches] {
        if (!all_branches) emit branches_toggled(true);
    };

    if (!state_.stashes || state_.stashes->empty()) return;
    // Rows shift up by the scroll offset, while section_bottom stays fixed and leaves out the 5 px
    // of gap and border.
    double top = TOP_BAR_HEIGHT + STASH_HEADING_HEIGHT - stash_offset_;
    double section_bottom = TOP_BAR_HEIGHT + stash_height() - 5;
    QFont button_font = interface_font(11);
    auto button_style = text_style(button_font, tavrine::app::palette().text_muted);
    for (size_t i = 0; i < state_.stashes->size(); ++i) {
        const Stash& stash = (*state_.stashes)[i];
        QRectF row(8, top + STASH_ROW_HEIGHT * static_cast<double>(i), width() - 16, STASH_ROW_HEIGHT);
        // A row scrolled fully out gets no region, which also tells paintEvent to skip it. A
        // partly visible one keeps its full rectangle and is clipped when painted.
        if (row.bottom() <= TOP_BAR_HEIGHT || row.top() >= section_bottom) continue;
        std::string n = std::to_string(i);
        auto& row_hit = hits_.add("stash-" + n, row);
        row_hit.tooltip = (stash.message.empty() ? t("stash-title") : stash.message) + "\n" +
                          to_utf8(ui::format_date(stash.time, ui::DateForm::DateTime));
        double discard_w = 14 + natural(t("stash-discard"), button_style);
        double restore_w = 14 + natural(t("stash-restore"), button_style);
        double cy = row.center().y();
        QRectF discard(row.right() - 8 - discard_w, cy - 9, discard_w, 18);
        QRectF restore(discard.left() - 4 - restore_w, cy - 9, restore_w, 18);
        auto& r = hits_.add("stash-restore-" + n, restore);
        r.tooltip = t("stash-restore-tip");
        auto& d = hits_.add("stash-discard-" + n, discard);
        if (state_.busy) continue;  // inert: no cursor, no hover, no click
        r.cursor = Qt::PointingHandCursor;
        // The actions hold copies of the id and the stash, so they do not depend on state_ still
        // being the one they were made from.
        r.on_click = [this, id = stash.id] { emit stash_restore_clicked(id); };
        d.cursor = Qt::PointingHandCursor;
        d.on_click = [this, stash] { emit stash_discard_clicked(stash); };
    }
}

// Clicks a region by name, through the same press and release that a mouse click takes. Returns
// false for an unknown region or one without an action, such as the stash buttons while busy.
bool HistoryPane::click(const std::string& id) {
    const ui::Hit* hit = hits_.find(id);
    if (!hit || !hit->on_click) return false;
    QPointF at = hit->rect.center();
    // The topmost region under the centre must be this one (the leave button lies over the find box).
    if (!hits_.press(at)) return false;
    return hits_.release(at);
}

void HistoryPane::paintEvent(QPaintEvent*) {
    const Palette& pal = tavrine::app::palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.panel);

    // The finder view covers the area above, so the hint bar is all that is left to draw, and no
    // regions exist in this mode.
    if (finder_mode()) {
        double top = height() - HINT_HEIGHT;
        p.fillRect(QRectF(0, top, width(), 1), pal.border);
        label(p, QRectF(14, top + 1 + 8, width() - 28, 15), t("history-find-hint", {{"enter", "⏎"}}),
              text_style(interface_font(11.5), pal.text_faint));
        return;
    }

    // The find box.
    if (const ui::Hit* find = hits_.find("find-history")) {
        bool history = state_.history_path.has_value();
        // The half pixel inset puts the 1 px outline on pixel centres, which keeps its straight
        // sides sharp.
        QRectF box = find->rect.adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        p.fillPath(path, history ? pal.accent_subtle : pal.sunken);
        p.setPen(QPen(history                             ? pal.accent
                      : hits_.hovered() == "find-history" ? pal.border_strong
                                                          : pal.border,
                      1));
        p.drawPath(path);
        QRectF text(find->rect.left() + 9, find->rect.top(), find->rect.width() - 9 - 3, find->rect.height());
        if (history) {
            text.setRight(text.right() - 20 - 6);
            QFont mono = mono_font();
            mono.setPixelSize(12);
            // The path is cut at its start, so the file name at the end stays readable.
            label(p, text, to_utf8(ui::sanitize_label(to_qstring(*state_.history_path))),
                  text_style(mono, pal.text), ui::Truncation::Start);
            if (const ui::Hit* leave = hits_.find("leave-history")) {
                if (hits_.shows_hover("leave-history")) {
                    QPainterPath back;
                    back.addRoundedRect(leave->rect, 4, 4);
                    p.fillPath(back, pal.hover);
                }
                QRectF icon(leave->rect.center().x() - 5.5, leave->rect.center().y() - 5.5, 11, 11);
                paint_icon(p, icon, Icon::Close, pal.text_muted);
            }
        } else {
            label(p, text, t("history-find"), text_style(interface_font(12), pal.text_faint));
        }
    }

    // The branches toggle.
    if (const ui::Hit* toggle = hits_.find("branches-toggle")) {
        QPainterPath path;
        path.addRoundedRect(toggle->rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(path, pal.sunken);
        p.setPen(QPen(pal.border, 1));
        p.drawPath(path);
        for (const char* id : {"one-branch", "all-branches"}) {
            const ui::Hit* seg = hits_.find(id);
            if (!seg) continue;
            // One comparison serves both halves: with all_branches false, "one-branch" gives false
            // == false and is the active one.
            bool active = (std::string_view(id) == "all-branches") == state_.all_branches;
            QPainterPath back;
            back.addRoundedRect(seg->rect, 4, 4);
            if (active) {
                // The same shape, 1 px lower and nearly transparent, makes a shadow; it must be
                // drawn before the segment that covers it.
                p.fillPath(back.translated(0, 1), QColor(0, 0, 0, 26));
                p.fillPath(back, pal.popover);
            } else if (hits_.shows_hover(id)) {
                p.fillPath(back, pal.hover);
            }
            std::string text =
                t(std::string_view(id) == "one-branch" ? "history-one-branch" : "history-all-branches");
            label(p, seg->rect.adjusted(8, 0, -8, 0), text,
                  text_style(interface_font(11.5), active ? pal.text : pal.text_muted));
        }
    }

    double y = TOP_BAR_HEIGHT;
    if (double h = stash_height(); h > 0) {
        p.save();
        // Keeps the scrolled heading and rows from running into the top bar or over the border
        // line, which is painted after the clip is lifted.
        p.setClipRect(QRectF(0, y, width(), h - 1));
        label(p, QRectF(18, y + 14 - stash_offset_, width() - 36, 14), stash_heading(),
              text_style(interface_font(10.5, QFont::DemiBold), pal.text_faint));
        for (size_t i = 0; i < state_.stashes->size(); ++i) {
            std::string n = std::to_string(i);
            const ui::Hit* row = hits_.find("stash-" + n);
            if (!row) continue;
            const Stash& stash = (*state_.stashes)[i];
            // Matching start and end keeps the row lit while the pointer is on one of its buttons.
            // The dash in the suffix stops row 1 from matching "stash-11".
            if (hits_.hovered().starts_with("stash-") && hits_.hovered().ends_with("-" + n)) {
                QPainterPath back;
                back.addRoundedRect(row->rect, 5, 5);
                p.fillPath(back, pal.hover);
            }
            // rebuild_hits adds both buttons together with their row, also while busy, so a row
            // that was found implies that its buttons are there.
            const ui::Hit* restore = hits_.find("stash-restore-" + n);
            QRectF text(row->rect.left() + 8, row->rect.top() + 5,
                        restore->rect.left() - 8 - row->rect.left() - 8, 17);
            label(p, text, stash.message.empty() ? t("stash-title") : stash.message,
                  text_style(interface_font(12.5), pal.text));
            // Moves the 17 px title box down by its own height and trims it to 15 px, the two line
            // heights that STASH_ROW_HEIGHT adds up.
            label(p, text.translated(0, 17).adjusted(0, 0, 0, -2), stash_detail(i),
                  text_style(interface_font(11), pal.text_muted));
            for (const char* name : {"stash-restore-", "stash-discard-"}) {
                std::string id = name + n;
                const ui::Hit* button = hits_.find(id);
                QPainterPath frame;
                frame.addRoundedRect(button->rect.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
                bool hot = !state_.busy && hits_.hovered() == id;
                if (hot) p.fillPath(frame, pal.hover);
                p.setPen(QPen(pal.border_strong, 1));
                p.drawPath(frame);
                std::string text_of =
                    t(std::string_view(name) == "stash-restore-" ? "stash-restore" : "stash-discard");
                label(p, button->rect.adjusted(7, 0, -7, 0), text_of,
                      text_style(interface_font(11), hot ? pal.text : pal.text_muted));
            }
        }
        p.restore();
        p.fillRect(QRectF(0, y + h - 1, width(), 1), pal.border);
        // Moves the empty text below the stash section, since stashes can exist with no commits to
        // list.
        y += h;
    }
    if (std::string text = empty_text(); !text.empty())
        label(p, QRectF(18, y + 6, width() - 36, 16), text, text_style(interface_font(12), pal.text_faint));
}

bool HistoryPane::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) return show_tip(event, hits_, this);
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        double h = stash_height();
        // Just the stash section scrolls here; a wheel event over another part goes to the base
        // class.
        if (h > 0 && wheel->position().y() >= TOP_BAR_HEIGHT && wheel->position().y() < TOP_BAR_HEIGHT + h) {
            double content =
                STASH_HEADING_HEIGHT + STASH_ROW_HEIGHT * static_cast<double>(state_.stashes->size());
            // The largest offset is the part that does not fit: four stashes need 202 px, 168 are
            // shown, so 34. It is 0 when they fit.
            double most = std::max(0.0, content - (h - 5));
            stash_offset_ =
                std::clamp(stash_offset_ - ui::wheel_pixels(*wheel, 1, STASH_ROW_HEIGHT), 0.0, most);
            // The regions have moved with the offset, and painting reads them, so they must be
            // rebuilt before the repaint.
            rebuild_hits();
            update();
            return true;
        }
    }
    return HitsView::event(event);
}

}  // namespace tavrine::app
