// The file menu the diff asks for on a file (its history, copying its path, collapsing or expanding all
// files) and the small builders the frame's rows and buttons share: a menu row, a notice button, a row
// of the sync control's menu with its key hint, and the lines of a commit's output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repo_view/choosers.h"
#include "repo_view/frame_item.h"

namespace tavrine::app {

class RepoView;

[[nodiscard]] FrameElement menu_item(std::string id, std::string label);
[[nodiscard]] FrameElement notice_button(std::string id, std::string label, bool primary);
[[nodiscard]] FrameElement toolbar_button(std::string id, std::string label, std::string hint, bool enabled);

// The pieces of a text split at each newline; an empty piece reads as one space so that it keeps a
// line's height, and a final newline gives a last empty piece.
class OutputLines {
public:
    explicit OutputLines(std::string_view text) : rest_(text) {}
    [[nodiscard]] std::optional<std::string> next();

private:
    std::string_view rest_;
    bool done_ = false;
};
[[nodiscard]] inline std::optional<std::string> output_line(OutputLines& lines) { return lines.next(); }

enum class FileMenuAction : uint8_t { History, CopyPath, ExpandAll, CollapseAll };
struct FileMenuEntry {
    std::string id;
    std::string label;
    std::string hint;  // empty: none
    FileMenuAction action = FileMenuAction::History;
    bool separator_before = false;
    bool operator==(const FileMenuEntry&) const = default;
};
// The entries for the view's open file menu; the collapse entry only when the diff has files, decided
// by how many of them are collapsed now.
[[nodiscard]] std::vector<FileMenuEntry> file_menu_entries(const RepoView& view);
void choose_file_menu_entry(RepoView& view, const FileMenuEntry& entry);

// The menu on the window, its top-left corner at the position the diff asked for it.
class FileMenuView : public Popover {
    Q_OBJECT
public:
    FileMenuView(QWidget* window, RepoView& view);
    void set_entries(std::vector<FileMenuEntry> entries);
    [[nodiscard]] const std::vector<FileMenuEntry>& entries() const { return entries_; }
    [[nodiscard]] static QSize card_size(const std::vector<FileMenuEntry>& entries);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RepoView& view_;
    std::vector<FileMenuEntry> entries_;
    QRect placed_;
};

}  // namespace tavrine::app
