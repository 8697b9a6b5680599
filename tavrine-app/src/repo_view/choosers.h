// The two choosers of the scope sentence: the base chooser after "vs" (it opens the branch picker to
// choose what the branch is compared against) and the changes chooser after "·" (a menu of the four
// change sets, each explained and counted). Also the popovers they open: overlay children of the window
// raised above it, closed by a press outside them that goes on to its target.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loading/scope.h"
#include "repo_view/frame_item.h"

namespace tavrine::app {

class RepoView;
class BranchPicker;
class PickerCard;

// The chosen base, else the default one, else none.
[[nodiscard]] std::optional<std::string> base_name(const RepoView& view);

[[nodiscard]] FrameElement base_chooser(const RepoView& view);
[[nodiscard]] FrameElement changes_chooser(const RepoView& view, Changes current);

struct ChangesRow {
    Changes value = Changes::All;
    std::string id;  // "changes-All", ...
    std::string label, detail, count;
    bool current = false;
    bool enabled = true;
    bool operator==(const ChangesRow&) const = default;
};
// The menu's rows, in the order All, Committed, Uncommitted, SinceSend.
[[nodiscard]] std::vector<ChangesRow> changes_menu(const RepoView& view);

void click_base_chooser(RepoView& view, std::optional<QPointF> press);
void click_changes_chooser(RepoView& view, std::optional<QPointF> press);
// A click on a row: a disabled row takes none.
void choose_changes_row(RepoView& view, const ChangesRow& row);

// Sees every mouse press of the application before its target and tells the owner of one outside
// `area`, in window coordinates; it never consumes the press.
class OutsidePress : public QObject {
    Q_OBJECT
public:
    OutsidePress(QWidget* area, std::function<void(QPointF)> outside);
    ~OutsidePress() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> area_;
    std::function<void(QPointF)> outside_;
};

// A raised card on the window: the large shadow, `raised_bg`, a `border_strong` border. The widget is the
// card alone (its shadow is a sibling that takes no input) and takes every press over it; a press outside,
// on the shadow too, calls `outside` with its window position and goes on to what lies there.
class Popover : public QWidget {
    Q_OBJECT
public:
    Popover(QWidget* window, std::string id, std::function<void(QPointF)> outside);
    // The card's top-left corner, in window coordinates, and its size; moved back into the window where
    // it would leave it.
    void place(QPoint top_left, QSize card);
    // The card, in the widget's coordinates: all of it.
    [[nodiscard]] QRect card() const;
    static constexpr int SHADOW = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    OutsidePress* filter_ = nullptr;
};

// The changes menu: the four rows as items "changes-<value>" on a popover "changes-menu".
class ChangesMenu : public Popover {
    Q_OBJECT
public:
    ChangesMenu(QWidget* window, RepoView& view);
    void set_rows(std::vector<ChangesRow> rows);
    [[nodiscard]] const std::vector<ChangesRow>& rows() const { return rows_; }

private:
    RepoView& view_;
    std::vector<ChangesRow> rows_;
};

// The branch picker's card on a popover: the card sets its own height, the popover follows it.
class PickerPopover : public Popover {
    Q_OBJECT
public:
    PickerPopover(QWidget* window, RepoView& view, std::string id, std::shared_ptr<BranchPicker> picker);
    // Brings the card up to its picker and places the popover with the card's top-left at `top_left`.
    void sync(QPoint top_left);
    [[nodiscard]] PickerCard* card() const { return card_; }
    [[nodiscard]] const BranchPicker* picker() const { return picker_.get(); }

private:
    RepoView& view_;
    std::shared_ptr<BranchPicker> picker_;
    PickerCard* card_ = nullptr;
    QPoint top_left_;
};

}  // namespace tavrine::app
