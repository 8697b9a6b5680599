// The sidebar's History pane: the find box and the Branch/All toggle, the stashes of the branch with
// their Restore and Discard buttons, and the virtual commit list (rows measured once and kept, the top
// row anchoring the scroll); or, while the file-history finder is open, the finder and its hint. It owns
// no data: it shows the `HistoryPaneState` its repository view hands it and reports clicks as signals.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sidebar/commit_rows.h"
#include "sidebar/history_state.h"
#include "ui/hits_view.h"
#include "ui/row_index.h"
#include "ui/scrollbar.h"

namespace tavrine::app {

class FileTreeView;

// The commit list: only the rows that meet the viewport (and 200 px around it) are looked at.
class CommitListView : public ui::HitsView {
    Q_OBJECT
public:
    explicit CommitListView(QWidget* parent = nullptr);

    // The scroll place lives with the repository view, so it survives the sidebar; none: its own.
    void bind_scroll(HistoryListState* scroll) { scroll_ = scroll ? scroll : &own_scroll_; }
    void set_state(const HistoryPaneState& state);

    [[nodiscard]] const ui::RowIndex& rows() const { return index_; }
    [[nodiscard]] const HistoryListState& scroll() const { return *scroll_; }
    [[nodiscard]] double offset() const;
    [[nodiscard]] double max_offset() const;
    void scroll_to(double offset);
    [[nodiscard]] uint64_t lanes_in_view() const { return lanes_; }
    // Row `row` is drawn faded: the file whose history is shown did not change in its commit.
    [[nodiscard]] bool dimmed(size_t row) const;
    // The rectangle of row `row` in this widget's coordinates.
    [[nodiscard]] QRectF row_rect(size_t row) const;
    // How many rows the last paint drew, and how many heights were measured since the list was built.
    [[nodiscard]] size_t painted_rows() const { return painted_; }
    [[nodiscard]] uint64_t measured_rows() const { return measured_; }
    // Presses and releases at `point` as the pointer would, Shift held or not.
    void click_at(QPointF point, bool shift = false);

signals:
    void commit_clicked(size_t index, bool extend);
    void commit_toggled(size_t index);
    void commit_file_clicked(size_t index, const std::string& path);
    void commit_hovered(size_t index, bool over);
    // A right-button press on a file of row `index`'s list, at `at` in window coordinates.
    void commit_file_menu_requested(size_t index, const std::string& path, QPoint at);
    // A right-button press on row `index`'s commit line, at `at` in window coordinates.
    void commit_menu_requested(size_t index, QPoint at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void remeasure(const HistoryPaneState& old);
    void measure_all();
    void follow_reveal();
    void set_hovered_row(std::optional<size_t> row);

    HistoryPaneState state_;
    HistoryListState own_scroll_;
    HistoryListState* scroll_ = &own_scroll_;
    ui::RowIndex index_;
    std::unordered_map<std::string, size_t> row_of_;
    std::unordered_set<std::string> file_history_ids_;
    // The looks of the rows painted last, for the lanes and the time they were made with: a row that
    // stays on screen while the list scrolls is not worked out again.
    std::map<size_t, CommitRowLook> looks_;
    RowContext looks_context_{};
    ui::OverlayScrollbar* scrollbar_ = nullptr;
    uint64_t lanes_ = 1;
    size_t painted_ = 0;
    uint64_t measured_ = 0;
    bool press_shift_ = false;
    std::optional<size_t> hovered_row_;
};

class HistoryPane : public ui::HitsView {
    Q_OBJECT
public:
    explicit HistoryPane(QWidget* parent = nullptr);

    void set_state(HistoryPaneState state);
    [[nodiscard]] const HistoryPaneState& state() const { return state_; }
    [[nodiscard]] CommitListView* commit_list() const { return list_; }
    [[nodiscard]] FileTreeView* finder_view() const;
    // The text shown where the commit list would be; empty when the list or nothing shows.
    [[nodiscard]] std::string empty_text() const;
    // The stash heading and each stash's second line, as drawn.
    [[nodiscard]] std::string stash_heading() const;
    [[nodiscard]] std::string stash_detail(size_t index) const;
    // Clicks the region named `id` as the pointer would; false when the frame has none or it is inert.
    bool click(const std::string& id);

signals:
    void find_clicked();
    void leave_history_clicked();
    // A click on the segment that is not active: the view asks for the other choice.
    void branches_toggled(bool all_branches);
    void stash_restore_clicked(const std::string& id);
    void stash_discard_clicked(const tavrine::Stash& stash);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void relayout();
    void rebuild_hits();
    [[nodiscard]] double stash_height() const;
    [[nodiscard]] bool finder_mode() const { return !state_.finder.isNull(); }

    HistoryPaneState state_;
    CommitListView* list_;
    QPointer<FileTreeView> finder_view_;
    double stash_offset_ = 0;
};

}  // namespace tavrine::app
