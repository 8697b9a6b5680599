// Folder sidebar/: the sidebar: Files, History and Comments panes, the file tree view, the commit box.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/, preview/, diff_rows/, cards/,
// diff_view/.
//
// The sidebar of a tab: its bar of pane tabs with their counts, and the Files pane (filter field and
// totals, the grouped list of changed files, the commit box or its open button). Custom-painted; it owns no
// data and shows the `SidebarState` its repository view hands it, reporting clicks back as signals.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sidebar/comments_pane.h"
#include "sidebar/commit_box_model.h"
#include "sidebar/files_list.h"
#include "sidebar/history_pane.h"
#include "sidebar/sidebar_model.h"
#include "ui/hits_view.h"
#include "ui/scrollbar.h"

namespace tavrine::app {

class TextInput;
class CommitBox;

struct SidebarState {
    SidebarPane pane = SidebarPane::Files;
    std::shared_ptr<const model::DiffModel> model;
    std::vector<model::LocatedComment> comments;
    std::set<std::string> conflicted;
    std::set<std::string> collapsed;
    std::optional<uint64_t> current_file;
    std::optional<std::string> history_path;  // a file's history: shown in place of the filter
    CommitBoxInput commit_box;
    bool commit_box_open = false;
    CommentFilter comment_filter = CommentFilter::Open;
    uint64_t comments_version = 0;  // changes whenever `comments` does
    CommitBoxState commit_form;     // what the open commit box draws
    HistoryPaneState history;
};

// The list of the Files pane: only the visible 26 px rows are laid out and painted.
class FilesList : public ui::HitsView {
    Q_OBJECT
public:
    explicit FilesList(QWidget* parent = nullptr);
    // New content; `filter` is the field's text.
    void set_content(const SidebarState& state, std::string_view filter);
    [[nodiscard]] const std::vector<FileListRow>& rows() const { return rows_; }
    [[nodiscard]] bool shows_no_match() const { return no_match_; }
    [[nodiscard]] double offset() const { return offset_; }
    void scroll_to(double offset);
    // Scrolls just enough to show file `index`'s row, when the filter keeps it.
    void reveal_file(uint64_t index);
    // The rows that meet the viewport: [first, end).
    [[nodiscard]] std::pair<size_t, size_t> visible_rows() const;
    [[nodiscard]] size_t painted_rows() const { return painted_; }
    [[nodiscard]] double max_offset() const;
    [[nodiscard]] ui::OverlayScrollbar* scrollbar() const { return scrollbar_; }

signals:
    void file_clicked(uint64_t index);
    // A right-button press on a file or revision row, at `at` in window coordinates.
    void file_menu_requested(uint64_t index, QPoint at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void paint_row(QPainter& painter, size_t row, const QRectF& rect);

    SidebarState state_;
    std::vector<FileListRow> rows_;
    std::vector<uint64_t> comment_counts_;
    bool no_match_ = false;
    double offset_ = 0;
    size_t painted_ = 0;
    ui::OverlayScrollbar* scrollbar_ = nullptr;
};

class Sidebar : public ui::HitsView {
    Q_OBJECT
public:
    // `filter` is the tab's filter field; the sidebar shows it in the Files pane's header.
    explicit Sidebar(TextInput* filter, QWidget* parent = nullptr);
    void set_state(SidebarState state);
    [[nodiscard]] const SidebarState& state() const { return state_; }
    [[nodiscard]] const std::vector<PaneTab>& tabs() const { return tabs_; }
    [[nodiscard]] FilesList* files_list() const { return list_; }
    [[nodiscard]] CommentsPane* comments_pane() const { return comments_; }
    [[nodiscard]] HistoryPane* history_pane() const { return history_; }
    // The open button's text; empty when the pane has no bottom area or shows the commit box.
    [[nodiscard]] const std::string& open_button_text() const { return open_text_; }
    // The commit box shown in place of the open button while the state says it is open; the sidebar
    // takes it as a child.
    void set_commit_box(CommitBox* box);
    [[nodiscard]] CommitBox* commit_box() const { return commit_box_; }
    // Clicks as the user would make them (tests press the same regions).
    void click_tab(SidebarPane pane) { emit pane_tab_clicked(pane); }

signals:
    void pane_tab_clicked(tavrine::app::SidebarPane pane);
    void file_clicked(uint64_t index);
    void comment_filter_clicked(tavrine::app::CommentFilter filter);
    void comment_clicked(const std::string& id);
    void file_menu_requested(uint64_t index, QPoint at);
    void open_commit_box();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void refilter();
    // The filter field's box, 8 px round its text.
    [[nodiscard]] QRectF filter_box() const;
    [[nodiscard]] bool files_pane() const { return state_.pane == SidebarPane::Files; }

    SidebarState state_;
    std::vector<PaneTab> tabs_;
    std::string open_text_;
    TextInput* filter_;
    FilesList* list_;
    CommentsPane* comments_;
    CommitBox* commit_box_ = nullptr;
    HistoryPane* history_;
};

}  // namespace tavrine::app
