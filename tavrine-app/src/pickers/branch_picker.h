// The branch picker's state without its window: the branches and tags it offers and their order, the
// rows a query leaves (remote branches and tags folded while the query is blank), the selection, the
// carry question and the new-worktree form, and the events it sends its repository view. The view draws
// this state and forwards keys and clicks to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fuzzy/fuzzy.h"
#include "git/branch.h"
#include "git/repo.h"
#include "git/repo_state.h"

namespace tavrine::app {

enum class PickerMode : uint8_t { Switch, Base };

struct BranchEntry {
    std::string name;  // a tag named like a local branch is "tags/<name>"
    std::string commit;
    std::optional<std::string> worktree;  // another worktree that has it checked out; never this tab's
    int64_t time = 0;
    uint64_t ahead = 0;
    uint64_t behind = 0;
    bool remote = false;
    bool has_local = false;  // a remote branch whose local name is a local branch (base mode only)
    bool tag = false;
    bool current = false;
    bool recent = false;
    bool operator==(const BranchEntry&) const = default;
};

enum class FoldGroup : uint8_t { Remotes, Tags };

// A branch row points into the entries; a folded row stands for `count` entries of its group. Folded
// rows come after every branch row, at most one per group, and only while the query is blank.
struct PickerRow {
    enum class Kind : uint8_t { Branch, Folded };
    Kind kind = Kind::Branch;
    size_t entry = 0;  // Branch
    size_t count = 0;  // Folded
    FoldGroup group = FoldGroup::Remotes;

    [[nodiscard]] static PickerRow branch(size_t entry) {
        return {Kind::Branch, entry, 0, FoldGroup::Remotes};
    }
    [[nodiscard]] static PickerRow folded(size_t count, FoldGroup group) {
        return {Kind::Folded, 0, count, group};
    }
    [[nodiscard]] bool is_branch() const { return kind == Kind::Branch; }
    bool operator==(const PickerRow&) const = default;
};

// What a switch does with uncommitted files, in the order the carry rows show them.
enum class CarryChoice : uint8_t { Bring = 0, Stash = 1, Worktree = 2 };

struct ListStage {
    bool operator==(const ListStage&) const = default;
};
struct CarryStage {
    size_t entry = 0;
    size_t choice = 0;  // index of the highlighted CarryChoice
    bool operator==(const CarryStage&) const = default;
};
struct WorktreeFormStage {
    std::string suggested;
    std::string folder;  // the folder field's text
    size_t entry = 0;
    bool operator==(const WorktreeFormStage&) const = default;
};
using PickerStage = std::variant<ListStage, CarryStage, WorktreeFormStage>;

namespace picker_event {
struct Switch {
    std::string branch;
    bool remote = false;
    bool stash = false;
    bool operator==(const Switch&) const = default;
};
struct Review {
    std::string branch;
    bool operator==(const Review&) const = default;
};
struct Base {
    std::string name;
    bool operator==(const Base&) const = default;
};
struct ShowInGraph {
    std::string name;
    std::string commit;
    bool operator==(const ShowInGraph&) const = default;
};
struct OpenWorktree {
    std::string path;
    bool operator==(const OpenWorktree&) const = default;
};
struct AddWorktree {
    std::string branch;
    std::string path;  // absolute
    bool remote = false;
    bool operator==(const AddWorktree&) const = default;
};
struct Dismissed {
    bool operator==(const Dismissed&) const = default;
};
}  // namespace picker_event

using BranchPickerEvent =
    std::variant<picker_event::Switch, picker_event::Review, picker_event::Base, picker_event::ShowInGraph,
                 picker_event::OpenWorktree, picker_event::AddWorktree, picker_event::Dismissed>;

// Which field holds the keyboard focus: the query, the picker itself (carry rows) or the folder field.
enum class PickerFocus : uint8_t { Query, Picker, Folder };

[[nodiscard]] std::vector<BranchEntry> build_branch_entries(PickerMode mode,
                                                            std::span<const BranchInfo> branches,
                                                            std::span<const TagInfo> tags,
                                                            std::span<const std::string> recent,
                                                            std::string_view work_tree,
                                                            const std::optional<std::string>& current);
[[nodiscard]] bool compare_branch_entries(const BranchEntry& a, const BranchEntry& b,
                                          std::span<const std::string> recent);

// The absolute folder that the worktree form's text names: "~" and "~/…" from the home folder, other
// relative text from the work tree, then "." and ".." resolved and doubled or trailing slashes dropped
// without touching the disk.
[[nodiscard]] std::string expand_tilde(std::string_view text, std::string_view work_tree);
// The same normalisation alone: two spellings of one folder compare equal after it.
[[nodiscard]] std::string normalize_path(std::string_view path);

// Where the folder dialog of the worktree form opens: an existing folder, and the name it proposes
// (empty for none).
struct FolderDialogStart {
    std::string folder;
    std::string name;
    bool operator==(const FolderDialogStart&) const = default;
};
// From the form's text: its parent and last name when it has both, else the parent of `suggested` (the
// work tree when that has none) with no name; then up to the nearest folder that exists, else the work
// tree. Reads the disk only to find that folder.
[[nodiscard]] FolderDialogStart folder_dialog_start(std::string_view text, std::string_view suggested,
                                                    std::string_view work_tree);
// Opens a dialog for choosing a new path at `start` and calls `answer` once with the chosen path, or with
// nothing when it was cancelled or failed. The window's own opener is in pickers/folder_dialog.h.
using FolderDialog = std::function<void(const FolderDialogStart& start,
                                        std::function<void(std::optional<std::string>)> answer)>;

struct BranchPickerSetup {
    PickerMode mode = PickerMode::Switch;
    std::vector<BranchInfo> branches;  // of the tab's last metadata load
    std::vector<TagInfo> tags;
    std::optional<std::string> current;  // none while HEAD is detached
    std::optional<std::string> chosen_base;
    std::optional<std::string> default_base;
    std::optional<std::string> reviewing;  // the branch the tab shows without checking it out
    std::optional<Operation> operation;    // in progress in the work tree
    size_t uncommitted = 0;
    bool graph_shows_all = false;
};

class BranchPicker {
public:
    BranchPicker(Repo repo, BranchPickerSetup setup);

    // Where the picker's events and redraw requests go.
    std::function<void(const BranchPickerEvent&)> on_event;
    std::function<void()> on_redraw;

    void apply_loaded(std::span<const BranchInfo> branches, std::span<const TagInfo> tags,
                      std::span<const std::string> recent);

    // The query field changed (typed text, never a direct assignment).
    void on_query_changed(std::string_view text);
    void filter();
    // The matched byte ranges of a branch row's name, worked out when the row is drawn.
    [[nodiscard]] std::vector<fuzzy::ByteRange> highlights(size_t row);

    void select_next();
    void select_prev();
    void unfold(FoldGroup group);
    // The entry of the row now selected for `name` (or its local name), none when absent.
    std::optional<size_t> select_branch(std::string_view name);

    void confirm(size_t entry);
    void confirm_selected();
    void confirm_compare();
    void confirm_worktree();
    void show_in_graph();
    void cancel();
    void choose_carry(size_t entry, CarryChoice choice);
    void start_worktree(size_t entry);

    // Clicks on rows and buttons.
    void click_row(size_t row);
    void click_compare(size_t row);
    void click_worktree(size_t row);
    void click_carry(size_t choice);
    void use_suggested();
    void set_folder_text(std::string text);
    // The form's Choose… button: a chosen path becomes the folder field's text, while this picker lives.
    void choose_folder(const FolderDialog& dialog);

    // Written by the repository view around the operations it runs for the picker.
    void set_busy(std::optional<std::string> busy);
    void set_notice(std::optional<std::string> notice);

    [[nodiscard]] PickerMode mode() const { return mode_; }
    [[nodiscard]] const Repo& repo() const { return repo_; }
    [[nodiscard]] const std::vector<BranchEntry>& entries() const { return entries_; }
    [[nodiscard]] const std::vector<PickerRow>& rows() const { return rows_; }
    [[nodiscard]] size_t selected() const { return selected_; }
    [[nodiscard]] const PickerStage& stage() const { return stage_; }
    [[nodiscard]] const std::optional<std::string>& blocked() const { return blocked_; }
    [[nodiscard]] const std::optional<std::string>& busy() const { return busy_; }
    [[nodiscard]] const std::optional<std::string>& notice() const { return notice_; }
    [[nodiscard]] const std::optional<std::string>& preselect() const { return preselect_; }
    [[nodiscard]] const std::optional<std::string>& current() const { return current_; }
    [[nodiscard]] const std::string& query() const { return query_; }
    [[nodiscard]] const std::vector<FoldGroup>& unfolded() const { return unfolded_; }
    [[nodiscard]] PickerFocus focus() const { return focus_; }
    [[nodiscard]] size_t uncommitted() const { return uncommitted_; }
    [[nodiscard]] bool graph_shows_all() const { return graph_shows_all_; }
    // The row the list was last asked to scroll to, cleared by reading it.
    std::optional<size_t> take_scroll() { return std::exchange(scroll_, std::nullopt); }

private:
    void set_entries(std::vector<BranchEntry> entries);
    void select(size_t row);
    void send(BranchPickerEvent event);
    void redraw();
    void back_to_list();
    void create_worktree();
    [[nodiscard]] const PickerRow* selected_branch_row() const;
    // The first row of the list that is the branch or tag `name`.
    [[nodiscard]] std::optional<size_t> branch_row_named(std::string_view name) const;
    [[nodiscard]] std::optional<FoldGroup> group_of(const BranchEntry& entry) const;

    // Answers of dialogs still open hold a weak reference; they do nothing once the picker is gone.
    std::shared_ptr<BranchPicker*> self_ = std::make_shared<BranchPicker*>(this);
    std::optional<std::string> blocked_;
    std::optional<std::string> busy_;
    std::optional<std::string> notice_;
    Repo repo_;
    std::vector<BranchEntry> entries_;
    std::vector<PickerRow> rows_;
    std::vector<FoldGroup> unfolded_;
    std::optional<std::string> preselect_;
    std::optional<std::string> current_;
    PickerStage stage_;
    PickerFocus focus_ = PickerFocus::Query;
    std::string query_;
    size_t selected_ = 0;
    std::optional<size_t> scroll_;
    size_t uncommitted_ = 0;
    PickerMode mode_;
    bool graph_shows_all_ = false;

    // Names folded once per set of entries; the matcher's scratch memory serves every filter run.
    fuzzy::Haystacks names_;
    fuzzy::Matcher matcher_;
    fuzzy::Filter search_;
    fuzzy::Pattern pattern_;
};

}  // namespace tavrine::app
