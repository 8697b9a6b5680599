// Content updates of the diff view: every change captures the reader's place, rebuilds the rows whole,
// puts the place back and tells the repository view.
#include <algorithm>

#include "diff_view/diff_view.h"
#include "model/release.h"

namespace tavrine::app {

using diff_view::FileExpansion;
using diff_view::Row;
using diff_view::RowKind;

const std::vector<model::FileHandle>& DiffView::files() const {
    static const std::vector<model::FileHandle> none;
    return model_ && model_->shared ? model_->shared->files : none;
}

std::optional<size_t> DiffView::file_index(const std::string& path) const {
    const auto& all = files();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] && all[i]->path == path) return i;
    return std::nullopt;
}

uint32_t DiffView::gutter_digits() const {
    if (gutter_cache_.first != model_.get())
        gutter_cache_ = {model_.get(), diff_view::gutter_digits(model_.get())};
    return gutter_cache_.second;
}

void DiffView::rebuild_rows() {
    ++rebuilds_;
    diff_view::RowInputs in;
    in.model = model_;
    in.comments = &comments_;
    in.collapsed = &collapsed_;
    in.expansions = &expansions_;
    in.card_heights = &card_heights_;
    in.split = layout_ == Layout::Split;
    in.show_orphan_comments = show_unplaced_comments;
    in.commit_header = card_.header != nullptr;
    in.header_height = static_cast<float>(card_.measured_height.value_or(0));
    in.font_size = font_size_;
    // The old rows go before the new ones are laid out: a large diff's rows are hundreds of megabytes,
    // and nothing below reads the old ones.
    rows_.reset();
    rows_ = diff_view::build_rows(in);
    locate_current_hunk();
    if (reveal_) {
        if (auto top = reveal_top(*reveal_)) {
            animating_ = true;
            scroll_target_ = std::clamp(*top, 0.f, max_offset());
        } else {
            reveal_.reset();
        }
    }
    if (animating_) scroll_target_ = std::min(scroll_target_, max_offset());
}

void DiffView::set_measured(std::vector<float> card_heights, float header_height) {
    // Cards measured late must not move the line being read; while the commit card is in view at the
    // top (or the view stands at its start, before the card was ever measured) the card is what is read,
    // and the rows below it move with its new height.
    const bool reading_card =
        card_.header && (scroll_offset_ == 0 || scroll_offset_ < card_.measured_height.value_or(0));
    // The rows laid out last already used these heights (a diff without cards, a reload whose cards
    // kept their sizes): laying a large diff out again would give the very same rows.
    const bool same = card_heights == card_heights_ &&
                      static_cast<float>(card_.measured_height.value_or(0)) == header_height;
    auto anchor = reading_card || same ? std::nullopt : capture_anchor();
    card_heights_ = std::move(card_heights);
    card_.measured_height = header_height;
    measured_ = true;
    if (same) return;
    rebuild_rows();
    if (anchor) restore_anchor(*anchor);
}

void DiffView::carry_selection(const model::DiffModel* old_model, const model::DiffModel* new_model) {
    auto drop = [&] {
        selection.reset();
        drag = {};
    };
    if (!selection) return;
    if (!old_model || !old_model->shared || !new_model || !new_model->shared) return drop();
    const auto& before = old_model->shared->files;
    const auto& after = new_model->shared->files;
    uint32_t lo = std::min(selection->anchor_file, selection->head_file);
    uint32_t hi = std::max(selection->anchor_file, selection->head_file);
    if (hi >= before.size()) return drop();
    auto at = std::find(after.begin(), after.end(), before[lo]);
    if (at == after.end()) return drop();
    auto moved = static_cast<size_t>(at - after.begin());
    if (moved + (hi - lo) >= after.size()) return drop();
    for (uint32_t k = 0; k <= hi - lo; ++k)
        if (after[moved + k] != before[lo + k]) return drop();
    auto shift = [&](uint32_t& file) { file = static_cast<uint32_t>(file - lo + moved); };
    shift(selection->anchor_file);
    shift(selection->head_file);
    if (drag.state != SelectionDrag::State::Idle) {
        shift(drag.anchor_start.file);
        shift(drag.anchor_end.file);
    }
}

void DiffView::set_diff(std::shared_ptr<const model::DiffModel> model,
                        std::vector<model::LocatedComment> comments, bool keep_anchor) {
    std::optional<ScrollAnchor> saved = std::exchange(saved_anchor_, std::nullopt);
    std::optional<ScrollAnchor> anchor;
    if (keep_anchor) {
        // A reader at the very start reads from the start: a file the new diff puts above the first
        // one (an untracked file sorted in ahead of the ones a streamed load showed early) shows there
        // instead of pushing the view down past it.
        if (scroll_offset_ > 0 || animating_) anchor = capture_anchor();
        if (!anchor) anchor = std::move(saved);
    } else {
        expansions_.clear();
        pending_expansion_.reset();
        context_asked_.clear();
    }
    std::shared_ptr<const model::DiffModel> old = std::exchange(model_, std::move(model));
    carry_selection(old.get(), model_.get());
    // A diff of many files takes a few hundred milliseconds to free: an in-place refresh with no early
    // result would spend them here, before the new diff shows.
    model::release_in_background(std::move(old));
    comments_ =
        diff_view::sync_draft_comment(std::move(comments), draft ? &draft->target : nullptr, model_.get());
    ++comments_version_;
    measured_ = false;
    rebuild_rows();
    if (keep_anchor) {
        if (anchor) restore_anchor(*anchor);
    } else {
        scroll_offset_ = 0;
        scroll_x_ = 0;
        animating_ = false;
        reveal_.reset();
    }
    if (pending_whole_ && !keep_anchor) pending_whole_.reset();
    if (pending_whole_) {
        auto f = file_index(pending_whole_->path);
        if (f && files()[*f]->whole) restore_anchor(*std::exchange(pending_whole_, std::nullopt));
    }
    if (pending_expansion_) {
        auto f = file_index(pending_expansion_->path);
        if (f && files()[*f]->whole) {
            PendingExpansion p = std::move(*pending_expansion_);
            pending_expansion_.reset();
            scroll_to_hidden(p.path, p.hidden_from, p.hidden_to, p.offset);
        }
    }
    request_context_loads();
    emit raised(diff_event::ContentChanged{});
    redraw();
}

void DiffView::set_comments(std::vector<model::LocatedComment> comments) {
    auto anchor = capture_anchor();
    comments_ =
        diff_view::sync_draft_comment(std::move(comments), draft ? &draft->target : nullptr, model_.get());
    ++comments_version_;
    measured_ = false;
    rebuild_rows();
    if (anchor) restore_anchor(*anchor);
    request_context_loads();
    emit raised(diff_event::ContentChanged{});
    redraw();
}

void DiffView::toggle_collapse(uint64_t file) {
    if (file >= files().size()) return;
    const std::string& path = files()[file]->path;
    if (!collapsed_.erase(path)) collapsed_.insert(path);
    rebuild_rows();
    if (file < rows_->file_rows.size()) {
        float top = rows_->top(rows_->file_rows[file]);
        if (top < scroll_offset_) {
            animating_ = false;
            scroll_offset_ = top;
        }
    }
    emit raised(diff_event::CollapseChanged{});
    redraw();
}

void DiffView::collapse_all() {
    if (!model_) return;
    for (const auto& file : files()) collapsed_.insert(file->path);
    rebuild_rows();
    scroll_offset_ = std::min(scroll_offset_, max_offset());
    emit raised(diff_event::CollapseChanged{});
    redraw();
}

void DiffView::expand_all() {
    collapsed_.clear();
    rebuild_rows();
    emit raised(diff_event::CollapseChanged{});
    redraw();
}

void DiffView::toggle_whole_file(uint64_t file) {
    if (file >= files().size() || !diff_view::can_show_hidden(*files()[file])) return;
    const model::FileModel& f = *files()[file];
    // The changes are what is read: the lines the whole file adds above them must not push them away.
    auto anchor = changed_line_anchor(file);
    if (!anchor) anchor = capture_anchor();
    auto it = expansions_.find(f.path);
    const bool showing = it == expansions_.end() || !it->second.whole;
    if (!showing) {
        expansions_.erase(it);
    } else {
        expansions_[f.path].whole = true;
    }
    rebuild_rows();
    if (anchor) restore_anchor(*anchor);
    if (!f.whole) {
        if (showing) pending_whole_ = anchor;
        context_asked_.insert(f.path);
        emit raised(diff_event::ContextWanted{f.path});
    }
    redraw();
}

std::optional<ScrollAnchor> DiffView::changed_line_anchor(size_t f) const {
    const auto& all = files();
    if (f >= all.size() || f >= rows_->file_rows.size()) return std::nullopt;
    const model::FileModel& file = *all[f];
    const auto& layout = *rows_;
    auto [first, end] = file_span(f);
    std::optional<size_t> on_screen, first_changed;
    for (size_t r = first; r < end && !on_screen; ++r) {
        const Row& row = layout.rows[r];
        uint32_t line = row.kind == RowKind::UnifiedLine ? row.b
                        : row.kind == RowKind::SplitLine ? (row.c != diff_view::NO_LINE ? row.c : row.b)
                                                         : diff_view::NO_LINE;
        if (line >= file.lines.size() || file.lines[line].kind == LineKind::Context) continue;
        if (!first_changed) first_changed = r;
        if (layout.top(r) >= scroll_offset_ && layout.top(r) < scroll_offset_ + viewport_height_)
            on_screen = r;
    }
    const auto r = on_screen ? on_screen : first_changed;
    if (!r) return std::nullopt;
    const Row& row = layout.rows[*r];
    uint32_t line = row.kind == RowKind::UnifiedLine ? row.b : (row.c != diff_view::NO_LINE ? row.c : row.b);
    const model::LineNo l = file.numbers(line);
    const float offset = on_screen ? layout.top(*r) - scroll_offset_ : 3 * line_height();
    if (l.new_no != 0) return ScrollAnchor{file.path, l.new_no, ScrollAnchor::Kind::NewLine, offset};
    return ScrollAnchor{file.path, l.old_no, ScrollAnchor::Kind::OldLine, offset};
}

void DiffView::expand_hidden(const std::string& path, uint32_t from, uint32_t to, ExpandKind direction) {
    constexpr uint32_t STEP = 20;
    std::vector<std::pair<uint32_t, uint32_t>> shown;
    auto above = [&] { shown.push_back({std::max(from, to >= STEP ? to - STEP : 0u), to}); };
    auto below = [&] {
        shown.push_back(
            {from, std::min(to, from <= diff_view::NO_LINE - STEP ? from + STEP : diff_view::NO_LINE)});
    };
    switch (direction) {
    case ExpandKind::Above: above(); break;
    case ExpandKind::Below: below(); break;
    case ExpandKind::Both:
        above();
        below();
        break;
    default: shown.push_back({from, to}); break;
    }
    auto expander = find_expander_row(path, from, to);
    float distance = expander ? rows_->top(*expander) - scroll_offset_ : 0.f;
    FileExpansion& e = expansions_[path];
    for (auto [a, b] : shown) e.insert(a, b);
    rebuild_rows();
    auto f = file_index(path);
    bool whole = f && files()[*f]->whole;
    if (expander && whole) {
        scroll_to_hidden(path, from, to, distance);
    } else if (!whole) {
        if (expander) pending_expansion_ = PendingExpansion{path, from, to, distance};
        context_asked_.insert(path);
        emit raised(diff_event::ContextWanted{path});
    }
    redraw();
}

}  // namespace tavrine::app
