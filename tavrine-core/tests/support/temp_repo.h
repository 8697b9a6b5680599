// Test fixtures: real repositories in temporary folders, built with the real git.
#pragma once

#include <sys/types.h>
#include <optional>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "git/repo.h"
#include "process/cmd.h"
#include "process/login_env.h"

namespace tavrine::testing {

// A temporary folder removed with everything in it.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&& other) noexcept;
    ~TempDir();
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// Runs a program to its end; fails the test when it cannot be started.
cmd::Output run_program(const std::vector<std::string>& argv, const std::string& dir = "",
                        const std::string& input = "");
// Runs argv as the unprivileged user "nobody" (CI runs as root, so permission errors need it).
cmd::Output run_as_nobody(const std::vector<std::string>& argv, const std::string& dir = "");

// Sets (or, with nothing, removes) an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Whether any process of the process group `pgid` is still running (zombies waiting to be reaped by
// someone else do not count). Polls up to `patience` for the group to go, since signals land a moment later.
[[nodiscard]] bool group_still_running(pid_t pgid,
                                       std::chrono::milliseconds patience = std::chrono::seconds(3));

// Whether the process is still running (a zombie that waits to be reaped does not count), polling up to
// `patience` for it to go.
[[nodiscard]] bool process_still_running(pid_t pid,
                                         std::chrono::milliseconds patience = std::chrono::seconds(3));

void write_file(const std::string& path, const std::string& content);
// The text without its final line breaks (git's one-line answers).
[[nodiscard]] std::string without_newlines(std::string text);
// Writes a file with mode 0755 (a script to run as a program).
void write_executable_file(const std::string& path, const std::string& content);
// Waits until the background login-shell capture has ended (a hanging shell takes its full 10 s); the
// captured pairs, or nullptr when it did not end in time.
const login_env::Pairs* wait_for_login_env();
std::string read_file(const std::string& path);
// Whether anything (a link included, never followed) is at the path.
[[nodiscard]] bool exists(const std::string& path);

class TempRepo {
public:
    enum class Kind { Normal, Bare };
    explicit TempRepo(Kind kind = Kind::Normal);

    [[nodiscard]] const std::string& path() const { return dir_.path(); }
    [[nodiscard]] std::string operator/(const std::string& rel) const { return dir_ / rel; }
    [[nodiscard]] std::string git_dir() const;
    [[nodiscard]] Repo repo() const;

    // Runs the real git in the work tree; the test fails when git fails. Returns standard output.
    std::string git(const std::vector<std::string>& args) const;
    // Runs the real git and returns whatever happened.
    cmd::Output git_raw(const std::vector<std::string>& args, const std::string& input = "") const;

    void write(const std::string& rel, const std::string& content) const;
    void write_executable(const std::string& rel, const std::string& content) const;
    void symlink(const std::string& rel, const std::string& target) const;
    void remove(const std::string& rel) const;
    [[nodiscard]] std::string read(const std::string& rel) const;

    // Stages everything and commits; returns the new commit id.
    std::string commit(const std::string& message) const;
    // Writes one file, stages it and commits; returns the new commit id.
    std::string commit_file(const std::string& rel, const std::string& content,
                            const std::string& message) const;
    void branch(const std::string& name) const;
    void checkout(const std::string& name) const;
    // Merges `name` into the current branch; returns whether it merged without conflicts.
    bool merge(const std::string& name) const;
    [[nodiscard]] std::string head() const;

    // A bare repository added as remote `name` over file://; this repository's current branch is pushed.
    TempRepo add_bare_remote(const std::string& name = "origin") const;
    [[nodiscard]] std::string url() const { return "file://" + path(); }

private:
    TempDir dir_;
    Kind kind_;
};

// While it lives, a shell script is the git program: it answers the program check (`--exec-path`) with
// failure and otherwise runs `body` with git's arguments.
class ScriptGitScope {
public:
    explicit ScriptGitScope(const std::string& body);
    ScriptGitScope(const ScriptGitScope&) = delete;
    ScriptGitScope& operator=(const ScriptGitScope&) = delete;
    ~ScriptGitScope();
    // A folder of its own for files the script reads or writes.
    [[nodiscard]] const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

// The fake git: logs its arguments, folder, stdin and environment to $FAKE_GIT_LOG, prints
// $FAKE_GIT_STDOUT and $FAKE_GIT_STDERR (file paths) and exits with $FAKE_GIT_EXIT. Asked `--exec-path`
// alone, it fails (or prints $FAKE_GIT_EXEC_PATH), so that set as the git program it is itself what runs.
// $FAKE_GIT_STDIN_COPY receives a copy of its standard input.
[[nodiscard]] std::string fake_git_path();

// One start of the fake git, read back from its log.
struct FakeGitCall {
    std::string cwd;
    std::string stdin_target;  // what standard input was: "/dev/null", "pipe:[...]", ...
    std::vector<std::string> args;
    std::vector<std::string> env;  // NAME=VALUE, one per variable (values without line breaks)
    // Every value the fake saw for `name` (more than one would mean a duplicated variable).
    [[nodiscard]] std::vector<std::string> env_values(const std::string& name) const;
};
[[nodiscard]] std::vector<FakeGitCall> read_fake_git_log(const std::string& log_path);

// While it lives, the fake git is the git program: it prints `stdout_text` to every command, exits with
// `exit_code` and logs each run; `runs()` counts the runs logged so far.
class FakeGitScope {
public:
    explicit FakeGitScope(const std::string& stdout_text = "", int exit_code = 0);
    FakeGitScope(const FakeGitScope&) = delete;
    FakeGitScope& operator=(const FakeGitScope&) = delete;
    ~FakeGitScope();
    [[nodiscard]] std::string log() const;
    [[nodiscard]] size_t runs() const;
    [[nodiscard]] std::vector<FakeGitCall> calls() const;

private:
    TempDir dir_;
    ScopedEnv stdout_, log_, exit_;
};

// Runs `body` in a fresh start of this test program, for checks of once-per-process state (the
// login-shell capture, the git call counter) that earlier tests of the same run would have set; its
// failures fail the calling test.
void in_fresh_process(const std::function<void()>& body);

}  // namespace tavrine::testing
