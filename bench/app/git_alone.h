// git run alone, as the diff loader runs it, for the benchmarks that compare a load with it: the same
// command line and environment, its output drained through a pipe of the size the loader gives its own.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "../fixture.h"
#include "git/repo.h"
#include "git/streamed.h"
#include "process/cmd.h"

namespace tavrine::bench {

struct GitRun {
    double first_byte = 0;  // seconds from the start to git's first byte
    double total = 0;
    double cpu = 0;  // git's own user and system time
    size_t bytes = 0;
};

inline double cpu_seconds(const rusage& used) {
    auto seconds = [](timeval t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(used.ru_utime) + seconds(used.ru_stime);
}

// The user and system time of this process's children that have ended and been waited for.
inline double children_cpu() {
    rusage used{};
    getrusage(RUSAGE_CHILDREN, &used);
    return cpu_seconds(used);
}

// git with `args` in `repo`; a git that cannot start or fails ends the benchmark's set-up.
inline GitRun run_git(const Repo& repo, const std::vector<std::string>& args) {
    using Steady = std::chrono::steady_clock;
    const auto since = [](Steady::time_point start) {
        return std::chrono::duration<double>(Steady::now() - start).count();
    };
    auto command = repo.bulk_command(args);
    command.stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Null);
    GitRun run;
    double cpu_before = children_cpu();
    auto start = Steady::now();
    auto child = command.spawn();
    if (!child) setup_failed("spawn: " + child.error().full());
    cmd::Fd out(child->stdout_pipe().release());
    enlarge_stream_pipe(out.get());
    std::string buffer(1 << 20, '\0');
    for (;;) {
        ssize_t n = read(out.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (run.bytes == 0) run.first_byte = since(start);
        run.bytes += static_cast<size_t>(n);
    }
    out.close();
    auto status = child->wait();
    run.total = since(start);
    run.cpu = children_cpu() - cpu_before;
    if (!status || !cmd::exit_success(*status)) setup_failed("git alone");
    return run;
}

}  // namespace tavrine::bench
