#include "diff_view/diff_view.h"

#include "services/global.h"
#include "services/i18n.h"
#include "ui/dispatch.h"

namespace tavrine::app {

namespace {
bool same_set(const std::shared_ptr<const PathSet>& a, const std::shared_ptr<const PathSet>& b) {
    if (a == b) return true;
    if (!a || !b) return (!a || a->empty()) && (!b || b->empty());
    return *a == *b;
}
}  // namespace

DiffView::DiffView(QWidget* parent) : QWidget(parent) {
    setObjectName("diff-view");
    setFocusPolicy(Qt::StrongFocus);
    ui::set_key_context(this, {"DiffView"});
    empty_message_ = t("loading");
    conflicted_ = std::make_shared<const PathSet>();
    resolved_ = std::make_shared<const PathSet>();
    const Settings& settings = Settings::global();
    layout_ = settings.layout;
    font_size_ = settings.font_size;
    show_whitespace_ = settings.show_whitespace;
    Global<Settings>::observe(this, [this](const Settings& s) { on_settings(s); });
}

void DiffView::on_settings(const Settings& settings) {
    if (settings.layout != layout_) {
        auto anchor = capture_anchor();
        layout_ = settings.layout;
        card_.measured_height.reset();
        rebuild_rows();
        if (anchor) restore_anchor(*anchor);
        redraw();
    }
    if (settings.font_size != font_size_) {
        auto anchor = capture_anchor();
        font_size_ = settings.font_size;
        card_.measured_height.reset();
        rebuild_rows();
        if (anchor) restore_anchor(*anchor);
        redraw();
    }
    if (settings.show_whitespace != show_whitespace_) {
        show_whitespace_ = settings.show_whitespace;
        redraw();
    }
}

void DiffView::redraw() {
    ++redraws_;
    update();
}

void DiffView::set_empty_message(std::optional<std::string> text) {
    empty_message_ = std::move(text);
    redraw();
}

void DiffView::set_conflicted(std::shared_ptr<const PathSet> paths) {
    if (same_set(conflicted_, paths)) return;
    conflicted_ = paths ? std::move(paths) : std::make_shared<const PathSet>();
    if (resolve_path_ && !conflicted_->contains(*resolve_path_)) resolve_path_.reset();
    redraw();
}

void DiffView::set_resolved(std::shared_ptr<const PathSet> paths) {
    if (same_set(resolved_, paths)) return;
    resolved_ = paths ? std::move(paths) : std::make_shared<const PathSet>();
    redraw();
}

void DiffView::set_resolve_path(std::optional<std::string> path) {
    if (path && !conflicted_->contains(*path)) path.reset();
    if (path == resolve_path_) return;
    resolve_path_ = std::move(path);
    redraw();
}

void DiffView::set_keep_labels(std::string ours, std::string theirs) {
    if (ours == keep_ours_ && theirs == keep_theirs_) return;
    keep_ours_ = std::move(ours);
    keep_theirs_ = std::move(theirs);
    redraw();
}

void DiffView::set_diff(std::shared_ptr<const model::DiffModel> model,
                        std::vector<model::LocatedComment> comments, bool keep_anchor) {
    std::optional<ScrollAnchor> anchor = keep_anchor ? capture_anchor() : std::nullopt;
    if (!keep_anchor) expanded_.clear();
    model_ = std::move(model);
    comments_ = std::move(comments);
    rebuild_rows();
    if (anchor) {
        restore_anchor(*anchor);
    } else if (pending_anchor_) {
        restore_anchor(*pending_anchor_);
    }
    pending_anchor_.reset();
    redraw();
}

void DiffView::set_comments(std::vector<model::LocatedComment> comments) {
    auto anchor = capture_anchor();
    comments_ = std::move(comments);
    rebuild_rows();
    if (anchor) restore_anchor(*anchor);
    emit raised(diff_event::ContentChanged{});
}

void DiffView::set_commit_header(std::shared_ptr<const CommitHeader> header) {
    card_ = CommitCard{};
    card_.header = std::move(header);
    redraw();
}

void DiffView::set_signature(const std::string& commit, std::optional<Signature> signature) {
    if (!card_.header || card_.header->commit.id != commit) return;
    card_.signature = std::move(signature);
    card_.measured_height.reset();
    redraw();
}

void DiffView::reveal_file(const std::string& path) {
    if (!model_ || !model_->shared) return;
    for (const auto& file : model_->shared->files)
        if (file && file->path == path) {
            top_path_ = path;
            redraw();
            return;
        }
}

void DiffView::reveal(const std::string& comment_id) { pending_reveal_ = comment_id; }

std::optional<ScrollAnchor> DiffView::capture_anchor() const {
    if (!top_path_) return std::nullopt;
    return ScrollAnchor{*top_path_, 0};
}

void DiffView::restore_anchor(const ScrollAnchor& anchor) { reveal_file(anchor.path); }

void DiffView::rebuild_rows() {
    ++rebuilds_;
    if (top_path_ && model_ && model_->shared) {
        bool present = false;
        for (const auto& file : model_->shared->files)
            present = present || (file && file->path == *top_path_);
        if (!present) top_path_.reset();
    }
}

void DiffView::update_draft_card() { rebuild_rows(); }

void DiffView::expand_all() {
    collapsed_.clear();
    rebuild_rows();
    emit raised(diff_event::CollapseChanged{});
    redraw();
}

void DiffView::collapse_all() {
    if (model_ && model_->shared)
        for (const auto& file : model_->shared->files)
            if (file) collapsed_.insert(file->path);
    rebuild_rows();
    emit raised(diff_event::CollapseChanged{});
    redraw();
}

void DiffView::unload() {
    pending_anchor_ = capture_anchor();
    model_.reset();
    comments_.clear();
    rebuild_rows();
    empty_message_ = t("loading");
    emit raised(diff_event::ContentChanged{});
    redraw();
}

void DiffView::set_tag_annotations(const std::string& commit, std::vector<TagAnnotation> list) {
    if (!card_.header || card_.header->commit.id != commit) return;
    if (card_.tags ? *card_.tags == list : list.empty()) return;
    card_.tags = std::make_shared<const std::vector<TagAnnotation>>(std::move(list));
    card_.measured_height.reset();
    redraw();
}

}  // namespace tavrine::app
