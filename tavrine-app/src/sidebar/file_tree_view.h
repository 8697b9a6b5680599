// The file-history finder on screen: its query field, a line while it loads, is empty or matches
// nothing, and the virtual list of 26 px rows with their indentation and folder chevrons. The text
// cursor stays in the field; the arrow keys, Enter and Escape act on the tree ("FileTree" key context).
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "ui/hits_view.h"

namespace tavrine::app {

class FileTree;

inline constexpr double FILE_TREE_ROW_HEIGHT = 26;

// Where row `depth` starts its chevron slot: 6 px, then 14 px a level.
[[nodiscard]] constexpr double file_tree_indent(uint32_t depth) { return 6 + 14.0 * depth; }

class FileTreeView : public ui::HitsView {
    Q_OBJECT
public:
    explicit FileTreeView(FileTree* tree, QWidget* parent = nullptr);
    ~FileTreeView() override;

    [[nodiscard]] FileTree* tree() const;
    // The line shown under the field, empty when the rows show.
    [[nodiscard]] std::string message() const;
    [[nodiscard]] double offset() const { return offset_; }
    [[nodiscard]] double list_top() const;
    // The rectangle of row `row` in this widget's coordinates.
    [[nodiscard]] QRectF row_rect(size_t row) const;
    // Clicks a row as the pointer would.
    void click_row(size_t row);

    // How a row is drawn, for the checks of its look.
    struct RowLook {
        double indent = 0;
        bool folder = false;
        bool chevron_turned = false;  // a closed folder's chevron points right
        bool current = false;         // the file whose history the tab shows: accent, semibold
        bool selected = false;
    };
    [[nodiscard]] RowLook row_look(size_t row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void relayout();
    void follow_scroll();
    void scroll_to(double offset);
    [[nodiscard]] double list_height() const;

    QPointer<FileTree> tree_;
    double offset_ = 0;
    bool shown_before_ = false;
};

}  // namespace tavrine::app
