// A frame's layout: the scroll state stepped, the events of where the view stands, the visible rows
// placed (binary searches over the tops, nothing beyond the viewport), the sticky header and the bars.
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "diff_rows/split_lines.h"
#include "diff_view/diff_widget.h"
#include "diff_view/diff_widget_bench.h"
#include "diff_view/pointer.h"
#include "services/theme.h"
#include "ui/shaped_line.h"

namespace tavrine::app {

using namespace diff_view;

namespace {

// Turns the view's state into a DiffFrame of rectangles and line pieces, without painting.
// prepaint runs the steps in an order the later ones lean on: cards are measured before the scroll
// is stepped, because heights decide how far it can go, and rows are placed before the bars, which
// need the widest line and the pinned header. The steps also write back to the view, such as
// measured heights and clamped offsets. A running animation or drag autoscroll asks for another
// frame, so the motion goes on without input. Events are only collected here, for paintEvent to
// send.
bool has_content(const DiffView& v) {
    const auto& model = v.shown_model();
    bool files = model && model->shared && !model->shared->files.empty();
    return files || !v.comments().empty() || v.commit_card().header != nullptr;
}

// Guards each use of shown_model()->shared below; both the handle and its shared part may be null
// while comments or a commit card already give the view something to show.
bool has_model(const DiffView& v) { return v.shown_model() && v.shown_model()->shared; }

float line_width(const model::FileModel& file, uint32_t line, const TextMetrics& m) {
    // The blank half of a split row has NO_LINE and counts as 0 wide, so it never widens the
    // sideways range.
    if (line == NO_LINE || line >= file.lines.size()) return 0;
    return mono_width(file.line_text(line), m.char_width, m.wide_cell_width);
}

}  // namespace

void DiffWidget::measure() {
    DiffView& v = *view_;
    // Passes on that the view no longer holds valid heights, even when none of the inputs below
    // has changed.
    if (!v.measured()) measures_.measured = false;
    MeasureInputs in;
    in.element_width = float(viewport()->width());
    in.font_size = v.font_size();
    in.split = v.layout() == Layout::Split;
    in.digits = int(v.gutter_digits());
    in.comments = &v.comments();
    in.commit_header = v.commit_card().header != nullptr;
    comment_cards_.set_view(&v);
    CardHeights heights(comment_cards_, commit_cards_, commit_card_inputs(in.element_width - SCROLLBAR_STRIP),
                        commit_card_keep());
    // A full pass has measured the draft's card along with the rest, so the pending single
    // measurement is dropped.
    if (measure_cards(measures_, in, ui::font_shaper(), heights)) {
        v.draft_resized = false;
        v.set_measured(measures_.card_heights, measures_.commit_card_height);
        return;
    }
    // Typing in the composer changes its card alone: the other cards keep what they measured.
    if (std::exchange(v.draft_resized, false))
        if (auto index = draft_card_index(v); index && measure_card(measures_, in, *index, comment_cards_))
            v.set_measured(measures_.card_heights, measures_.commit_card_height);
}

void DiffWidget::reveal_draft_card() {
    DiffView& v = *view_;
    // The request is used up before the card is looked for, so it scrolls at most once, even if
    // there is no draft card now.
    if (!std::exchange(v.reveal_draft, false)) return;
    auto index = draft_card_index(v);
    if (!index) return;
    const RowLayout& layout = *v.rows();
    for (uint64_t r = 0; r < layout.rows.size(); ++r) {
        const Row& row = layout.rows[r];
        if (row.kind != RowKind::CommentCard || row.a != *index) continue;
        const float top = layout.top(r);
        const float bottom = top + layout.height(r) + 12;
        const float offset = v.scroll_offset(), height = v.viewport_height();
        if (bottom > offset + height) {
            // Scrolls just far enough to show the card and 12 px below it. With a view of 500 at
            // offset 0, a card at 600 that is 200 high ends at 812 and gives 312. One 700 high
            // would give 812, past its own top, so 600 wins and the card's start stays visible.
            v.scroll_to(std::min(std::max(std::min(bottom - height, top), 0.f), v.max_offset()));
        } else if (top < offset) {
            v.jump_to(top);
        }
        return;
    }
}

CommitCardInputs DiffWidget::commit_card_inputs(float width) const {
    const CommitCard& card = view_->commit_card();
    CommitCardInputs in;
    in.commit = card.header.get();
    in.show_more = card.show_more;
    // The inputs hold bare pointers into the view's card and own nothing.
    in.signature = card.signature ? &*card.signature : nullptr;
    in.tags = card.tags.get();
    in.tab_width = Settings::global().tab_width;
    in.width = width;
    in.now = wall_clock_now();
    return in;
}

// Hands over the owning handles of the header and tags, to which commit_card_inputs takes only
// bare pointers. The two must be taken from the same card, as measure does.
CommitCardCache::Keep DiffWidget::commit_card_keep() const {
    const CommitCard& card = view_->commit_card();
    return {card.header, card.tags};
}

void DiffWidget::raise_later(DiffViewEvent event) { raised_.push_back(std::move(event)); }

void DiffWidget::step_scroll(DiffFrame& frame, std::chrono::steady_clock::time_point now) {
    DiffView& v = *view_;
    v.set_viewport(float(frame.bounds.width()), float(frame.bounds.height()));
    reveal_draft_card();
    if (v.animating()) {
        // The content may have shrunk since the scroll began; an uncapped target would lie beyond
        // the last offset and could not be reached.
        float target = std::min(v.scroll_target(), v.max_offset());
        double dt = last_animation_frame_
                        ? std::chrono::duration<double>(now - *last_animation_frame_).count()
                        : FIRST_FRAME_DT;
        AnimationStep step = animation_step(v.scroll_offset(), target, dt);
        if (step.arrived) {
            // The animation is ended before the jump, which then sets the exact target and not the
            // last step's rounding of it.
            v.settle_scroll();
            v.jump_to(target);
            last_animation_frame_.reset();
        } else {
            v.step_animation(step.offset);
            last_animation_frame_ = now;
            frames_.request_frame();
        }
    } else {
        // Forgetting the time makes the next animation start with FIRST_FRAME_DT; otherwise its
        // first step would span the whole pause since the last one.
        last_animation_frame_.reset();
    }
    autoscrolled_ = autoscroll(frame);
    v.step_animation(v.scroll_offset());  // clamps, keeping a running animation
}

// Moves the view while a selection is dragged past an edge, and says whether anything moved. It
// runs once per frame and asks for the next one itself, so a pointer held still outside keeps
// scrolling.
bool DiffWidget::autoscroll(const DiffFrame& frame) {
    DiffView& v = *view_;
    if (v.drag.state != SelectionDrag::State::Dragging || !pointer_ || !v.selection) return false;
    const QRectF& b = frame.bounds;
    const QPointF p = *pointer_;
    // Signed distance past the edge: 10 px above the view gives -10, 15 px below gives 15, and
    // inside it is 0.
    float dy = p.y() < b.top()      ? float(p.y() - b.top())
               : p.y() > b.bottom() ? float(p.y() - b.bottom())
                                    : 0.f;
    float left, right;
    if (!frame.split) {
        left = float(b.left()) + frame.gutter.gutter;
        right = float(b.right()) - STRIP_WIDTH;
    } else if (v.selection->side == 0) {
        left = frame.divider_x + frame.gutter.gutter;
        right = float(b.right()) - STRIP_WIDTH;
    } else {
        left = float(b.left()) + frame.gutter.gutter;
        right = frame.divider_x;
    }
    // To the left there is something to reveal only while the text is scrolled sideways; at 0 the
    // pointer may rest in the gutter without effect.
    float dx = p.x() > right                        ? float(p.x()) - right
               : (p.x() < left && v.scroll_x() > 0) ? float(p.x()) - left
                                                    : 0.f;
    if (dy == 0 && dx == 0) return false;
    // A smooth scroll still running would pull the offset towards its own target against the drag.
    v.stop_animation();
    float before = v.scroll_offset(), before_x = v.scroll_x();
    if (dy != 0) v.jump_to(std::clamp(before + autoscroll_speed(dy), 0.f, v.max_offset()));
    if (dx != 0) v.set_scroll_x(before_x + autoscroll_speed(dx));
    // When the offsets come out unchanged, as at the end of the content, no further frame is asked
    // for and the loop stops.
    if (v.scroll_offset() == before && v.scroll_x() == before_x) return false;
    frames_.request_frame();
    return true;
}

void DiffWidget::report_position(const DiffFrame&) {
    DiffView& v = *view_;
    std::optional<uint64_t> file = has_model(v) ? current_file(*v.rows(), v.scroll_offset()) : std::nullopt;
    // An event goes out only when the value differs from the last one reported. Losing the model
    // counts as a change too, to no file.
    if (file != current_file_) {
        current_file_ = file;
        raise_later(diff_event::CurrentFileChanged{file});
    }
    const CommitCard& card = v.commit_card();
    bool in_view = card.header && v.scroll_offset() < measures_.header_threshold;
    if (in_view != header_in_view_) {
        header_in_view_ = in_view;
        raise_later(diff_event::HeaderInView{in_view});
    }
}

// Places every row that meets the viewport. A first pass over them finds the widest line, since
// the sideways offset must be clamped before the second pass builds the pieces with it.
void DiffWidget::place_rows(DiffFrame& frame) {
    DiffView& v = *view_;
    const RowLayout& layout = *v.rows();
    const float offset = v.scroll_offset();
    const float top = float(frame.bounds.top()), left = float(frame.bounds.left());
    const float content_width = float(frame.bounds.width()) - STRIP_WIDTH;
    const bool loaded = has_model(v);
    const auto* files = loaded ? &v.shown_model()->shared->files : nullptr;
    const TextMetrics& m = frame.metrics;
    const uint32_t digits = v.gutter_digits();
    auto first = layout.row_at(offset);
    if (!first) return;
    const float bottom = offset + float(frame.bounds.height());

    // Sideways: the widest visible line decides how far the text can move.
    float widest = 0;
    for (uint64_t r = *first; r < layout.rows.size() && layout.top(r) < bottom; ++r) {
        const Row& row = layout.rows[r];
        if (!files || row.a >= files->size()) continue;
        const model::FileModel& file = *(*files)[row.a];
        if (row.kind == RowKind::UnifiedLine) widest = std::max(widest, line_width(file, row.b, m));
        if (row.kind == RowKind::SplitLine)
            widest = std::max({widest, line_width(file, row.b, m), line_width(file, row.c, m)});
    }
    // The range leaves four characters free after the widest line. With 900 px of text, 600 of
    // room and characters 8 wide it is 900 - 600 + 32 = 332. Only visible lines count, so
    // scrolling down to shorter ones can pull the text back.
    const float max_x = std::max(widest - frame.gutter.text_width + 4 * m.char_width, 0.f);
    v.set_scroll_x(std::min(std::max(v.scroll_x(), 0.f), max_x));
    frame.max_scroll_x = max_x;

    const Palette& palette = app::palette();
    const std::size_t palette_index = ACTIVE_PALETTE.load();
    refresh_gutter_glyphs(glyphs_, palette, palette_index, m.font_size, ui::font_shaper());
    frame.glyphs = glyphs_;
    FrameState state;
    // The state points into the frame, the layout and the view, so it must not outlive this call.
    state.line.metrics = &frame.metrics;
    state.line.palette = &palette;
    state.line.shaper = &ui::font_shaper();
    state.line.cache = &shapes_;
    state.line.palette_index = palette_index;
    state.line.horizontal_offset = v.scroll_x();
    state.line.text_width = frame.gutter.text_width;
    state.line.digits = int(digits);
    state.line.show_whitespace = diff_view::ShowWhitespace(uint8_t(v.show_whitespace()));
    state.line.stagger_windows = true;
    state.left = left;
    state.divider_x = frame.divider_x;
    state.text_start_x = frame.gutter.text_x;
    state.content_width = content_width;
    state.model = v.shown_model().get();
    state.rows = &layout;
    state.selection = &v.selection;
    state.conflicted = v.conflicted().get();
    state.resolved = v.resolved().get();
    state.collapsed = &v.collapsed();
    state.resolve_menu_path = &v.resolve_path();
    state.busy = v.staging_pending;

    for (uint64_t r = *first; r < layout.rows.size() && layout.top(r) < bottom; ++r) {
        const Row& row = layout.rows[r];
        const float y = top + (layout.top(r) - offset);
        const float h = layout.height(r);
        const QRectF full(left, y, content_width, h);
        // Without a model only the kinds that need no file are placed; the line cases below use
        // the model unchecked.
        if (!loaded && row.kind != RowKind::CommitHeader && row.kind != RowKind::NoFiles &&
            row.kind != RowKind::OrphanHeader && row.kind != RowKind::CommentCard)
            continue;
        switch (row.kind) {
        case RowKind::UnifiedLine:
            // The second value is the side: 2 for unified, 1 for old, 0 for new. Each line slot is
            // added together with its piece, so both lists share one index.
            frame.lines.push_back({r, 2, row.a, row.b, full, frame.gutter.text_x});
            frame.pieces.push_back(unified_line_piece(state, row.a, row.b, y));
            break;
        case RowKind::SplitLine: {
            float half = frame.divider_x - left;
            frame.lines.push_back({r, 1, row.a, row.b, QRectF(left, y, half, h), frame.gutter.text_x});
            frame.pieces.push_back(split_line_piece(state, row.a, SplitSide::Old, row.b, y));
            frame.lines.push_back({r, 0, row.a, row.c, QRectF(frame.divider_x, y, half, h),
                                   frame.divider_x + frame.gutter.gutter});
            frame.pieces.push_back(split_line_piece(state, row.a, SplitSide::New, row.c, y));
            break;
        }
        case RowKind::HunkHeader:
        case RowKind::TrailingExpander:
            // Added twice on purpose: the strip is the wash painted beneath the lines, the block
            // is what paint_block draws later over it.
            frame.hunk_strips.push_back(full);
            frame.blocks.push_back({r, row.kind, full, {}});
            break;
        case RowKind::CommentCard: {
            const float w = m.char_width, d = float(digits);
            float x, width;
            const auto& comments = v.comments();
            bool on_line = row.a < comments.size() && comments[row.a].line_index.has_value();
            if (frame.split && on_line) {
                bool old_side = comments[row.a].comment.side == review::Side::Old;
                float side_left = old_side ? left : frame.divider_x;
                x = side_left + w * (d + 3);
                // With a content width of 788, 3 digits and characters 8 wide, the card starts 48
                // px into its half and is 394 - 60 = 334 wide, so it ends 12 px before the half
                // does.
                width = std::floor(content_width / 2) - (12 + w * (d + 3));
            } else {
                // The same numbers in unified view give 10 characters, 80 px: the card starts at
                // 92 and is 788 - 92 - 12 = 684 wide.
                float c = frame.split ? d + 3 : 2 * d + 4;
                x = left + 12 + w * c;
                width = content_width - (12 + w * c) - 12;
            }
            width = std::max(width, MIN_CARD_WIDTH);
            // The row is 8 px higher than the card, split into 4 above and 4 below; a row lower
            // than that gives an empty rect, not a negative height.
            frame.blocks.push_back({r, row.kind, QRectF(x, y + 4, width, std::max(h - 8, 0.f)), {}});
            break;
        }
        case RowKind::Gap: break;
        default: frame.blocks.push_back({r, row.kind, full, {}}); break;
        }
    }
    if (loaded) frame.sticky = sticky_header(layout, *first, offset, top);
    // The hunk that the hunk keys act on wears a bar down its left edge.
    if (auto rows = v.current_hunk_rows(); rows && rows->second <= layout.rows.size()) {
        // The second row is one past the hunk's last, so its top is the hunk's end. Both ends are
        // cut to the view, and a hunk wholly outside it leaves no bar.
        const float from = std::max(top + (layout.top(rows->first) - offset), float(frame.bounds.top()));
        const float to = std::min(top + (layout.top(rows->second) - offset), float(frame.bounds.bottom()));
        if (to > from) frame.current_hunk = QRectF(left, from, CURRENT_HUNK_MARK_WIDTH, to - from);
    }
}

void DiffWidget::place_bars(DiffFrame& frame) {
    DiffView& v = *view_;
    const RowLayout& layout = *v.rows();
    frame.bar = vertical_bar(frame.bounds, layout.total_height(), v.scroll_offset());
    if (frame.bar) {
        const Palette& p = app::palette();
        // Indexed by a span's bucket, so the order must stay that of MarkerSpan, here and in the
        // two lists below.
        const QColor colours[] = {p.added_text, p.removed_text, p.accent, p.severity_major,
                                  p.severity_critical};
        // Added and removed marks lie side by side, at 3 to 7 and 7 to 11, so both show at the
        // same height; the others are 10 wide and cross both columns.
        const float x_offset[] = {3, 7, 1, 1, 1}, width[] = {4, 4, 10, 10, 10};
        for (const MarkerSpan& span : markers_.get(v.rows(), float(frame.bounds.height()))) {
            frame.markers.push_back(
                {QRectF(frame.bar->track.x() + x_offset[span.bucket], frame.bounds.top() + span.start,
                        width[span.bucket], span.end - span.start),
                 with_alpha(colours[span.bucket], 0.75f)});
        }
    }
    frame.content_top = frame.sticky ? frame.sticky->content_top : float(frame.bounds.top());
    // In split view the area ends at the divider, so the one thumb, under the old side, stands for
    // both halves, which scroll together.
    const float area = frame.split ? frame.divider_x - frame.gutter.text_x
                                   : float(frame.bounds.width()) - STRIP_WIDTH - frame.gutter.gutter;
    if (auto thumb = horizontal_thumb(frame.gutter.text_x, area, frame.gutter.text_width, frame.max_scroll_x,
                                      v.scroll_x(), float(frame.bounds.bottom())))
        frame.horizontal = HorizontalBar{*thumb};
}

DiffFrame DiffWidget::prepaint() {
    DiffFrame frame;
    frame.started = std::chrono::steady_clock::now();
    frame.bounds = QRectF(0, 0, viewport()->width(), viewport()->height());
    DiffView& v = *view_;
    // Set before the early return, so the view knows its size even while it is empty.
    v.set_viewport(float(frame.bounds.width()), float(frame.bounds.height()));
    hits_.clear();
    if (!has_content(v)) {
        frame.empty = true;
        return frame;
    }
    if (auto step = bench::scroll_step()) {
        v.jump_to(bench::next_offset(v.scroll_offset(), *step, v.max_offset()));
        frames_.request_frame();
    }
    measure();
    // Until a measurement has supplied metrics the default ones stand in, so the steps below
    // always have values to work with.
    frame.metrics = measures_.metrics.value_or(TextMetrics{});
    step_scroll(frame, frames_.now());
    report_position(frame);

    frame.split = v.layout() == Layout::Split;
    const float content_width = float(frame.bounds.width()) - STRIP_WIDTH;
    frame.gutter = gutter_geometry(frame.split, float(frame.bounds.left()), content_width, v.gutter_digits(),
                                   frame.metrics.char_width);
    frame.divider_x = frame.gutter.new_x;
    place_rows(frame);
    place_bars(frame);
    // The text slid under a still pointer: the selection grows to what is under it now.
    if (autoscrolled_ && pointer_ && v.drag.state != SelectionDrag::State::Idle)
        diff_view::update_drag(v, frame, *pointer_);

    // The press handler stays in hits_ after this call, so it holds a guarded pointer that turns
    // null when the view is destroyed.
    QPointer<DiffView> view = view_;
    ui::Hit& root = hits_.add("diff-view", frame.bounds);
    root.on_press = [view](QPointF) {
        if (view) view->setFocus(Qt::MouseFocusReason);
        return false;
    };
    build_cards(frame);
    place_composer(frame);
    if (frame.bar) hits_.add("diff-scrollbar", frame.bar->track).cursor = Qt::ArrowCursor;
    build_selection_bar(frame);
    return frame;
}

}  // namespace tavrine::app
