// Folder process/: child processes, the git program choice, the login environment, temporary files and
// folders.
// It may include text/.
//
// The one process layer: every child of the program is started from a `Command` (an argument vector,
// never a shell string), with its environment, folder and standard streams set explicitly.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

namespace tavrine::cmd {

enum class Stdio { Null, Pipe, Inherit };

// An owned file descriptor; -1 when empty.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void close();

private:
    int fd_ = -1;
};

class Child;

// A configured, not yet started child process.
//
// Children die with the program: each is started with PR_SET_PDEATHSIG, so that a program that is
// killed (kill -9, a crash) leaves no git behind to run on in the repository unseen. The signal is sent
// when the thread that started the child ends, not the process, and children are started from worker
// and reader threads that come and go: so every child is started by one thread of the process that
// lives as long as the process does, and spawn() hands its work to that thread.
class Command {
public:
    explicit Command(std::string program) : program_(std::move(program)) {}

    Command& arg(std::string value);
    Command& args(std::span<const std::string> values);
    // Sets a variable for the child (a later call for the same name wins).
    Command& env(std::string name, std::string value);
    Command& env_remove(std::string name);
    Command& current_dir(std::string dir);
    Command& stdin_mode(Stdio mode);
    Command& stdout_mode(Stdio mode);
    Command& stderr_mode(Stdio mode);
    // The child calls setsid() before exec, so it leads a new session and process group.
    Command& new_session();
    // The signal the child gets when this program dies (SIGTERM unless set; 0 for none).
    Command& parent_death_signal(int signal);

    [[nodiscard]] const std::string& program() const { return program_; }
    [[nodiscard]] const std::vector<std::string>& arguments() const { return args_; }
    [[nodiscard]] const std::optional<std::string>& dir() const { return dir_; }
    // The value the child will see: set on the command, removed, or inherited from this process.
    [[nodiscard]] std::optional<std::string> env_value(std::string_view name) const;
    // Whether the command itself sets or removes `name` (inherited values do not count).
    [[nodiscard]] bool sets_env(std::string_view name) const;
    // The child's whole environment as NAME=VALUE entries.
    [[nodiscard]] std::vector<std::string> environment() const;

    [[nodiscard]] Result<Child> spawn() const;

private:
    std::string program_;
    std::vector<std::string> args_;
    std::vector<std::pair<std::string, std::optional<std::string>>> env_changes_;
    std::optional<std::string> dir_;
    Stdio stdin_ = Stdio::Inherit;
    Stdio stdout_ = Stdio::Inherit;
    Stdio stderr_ = Stdio::Inherit;
    bool new_session_ = false;
    int death_signal_ = SIGTERM;
};

// A started child. Pipes that the caller does not take are closed when the Child goes away; a child that
// was never waited for is reaped then (after its pipes are closed).
class Child {
public:
    Child() = default;
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    ~Child();

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] bool reaped() const { return reaped_; }
    // Raw wait status, once reaped.
    [[nodiscard]] int status() const { return status_; }

    Fd& stdin_pipe() { return stdin_; }
    Fd& stdout_pipe() { return stdout_; }
    Fd& stderr_pipe() { return stderr_; }

    // Blocks until the child exits (retrying after interruptions); returns the raw wait status.
    Result<int> wait();
    // The raw wait status when the child has exited, nothing while it runs.
    Result<std::optional<int>> try_wait();

private:
    friend class Command;
    pid_t pid_ = -1;
    bool reaped_ = true;
    int status_ = 0;
    Fd stdin_, stdout_, stderr_;
};

// Lets one thread stop a child that another runs and reads, even while that reader waits in a read
// for output the child does not write. The runner says when its child starts and when it is about to
// reap it: between the two the child's id is its own, so the kill can hit no other process.
class ChildStop {
public:
    ChildStop() = default;
    ChildStop(const ChildStop&) = delete;
    ChildStop& operator=(const ChildStop&) = delete;

    // Kills the child that runs now, and any that starts later.
    void stop();
    // The child `pid` runs; false when the stop came first, and the child is then killed at once.
    bool started(pid_t pid);
    // The child is about to be reaped.
    void ended();

private:
    std::mutex mutex_;
    bool stopped_ = false;
    pid_t pid_ = -1;
};

// A finished run: raw wait status and both outputs.
struct Output {
    int status = 0;
    std::string out;
    std::string err;
    [[nodiscard]] bool success() const;
    // The exit code of a normal exit; nothing after death by a signal.
    [[nodiscard]] std::optional<int> code() const;
};

[[nodiscard]] bool exit_success(int raw_status);

// Reads two pipes to their ends at the same time, so that neither can block the other.
Status read_both(Fd& out_fd, std::string& out, Fd& err_fd, std::string& err);
// Reads one pipe to its end.
Status read_all(Fd& fd, std::string& out);
// Writes everything, retrying after interruptions; stops at the first other error or a zero write.
bool write_all(int fd, std::string_view bytes);

// Writes `input` (when given) to a started child from a thread of its own, reads its piped stdout and
// stderr to their ends and waits. Errors are the operating system's.
Result<Output> collect(Child& child, std::optional<std::string> input = std::nullopt);
// Starts the command with stdout and stderr piped (stdin piped when there is input, else null) and
// collects it.
Result<Output> run(Command command, std::optional<std::string> input = std::nullopt);

// The message of a failed git run: the error output (else the standard output) without "hint:" lines and
// one "error: " or "fatal: " prefix per line; never empty.
[[nodiscard]] std::string stderr_summary(std::string_view err, std::string_view out);
// The short text of any error for a flash message.
[[nodiscard]] std::string error_summary(const Error& error);
// Splits a path list into command-line batches of at most 262,144 counted bytes (length + 13 each).
[[nodiscard]] std::vector<std::span<const std::string>> chunk_paths(std::span<const std::string> paths);

// Whether a process with this id exists (one of another user counts). Ids that signal 0 would take as a
// process group or as every process (0, and anything beyond the signed range of a process id) are gone.
[[nodiscard]] bool process_exists(uint64_t pid);

void new_session(Command& command);
// Stops a child that leads its own process group: SIGTERM to the group, SIGKILL to the child, reap.
void kill_group(Child& child);

}  // namespace tavrine::cmd
