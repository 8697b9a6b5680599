// Folder git/: the repository handle and its runners, objects, status, paths, state, refs and branches,
// history, graph, remotes, worktrees, snapshots, targets.
// It may include text/, process/.
//
// The repository handle and the runners through which every git command of a repository is started.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "error.h"
#include "forward.h"
#include "git_error.h"
#include "process/cmd.h"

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

    // THE join of a work-tree path from outside (checked_join in paths.h): use it for every read, write
    // and delete of a work-tree file.
    [[nodiscard]] Result<std::string> checked_worktree_path(std::string_view path) const;

    // Runs git with `args`, handing its standard output to `read_output` while git writes it (its error
    // output drained meanwhile); what `read_output` returned, or the error of the run (a failed exit
    // as a GitError). Defined in streamed.h.
    template <class F>
    [[nodiscard]] auto run_streamed(const Args& args, F&& read_output) const
        -> Result<std::invoke_result_t<F&, LineReader&>>;
    [[nodiscard]] Status run_streamed_with(const Args& args,
                                           const std::function<void(LineReader&)>& read_output) const;
    // The same, where `read_output` may end the run early by returning false: git is then stopped
    // instead of read to its end, and how it ended is no error. `stop`, when given, lets another thread
    // kill git while `read_output` waits for it; the run then ends as git's output does.
    [[nodiscard]] Status run_streamed_until(const Args& args,
                                            const std::function<bool(LineReader&)>& read_output,
                                            cmd::ChildStop* stop = nullptr) const;
};

namespace git {

// Commands built by git_command, counted only when TAVRINE_COUNT_GIT is present.
extern std::atomic<size_t> GIT_CALLS;

// The chosen git with the captured login environment, the fixed options and GIT_OPTIONAL_LOCKS=0;
// standard input is the null device.
[[nodiscard]] cmd::Command git_command();
// The same with the git that PATH finds, without first asking it for its exec path (which names the
// same program): for a short-lived process whose start needs one answer, that question would double
// the processes started. The chosen git's later commands resolve it as usual.
[[nodiscard]] cmd::Command path_git_command();
void add_scratch_alternates(cmd::Command& command, const std::string& folder);
[[nodiscard]] bool installed();
// The canonical absolute path (links resolved), or the path unchanged when that fails.
[[nodiscard]] std::string normalize(std::string path);

}  // namespace git
}  // namespace tavrine
