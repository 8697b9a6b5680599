// The repository handle and the runners through which every git command of a repository is started.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cmd.h"
#include "error.h"
#include "forward.h"
#include "git_error.h"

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

    [[nodiscard]] Result<std::string> output(const Args& args) const;
    [[nodiscard]] Result<std::string> text(const Args& args) const;
    [[nodiscard]] std::optional<std::string> try_text(const Args& args) const;
    [[nodiscard]] Result<std::string> run(const Args& args) const;
    [[nodiscard]] Result<cmd::Output> output_with_input(const Args& args, std::string input) const;
    [[nodiscard]] Result<std::string> run_with_input(const Args& args, std::string input) const;

    // Every repository query and operation is a method of Repo, declared here by area and defined in the
    // area's own source file. Types they use are declared in forward.h and defined in the area's header.

    // -- objects and files

    // -- work-tree status

    // -- path queries

    // -- snapshots and scratch objects

    // -- repository state

    // -- refs, branches and tags

    // -- history and commit details

    // -- stashes, worktrees and branch switching

    // -- file history

    // -- commit graph

    // -- fetch, pull, push and remotes

    // -- diffs

    // -- staging, commit and undo commit

    // -- discard, undo discard and conflict resolution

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
