// Child processes for the whole-window benchmark and its repository generator: plain fork and exec, so
// that the program measured is started the same way every time and its pid is at hand.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrine::window_bench {

[[noreturn]] void fail(const std::string& what);

struct Spawn {
    std::vector<std::string> argv;
    std::string cwd;                                       // empty: this process's
    std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) this environment
    int stdin_fd = -1;                                     // -1: /dev/null
    int stdout_fd = -1;                                    // -1: /dev/null
    int stderr_fd = -1;                                    // -1: /dev/null
    std::vector<std::string> unset;                        // left out of this environment
    std::vector<int> keep_fds;                             // passed on under their own numbers
    bool new_group = false;                                // leads a process group of its own
};

// Starts the child; the parent's ends of any pipes stay the caller's to close.
pid_t spawn(const Spawn& spec);

struct Exit {
    int status = 0;          // as waitpid gives it
    double wall_ms = 0;      // from just before the start to the reap
    int64_t max_rss_kb = 0;  // the child's peak resident set
    [[nodiscard]] bool ok() const;
};

// Waits for `pid` and reports its exit with its peak memory.
Exit wait_exit(pid_t pid, double started_ms);

// Runs the command to its end; its standard output (when `capture`) or nothing. Fails the program when
// the command fails.
std::string run(const std::vector<std::string>& argv, const std::string& cwd = "", bool capture = true);

// Runs the command to its end and counts what it printed, without keeping it. Fails the program when
// the command fails.
struct Counted {
    uint64_t bytes = 0, lines = 0;
};
Counted count_output(const std::vector<std::string>& argv, const std::string& cwd);

// Milliseconds of the monotonic clock.
double now_ms();

// Creates a fresh folder under $TMPDIR (or /tmp) whose name starts with `prefix`.
std::string temp_dir(const std::string& prefix);
// Removes a folder and everything below it; nothing when it is not there.
void remove_tree(const std::string& path);

}  // namespace tavrine::window_bench
