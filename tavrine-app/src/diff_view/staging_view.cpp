#include "diff_view/diff_view.h"

#include "cards/staging_requests.h"

#include <algorithm>

#include "services/i18n.h"
#include "ui/actions.h"

#include "model/diff_model.h"

namespace tavrine::app {

using K = tavrine::LineKind;
using Tag = model::DiffSource::Tag;

using namespace diff_view;

namespace {

// The grouped diff of the work tree and the index: the only one whose lines can be staged.
bool stages_here(const model::DiffModel& model) {
    return model.shared && model.shared->grouped && !model.shared->revisions;
}

// The selection stands for nothing when it has no ends apart and takes no whole line.
bool no_selection(const std::optional<DiffSelection>& selection) { return !selection || selection->empty(); }

}  // namespace

std::optional<uint32_t> DiffView::hunk_in_view() const {
    return diff_view::hunk_in_view(*rows_, scroll_offset_, viewport_height_);
}

void DiffView::stage_request(const StageTarget& target) {
    if (!model_) return;
    if (auto op = stage_op(*model_, *rows_, target))
        emit raised(diff_event::StagingRequested{std::move(*op)});
}

void DiffView::discard_request(const StageTarget& target) {
    if (!model_) return;
    if (auto op = discard_op(*model_, *rows_, target)) confirm_discard(std::move(*op));
}

void DiffView::stage_selection(bool unstage) {
    if (!model_) return;
    if (!stages_here(*model_)) return status(t("status-stage-from-uncommitted"));
    if (staging_pending) return;
    const Tag wanted = unstage ? Tag::Staged : Tag::Unstaged;
    const auto wrong_group = [&] {
        if (unstage) return t("status-not-staged", {{"key", key_hint(ui::actions::diff::StageSelection)}});
        return t("status-already-staged", {{"key", key_hint(ui::actions::diff::UnstageSelection)}});
    };
    const auto& files = model_->shared->files;
    if (no_selection(selection)) {
        auto gap = hunk_in_view();
        if (!gap || *gap >= rows_->gaps.size() || rows_->gaps[*gap].file >= files.size())
            return status(t("status-no-hunk"));
        const size_t f = rows_->gaps[*gap].file;
        if (files[f]->group.tag != wanted) return status(wrong_group());
        if (!takes_lines(files, f, conflicted_.get())) return status(t("status-stage-whole-file"));
        return stage_request(OneHunk{*gap});
    }
    auto picked = picked_lines(files, *rows_, *selection);
    if (picked.empty()) return status(t("status-no-lines-selected"));
    staging_op::Lines op{unstage, {}};
    for (auto& p : picked)
        if (files[p.file]->group.tag == wanted && takes_lines(files, p.file, conflicted_.get()))
            op.files.push_back(file_lines(*files[p.file], std::move(p.lines)));
    if (op.files.empty()) {
        if (files[picked.front().file]->group.tag != wanted) return status(wrong_group());
        return status(t("status-stage-whole-file"));
    }
    selection.reset();
    drag = {};
    emit raised(diff_event::StagingRequested{std::move(op)});
    redraw();
}

void DiffView::discard_selection() {
    if (!model_) return;
    if (!stages_here(*model_)) return status(t("status-discard-from-uncommitted"));
    if (staging_pending) return;
    const auto& files = model_->shared->files;
    if (no_selection(selection)) {
        auto gap = hunk_in_view();
        if (!gap || *gap >= rows_->gaps.size() || rows_->gaps[*gap].file >= files.size())
            return status(t("status-no-hunk"));
        const size_t f = rows_->gaps[*gap].file;
        if (files[f]->group.tag != Tag::Unstaged) return status(t("status-discard-staged"));
        if (!takes_lines(files, f, conflicted_.get())) return status(t("status-discard-whole-file"));
        return discard_request(OneHunk{*gap});
    }
    auto picked = picked_lines(files, *rows_, *selection);
    if (picked.empty()) return status(t("status-no-lines-selected"));
    staging_op::DiscardLines op;
    for (auto& p : picked)
        if (files[p.file]->group.tag == Tag::Unstaged && takes_lines(files, p.file, conflicted_.get()))
            op.files.push_back(file_lines(*files[p.file], std::move(p.lines)));
    if (op.files.empty()) {
        bool unstaged = std::any_of(picked.begin(), picked.end(), [&](const PickedFile& p) {
            return files[p.file]->group.tag == Tag::Unstaged;
        });
        return status(t(unstaged ? "status-discard-whole-file" : "status-discard-staged"));
    }
    // The selection stays until the user agrees: a Cancel leaves it as it was.
    confirm_discard(std::move(op));
}

}  // namespace tavrine::app
