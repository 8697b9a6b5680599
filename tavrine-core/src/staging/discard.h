// Discarding never loses work: before a file or some of its lines are thrown away, everything the work
// tree held there is saved as git blobs, and the operation hands back an undo record from which
// discard::undo_discard puts it back (never over anything changed since). While a discard of whole files
// changes the work tree, a ref and a small record in the git folder keep what it saved reachable, so that
// a process killed part-way loses nothing (discard::leftover_discards finds it on the next start); once the
// discard returns, the saved blobs live unreferenced in the object database until git's garbage
// collection removes them, and the undo record lives only in memory, with the caller. Undoing lives in
// undo.h, settling a conflicted file in conflict.h.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "forward.h"

namespace tavrine::discard {

// What a saved path was.
enum class Kind : uint8_t {
    File = 0,        // a regular file without any execute bit
    Executable = 1,  // a regular file with at least one of the owner, group or other execute bits
    Symlink = 2,     // the link itself, saved as its target text
};

// One saved or hashed state of a path.
struct Blob {
    std::string id;  // the blob's object id as git printed it, trimmed
    Kind kind = Kind::File;
    bool operator==(const Blob&) const = default;
};

// One path an operation changed.
struct Backup {
    std::string path;           // relative to the work tree, as the caller gave it
    std::optional<Blob> saved;  // before the operation, stored; absent when nothing was there
    std::optional<Blob> after;  // what the operation left, hashed only; absent when it left nothing
    bool operator==(const Backup&) const = default;
};

// What undoing one discard or conflict resolution needs. Both lists empty is a valid record.
//
// When an operation fails after it has already changed files, its error carries the record of what it
// saved so far (`error.find<discard::Undo>()`), so that the work is never lost with the error.
//
// `skipped` names the paths a discard left alone because they changed while it was saving them (an agent
// writing meanwhile, say): they were not discarded, have no backup, and the caller should say so.
struct Undo {
    std::vector<Backup> backups;         // one per changed path, in the order given, no duplicates
    std::vector<std::string> unresolve;  // paths whose conflicts the operation resolved (take_side only)
    std::vector<std::string> skipped{};  // left alone as changed since they were saved, in the order given
    bool operator==(const Undo&) const = default;
    [[nodiscard]] bool empty() const { return backups.empty() && unresolve.empty(); }
};

// Whether discard::write_blobs stores the blobs (one `git fast-import`) or only computes their ids.
enum class Save : bool { No, Yes };

// One state per path given: absent where nothing exists.
using Blobs = std::vector<std::optional<Blob>>;

// A discard whose process ended before it finished: `ref` (refs/tavrine/discard/<name>) is a commit whose
// tree holds every saved file under its own path, so it can also be restored by hand
// (`git restore --source=<ref> -- <path>`); `undo` holds the paths the discard had already changed, each
// with what the discard would have left there as its `after`, so that discard::undo_discard only puts back
// what nobody changed since.
struct Leftover {
    std::string name;
    std::string ref;
    Undo undo;
};

// Points at which a test holds a discard or an undo up, to change files under it or to end the process
// there. `path` is the file concerned, empty at Saved. No hook is set outside tests.
enum class Step : uint8_t {
    Saved,        // every file is saved, nothing changed yet
    Restoring,    // the saved files were checked again, a batch of tracked files is about to be restored
    MovingAside,  // a tracked file checked again is about to be moved aside for its restored copy
    Placing,      // a tracked file was moved aside and held what was saved; its restored copy goes in next
    Removing,     // an untracked file is about to be deleted (tracked files are restored by then)
    Patching,     // a picked-line discard checked its file again; git is about to patch it
    TemporaryWritten,  // a put-back's new content is complete, not yet renamed into place
};
void set_step_hook(std::function<void(Step step, std::string_view path)> hook);
void at_step(Step step, std::string_view path);

// Deletes one work-tree file or link (nothing there is no error) and prunes the folders its removal left
// empty, up to but never including the work-tree folder. A folder at the path is refused.
[[nodiscard]] Status remove_file(std::string_view workdir, std::string_view path);

// Writes one saved state back: nothing removes the path (remove_file); a link is made anew; a file is
// written whole into a temporary file and renamed over the path, executable bits set or cleared by its
// kind. Missing folders are created; a folder at the path is refused.
//
// The temporary file is made in `temporaries` (a folder in the git folder), so that a process killed
// half-way never leaves it in the work tree. Where that folder is on another file system than the path
// (a linked worktree elsewhere), or none is given, it is made beside the path as
// ".tavrine-put-back-<pid>-<n>", and such files of processes that are gone are removed the next time a
// file is put back into that folder.
[[nodiscard]] Status put_back(std::string_view workdir, std::string_view path,
                              const std::optional<std::pair<std::string, Kind>>& content,
                              std::string_view temporaries = {});

// put_back of a file whose bytes `fill` writes into the open temporary file, so that a large file is
// never held whole in memory.
[[nodiscard]] Status put_back_file(std::string_view workdir, std::string_view path, Kind kind,
                                   const std::function<Status(int fd)>& fill,
                                   std::string_view temporaries = {});

// Where a repository's put-backs make their temporary files: a folder inside its git folder.
[[nodiscard]] std::string temporaries_of(const Repo& repo);

// Removes the temporary files that put-backs of ended processes left in `folder`.
void remove_stale_temporaries(const std::string& folder);

// What lstat tells of a path, to see without reading it that nobody wrote to it between two moments.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Stamp& other) const;
};
[[nodiscard]] Stamp stamp_of(const std::string& full);

// Each path's state now (write_blobs without storing, one path at a time when the whole run fails);
// nothing where it cannot be told.
[[nodiscard]] std::vector<std::optional<std::optional<Blob>>> states_now(const Repo& repo,
                                                                         std::span<const std::string> paths);

// A path's state now as states_now tells it, with where the path is (empty where it was refused) and
// its stamp taken just before it was hashed: a stamp that still holds later shows that the state does.
struct Told {
    std::optional<std::optional<Blob>> state;
    std::string full;
    Stamp stamp;
};
[[nodiscard]] std::vector<Told> told_states(const Repo& repo, std::span<const std::string> paths);

// put_back of a saved state over a path whose stamp was `expected` when its state was told: the new
// content goes into place only while the path still has that stamp, checked right before the rename (or
// the removal). False, with the path left as it is, when it no longer has it.
[[nodiscard]] Result<bool> put_back_unless_changed(std::string_view workdir, std::string_view path,
                                                   const std::optional<std::pair<std::string, Kind>>& content,
                                                   const Stamp& expected, std::string_view temporaries);
[[nodiscard]] Result<bool> put_back_file_unless_changed(std::string_view workdir, std::string_view path,
                                                        Kind kind, const std::function<Status(int fd)>& fill,
                                                        const Stamp& expected, std::string_view temporaries);

// The error of an operation that failed after it had already changed files, carrying the record of the
// paths it changed (their `after` being what is there now), so that what was saved can still be put back.
[[nodiscard]] Error failed_after_change(const Repo& repo, Error error, std::vector<Backup> backups,
                                        std::vector<std::string> unresolve,
                                        std::vector<std::string> skipped = {});

// "{path} is a folder, and Tavrine only discards files"
[[nodiscard]] std::string not_a_file(std::string_view path);

// One state per path, in order (absent where nothing exists); Save::Yes saves the blobs through one
// `git fast-import`, Save::No only computes their ids. A folder or other non-file fails the whole call.
[[nodiscard]] Result<std::vector<std::optional<discard::Blob>>> write_blobs(
    const Repo& repo, std::span<const std::string> paths, discard::Save store);
// Tracked files get the index's content back, untracked ones are deleted, all saved first.
[[nodiscard]] Result<discard::Undo> discard_paths(const Repo& repo, std::span<const std::string> paths);
// Throws the picked lines of one file away (the index is never touched), the file saved first. A file
// written to after it was saved is left alone and named in `skipped`, with no backup.
[[nodiscard]] Result<discard::Undo> discard_lines(const Repo& repo, std::string_view path,
                                                  stage::Untracked untracked,
                                                  std::span<const stage::PickedLine> lines);
// Discards of this work tree whose process ended before they finished, oldest first (a discard still
// running in a live process is not one); temporary files such processes left in the git folder go.
[[nodiscard]] Result<std::vector<discard::Leftover>> leftover_discards(const Repo& repo);
// Removes a leftover discard's record and ref, once it was undone or the user let it go.
[[nodiscard]] Status forget_discard(const Repo& repo, const discard::Leftover& leftover);

}  // namespace tavrine::discard
