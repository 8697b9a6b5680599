// The repository handle and the runners through which every git command of a repository is started.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "process/cmd.h"
#include "error.h"
#include "forward.h"
#include "git/git_error.h"

namespace tavrine {

// A scratch object folder, made by a snapshot only when the repository's own object folder is not
// writable. Removed with everything in it when the last Repo copy that shares it goes away.
struct ScratchObjects {
    explicit ScratchObjects(std::string folder) : dir(std::move(folder)) {}
    ScratchObjects(const ScratchObjects&) = delete;
    ScratchObjects& operator=(const ScratchObjects&) = delete;
    ~ScratchObjects();
    std::string dir;
};

// A once-set cell shared by every copy of a Repo.
class ScratchCell {
public:
    [[nodiscard]] std::shared_ptr<const ScratchObjects> get() const;
    // Fills the cell with `dir` unless it is filled already; returns what the cell then holds.
    std::shared_ptr<const ScratchObjects> get_or_set(const std::string& dir);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ScratchObjects> value_;
};

using Args = std::vector<std::string>;
// Sees the commits read so far; true when it needs no more.
using HistoryProgress = std::function<bool(std::span<const CommitSummary>)>;

class Repo {
public:
    Repo(std::string workdir, std::string git_dir, std::string common_dir);

    std::string workdir;
    std::string git_dir;
    std::string common_dir;
    std::shared_ptr<ScratchCell> scratch;

    // A git command for this repository: the work tree as current folder, scratch alternates when the
    // cell is filled, repository-locating variables from outside dropped, then `args`.
    [[nodiscard]] cmd::Command command(const Args& args) const;
    // The same for a child whose output is read to its end without answering it: git fills its pipe
    // instead of writing once per record (GIT_FLUSH=0). Never for a child asked one question at a time,
    // which would then wait for answers git keeps in its buffer.
    [[nodiscard]] cmd::Command bulk_command(const Args& args) const;

    [[nodiscard]] Result<std::string> output(const Args& args) const;
    [[nodiscard]] Result<std::string> text(const Args& args) const;
    [[nodiscard]] std::optional<std::string> try_text(const Args& args) const;
    [[nodiscard]] Result<std::string> run(const Args& args) const;
    [[nodiscard]] Result<cmd::Output> output_with_input(const Args& args, std::string input) const;
    [[nodiscard]] Result<std::string> run_with_input(const Args& args, std::string input) const;

    // Every repository query and operation is a method of Repo, declared here by area and defined in the
    // area's own source file. Types they use are declared in forward.h and defined in the area's header.

    // -- objects and files
    // One `git cat-file --batch` child for all names: per name, in order, at most `keep_limit` bytes of
    // the object, or nothing (missing, ambiguous, or larger than `size_limit`). NO_LIMIT (objects.h)
    // lifts either limit.
    [[nodiscard]] Result<std::vector<std::optional<std::string>>> cat_batch(std::span<const std::string> names,
                                                                          size_t keep_limit,
                                                                          size_t size_limit) const;
    // The same objects streamed one after another, none held whole (ObjectStream in objects.h).
    [[nodiscard]] Result<ObjectStream> stream_objects(std::span<const std::string> names) const;
    [[nodiscard]] Result<std::vector<std::optional<uint64_t>>> object_sizes(std::span<const std::string> names) const;
    [[nodiscard]] std::optional<std::string> show_file(std::string_view rev, std::string_view path) const;
    // The stage-0 index entry; a path only in conflict stages gives nothing.
    [[nodiscard]] std::optional<std::string> show_index_file(std::string_view path) const;
    // Work-tree reads take git paths and go through checked_worktree_path; any failure gives nothing.
    [[nodiscard]] std::optional<std::string> read_worktree_file(std::string_view path) const;
    [[nodiscard]] std::optional<std::string> read_worktree_head(std::string_view path, size_t limit) const;
    // The target of the path when it is itself a symbolic link.
    [[nodiscard]] std::optional<std::string> read_worktree_link(std::string_view path) const;

    // -- work-tree status
    // The whole work tree's status; the empty status (entries absent) when git fails.
    [[nodiscard]] WorktreeStatus worktree_status() const;
    // The same with git kept to one thread.
    [[nodiscard]] WorktreeStatus worktree_status_on_one_thread() const;
    // The status of some git paths (literal pathspecs), ignored ones included, to patch a full status.
    [[nodiscard]] Result<WorktreeStatus> status_of(std::span<const std::string> paths) const;

    // -- path queries
    // THE join of a work-tree path from outside (checked_join in paths.h): use it for every read, write
    // and delete of a work-tree file.
    [[nodiscard]] Result<std::string> checked_worktree_path(std::string_view path) const;
    // Untracked files under the pathspecs (passed unchanged; none asks about the whole tree).
    [[nodiscard]] Result<std::vector<std::string>> untracked_paths(std::span<const std::string> pathspecs) const;
    // Ignored absolute paths under the given absolute paths: folders first, then files; empty on failure.
    [[nodiscard]] std::vector<std::string> ignored_paths(std::span<const std::string> paths) const;
    // Absolute folders that hold something not ignored, in component order; never fails.
    [[nodiscard]] std::vector<std::string> unignored_dirs(std::span<const std::string> folders) const;
    // Unmerged paths, once each; empty when git fails. Callers that decide whether a file may be staged
    // or restored use checked_conflicted_paths, which returns the failure.
    [[nodiscard]] std::vector<std::string> conflicted_paths() const;
    [[nodiscard]] Result<std::vector<std::string>> checked_conflicted_paths() const;
    // Paths resolved during the operation in progress that git can still put back in conflict; empty
    // when git fails (checked_resolved_paths returns the failure).
    [[nodiscard]] std::vector<std::string> resolved_paths() const;
    [[nodiscard]] Result<std::vector<std::string>> checked_resolved_paths() const;
    // Per git path, in order: whether a diff driver with a textconv command applies to it.
    [[nodiscard]] std::vector<bool> textconv_paths(std::span<const std::string> paths) const;
    // The source of the staged rename whose destination is `path`.
    [[nodiscard]] std::optional<std::string> staged_rename_source(std::string_view path) const;
    [[nodiscard]] Result<std::vector<std::string>> tracked_files() const;
    // Which of the folders (git paths) git ignores as folders; nothing when the check fails.
    [[nodiscard]] std::optional<std::set<std::string>> ignored_folders(std::span<const std::string> folders) const;
    // As ignored_folders, but a failed check counts every folder as ignored.
    [[nodiscard]] std::set<std::string> ignored_folders_or_all(std::span<const std::string> folders) const;

    // -- snapshots and scratch objects
    // The id of a tree holding the whole work tree as it is now (untracked files included, ignored ones
    // left out), made without touching the real index (snapshot.h).
    [[nodiscard]] Result<std::string> snapshot_tree() const;

    // -- repository state
    [[nodiscard]] HeadState head_state() const;
    [[nodiscard]] std::optional<std::string> current_branch() const;
    // The merge, rebase, cherry-pick or revert in progress; runs no git when there is none.
    [[nodiscard]] std::optional<OperationState> state() const;
    // The branch reviews compare against when none was chosen ("origin/main", "master", ...).
    [[nodiscard]] std::optional<std::string> default_base() const;
    [[nodiscard]] Result<std::string> merge_base(std::string_view a, std::string_view b) const;
    // The full commit id (tags peeled); an unknown revision is a GitError with empty error output.
    [[nodiscard]] Result<std::string> rev_parse(std::string_view rev) const;
    // The subject of a checked-out submodule's commit; nothing when it is not checked out.
    [[nodiscard]] std::optional<std::string> submodule_subject(std::string_view path, std::string_view commit) const;

    // -- refs, branches and tags
    // Every local branch, remote-tracking branch and tag, from one for-each-ref.
    [[nodiscard]] Result<Refs> refs() const;
    // The annotations of the named annotated tags, in git's order; one git run, none for no names.
    [[nodiscard]] Result<std::vector<TagAnnotation>> tag_annotations(std::span<const std::string> names) const;
    // Branches checked out most recently (HEAD's reflog), newest first; empty when the reflog is unreadable.
    [[nodiscard]] std::vector<std::string> recent_branches(size_t limit) const;

    // -- history and commit details
    // Commits of `revs` (revisions or rev-list options such as "--branches"), at most `max_count`,
    // parsed while git prints them. `progress`, when given, sees the records read so far each time their
    // number has doubled (from 256 on) until it returns true, so the first rows of a long history can be
    // shown before git ends.
    [[nodiscard]] Result<std::vector<CommitSummary>> history(std::span<const std::string> revs, uint64_t max_count,
                                                           const HistoryProgress& progress = {}) const;
    // Every commit reachable from HEAD, a branch, a remote-tracking branch or a tag.
    [[nodiscard]] Result<std::vector<CommitSummary>> all_history(uint64_t max_count,
                                                               const HistoryProgress& progress = {}) const;
    // The commits in the order of `ids`, with whole messages; one git run for all.
    [[nodiscard]] Result<std::vector<CommitDetails>> commit_details(std::span<const std::string> ids) const;
    // The files the commit changes against `parent` (else its first parent, or the empty tree for a root).
    [[nodiscard]] Result<std::vector<CommitFile>> commit_files(std::string_view commit,
                                                              const std::optional<std::string>& parent) const;
    // Absent for an unsigned commit.
    [[nodiscard]] Result<std::optional<Signature>> signature(std::string_view commit) const;

    // -- stashes, worktrees and branch switching (worktree.h)
    [[nodiscard]] Result<std::vector<Stash>> stashes() const;
    [[nodiscard]] uint32_t stash_files(const std::string& id) const;
    // The new stash's commit id.
    [[nodiscard]] Result<std::string> stash_push(const std::string& message) const;
    [[nodiscard]] Status stash_pop(const std::string& id) const;
    [[nodiscard]] Status stash_drop(const std::string& id) const;
    // The new worktree's folder in canonical form. `track`: create a local branch tracking the
    // remote-tracking branch `branch`.
    [[nodiscard]] Result<std::string> add_worktree(const std::string& path, const std::string& branch,
                                                   Track track) const;
    [[nodiscard]] Status remove_worktree(const std::string& path, Force force) const;
    [[nodiscard]] bool is_linked_worktree() const;
    [[nodiscard]] std::string default_worktree_path(const std::string& branch) const;
    [[nodiscard]] std::string repo_name() const;
    // The local branch's name.
    [[nodiscard]] Result<std::string> switch_to_remote(const std::string& remote_branch) const;

    // -- file history
    // Every commit that changed `path` (following renames), newest first, each with its parsed diff of
    // the file; empty for a repository without commits. A failed run is retried without text conversion.
    [[nodiscard]] Result<FileHistory> file_history(std::string_view path, const HistoryOptions& options) const;
    // One run of `git <args>`: a log with patches and header records, parsed into at most `limit` revisions.
    [[nodiscard]] Result<FileHistory> history_attempt(const Args& args, uint64_t limit,
                                                      diff::Textconv textconv) const;

    // -- commit graph

    // -- fetch, pull, push and remotes
    // Runs a network command with the repository's lock held by the caller (remote.h).
    [[nodiscard]] SyncResult<NetworkOutput> run_network(const Args& args, const SyncOptions& options,
                                                        const Progress& progress) const;
    [[nodiscard]] SyncResult<void> fetch(const SyncOptions& options, const Progress& progress) const;
    // The number of commits the pull brought in.
    [[nodiscard]] SyncResult<uint64_t> pull(PullMode mode, const SyncOptions& options,
                                            const Progress& progress) const;
    // The links the remote printed (pull-request pages and the like).
    [[nodiscard]] SyncResult<std::vector<std::string>> push(const std::string& branch,
                                                            const std::optional<std::string>& remote,
                                                            const SyncOptions& options,
                                                            const Progress& progress) const;
    // The time of the last fetch, in seconds since the epoch.
    [[nodiscard]] std::optional<int64_t> fetched_at() const;
    [[nodiscard]] RemoteConfig remote_config(const std::optional<std::string>& branch) const;

    // -- diffs
    // Runs git with `args`, handing its standard output to `read_output` while git writes it (its error
    // output drained meanwhile); what `read_output` returned, or the error of the run (a failed exit
    // as a GitError). Defined in streamed.h.
    template <class F>
    [[nodiscard]] auto run_streamed(const Args& args, F&& read_output) const
        -> Result<std::invoke_result_t<F&, LineReader&>>;
    [[nodiscard]] Status run_streamed_with(const Args& args,
                                           const std::function<void(LineReader&)>& read_output) const;

    // -- staging, commit and undo commit (stage.h, commit.h)
    // Stages or unstages the picked lines of one file; an untracked file gets an index entry holding
    // only its picked lines.
    [[nodiscard]] Status stage_lines(std::string_view path, stage::Untracked untracked,
                                     std::span<const stage::PickedLine> picked, stage::Unstage unstage) const;
    // `git apply --cached` of a patch read from standard input (Reverse adds -R).
    [[nodiscard]] Status apply_cached(std::string patch, stage::Direction direction) const;
    // git's plain diff of one file (no renames, no text conversion, a/ and b/ prefixes, three lines of
    // context), the bytes unchanged.
    [[nodiscard]] Result<std::string> raw_file_diff(std::string_view path, stage::Changes changes) const;
    // An empty list stages nothing.
    [[nodiscard]] Status stage_paths(std::span<const std::string> paths) const;
    // A resolved conflict gets its conflict back; other paths get HEAD's version (no entry before the
    // first commit).
    [[nodiscard]] Status unstage_paths(std::span<const std::string> paths) const;
    // Everything but conflicted files, which stay unmerged.
    [[nodiscard]] Status stage_all() const;
    // Everything staged; during a merge-like operation conflicted entries stay and resolved ones get
    // their conflicts back.
    [[nodiscard]] Status unstage_all() const;
    // `git <first> <second> -- <literal paths>` in as many runs as the command-line limit needs.
    [[nodiscard]] Status run_in_batches(std::string_view first, std::string_view second,
                                        std::span<const std::string> paths) const;
    // Puts resolved paths back in conflict: from git's resolve-undo records where it has them (a side that
    // deleted the file included), otherwise `update-index --unresolve`. Only the index changes.
    [[nodiscard]] Status unresolve(std::span<const std::string> paths) const;
    // Commits the staged changes with `message` (or amends HEAD), hooks run unless skipped.
    [[nodiscard]] CommitOutcome commit(std::string message, Amend amend, SkipHooks skip_hooks) const;
    // Takes back the last commit, its changes left staged (an unborn branch after the first commit).
    // HEAD is moved only while it is still the commit that was checked.
    [[nodiscard]] Result<UndoneCommit> undo_commit() const;
    // Why the last commit cannot be undone; nothing when it can (or when there is no commit).
    [[nodiscard]] std::optional<std::string> undo_blocker() const;
    [[nodiscard]] std::optional<std::string> undo_blocker_for(std::string_view head, Pushed pushed) const;
    // Whether HEAD is contained in its upstream; false without one.
    [[nodiscard]] bool head_is_pushed() const;
    [[nodiscard]] bool has_commit_hooks() const;
    [[nodiscard]] std::optional<std::string> head_message() const;
    // The merge message in progress, else the commit template, without comment lines.
    [[nodiscard]] std::optional<std::string> draft_message() const;

    // -- discard, undo discard and conflict resolution (discard.h)
    // One state per path, in order (absent where nothing exists); Store::Yes saves the blobs through one
    // `git fast-import`, Store::No only computes their ids. A folder or other non-file fails the whole call.
    [[nodiscard]] Result<std::vector<std::optional<discard::Blob>>> write_blobs(std::span<const std::string> paths,
                                                                              discard::Store store) const;
    // Tracked files get the index's content back, untracked ones are deleted, all saved first.
    [[nodiscard]] Result<discard::Undo> discard_paths(std::span<const std::string> paths) const;
    // Throws the picked lines of one file away (the index is never touched), the file saved first.
    [[nodiscard]] Result<discard::Undo> discard_lines(std::string_view path, stage::Untracked untracked,
                                                      std::span<const stage::PickedLine> lines) const;
    // Puts back every path of the record still as the operation left it; the paths skipped because they
    // changed since, in order.
    [[nodiscard]] Result<std::vector<std::string>> undo_discard(const discard::Undo& undo) const;
    // Discards of this work tree whose process ended before they finished, oldest first (a discard still
    // running in a live process is not one); temporary files such processes left in the git folder go.
    [[nodiscard]] Result<std::vector<discard::Leftover>> leftover_discards() const;
    // Removes a leftover discard's record and ref, once it was undone or the user let it go.
    [[nodiscard]] Status forget_discard(const discard::Leftover& leftover) const;
    // The stage digits ('1', '2', '3') of the path's unmerged entries, in git's order.
    [[nodiscard]] Result<std::string> conflict_stages(std::string_view path) const;
    // Settles a conflicted file with one side and marks it resolved; undo brings the conflict back.
    [[nodiscard]] Result<discard::Undo> take_side(std::string_view path, discard::Side side) const;
    // Writes the conflict markers of a still conflicted file back into the work tree.
    [[nodiscard]] Result<discard::Undo> redo_conflict(std::string_view path) const;

    // -- review store and hand-offs
};

namespace git {

// Commands built by git_command, counted only when TAVRINE_COUNT_GIT is present.
extern std::atomic<size_t> GIT_CALLS;

// The chosen git with the captured login environment, the fixed options and GIT_OPTIONAL_LOCKS=0;
// standard input is the null device.
[[nodiscard]] cmd::Command git_command();
void add_scratch_alternates(cmd::Command& command, const std::string& folder);
[[nodiscard]] bool installed();
// The canonical absolute path (links resolved), or the path unchanged when that fails.
[[nodiscard]] std::string normalize(std::string path);

}  // namespace git
}  // namespace tavrine
