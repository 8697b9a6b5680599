/*
 * Chooses the git program to run and probes candidates by starting them. set_program swaps in a
 * new Choice, and current resolves it once, by asking the configured file for its exec path or by
 * falling back to DEFAULT_GIT. Both exec_path_git and probe_version go through run_bounded, which
 * limits time and output. check_program puts a typed path through the same two probes but leaves
 * the shared choice untouched.
 */
#include "process/program.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "process/cmd.h"
#include "text/text.h"

namespace tavrine::program {
namespace {

// `configured` is set before the object is shared and only read afterwards. `resolved` is written
// inside call_once, so read it only after passing through `once`. Holders keep a replaced Choice
// alive until they are done with it.
struct Choice {
    std::optional<std::string> configured;
    std::once_flag once;
    GitProgram resolved;
};

// The current choice: replaced whole by set_program, read under the lock only to copy the reference.
std::shared_mutex CHOICE_LOCK;
std::shared_ptr<Choice> CHOICE;

std::shared_ptr<Choice> current_choice() {
    {
        std::shared_lock lock(CHOICE_LOCK);
        if (CHOICE) return CHOICE;
    }
    // The shared lock is gone by now and another thread may have filled CHOICE in between, hence
    // the second test.
    std::unique_lock lock(CHOICE_LOCK);
    if (!CHOICE) CHOICE = std::make_shared<Choice>();
    return CHOICE;
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Component-wise equality: doubled and trailing separators and "." components make no difference.
bool same_path(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    auto parts = [](const std::string& p) {
        std::vector<std::string_view> out;
        for (auto part : text::split(p, '/')) {
            if (part.empty() || part == ".") continue;
            out.push_back(part);
        }
        return out;
    };
    // "/usr//bin/./git" equals "/usr/bin/git", while "usr/bin/git" has the same parts but fails
    // the leading slash test. A ".." counts as an ordinary component, so "/a/../b" differs from
    // "/b".
    return a->starts_with('/') == b->starts_with('/') && parts(*a) == parts(*b);
}

// A probed program may be anything the user typed: it must neither hang the check nor flood memory. A
// real git answers `--version` and `--exec-path` with one short line at once.
constexpr size_t probe_output_cap = 64 * 1024;
constexpr auto probe_time_limit = std::chrono::seconds(5);

struct ProbeRun {
    bool started = false;
    std::string os_error;
    // Exited by itself within the time limit, having printed no more than the cap.
    bool answered = false;
    int status = 0;
    std::string out;
};

// Runs a probe with standard input and error on the null device, in a session of its own so that a
// program that overruns (time or output) is stopped with everything it started.
ProbeRun run_bounded(cmd::Command command) {
    ProbeRun run;
    command.stdin_mode(cmd::Stdio::Null).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Null);
    cmd::new_session(command);
    auto child = command.spawn();
    if (!child) {
        run.os_error = child.error().message();
        return run;
    }
    run.started = true;
    auto deadline = std::chrono::steady_clock::now() + probe_time_limit;
    // Rounds up, so that a remainder of 0.3 ms gives poll 1 ms to wait instead of 0.
    auto left = [&] {
        return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    };
    cmd::Fd& out = child->stdout_pipe();
    char buffer[4096];
    bool overran = false;
    while (out && !overran) {
        if (left() <= 0) {
            overran = true;
            break;
        }
        pollfd pfd{out.get(), POLLIN, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(left()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            overran = true;
            break;
        }
        ssize_t n = ::read(out.get(), buffer, sizeof buffer);
        if (n > 0) {
            run.out.append(buffer, static_cast<size_t>(n));
            // Tested after appending, so `out` can pass the cap by up to one buffer; exactly 65536
            // bytes is still accepted.
            overran = run.out.size() > probe_output_cap;
        } else if (n == 0 || errno != EINTR) {
            out.close();
        }
    }
    // The output is complete; the exit usually follows at once.
    for (auto pause = std::chrono::milliseconds(1); !overran;
         pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
        // The outer result is empty when the wait itself failed, the inner one while the child
        // still runs. A program may close its output and keep running, so the deadline applies
        // here too.
        auto status = child->try_wait();
        if (!status) break;
        if (*status) {
            run.answered = true;
            run.status = **status;
            return run;
        }
        if (left() <= 0) break;
        // The pauses grow 1, 2, 4, 8, 16 and then stay at 20 ms.
        std::this_thread::sleep_for(pause);
    }
    // Reached with `answered` still false, which makes exec_path_git return nothing and
    // probe_version say NotGit.
    cmd::kill_group(*child);
    return run;
}

}  // namespace

void set_program(std::optional<std::string> path) {
    if (path && path->empty()) path.reset();
    std::unique_lock lock(CHOICE_LOCK);
    // Compared under the exclusive lock, so no other thread can change the choice between the test
    // and the swap.
    if (CHOICE && same_path(CHOICE->configured, path)) return;
    auto next = std::make_shared<Choice>();
    next->configured = std::move(path);
    CHOICE = std::move(next);
}

GitProgram current() {
    auto choice = current_choice();
    // Runs without CHOICE_LOCK, so a slow probe holds up threads sharing this Choice but not
    // set_program.
    std::call_once(choice->once, [&] {
        // A configured path that is no regular file falls back to the default git; a regular file
        // that gives no usable exec path is kept as it stands.
        if (!choice->configured || !is_regular(*choice->configured)) {
            choice->resolved = *DEFAULT_GIT;
            return;
        }
        auto found = exec_path_git(*choice->configured);
        choice->resolved = found ? *found : GitProgram{*choice->configured, {}};
    });
    return choice->resolved;
}

const GitProgram& DefaultGit::operator*() const {
    static const GitProgram value = [] {
        auto found = exec_path_git("git");
        return found ? *found : GitProgram{"git", {}};
    }();
    return value;
}

std::optional<GitProgram> exec_path_git(const std::string& program) {
    cmd::Command command(program);
    command.arg("--exec-path");
    auto run = run_bounded(std::move(command));
    if (!run.answered || !cmd::exit_success(run.status)) return std::nullopt;
    std::string folder(text::trim(text::lossy_utf8(run.out)));
    if (folder.empty()) return std::nullopt;
    // Output "/usr/lib/git-core\n" is trimmed and becomes "/usr/lib/git-core/git".
    std::string path = folder + "/git";
    if (!is_regular(path)) return std::nullopt;
    return GitProgram{path, {}};
}

ProbeResult probe_version(const GitProgram& program) {
    cmd::Command command(program.path);
    for (auto& [name, value] : program.env) command.env(name, value);
    command.arg("--version");
    auto run = run_bounded(std::move(command));
    // Only a failed start is WontRun; a timeout, a failing exit or other output ends as NotGit.
    if (!run.started) return ProgramProblem{ProblemKind::WontRun, run.os_error};
    std::string trimmed(text::trim(text::lossy_utf8(run.out)));
    constexpr std::string_view prefix = "git version ";
    if (run.answered && cmd::exit_success(run.status) && trimmed.starts_with(prefix) &&
        trimmed.size() > prefix.size()) {
        // "git version 2.40.1\n" gives the version "2.40.1".
        return FoundGit{program.path, trimmed.substr(prefix.size())};
    }
    return ProgramProblem{ProblemKind::NotGit, {}};
}

ProbeResult check_program(const std::string& typed) {
    if (typed.empty() || typed[0] != '/') return ProgramProblem{ProblemKind::NotFullPath, {}};
    struct stat st {};
    if (::stat(typed.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ProgramProblem{ProblemKind::Folder, {}};
        if (S_ISREG(st.st_mode)) {
            auto found = exec_path_git(typed);
            // The path reported is the one that was probed, which can differ from the typed one.
            return probe_version(found ? *found : GitProgram{typed, {}});
        }
    }
    // A failed stat lands here, and so does anything neither folder nor regular file, such as a
    // socket.
    return ProgramProblem{ProblemKind::Missing, {}};
}

}  // namespace tavrine::program
