// The menu a right-click on a history row opens: undo the last commit on HEAD, the actions of each
// branch whose tip the commit is, and the switch between one branch and all branches. The model is
// built from the loaded refs alone, without git; the view paints it over the window and closes on any
// press outside it.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "git/branch.h"

namespace tavrine::app {

enum class TipKind : uint8_t { Switch = 0, OpenWorktree = 1, Compare = 2, NewWorktree = 3 };

struct TipAction {
    TipKind kind = TipKind::Compare;
    std::string target;  // a branch name, or the worktree's folder for OpenWorktree
    std::string label;
    bool operator==(const TipAction&) const = default;
};
using TipGroup = std::vector<TipAction>;

struct TipMenu {
    std::vector<TipGroup> groups;
    QPoint position;  // window coordinates of the press
    bool is_head = false;
};

// The groups of the branches whose tip is `commit`, in the order of `branches`, at most four. A remote
// branch beside a local twin on the same commit gives none; `work_tree` is this tab's folder.
[[nodiscard]] std::vector<TipGroup> branch_tip_actions(const std::vector<BranchInfo>& branches,
                                                       const std::string& commit,
                                                       const std::string& work_tree);

enum class TipItemKind : uint8_t { Undo, Action, Separator, Branches };

struct TipMenuItem {
    TipItemKind kind = TipItemKind::Separator;
    std::string id;  // "undo-commit", "tip-action1", …, "graph-scope"; empty for a separator
    std::string label;
    std::optional<std::string> blocker;  // why the undo item is greyed
    std::optional<TipAction> action;
    [[nodiscard]] bool enabled() const { return kind != TipItemKind::Separator && !blocker; }
    bool operator==(const TipMenuItem&) const = default;
};

// The menu's items in drawing order; action items are numbered from 1 across every group.
[[nodiscard]] std::vector<TipMenuItem> tip_menu_items(const TipMenu& menu,
                                                      const std::optional<std::string>& undo_blocker,
                                                      bool all_branches);

class OutsidePress;

// The painted menu: a child of the window, raised above everything. A click on an enabled item hands it
// to `chosen`; a press anywhere outside it (seen before its target by an application event filter) calls
// `outside` and runs nothing.
class TipMenuView : public QWidget {
    Q_OBJECT
public:
    TipMenuView(QWidget* window, std::vector<TipMenuItem> items, QPoint position,
                std::function<void(const TipMenuItem&)> chosen, std::function<void()> outside);
    [[nodiscard]] const std::vector<TipMenuItem>& items() const { return items_; }
    // The item under `point` (the view's coordinates), if any.
    [[nodiscard]] std::optional<size_t> item_at(QPoint point) const;
    [[nodiscard]] QRect item_rect(size_t index) const;

    static constexpr int MIN_WIDTH = 260;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void lay_out(QPoint position);
    std::vector<TipMenuItem> items_;
    std::vector<QRect> rects_;
    std::optional<size_t> hovered_, pressed_;
    std::function<void(const TipMenuItem&)> chosen_;
    std::function<void()> outside_;
    OutsidePress* filter_ = nullptr;
};

}  // namespace tavrine::app
