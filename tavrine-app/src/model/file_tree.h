// The file tree's order of paths, shared by the tree and by every list of a diff's files, so that both
// show the same files in the same order; the tree of every tracked file that the history finder shows;
// and the word filter of the sidebar's list of changed files.
#pragma once

#include <QObject>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"
#include "fuzzy/fuzzy.h"
#include "model/diff_model.h"

namespace tavrine::app {

class TextInput;

// Component by component (fewer components first); inside a component letters compare without regard
// to case and runs of ASCII digits by their value ("file9" before "file10"); when everything compares
// equal, the plain bytes decide ("Readme" before "readme", "a02" before "a2").
[[nodiscard]] std::strong_ordering compare_tree_paths(std::string_view a, std::string_view b);

// The indexes of `files` whose lower-cased path holds every white-space separated word of the
// lower-cased filter, in the files' order; every index when the filter has no words.
[[nodiscard]] std::vector<size_t> matching_files(std::span<const model::FileHandle> files,
                                                 std::string_view filter);

// One folder or file of the tree. Entry 0 is the root: empty name and path, its own parent.
struct FileTreeEntry {
    std::string name;              // the last component
    std::string path;              // repository-relative, "/" between components, no trailing "/"
    std::vector<size_t> children;  // folders first, then files, each by compare_tree_paths on the name
    size_t parent = 0;
    bool is_folder = false;
    bool operator==(const FileTreeEntry&) const = default;
};

// One visible row: its entry, how deep it sits (0 right under the root) and whether a folder's
// children follow it.
struct FileTreeRow {
    size_t entry = 0;
    uint32_t depth = 0;
    bool open = false;
    bool operator==(const FileTreeRow&) const = default;
};

// The tree of the given paths (in any order); folders are found through a map, so building is linear
// in the number of components, and each folder's children are sorted once.
[[nodiscard]] std::vector<FileTreeEntry> build_tree_entries(std::span<const std::string> paths);

// Every folder above `path`: "a" and "a/b" for "a/b/c.txt".
[[nodiscard]] std::set<std::string> folders_above(std::string_view path);

namespace file_tree_event {
struct Chosen {
    std::string path;
};
struct Dismissed {};
}  // namespace file_tree_event
using FileTreeEvent = std::variant<file_tree_event::Chosen, file_tree_event::Dismissed>;

// Where the row list scrolls at its next layout.
struct TreeScroll {
    size_t row = 0;
    bool centred = false;  // else just into view
    bool operator==(const TreeScroll&) const = default;
};

// The finder's tree of every tracked file: loading (no entries, no error), failed (error set) or loaded.
// Owns its query field.
class FileTree : public QObject {
    Q_OBJECT
public:
    // `current_path`: the file whose history the tab shows, if any; its folders start open.
    explicit FileTree(std::optional<std::string> current_path, QObject* parent = nullptr);
    ~FileTree() override;

    TextInput* query_input = nullptr;
    std::optional<std::string> current_path;
    std::set<std::string> expanded;  // folder paths shown open
    // Folders closed while a query is typed (all others are open then); forgotten when the query changes.
    std::set<std::string> closed_in_query;
    std::optional<std::vector<FileTreeEntry>> entries;
    std::vector<FileTreeRow> rows;
    std::optional<std::string> error;
    size_t selected = 0;
    std::optional<TreeScroll> pending_scroll;

    // Recomputes `rows` from the entries and `expanded`: depth first from the root's children, a
    // folder's children following it while it is open. With a query, only the files whose path holds
    // every word and the folders above them, open unless closed while filtering; a file named as the
    // query is typed (or whose path ends so) comes first, with the folders that lead to it first in
    // theirs. `selected` is left as it is.
    void rebuild_rows();
    // The query field's text without white space at its ends; empty: no query.
    [[nodiscard]] std::string query() const;
    // The query changed: the rows follow it and the first file row (row 0 without a query) is selected.
    void on_query_changed();
    // Takes the tracked-files listing: the tree, or the error's text in its place; then selects the
    // row of `current_path` (else row 0) and asks for it to be centred.
    void finish_load(const Result<std::vector<std::string>>& listing);
    // A file row: `Chosen` with its path. A folder row: opens or closes it and selects it, with a query
    // as without one. Rows out of range, and any row before the entries are loaded, do nothing.
    void activate(size_t row);
    void dismiss() { emit raised(file_tree_event::Dismissed{}); }
    // Moves the selection by `step` rows, wrapping at both ends; nothing without rows.
    void move_selection(int64_t step);

    [[nodiscard]] uint64_t redraws() const { return redraws_; }

signals:
    void raised(const tavrine::app::FileTreeEvent& event);
    // Something the view shows changed.
    void changed();

private:
    void request_redraw() {
        ++redraws_;
        emit changed();
    }
    uint64_t redraws_ = 0;
    // The file entries' paths, folded once per load so that a keystroke only matches.
    fuzzy::Haystacks paths_;
    std::vector<size_t> path_entries_;  // the entry of each of `paths_`
    fuzzy::Matcher matcher_;
    std::vector<char> marked_;
    std::vector<uint32_t> parents_;  // of every entry, packed: carrying marks up reads nothing else
    std::vector<char> folders_;      // whether each entry is a folder, likewise
    // With a query, per entry: 2 the file is the path typed, 1 its name (or its path from a folder on) is
    // what was typed, 0 neither; a folder takes the highest of the files below it.
    std::vector<char> exact_;
    // The last query's words and the files they matched: a query that only grows them searches those.
    std::optional<fuzzy::Pattern> last_pattern_;
    std::vector<uint32_t> last_matches_;
    [[nodiscard]] bool path_matches(const fuzzy::Pattern& pattern, size_t index);
    // Folds the paths and packs the parents and folder flags of the entries, once per load.
    void index_entries();
};

}  // namespace tavrine::app
