/*
 * Starts child processes and follows them to their end. Spawning builds the environment and
 * arguments, forks, wires up the descriptors and execs; waiting reaps the child and notes its wall
 * time and peak memory. The run helpers sit on top of these two: they start a command, read its
 * pipe or let it print to standard error, and end the whole program if it fails. The start time is
 * taken before the spawn and handed to the wait, so the measured time includes the fork.
 */
#include "proc.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace tavrine::window_bench {

void fail(const std::string& what) {
    std::fprintf(stderr, "window bench: %s\n", what.c_str());
    std::fflush(stderr);
    // Leaves at once, without destructors or exit handlers, which is why the message is flushed by
    // hand first.
    std::_Exit(2);
}

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

pid_t spawn(const Spawn& spec) {
    if (spec.argv.empty()) fail("nothing to start");
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        // The `=` is part of the match, so replacing `HOME` leaves an entry such as `HOMEPAGE=x`
        // alone.
        for (const auto& [key, value] : spec.env)
            if (entry.starts_with(key + "=")) replaced = true;
        for (const auto& key : spec.unset)
            if (entry.starts_with(key + "=")) replaced = true;
        if (!replaced) env_text.push_back(std::move(entry));
    }
    for (const auto& [key, value] : spec.env) env_text.push_back(key + "=" + value);
    // Pointers are taken only once the strings are in place, since a growing vector could move
    // them. Both arrays are ready before the fork, so the child has nothing to allocate.
    std::vector<char*> envp, argv;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = spec.argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        if (spec.new_group) setpgid(0, 0);
        int null = open("/dev/null", O_RDWR);
        // A duplicate made by dup2 does not inherit close-on-exec, so a pipe end opened with
        // O_CLOEXEC still reaches the program as 0, 1 or 2.
        dup2(spec.stdin_fd >= 0 ? spec.stdin_fd : null, 0);
        dup2(spec.stdout_fd >= 0 ? spec.stdout_fd : null, 1);
        dup2(spec.stderr_fd >= 0 ? spec.stderr_fd : null, 2);
        const int highest = static_cast<int>(sysconf(_SC_OPEN_MAX) > 4096 ? 4096 : sysconf(_SC_OPEN_MAX));
        for (int fd = 3; fd < highest; ++fd) {
            bool keep = false;
            for (int k : spec.keep_fds) keep = keep || k == fd;
            if (!keep) close(fd);
        }
        for (int fd : spec.keep_fds) fcntl(fd, F_SETFD, 0);
        // The parent sees these failures only as exit codes: 126 for the folder, 127 for a program
        // that could not be started.
        if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

bool Exit::ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

Exit wait_exit(pid_t pid, double started_ms) {
    Exit exit;
    struct rusage usage {};
    // wait4 reports the resource use of this one child, and a wait cut short by a signal is simply
    // repeated.
    while (wait4(pid, &exit.status, 0, &usage) < 0) {
        if (errno != EINTR) fail(std::string("wait: ") + std::strerror(errno));
    }
    exit.wall_ms = now_ms() - started_ms;
    exit.max_rss_kb = usage.ru_maxrss;
    return exit;
}

namespace {

std::string joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& a : argv) text += (text.empty() ? "" : " ") + a;
    return text;
}

// Starts the command with its standard output on a pipe and hands each piece it prints to `take`.
template <typename Take>
void run_reading(const std::vector<std::string>& argv, const std::string& cwd, Take take) {
    int out[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) fail("pipe");
    Spawn spec;
    spec.argv = argv;
    spec.cwd = cwd;
    spec.stdout_fd = out[1];
    spec.stderr_fd = 2;
    const double started = now_ms();
    pid_t pid = spawn(spec);
    // The parent's copy of the write end must go, or the reads below would never see the end of
    // the output.
    close(out[1]);
    static char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The piece points into a buffer that the next read overwrites, so `take` must use or copy
        // it before returning.
        take(std::string_view(buffer, static_cast<size_t>(n)));
    }
    close(out[0]);
    if (!wait_exit(pid, started).ok())
        fail("`" + joined(argv) + "` failed" + (cwd.empty() ? "" : " in " + cwd));
}

}  // namespace

Counted count_output(const std::vector<std::string>& argv, const std::string& cwd) {
    Counted counted;
    run_reading(argv, cwd, [&](std::string_view piece) {
        counted.bytes += piece.size();
        // Counts newlines, so a last line without one is not included.
        for (char c : piece) counted.lines += c == '\n';
    });
    return counted;
}

std::string run(const std::vector<std::string>& argv, const std::string& cwd, bool capture) {
    std::string text;
    if (capture) {
        run_reading(argv, cwd, [&](std::string_view piece) { text += piece; });
        return text;
    }
    Spawn spec;
    spec.argv = argv;
    spec.cwd = cwd;
    spec.stdout_fd = 2;
    spec.stderr_fd = 2;
    const double started = now_ms();
    if (!wait_exit(spawn(spec), started).ok())
        fail("`" + joined(argv) + "` failed" + (cwd.empty() ? "" : " in " + cwd));
    return text;
}

std::string temp_dir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp writes the name it chose over the X characters, so `pattern` then holds the real
    // path.
    if (!mkdtemp(pattern.data())) fail("cannot create a folder like " + pattern);
    return pattern;
}

void remove_tree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace tavrine::window_bench
