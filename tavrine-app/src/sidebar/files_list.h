// The Files pane's list: which rows a filter keeps (group headings and files), how each file row reads
// (status letter, name, folder, dimmed or current), and the commit box's open button. Lower-cased paths
// are computed once per model and kept with it, so a keystroke in the filter scans, but never lowers,
// a hundred thousand paths.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/diff_model.h"

namespace tavrine::app {

namespace file_row {
struct Header {
    model::DiffSource group;
    bool operator==(const Header&) const = default;
};
struct File {
    uint64_t index = 0;  // into the model's files
    bool operator==(const File&) const = default;
};
}  // namespace file_row
using FileListRow = std::variant<file_row::Header, file_row::File>;

inline constexpr float FILE_ROW_HEIGHT = 26;

// The words of a filter: split at white space, each fully lower-cased. A blank filter has none.
[[nodiscard]] std::vector<std::string> filter_words(std::string_view filter);
// The rows a filter keeps: files whose lower-cased path holds every word; a heading before the first
// kept file of each group, when the model is grouped and is not a file's history.
[[nodiscard]] std::vector<FileListRow> matching_files(const model::DiffModel& model, std::string_view filter);
// The row of file `index` among `rows`, found by binary search (file rows ascend).
[[nodiscard]] std::optional<size_t> row_of_file(const std::vector<FileListRow>& rows, uint64_t index);

// The heading's text of a group: "CONFLICTED", "STAGED", "UNSTAGED", "Uncommitted changes", or none.
[[nodiscard]] std::string heading_text(const model::DiffSource& group);

// "!" for a conflicted path; by change kind otherwise ("U" for an untracked new file).
[[nodiscard]] std::string_view status_letter(const model::FileModel& file,
                                             const std::set<std::string>& conflicted);

// The path split at its last "/": name and folder (empty without one).
struct NameAndFolder {
    std::string name, folder;
};
[[nodiscard]] NameAndFolder split_path(std::string_view path);

// The one chip a file row has room for: the first of the file's chips that tells a size or mode change
// (it begins with "+" or "−", or holds "→").
[[nodiscard]] std::optional<std::string> row_chip(const model::FileModel& file);

// How one file row reads. Name and folder have their control and direction characters made visible,
// so a path can't draw itself as something else.
struct FileRowLook {
    std::string letter;
    NameAndFolder name;
    bool dimmed = false;                    // collapsed in the diff
    bool current = false;                   // the file at the top of the diff: a highlighted row
    std::optional<std::string> chip;        // a size or mode change, as the first such chip says it
    std::optional<std::string> size_delta;  // the size change of a file shown without lines
};
[[nodiscard]] FileRowLook file_row_look(const model::DiffModel& model, uint64_t index,
                                        const std::set<std::string>& conflicted,
                                        const std::set<std::string>& collapsed,
                                        std::optional<uint64_t> current);

// How one revision row of a file's history reads: its title (the commit's subject, "(no message)",
// "Uncommitted changes" for the work tree, else the path), whether that is set heavier (not a commit),
// the former path of a rename, and the commit's author time. Title and path are sanitised labels.
struct RevisionLook {
    std::string title;
    bool not_a_commit = false;
    std::optional<std::string> renamed_from;
    std::optional<int64_t> author_time;
};
[[nodiscard]] RevisionLook revision_look(const model::DiffModel& model, uint64_t index);

// Open comments per file, by file index; the composer's placeholder is no comment.
[[nodiscard]] std::vector<uint64_t> file_comment_counts(const std::vector<model::LocatedComment>& comments,
                                                        size_t files);

// What decides the commit box's bottom area.
struct CommitBoxInput {
    bool compare_or_history = false;  // the scope compares another branch or follows a file's history
    bool uncommitted_scope = false;   // the branch scope with its uncommitted changes
    uint64_t uncommitted_count = 0;
    bool has_staged = false;
    bool merging = false;
    bool amend = false;
    bool shows_uncommitted = false;  // the diff shown holds the uncommitted work (all or uncommitted changes)
    bool has_head = false;           // the branch has a commit
};
// Whether the pane has a bottom area at all.
[[nodiscard]] bool has_bottom_area(const CommitBoxInput& input);
// Whether that area may hold the open box: only beside a diff that shows what a commit would take, so a
// message kept from elsewhere never commits work the view does not show. Elsewhere it is the open button.
[[nodiscard]] bool shows_commit_box(const CommitBoxInput& input, bool box_open);
// The open button's text.
[[nodiscard]] std::string open_button_label(const CommitBoxInput& input);

// The sums of added and removed lines over every file of the model.
struct LineTotals {
    uint64_t added = 0, removed = 0;
};
[[nodiscard]] LineTotals line_totals(const model::DiffModel& model);

}  // namespace tavrine::app
