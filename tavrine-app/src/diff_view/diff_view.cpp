/*
 * Sets up the diff widget and takes in the state that others push to it: settings, conflicted and
 * resolved paths, the commit header and the details that arrive for it later. A change that can
 * alter heights clears `measured_` before redraw(), and one that alters the rows themselves also
 * calls rebuild_rows(). Order matters in two places: set_resolve_path() accepts only a path
 * already in the conflicted set, and signatures and tag annotations are dropped unless the header
 * of their commit is already in place.
 */
#include "diff_view/diff_view.h"

#include "diff_view/diff_actions.h"
#include "services/global.h"
#include "services/i18n.h"
#include "ui/dispatch.h"
#include "ui/focus_ring.h"
#include "ui/key_bindings.h"
#include "ui/keymap.h"

namespace tavrine::app {

namespace {
// A null set and an empty one count as equal, so replacing one with the other causes no redraw.
// Contents are compared only when the pointers differ.
bool same_set(const std::shared_ptr<const PathSet>& a, const std::shared_ptr<const PathSet>& b) {
    if (a == b) return true;
    if (!a || !b) return (!a || a->empty()) && (!b || b->empty());
    return *a == *b;
}
// The bindings are fixed in the program: a view given none names the keys they bind.
const ui::Keymap& program_keymap() {
    static const ui::Keymap keymap = [] {
        ui::Keymap made;
        (void)ui::bind_keys(made);
        return made;
    }();
    return keymap;
}

}  // namespace

std::string DiffView::key_hint(ui::ActionId action) const {
    return (keymap ? *keymap : program_keymap()).hint(action);
}

DiffView::DiffView(QWidget* parent) : QWidget(parent) {
    setObjectName("diff-view");
    setFocusPolicy(Qt::StrongFocus);
    // Along the inside of the diff's edges: the diff fills its column.
    ui::set_focus_frame(this, {QMargins(0, 0, 0, 0), 0, ui::FocusRingShown::FromKeyboard});
    ui::set_key_context(this, {"DiffView"});
    // An empty layout rather than null, as the action handlers dereference rows() without a check.
    // The path sets below start out empty for the same reason: their contents are looked up
    // directly.
    rows_ = std::make_shared<const diff_view::RowLayout>();
    empty_message_ = t("loading");
    conflicted_ = std::make_shared<const PathSet>();
    // The selection bar's Comment button opens the composer on the selected lines.
    connect(this, &DiffView::open_composer_requested, this,
            [this](const DraftTarget& target) { open_composer(target); });
    resolved_ = std::make_shared<const PathSet>();
    // The current values are copied before observing, so on_settings() has something to compare
    // with and relayouts only on a real change.
    const Settings& settings = Settings::global();
    layout_ = settings.layout;
    font_size_ = settings.font_size;
    show_whitespace_ = settings.show_whitespace;
    Global<Settings>::observe(this, [this](const Settings& s) { on_settings(s); });
    diff_view::install_actions(*this);
}

// A new layout or font size drops the selection and rebuilds the rows; if both change at once,
// this happens once for each. Whitespace marks leave the rows as they are and need only a redraw.
void DiffView::on_settings(const Settings& settings) {
    // Layout and font change every row's place: keep the reader's line where it is.
    auto relayout = [&](auto&& change) {
        // Must be taken while the old rows still stand, and put back only after rebuild_rows() has
        // made the new ones.
        auto anchor = capture_anchor();
        change();
        selection.reset();
        drag = {};
        measured_ = false;
        card_.measured_height.reset();
        rebuild_rows();
        if (anchor) restore_anchor(*anchor);
        redraw();
    };
    if (settings.layout != layout_) relayout([&] { layout_ = settings.layout; });
    if (settings.font_size != font_size_) relayout([&] { font_size_ = settings.font_size; });
    if (settings.show_whitespace != show_whitespace_) {
        show_whitespace_ = settings.show_whitespace;
        redraw();
    }
}

void DiffView::redraw() {
    // update() only schedules a paint, so `redrawn` is emitted before the new frame is drawn.
    ++redraws_;
    update();
    emit redrawn();
}

void DiffView::set_empty_message(std::optional<std::string> text) {
    empty_message_ = std::move(text);
    redraw();
}

void DiffView::set_conflicted(std::shared_ptr<const PathSet> paths) {
    if (same_set(conflicted_, paths)) return;
    conflicted_ = paths ? std::move(paths) : std::make_shared<const PathSet>();
    // A path that has left the conflicted set can no longer be the one being resolved. This keeps
    // the rule that `resolve_path_` is either none or a member of `conflicted_`.
    if (resolve_path_ && !conflicted_->contains(*resolve_path_)) resolve_path_.reset();
    redraw();
}

void DiffView::set_resolved(std::shared_ptr<const PathSet> paths) {
    if (same_set(resolved_, paths)) return;
    resolved_ = paths ? std::move(paths) : std::make_shared<const PathSet>();
    redraw();
}

void DiffView::set_resolve_path(std::optional<std::string> path) {
    // A path outside the conflicted set is treated as none, so passing one clears the current path
    // instead of keeping it.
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

void DiffView::set_commit_header(std::shared_ptr<const CommitHeader> header) {
    // Compared by commit id before the header is moved from: a fresh header for the same commit
    // keeps its signature, tags and opened state, while another commit or a null header clears
    // them.
    bool same = card_.header && header && card_.header->details.id == header->details.id;
    if (!same) {
        card_.signature.reset();
        card_.tags.reset();
        card_.show_more = false;
    }
    card_.header = std::move(header);
    card_.measured_height.reset();
    measured_ = false;
    redraw();
}

void DiffView::set_signature(const std::string& commit, std::optional<Signature> signature) {
    // An answer for a commit that is no longer shown is dropped, so it cannot end up on another
    // commit's card.
    if (!card_.header || card_.header->details.id != commit) return;
    card_.signature = std::move(signature);
    card_.measured_height.reset();
    measured_ = false;
    redraw();
}

void DiffView::toggle_show_more() {
    if (!card_.header) return;
    card_.show_more = !card_.show_more;
    measured_ = false;
    redraw();
}

// Expects `draft` to be set or reset beforehand: its target, or null without a draft, decides what
// becomes of the placeholder card. The rows are rebuilt because the list of cards may have
// changed.
void DiffView::update_draft_card() {
    comments_ =
        diff_view::sync_draft_comment(std::move(comments_), draft ? &draft->target : nullptr, model_.get());
    measured_ = false;
    rebuild_rows();
}

void DiffView::unload() {
    // Saved first, since the model and comments that the reader's place refers to are cleared
    // next.
    saved_anchor_ = capture_anchor();
    model_.reset();
    comments_.clear();
    ++comments_version_;
    selection.reset();
    drag = {};
    rebuild_rows();
    empty_message_ = t("loading");
    emit raised(diff_event::ContentChanged{});
    redraw();
}

void DiffView::set_tag_annotations(const std::string& commit, std::vector<TagAnnotation> list) {
    if (!card_.header || card_.header->details.id != commit) return;
    // No stored tags and an empty list are the same thing, so a commit without tags is not
    // measured again. An empty list arriving after a filled one does replace it.
    if (card_.tags ? *card_.tags == list : list.empty()) return;
    card_.tags = std::make_shared<const std::vector<TagAnnotation>>(std::move(list));
    card_.measured_height.reset();
    measured_ = false;  // a tag row makes the card taller
    redraw();
}

}  // namespace tavrine::app
