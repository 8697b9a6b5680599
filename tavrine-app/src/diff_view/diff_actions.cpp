/*
 * Connects the diff's actions to the view. Plain ones call a view operation directly; the helpers
 * before install_actions() first work out a target from the row layout and scroll position, such
 * as the next file header, the hidden gap nearest the middle of the viewport, or the file being
 * read. Indexes taken from the layout are checked for range before they are used on rows, gaps or
 * files. Switching between split and unified goes through the global settings, which the view
 * observes, rather than through the view itself.
 */
#include "diff_view/diff_actions.h"

#include <algorithm>
#include <cmath>

#include "diff_view/diff_view.h"
#include "diff_view/diff_widget_geometry.h"
#include "services/global.h"
#include "services/i18n.h"
#include "ui/dispatch.h"

namespace tavrine::app::diff_view {

namespace {

namespace d = ui::actions::diff;

// While a scroll is still animating, jumps count from where it will end. Counting from the
// momentary offset would make a quick second press find the same header again.
float base_of(const DiffView& v) { return v.animating() ? v.scroll_target() : v.scroll_offset(); }

void animate_to(DiffView& v, double y) {
    v.scroll_to(y);
    v.request_redraw();
}

// A file header goes to the very top, without the margin the hunk and comment jumps keep.
void file_jump(DiffView& v, bool forward) {
    const RowLayout& layout = *v.rows();
    const float base = base_of(v);
    std::optional<float> found;
    // Relies on `file_rows` running from top to bottom: forward stops at the first header below
    // the base, backward keeps overwriting `found` so that the last one above it wins. With
    // headers at 0, 400 and 900 and the base at 400, next gives 900 and previous gives 0; the
    // slack of 1 keeps a header already at the top from being found again.
    for (uint64_t row : layout.file_rows) {
        if (row >= layout.rows.size()) break;
        float top = layout.top(row);
        if (forward && top > base + 1) {
            found = top;
            break;
        }
        if (!forward && top < base - 1) found = top;
    }
    // A short last file cannot bring its header to the top, so the jump stops at the furthest
    // offset.
    if (found) animate_to(v, std::clamp(*found, 0.f, v.max_offset()));
}

// The file at the real scroll offset, not at an animation's target as in file_jump(). None without
// a loaded model, or when the layout's index is outside the model's files, so callers may index
// `files` with the result.
std::optional<uint64_t> current(const DiffView& v) {
    if (!v.shown_model() || !v.shown_model()->shared) return std::nullopt;
    auto file = current_file(*v.rows(), v.scroll_offset());
    if (!file || *file >= v.shown_model()->shared->files.size()) return std::nullopt;
    return file;
}

// Reveals lines at one gap per call: among the expander rows in the viewport, the one whose top is
// nearest the middle. At offset 1000 with a viewport of 600 the middle is 1300, so a row at 1450
// (150 away) beats one at 1100 (200 away); on a tie the upper row stays.
void more_context(DiffView& v) {
    if (!v.shown_model()) return;
    const RowLayout& layout = *v.rows();
    const float offset = v.scroll_offset();
    const float bottom = offset + v.viewport_height(), middle = offset + v.viewport_height() * 0.5f;
    std::optional<size_t> best;
    if (auto start = layout.row_at(offset)) {
        for (size_t r = *start; r < layout.rows.size() && layout.top(r) < bottom; ++r) {
            const Row& row = layout.rows[r];
            if (row.kind != RowKind::HunkHeader && row.kind != RowKind::TrailingExpander) continue;
            if (row.a >= layout.gaps.size()) continue;
            const HunkGap& gap = layout.gaps[row.a];
            // Gaps with nothing hidden above, or with an expansion already under way, are passed
            // over, so a repeated press moves on to another gap in view or reports that there is
            // none.
            if (!gap.gap_above || gap.expansion_pending) continue;
            if (!best || std::abs(layout.top(r) - middle) < std::abs(layout.top(*best) - middle)) best = r;
        }
    }
    if (!best) {
        v.emit_event(diff_event::StatusMessage{t("status-no-hidden-lines")});
        return;
    }
    const Row& row = layout.rows[*best];
    const HunkGap gap = layout.gaps[row.a];
    const auto& files = v.shown_model()->shared->files;
    if (gap.file >= files.size()) return;
    // The trailing expander has only the file's remaining lines after it, so it is tested before
    // `is_first`; a first hunk has no hunk above it to grow down from.
    ExpandKind direction = row.kind == RowKind::TrailingExpander ? ExpandKind::Below
                           : gap.is_first                        ? ExpandKind::Above
                                                                 : ExpandKind::Both;
    v.expand_hidden(files[gap.file]->path, gap.hidden_from, gap.hidden_to, direction);
}

void select_all(DiffView& v) {
    auto f = current(v);
    if (!f) return;
    const model::FileModel& file = *v.shown_model()->shared->files[*f];
    if (!std::holds_alternative<model::PlainFile>(file.special()) || file.lines.empty()) return;
    if (v.collapsed().contains(file.path)) return;
    using K = tavrine::LineKind;
    // 2 stands for the unified layout. In split, the new side (0) is chosen unless every line was
    // removed, when that side would be empty and the old one (1) is taken.
    uint8_t side = 2;
    if (v.layout() == Layout::Split) {
        bool deleted = std::all_of(file.lines.begin(), file.lines.end(),
                                   [](const model::ModelLine& l) { return l.kind == K::Removed; });
        side = deleted ? 1 : 0;
    }
    // On one side of a split row the other side's changes at either end are not part of it.
    auto skipped = [&](size_t i) {
        return (side == 0 && file.lines[i].kind == K::Removed) ||
               (side == 1 && file.lines[i].kind == K::Added);
    };
    // `lines` is not empty here, so the subtraction cannot wrap. Only the ends are trimmed: on
    // side 0 the kinds Removed, Context, Removed, Added give first 1 and last 3, and the Removed
    // line in between is left out by suits() when copying.
    size_t first = 0, last = file.lines.size() - 1;
    while (first < last && skipped(first)) ++first;
    while (last > first && skipped(last)) --last;
    const uint32_t end_byte = uint32_t(file.line_text(last).size());
    // The last value is the line mode. It is off when the file's last line has no newline, so the
    // copied text does not gain a line break the file lacks.
    v.selection = DiffSelection{uint32_t(*f),   uint32_t(first), 0,    uint32_t(*f),
                                uint32_t(last), end_byte,        side, file.lines[last].no_newline == 0};
    v.drag = {};
    v.request_redraw();
}

// Drops the selection and any drag in either case, but returns true only if the selection held
// something; an empty one counts as nothing cleared.
bool clear_selection(DiffView& v) {
    std::optional<DiffSelection> was = std::exchange(v.selection, std::nullopt);
    v.drag = {};
    v.request_redraw();
    return was && !was->empty();
}

// Leaves the view untouched: setting the global brings DiffView::on_settings() to rebuild the rows
// and keep the reader's place. The comparison comes after normalizing, so a change that
// normalizing undoes sets nothing.
void toggle_layout(const DiffView& v) {
    const Settings& now = Settings::global();
    Settings next = now;
    next.layout = v.layout() == Layout::Split ? Layout::Unified : Layout::Split;
    next = next.normalized();
    if (next == now) return;
    Global<Settings>::set(next);
}

}  // namespace

// The handlers keep a plain pointer to the view, so the view must outlive their use.
void install_actions(DiffView& view) {
    DiffView* v = &view;
    auto on = [v](ui::ActionId action, auto handler) {
        ui::on_action(v, action, [v, handler] { handler(*v); });
    };
    on(d::LineDown, [](DiffView& v) { v.scroll_by(3.0 * v.line_height()); });
    on(d::LineUp, [](DiffView& v) { v.scroll_by(-3.0 * v.line_height()); });
    // A page keeps some overlap: a viewport of 600 moves by 510, leaving 90 of the old content in
    // sight.
    on(d::PageDown, [](DiffView& v) { v.scroll_by(0.85 * v.viewport_height()); });
    on(d::PageUp, [](DiffView& v) { v.scroll_by(-0.85 * v.viewport_height()); });
    on(d::Top, [](DiffView& v) { animate_to(v, 0); });
    on(d::Bottom, [](DiffView& v) { animate_to(v, v.max_offset()); });
    on(d::NextHunk, [](DiffView& v) { v.jump_hunk(true); });
    on(d::PrevHunk, [](DiffView& v) { v.jump_hunk(false); });
    on(d::NextFile, [](DiffView& v) { file_jump(v, true); });
    on(d::PrevFile, [](DiffView& v) { file_jump(v, false); });
    on(d::NextComment, [](DiffView& v) { v.jump(v.rows()->comment_rows, true); });
    on(d::PrevComment, [](DiffView& v) { v.jump(v.rows()->comment_rows, false); });
    on(d::ToggleLayout, [](DiffView& v) { toggle_layout(v); });
    on(d::ToggleFile, [](DiffView& v) {
        if (auto f = current(v)) v.toggle_collapse(*f);
    });
    on(d::CollapseAll, [](DiffView& v) { v.collapse_all(); });
    on(d::ExpandAll, [](DiffView& v) { v.expand_all(); });
    on(d::MoreContext, [](DiffView& v) { more_context(v); });
    on(d::ToggleWholeFile, [](DiffView& v) {
        if (auto f = current(v)) v.toggle_whole_file(*f);
    });
    on(d::SelectAll, [](DiffView& v) { select_all(v); });
    on(d::StageSelection, [](DiffView& v) { v.stage_selection(false); });
    on(d::UnstageSelection, [](DiffView& v) { v.stage_selection(true); });
    on(d::DiscardSelection, [](DiffView& v) { v.discard_selection(); });
    // These three report back whether they had a selection to work on, unlike the handlers above,
    // whose results are not used.
    ui::on_action_unless(v, d::Copy, [v] { return v->copy_selection(false); });
    ui::on_action_unless(v, d::CopyNewSide, [v] { return v->copy_selection(true); });
    ui::on_action_unless(v, d::ClearSelection, [v] { return clear_selection(*v); });
}

}  // namespace tavrine::app::diff_view
