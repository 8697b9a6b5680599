/*
 * Turns the state of a RepoView into one row of controls saying what the view is showing, and
 * keeps that row on screen. scope_bar reads the view and returns a ScopeBarModel, a flat list of
 * elements in left-to-right order, without changing the view. ScopeBarWidget::refresh compares
 * that model with the last one and, when they differ, syncs the child items and places them.
 * Clicks travel the other way: on_click picks a handler by element id, the handler changes the
 * view, and a redraw is requested. Because the row is derived from the view, a changed view shows
 * up here only at the next refresh.
 */
#include "repo_view/scope_bar.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include <filesystem>

#include "repo_view/choosers.h"
#include "repo_view/repo_view.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"
#include "ui/format.h"
#include "ui/key_bindings.h"
#include "ui/keymap.h"
#include "ui/pack_row.h"

namespace tavrine::app {

namespace {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. frame_hint falls back on it when a view has no keymap of its own.
const ui::Keymap& program_keymap() {
    static const ui::Keymap keymap = [] {
        ui::Keymap made;
        (void)ui::bind_keys(made);
        return made;
    }();
    return keymap;
}

// In a Compare scope the button names the compared branch, not the checked-out one; in every other
// scope it shows the view's head label.
FrameElement branch_button(const RepoView& view, float available_width) {
    FrameElement e;
    e.id = "scope-branch";
    if (const auto* compare = std::get_if<scope::Compare>(&view.scope))
        e.text = ui::sanitized(compare->branch);
    else
        e.text = ui::sanitized(view.head_label());
    e.height = 30;
    e.padding_left = e.padding_right = 8;
    e.gap = 7;
    e.radius = 6;
    e.font_px = 14;
    e.weight = 600;
    e.lead_icon = Icon::Branch;
    e.lead_color = Role::Accent;
    e.lead_size = 14;
    e.trail_icon = Icon::ChevronDown;
    e.trail_size = 12;
    // A width exactly equal to NARROW_LIMIT counts as wide, which agrees with the >= tests in
    // compare_group and crumb.
    e.max_width = available_width < NARROW_LIMIT ? 180 : 320;
    e.shrink = 1;
    e.truncation = ui::Truncation::Middle;
    e.clickable = true;
    e.hover_background = Role::Hover;
    e.active = view.branch_picker && view.picker_anchor == PickerAnchor::Branch;
    // While its own picker is open the button shows as active and carries neither tooltip nor key
    // hint.
    if (!e.active) {
        e.tooltip = t("scope-branch-tip");
        e.key_hint = frame_hint(view, ui::actions::tavrine::SwitchBranch);
    }
    return e;
}

// Compares the paths as text and never touches the disk, so links are not followed and the folders
// need not exist. For example "/a/b/../c/" normalizes to "/a/c/", loses its trailing slash through
// parent_path, and equals "/a/c".
bool same_folder(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    auto normal = [](const std::string& text) {
        fs::path path = fs::path(text).lexically_normal();
        return path.has_filename() ? path : path.parent_path();  // "x/" is "x"
    };
    return normal(a) == normal(b);
}

// Adds the controls that follow the base chooser when a branch is compared without being checked
// out. Besides the elements it fills open_worktree and compared in the model, which click_compare
// later reads to decide what the button does. Expects view.meta.branches to be filled.
void compare_group(const RepoView& view, const std::string& branch, float available_width,
                   ScopeBarModel& out) {
    std::optional<std::string> worktree;
    for (const auto& info : *view.meta.branches) {
        if (info.name != branch) continue;
        // A worktree that is this view's own folder doesn't count, since opening it would lead
        // back to the same place; the button then offers a check-out instead.
        if (info.worktree && !same_folder(*info.worktree, view.repo.workdir)) worktree = info.worktree;
        break;
    }
    bool first = true;
    if (available_width >= NARROW_LIMIT) {
        FrameElement note;
        note.id = "scope-not-checked-out";
        note.text = t("scope-not-checked-out");
        note.font_px = 12;
        note.color = Role::TextMuted;
        note.margin_left = 6;
        first = false;
        out.elements.push_back(std::move(note));
    }
    FrameElement button;
    button.id = "check-out-compared";
    std::string name = ui::sanitized(branch);
    if (worktree) {
        button.text = t("compare-open-worktree");
        // The path is made valid UTF-8 for display only. open_worktree below keeps the original
        // string, because that one is used to open the folder.
        button.tooltip =
            t("compare-open-worktree-tip", {{"branch", name}, {"path", text::lossy_utf8(*worktree)}});
    } else {
        button.text = t("compare-check-out");
        button.tooltip = t("compare-check-out-tip", {{"branch", name}});
    }
    button.height = 22;
    button.padding_left = button.padding_right = 8;
    button.radius = 5;
    button.background = Role::AccentTint;
    button.hover_background = Role::Accent;
    button.hover_factor = 0.3f;
    button.font_px = 12;
    button.weight = 500;
    button.color = Role::Accent;
    button.clickable = true;
    // Whichever element comes first in the group carries the 6 px margin: the note when the bar is
    // wide, this button when the note is left out.
    button.margin_left = first ? 6 : 0;
    out.elements.push_back(std::move(button));
    out.open_worktree = worktree;
    out.compared = branch;
}

// The non-empty group is what marks an element as part of the crumb. place() uses it to choose
// gaps and paintEvent to find the area to tint, so a crumb part made without it would fall outside
// both.
FrameElement crumb_part(std::string id) {
    FrameElement e;
    e.id = std::move(id);
    e.group = "scope-crumb";
    e.height = 28;
    return e;
}

// First collects the optional texts for the scope, then emits a part for each one that is set, in
// the order id, title, detail. The close button is added in all cases, so even a scope whose label
// hasn't arrived can be left.
void crumb(const RepoView& view, float available_width, ScopeBarModel& out) {
    std::optional<std::string> short_text, title, title_tip, detail;
    ui::Truncation truncation = ui::Truncation::End;
    if (const auto* commits = std::get_if<scope::Commits>(&view.scope)) {
        const ScopeLabel* label = view.scope_label ? &*view.scope_label : nullptr;
        if (const auto* range = label ? std::get_if<scope_label::Range>(label) : nullptr) {
            // Inside this branch t is the title string and hides the translation function of the
            // same name.
            auto [t, d] = commit_range_label(*range);
            title = t;
            detail = d;
            truncation = ui::Truncation::Middle;
            if (view.resolved) title_tip = view.resolved->title_with(WithUncommitted::Yes);
        } else {
            // Reached for a single commit and also while there is no label yet; in the latter case
            // the short id stands alone.
            short_text = short_id(commits->newest);
            if (const auto* one = label ? std::get_if<scope_label::Commit>(label) : nullptr)
                if (!view.header_in_view) title = ui::sanitized(one->label);
        }
    } else if (const auto* history = std::get_if<scope::FileHistory>(&view.scope)) {
        std::string path = ui::sanitized(history->path);
        title = t("scope-history", {{"path", path}});
        title_tip = path;
        truncation = ui::Truncation::Middle;
        if (view.scope_label) detail = commit_range_label(*view.scope_label).second;
    }
    if (short_text) {
        FrameElement e = crumb_part("scope-crumb-id");
        e.text = *short_text;
        e.mono = true;
        e.font_px = 12.5f;
        e.color = Role::Accent;
        out.elements.push_back(std::move(e));
    }
    if (title) {
        FrameElement e = crumb_part("scope-crumb-title");
        e.text = *title;
        e.font_px = 13.5f;
        e.weight = 500;
        e.shrink = 1;
        e.truncation = truncation;
        if (title_tip) e.tooltip = *title_tip;
        out.elements.push_back(std::move(e));
    }
    // The detail is the first thing to go in a narrow bar; the id, title and close button stay.
    if (detail && available_width >= NARROW_LIMIT) {
        FrameElement e = crumb_part("scope-crumb-detail");
        e.text = *detail;
        e.font_px = 12;
        e.color = Role::TextSecondary;
        e.min_width = 60;
        e.shrink = 0.5f;
        out.elements.push_back(std::move(e));
    }
    FrameElement close = crumb_part("scope-crumb-close");
    close.width = 22;
    // Replaces the 28 px height from crumb_part, so the button's hover area sits inside the tinted
    // box.
    close.height = 22;
    close.radius = 5;
    close.trail_icon = Icon::Close;
    close.trail_color = Role::TextSecondary;
    close.trail_size = 12;
    close.hover_background = Role::Hover;
    close.clickable = true;
    close.tooltip = t("scope-back", {{"branch", ui::sanitized(view.head_label())}});
    out.elements.push_back(std::move(close));
}

}  // namespace

std::string frame_hint(const RepoView& view, ui::ActionId action) {
    return (view.keymap ? *view.keymap : program_keymap()).hint(action);
}

// FLT_MAX stands for "no width given", and the view's own width is used then.
float bar_width(const RepoView& view) {
    return view.available_width == FLT_MAX ? static_cast<float>(view.width()) : view.available_width;
}

FrameElement scope_word(std::string id, std::string text) {
    FrameElement e;
    e.id = std::move(id);
    e.text = std::move(text);
    e.padding_left = e.padding_right = 2;
    e.font_px = 13;
    e.color = Role::TextMuted;
    return e;
}

// Returns a main text and an optional count text. Range and history texts are sanitized here, but
// a Commit's label comes back as stored, so a caller that displays it has to sanitize it, as crumb
// does with the label it reads directly.
std::pair<std::string, std::optional<std::string>> commit_range_label(const ScopeLabel& label) {
    return std::visit(
        [](const auto& l) -> std::pair<std::string, std::optional<std::string>> {
            using L = std::decay_t<decltype(l)>;
            if constexpr (std::is_same_v<L, scope_label::Commit>) {
                return {l.label, std::nullopt};
            } else if constexpr (std::is_same_v<L, scope_label::Range>) {
                return {ui::sanitized(l.from) + "  \u2192  " + ui::sanitized(l.to),
                        t("commits", {{"count", l.count}})};
            } else {
                // The order of the tests matters: with both more and with_uncommitted set, the
                // "history-commits-more" wording wins.
                const char* id = l.more               ? "history-commits-more"
                                 : l.with_uncommitted ? "commits-and-uncommitted"
                                                      : "commits";
                return {ui::sanitized(l.path), t(id, {{"count", l.count}})};
            }
        },
        label);
}

// The order of the push_back calls is the order on screen. A Branch scope that needs a base, while
// loading, gives: branch button, "vs" word, base chooser, dot, changes chooser, loading mark.
ScopeBarModel scope_bar(const RepoView& view, float available_width) {
    ScopeBarModel out;
    out.elements.push_back(branch_button(view, available_width));
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, scope::Branch>) {
                if (needs_base(s.changes)) {
                    out.elements.push_back(scope_word("scope-vs", t("scope-vs")));
                    out.elements.push_back(base_chooser(view));
                }
                out.elements.push_back(scope_word("scope-dot", "\u00b7"));
                out.elements.push_back(changes_chooser(view, s.changes));
            } else if constexpr (std::is_same_v<S, scope::Compare>) {
                out.elements.push_back(scope_word("scope-vs", t("scope-vs")));
                out.elements.push_back(base_chooser(view));
                compare_group(view, s.branch, available_width, out);
            } else {
                // Handles the scopes that are neither Branch nor Compare; crumb tells them apart
                // itself.
                out.elements.push_back(scope_word("scope-crumb-sep", "\u203a"));
                crumb(view, available_width, out);
            }
        },
        view.scope);
    if (view.loading) {
        FrameElement mark;
        mark.id = "scope-loading";
        mark.text = "\u25cf";
        mark.margin_left = 6;
        mark.font_px = 11;
        mark.color = Role::TextMuted;
        out.elements.push_back(std::move(mark));
    }
    return out;
}

// Toggles the branch picker. A press on the button while the picker is open can dismiss the picker
// before this click arrives; without the check on the recorded dismissal, the same press would
// open it again.
void click_branch_button(RepoView& view, std::optional<QPointF> press) {
    // Cleared on every call, matching or not, so an old dismissal can't swallow a later click.
    // With no press position the check is skipped and the picker simply toggles.
    auto dismissal = std::exchange(view.picker_dismissal, std::nullopt);
    if (press && dismissal && dismissal->anchor == PickerAnchor::Branch && dismissal->position == *press)
        return;
    if (view.branch_picker && view.picker_anchor == PickerAnchor::Branch)
        view.close_branch_picker();
    else
        view.open_branch_picker(false, PickerAnchor::Branch);
}

// File history has its own way back through the view. Any other scope returns to Branch with the
// last used changes, and the scope is assigned before load_scope is called.
void click_crumb_close(RepoView& view) {
    if (std::holds_alternative<scope::FileHistory>(view.scope)) {
        view.close_file_history();
        return;
    }
    view.scope = scope::Branch{view.last_changes};
    view.load_scope(InPlace::No);
    view.request_redraw();
}

// Takes the model last put on screen, so the action agrees with the wording the button had when it
// was pressed.
void click_compare(RepoView& view, const ScopeBarModel& bar) {
    if (bar.open_worktree) {
        view.emit_event(repo_event::OpenRepository{*bar.open_worktree});
        return;
    }
    // Switching is the picker's business: it opens under the branch button with the branch picked, and
    // the switch takes its usual course (the carry question when files are uncommitted).
    view.pick_branch(bar.compared);
}

ScopeBarWidget::ScopeBarWidget(RepoView& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName("scope-sentence");
    fade_ = new QVariantAnimation(this);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(CRUMB_FADE_MS);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    // The title is looked up by id on every tick instead of being captured, because a refresh
    // during the fade may change the items. When there is no title the tick does nothing.
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (FrameItem* title = item("scope-crumb-title")) title->set_opacity(value.toReal());
    });
}

FrameItem* ScopeBarWidget::item(const std::string& id) const {
    for (FrameItem* it : items_)
        if (it->element().id == id) return it;
    return nullptr;
}

// Returns false and leaves the items alone when the model is unchanged, which makes frequent calls
// cheap. The width is part of the input, so crossing NARROW_LIMIT changes the elements here, not
// in resizeEvent.
bool ScopeBarWidget::refresh() {
    ScopeBarModel next = scope_bar(view_, bar_width(view_));
    if (next == model_) return false;
    ++rebuilds_;
    // Has to be read before the items are synced, since afterwards the new title would already be
    // found.
    bool had_title = item("scope-crumb-title") != nullptr;
    model_ = std::move(next);
    sync_frame_items(this, items_, model_.elements,
                     [this](const std::string& id, QPointF press) { on_click(id, press); });
    FrameItem* title = item("scope-crumb-title");
    // Only a single commit's title fades, and only when no title was there before. If one was
    // already showing, its opacity is left as it is so that a running fade isn't cut short; other
    // kinds of title are set fully opaque.
    bool fades = title && std::holds_alternative<scope::Commits>(view_.scope) && view_.scope_label &&
                 std::holds_alternative<scope_label::Commit>(*view_.scope_label);
    if (title && fades && !had_title) {
        title->set_opacity(0);
        fade_->stop();
        fade_->start();
    } else if (title && !fades) {
        title->set_opacity(1);
    }
    // New elements can have other widths without the widget being resized, so no resize event can
    // be relied on to lay them out.
    place();
    update();
    return true;
}

void ScopeBarWidget::on_click(const std::string& id, QPointF press) {
    // A handler may lead to this widget being destroyed, for instance by opening another
    // repository. The guarded pointer turns null then, and view_, a member, must not be read any
    // more.
    QPointer<ScopeBarWidget> alive(this);
    if (id == "scope-branch")
        click_branch_button(view_, press);
    else if (id == "scope-base")
        click_base_chooser(view_, press);
    else if (id == "scope-changes")
        click_changes_chooser(view_, press);
    else if (id == "scope-crumb-close")
        click_crumb_close(view_);
    else if (id == "check-out-compared")
        click_compare(view_, model_);
    if (alive) view_.request_redraw();
}

void ScopeBarWidget::resizeEvent(QResizeEvent*) { place(); }

// Works in two passes that must agree: the first builds a row with gaps as items of their own, the
// second walks the result and steps over those gaps. Take branch button, separator, crumb id and
// crumb title without extra margins: the gaps are 0, 4, 14 and 8, and the controls land at indexes
// 0, 2, 4 and 6.
void ScopeBarWidget::place() {
    // The crumb is one item of the sentence with its own padding; its parts pack inside it.
    std::vector<ui::PackItem> packs;
    std::vector<float> gaps;
    for (size_t i = 0; i < items_.size(); ++i) {
        const FrameElement& e = items_[i]->element();
        float width = natural_width(e);
        // The minimum is capped at the natural width, so a 45 px detail text with min_width 60
        // gets a minimum of 45 and isn't treated as wider than it is.
        packs.push_back({width, 0, e.shrink, std::min(e.min_width, width)});
        bool in_crumb = !e.group.empty();
        bool prev_crumb = i > 0 && !items_[i - 1]->element().group.empty();
        float gap = i == 0 ? 0 : (in_crumb && prev_crumb ? 8 : 4);
        // Must match the 10 px that paintEvent extends the tint to the left, or the tint would run
        // into the item before it or leave a wider gap.
        if (in_crumb && !prev_crumb) gap += 10;  // the crumb's left padding
        gaps.push_back(gap + e.margin_left);
    }
    // Gaps as fixed items between the controls.
    std::vector<ui::PackItem> row;
    for (size_t i = 0; i < packs.size(); ++i) {
        if (gaps[i] > 0) row.push_back(ui::fixed_item(gaps[i]));
        row.push_back(packs[i]);
    }
    auto placed = ui::pack_row(row, 0, static_cast<float>(width()));
    size_t at = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        // Same condition as when the row was built. A zero gap has no entry, so skipping one here
        // would shift every later control.
        if (gaps[i] > 0) ++at;
        const FrameElement& e = items_[i]->element();
        float h = e.height;
        items_[i]->setGeometry(static_cast<int>(std::lround(placed[at].x)),
                               static_cast<int>(std::lround((height() - h) / 2)),
                               static_cast<int>(std::lround(placed[at].width)), static_cast<int>(h));
        ++at;
    }
}

void ScopeBarWidget::paintEvent(QPaintEvent*) {
    // The crumb's tinted background under its parts.
    QRectF crumb;
    for (FrameItem* it : items_)
        if (!it->element().group.empty()) crumb = crumb.united(QRectF(it->geometry()));
    // Without grouped items there is no crumb and nothing to paint.
    if (crumb.isEmpty()) return;
    // Reaches 10 px left of the parts and 3 px right of them: parts from x 120 to 300 give a box
    // from 110 to 303. The height is fixed at 28, the height of a crumb part, and centred like the
    // items.
    QRectF box(crumb.left() - 10, (height() - 28) / 2.0, crumb.width() + 13, 28);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    painter.fillPath(path, role_color(Role::AccentTint));
}

}  // namespace tavrine::app
