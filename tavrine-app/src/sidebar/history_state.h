// What the History pane is drawn from: the tab's commit list with its graph, badges and marks, the
// stashes, the unfolded commits' file lists, and the list's scroll place. The repository view fills it
// on every redraw; every large part is shared, so handing it over costs a few reference counts.
#pragma once

#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "cards/commit_header.h"
#include "git/graph.h"
#include "git/history.h"
#include "git/worktree.h"

namespace tavrine::app {

class FileTree;

// The history list's scroll state: the row at the top and how far into it the viewport starts. Rows
// are HISTORY_ROW_HEIGHT px while folded; an unfolded one is taller, and keeping the top row and its
// offset (not a pixel offset) keeps what the user looks at in place when a row above changes height.
inline constexpr double HISTORY_ROW_HEIGHT = 44;
struct HistoryListState {
    size_t rows = 0;
    size_t top_row = 0;
    double top_offset = 0;
    double viewport_height = 0;        // the last one laid out; 0 before
    std::optional<size_t> reveal_row;  // scroll just enough to show it at the next layout
    void reset(size_t count) {
        rows = count;
        top_row = 0;
        top_offset = 0;
        reveal_row.reset();
    }
    void scroll_to(size_t row, double offset) {
        top_row = row;
        top_offset = offset;
    }
};

// An unfolded commit's file list: being read, read (git's order), or the failure's text.
namespace commit_files {
struct Loading {
    bool operator==(const Loading&) const = default;
};
struct Loaded {
    std::shared_ptr<const std::vector<CommitFile>> files;
    bool operator==(const Loaded&) const = default;
};
struct Failed {
    std::string error;
    bool operator==(const Failed&) const = default;
};
}  // namespace commit_files
using CommitFilesState = std::variant<commit_files::Loading, commit_files::Loaded, commit_files::Failed>;
using CommitFilesMap = std::map<std::string, CommitFilesState>;

struct HistoryPaneState {
    std::shared_ptr<const std::vector<CommitSummary>> commits;
    std::shared_ptr<const graph::Layout> graph;
    std::shared_ptr<const std::map<std::string, std::vector<CommitLabel>>> labels;
    std::shared_ptr<const std::set<std::string>> branch_commits;  // the branch's own commits
    std::shared_ptr<const std::set<std::string>> reachable;       // from HEAD, when the branch has none
    std::shared_ptr<const std::set<std::string>> unpushed;
    std::shared_ptr<const std::set<std::string>> selected;  // of a Commits scope; empty otherwise
    std::shared_ptr<const std::map<std::string, uint64_t>> comment_counts;
    std::shared_ptr<const std::vector<Stash>> stashes;
    std::shared_ptr<const CommitFilesMap> files;  // unfolded commits by id
    // In a file's history, once loaded: the commits that touched the file; the others are dimmed.
    std::shared_ptr<const std::vector<CommitSummary>> file_history;
    std::optional<std::string> head_id;
    std::optional<std::string> upstream;
    std::optional<std::string> history_path;  // the file whose history the tab shows
    std::string head_label;
    QPointer<FileTree> finder;  // the open file-history finder
    bool meta_loaded = false;
    bool all_branches = true;
    bool busy = false;  // a long operation holds the view's slot: the stash buttons rest
    double sidebar_width = 320;
};

}  // namespace tavrine::app
