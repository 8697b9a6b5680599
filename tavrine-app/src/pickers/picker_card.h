// The branch picker's card: its query field over the list of branch rows (the folded groups under
// them), the question what to do with uncommitted files, or the new-worktree form; then the notice box
// and the footer of key hints. It draws the picker's state and hands keys and clicks to it; the rows'
// hover is its only state of its own.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pickers/branch_picker.h"
#include "ui/hits_view.h"

namespace tavrine::app {

class TextInput;
namespace ui {
class PopupList;
class Tooltip;
}  // namespace ui

// Its `hits()` are the clickable parts of the last layout ("branch-folded" rows, "carry" options, the
// form's buttons), in card coordinates; a branch row's actions are in `row_action`.
class PickerCard : public ui::HitsView {
    Q_OBJECT
public:
    PickerCard(std::shared_ptr<BranchPicker> picker, FolderDialog dialog, QWidget* parent = nullptr);
    ~PickerCard() override;

    // Brings the card up to the picker's state: fields, rows, scroll, focus and height.
    void refresh();

    [[nodiscard]] BranchPicker& picker() const { return *picker_; }
    [[nodiscard]] TextInput* query() const { return query_; }
    [[nodiscard]] TextInput* folder() const { return folder_; }
    [[nodiscard]] ui::PopupList* list() const { return list_; }
    [[nodiscard]] std::optional<size_t> hovered() const { return hovered_; }
    // The Compare ("branch-compare") or Worktree ("branch-new-worktree") button of a row, or its worktree
    // badge ("branch-worktree"), in the list's coordinates, when that row shows them now.
    [[nodiscard]] std::optional<QRectF> row_action(size_t row, std::string_view name) const;
    // Where the divider over the folded rows lies, when there is one.
    [[nodiscard]] std::optional<QRectF> divider() const { return divider_; }
    [[nodiscard]] int card_height() const { return height_; }

    // The pointer over a branch row of the list (none: over none).
    void hover_row(std::optional<size_t> row);
    // A press on a branch row of the list at `at` (list coordinates).
    void press_row(size_t row, QPointF at);

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // The card's height changed: its holder places it again.
    void height_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Places the parts and records their hit regions; paints them too when given a painter.
    int lay_out(QPainter* painter);
    // Where the parts of branch row `row` lie when it is drawn in `rect`.
    struct RowParts {
        QRectF kind, name, time_rect;
        std::string time, counts;
        std::optional<QRectF> check, counts_rect, worktree_badge, current_badge;
        std::optional<QRectF> compare, worktree_action;  // only while the row shows its actions
    };
    [[nodiscard]] RowParts row_parts(const QRectF& rect, size_t row) const;
    [[nodiscard]] std::function<std::unique_ptr<ui::Tooltip>()> row_tooltip(size_t row, QPointF at) const;
    void paint_branch_row(QPainter& painter, const QRectF& rect, size_t row, bool hovered) const;
    void register_actions();

    std::shared_ptr<BranchPicker> picker_;
    FolderDialog dialog_;
    TextInput* query_ = nullptr;
    TextInput* folder_ = nullptr;
    ui::PopupList* list_ = nullptr;
    std::optional<size_t> hovered_;
    std::optional<QRectF> divider_;
    int height_ = 0;
    std::optional<PickerFocus> focused_;  // the picker's focus the card last gave
    size_t stage_index_ = 0;
};

}  // namespace tavrine::app
