/*
 * Builds, lays out, paints and runs the context menu of a history row. open_tip_menu turns the
 * loaded refs into groups with branch_tip_actions, flattens them with tip_menu_items and gives the
 * result to a TipMenuView placed over the window. The view keeps items and rectangles in parallel
 * lists, so one index serves painting, hovering and clicking. A click comes back to run_tip_item
 * and a press outside to close_tip_menu; both paths drop the widget before anything else happens.
 */
#include "repo_view/tip_menu.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <filesystem>
#include <unordered_map>

#include "repo_view/choosers.h"
#include "repo_view/frame_item.h"
#include "repo_view/repo_view.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/state.h"
#include "ui/floating_card.h"

namespace tavrine::app {

namespace {

constexpr size_t MAX_GROUPS = 4;

// Paths spelled differently, for example through a symbolic link, count as the same folder. An
// error, such as a folder that no longer exists, counts as different and does not throw.
bool same_folder(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (a == b) return true;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// `target` is what the action works on and `shown` is the name in the labels; they differ for a
// remote branch. Compare must stay first, because branch_tip_actions relabels element 0.
TipGroup switch_group(const std::string& target, std::string_view shown) {
    std::string name(shown);
    return {TipAction{TipKind::Compare, target, t("tip-compare", {{"branch", name}})},
            TipAction{TipKind::Switch, target, t("tip-switch", {{"branch", name}})},
            TipAction{TipKind::NewWorktree, target, t("tip-new-worktree", {{"branch", name}})}};
}

}  // namespace

std::vector<TipGroup> branch_tip_actions(const std::vector<BranchInfo>& branches, const std::string& commit,
                                         const std::string& work_tree) {
    std::vector<TipGroup> groups;
    // Looked up once per remote branch on the commit: a commit with hundreds of tips stays within a frame.
    std::unordered_map<std::string_view, const BranchInfo*> locals;
    bool any_remote = false;
    for (const auto& b : branches) {
        if (b.tip != commit) continue;
        any_remote = any_remote || b.is_remote;
    }
    // The map is built just when a remote branch sits on the commit. Its keys are views into the
    // names in `branches`, which outlives it.
    if (any_remote)
        for (const auto& b : branches)
            if (!b.is_remote) locals.emplace(b.name, &b);
    for (const auto& b : branches) {
        // The limit counts groups and not branches, so skipped ones, such as the HEAD branch or a
        // remote with a twin here, use up no place.
        if (groups.size() >= MAX_GROUPS) break;
        if (b.tip != commit || b.is_head) continue;
        if (!b.is_remote) {
            // Git does not normally check out one branch in two worktrees, so a branch held by
            // another folder offers to open that folder in place of the switch.
            if (b.worktree && !same_folder(*b.worktree, work_tree)) {
                groups.push_back({TipAction{TipKind::Compare, b.name, t("tip-compare", {{"branch", b.name}})},
                                  TipAction{TipKind::OpenWorktree, *b.worktree,
                                            t("tip-open-worktree", {{"branch", b.name}})}});
            } else {
                groups.push_back(switch_group(b.name, b.name));
            }
            continue;
        }
        std::string_view local = branch::local_name(b.name);
        auto twin = locals.find(local);
        if (twin != locals.end()) {
            // The local twin gets its own turn in this loop, or is the HEAD branch, so the remote
            // would only repeat it.
            if (twin->second->tip == commit) continue;
            // A local branch of that name exists on another commit, so switching to the name would
            // not lead to this commit; comparing is what remains.
            groups.push_back({TipAction{TipKind::Compare, b.name, t("tip-compare", {{"branch", b.name}})}});
        } else {
            TipGroup group = switch_group(b.name, local);
            // Compare names the remote branch itself; the switch and the worktree name what they create.
            group[0].label = t("tip-compare", {{"branch", b.name}});
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// On HEAD with groups of three and two actions this gives ten items: undo, separator, tip-action1
// to 3, separator, tip-action4 and 5, separator, graph-scope. With neither HEAD nor groups,
// graph-scope stands alone without a separator.
std::vector<TipMenuItem> tip_menu_items(const TipMenu& menu, const std::optional<std::string>& undo_blocker,
                                        bool all_branches) {
    std::vector<TipMenuItem> items;
    if (menu.is_head)
        items.push_back(
            TipMenuItem{TipItemKind::Undo, "undo-commit", t("commit-undo-last"), undo_blocker, {}});
    size_t number = 1;
    for (size_t g = 0; g < menu.groups.size(); ++g) {
        // A default TipMenuItem is a separator. The first group gets one just when the undo item
        // stands above it.
        if (g > 0 || menu.is_head) items.push_back(TipMenuItem{});
        for (const auto& action : menu.groups[g])
            items.push_back(TipMenuItem{TipItemKind::Action, "tip-action" + std::to_string(number++),
                                        action.label, std::nullopt, action});
    }
    if (menu.is_head || !menu.groups.empty()) items.push_back(TipMenuItem{});
    // The label says what the click will do, so it offers to turn all branches off while they are
    // shown.
    items.push_back(TipMenuItem{TipItemKind::Branches,
                                "graph-scope",
                                t(all_branches ? "all-branches-off" : "all-branches-on"),
                                std::nullopt,
                                {}});
    return items;
}

// -- the painted menu

namespace {

constexpr int PAD_Y = 4;
constexpr int SHADOW = 18;  // how far the drop shadow reaches around the card
constexpr int ITEM_MARGIN_X = 4;
constexpr int ITEM_PAD_X = 10;
constexpr int ITEM_PAD_Y = 5;

QFont item_font() { return interface_font(12.5); }
QFont blocker_font() { return interface_font(11); }

std::array<ui::BoxShadow, 2> menu_shadow() {
    QColor black(0, 0, 0, 26);
    return {ui::BoxShadow{QPointF(0, 10), 15, -3, black}, ui::BoxShadow{QPointF(0, 4), 6, -4, black}};
}

}  // namespace

TipMenuView::TipMenuView(QWidget* window, std::vector<TipMenuItem> items, QPoint position,
                         std::function<void(const TipMenuItem&)> chosen, std::function<void()> outside)
    : QWidget(window), items_(std::move(items)), chosen_(std::move(chosen)), outside_(std::move(outside)) {
    setObjectName("commit-menu");
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    // The shadow is beside the card, not part of it: a press on it is outside the menu.
    auto shadow = menu_shadow();
    new ui::CardShadow(this, 8, {shadow.begin(), shadow.end()}, SHADOW);
    filter_ = new OutsidePress(this, [this](QPointF) {
        // The owner drops the view; it goes once the press is through.
        auto outside = outside_;
        // The local copy keeps the function alive during the call, even if the call lets go of the
        // view.
        if (outside) outside();
    });
    lay_out(position);
    raise();
    show();
}

// Fills `rects_` and sets the widget's geometry. It has to run before the first paint or hit test,
// as both rely on one rectangle per item.
void TipMenuView::lay_out(QPoint position) {
    QFontMetrics item_metrics(item_font()), blocker_metrics(blocker_font());
    int width = MIN_WIDTH;
    for (const auto& item : items_) {
        int text = item_metrics.horizontalAdvance(to_qstring(item.label));
        if (item.blocker) text = std::max(text, blocker_metrics.horizontalAdvance(to_qstring(*item.blocker)));
        // A 300 pixel text needs 300 + 2 * (10 + 4) = 328. In a 1200 pixel window the cap below is
        // 400 and 328 stays; at 900 it is cut to 300; at 600 a third is just 200, so MIN_WIDTH
        // gives 260.
        width = std::max(width, text + 2 * (ITEM_PAD_X + ITEM_MARGIN_X));
    }
    // Labels are cut in the middle past a third of the window, so a long branch name keeps the menu usable.
    if (parentWidget()) width = std::min(width, std::max(MIN_WIDTH, parentWidget()->width() / 3));
    rects_.clear();
    int y = PAD_Y;
    for (const auto& item : items_) {
        // A separator's 9 pixels are its 1 pixel line with 4 above and 4 below, which paintEvent
        // relies on. An item grows by one small line when it has a blocker to show.
        int height = item.kind == TipItemKind::Separator ? 9
                                                         : 2 * ITEM_PAD_Y + item_metrics.height() +
                                                               (item.blocker ? blocker_metrics.height() : 0);
        // Separators get a rectangle too, which keeps the indexes equal to those of `items_`.
        rects_.emplace_back(ITEM_MARGIN_X, y, width - 2 * ITEM_MARGIN_X, height);
        y += height;
    }
    // Items of 26, 9 and 26 pixels bring y from 4 to 65, and the bottom padding makes the card 69
    // high.
    QRect geometry(position, QSize(width, y + PAD_Y));
    // Kept inside the window: a press near its right or bottom edge opens the menu leftwards or upwards.
    if (parentWidget()) geometry = ui::fit_into(geometry, parentWidget()->rect());
    setGeometry(geometry);
}

// Separators and the padding give none, but a disabled item is still returned, so callers must
// check enabled() themselves.
std::optional<size_t> TipMenuView::item_at(QPoint point) const {
    for (size_t i = 0; i < rects_.size(); ++i)
        if (rects_[i].contains(point) && items_[i].kind != TipItemKind::Separator) return i;
    return std::nullopt;
}

QRect TipMenuView::item_rect(size_t index) const { return index < rects_.size() ? rects_[index] : QRect(); }

void TipMenuView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect());
    ui::paint_card(painter, box, 8, {});

    QFont font = item_font(), small = blocker_font();
    QFontMetrics metrics(font), small_metrics(small);
    for (size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        QRect r = rects_[i];
        if (item.kind == TipItemKind::Separator) {
            // The line runs across the whole card, ignoring the side margins that the items keep.
            painter.fillRect(QRect(0, r.top() + 4, int(box.width()), 1), role_color(Role::Border));
            continue;
        }
        if (hovered_ == i && item.enabled()) {
            QPainterPath hover;
            hover.addRoundedRect(QRectF(r), 5, 5);
            painter.fillPath(hover, role_color(Role::Hover));
        }
        // This rectangle is one label line high and not the full item, which leaves room for the
        // blocker beneath.
        QRect text(r.left() + ITEM_PAD_X, r.top() + ITEM_PAD_Y, r.width() - 2 * ITEM_PAD_X, metrics.height());
        painter.setFont(font);
        painter.setPen(role_color(item.enabled() ? Role::Text : Role::TextMuted));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(to_qstring(item.label), Qt::ElideMiddle, text.width()));
        if (item.blocker) {
            // QRect::bottom() is the last row inside the rectangle, so adding 1 starts directly
            // under the label. The muted pen is still set, since an item with a blocker is
            // disabled.
            QRect under(text.left(), text.bottom() + 1, text.width(), small_metrics.height());
            painter.setFont(small);
            painter.drawText(
                under, Qt::AlignLeft | Qt::AlignVCenter,
                small_metrics.elidedText(to_qstring(*item.blocker), Qt::ElideRight, under.width()));
        }
    }
}

void TipMenuView::mousePressEvent(QMouseEvent* event) {
    // A press on the card stays here; the item runs on release over the same item.
    pressed_ = event->button() == Qt::LeftButton ? item_at(event->position().toPoint()) : std::nullopt;
    // Accepting keeps the press from being passed on to the window underneath.
    event->accept();
}

void TipMenuView::mouseReleaseEvent(QMouseEvent* event) {
    auto over = item_at(event->position().toPoint());
    auto pressed = pressed_;
    pressed_.reset();
    event->accept();
    // Sliding off the item before letting go cancels the click, as does pressing one item and
    // releasing on another. A press with another button left `pressed_` empty and also ends here.
    if (!over || over != pressed || !items_[*over].enabled()) return;
    // Item and callback are copied because the handler closes this menu; after the call nothing
    // here reads the view again.
    TipMenuItem item = items_[*over];
    auto chosen = chosen_;
    if (chosen) chosen(item);
}

void TipMenuView::mouseMoveEvent(QMouseEvent* event) {
    auto over = item_at(event->position().toPoint());
    // A disabled item counts as no hover, so it gets neither the highlight nor the hand cursor.
    if (over && !items_[*over].enabled()) over.reset();
    if (over != hovered_) {
        hovered_ = over;
        setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void TipMenuView::leaveEvent(QEvent*) {
    if (!hovered_) return;
    hovered_.reset();
    update();
}

// -- the repository view's side

void RepoView::open_tip_menu(size_t commit_index, QPoint position) {
    auto commits = meta.commits;
    close_tip_menu();
    // Checked after closing, so an index past the list still removes the old menu and opens no new
    // one.
    if (commit_index >= commits->size()) return;
    const std::string& id = (*commits)[commit_index].id;
    TipMenu menu{branch_tip_actions(*meta.branches, id, repo.workdir), position, meta.head_id == id};
    // The items must be built before `menu` is moved into the field on the next line.
    auto items = tip_menu_items(menu, meta.undo_blocker, !one_branch);
    tip_menu = std::move(menu);
    // The menu is a child of the window and not of this view, so it may outlive the view; the
    // guarded pointer makes late callbacks do nothing.
    QPointer<RepoView> self(this);
    tip_menu_view = new TipMenuView(
        window(), std::move(items), position,
        [self](const TipMenuItem& item) {
            if (self) self->run_tip_item(item);
        },
        [self] {
            if (self) self->close_tip_menu();
        });
    request_redraw();
}

void RepoView::close_tip_menu() {
    bool was_open = tip_menu.has_value();
    tip_menu.reset();
    if (tip_menu_view) {
        tip_menu_view->hide();
        // This can run from inside the menu's own mouse handler or press filter, so the widget is
        // hidden now and deleted later from the event loop.
        tip_menu_view->deleteLater();
        tip_menu_view = nullptr;
    }
    // open_tip_menu calls this even when nothing is open, and that case needs no redraw.
    if (was_open) request_redraw();
}

void RepoView::run_tip_item(const TipMenuItem& item) {
    // `item` stays valid here because the menu passes a local copy and not an element of its list.
    close_tip_menu();
    switch (item.kind) {
    case TipItemKind::Separator: return;
    case TipItemKind::Undo:
        if (!item.blocker) undo_last_commit();
        return;
    case TipItemKind::Branches:
        // The view's observer of the set reloads the history.
        set_one_branch(repo.common_dir, !one_branch);
        return;
    case TipItemKind::Action: break;
    }
    if (!item.action) return;
    const TipAction action = *item.action;
    switch (action.kind) {
    case TipKind::Switch: pick_branch(action.target); break;
    case TipKind::OpenWorktree: emit_event(repo_event::OpenRepository{action.target}); break;
    case TipKind::Compare: review_branch(action.target); break;
    case TipKind::NewWorktree:
        open_branch_picker(false, PickerAnchor::Branch);
        // The picker may not have opened, or may not list the branch; then the worktree step is
        // left out and whatever did open stays as it is.
        if (branch_picker)
            if (auto entry = branch_picker->picker->select_branch(action.target))
                branch_picker->picker->start_worktree(*entry);
        break;
    }
    request_redraw();
}

}  // namespace tavrine::app
