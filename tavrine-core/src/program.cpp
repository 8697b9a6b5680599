/*
 * Resolves which git program is used and checks typed paths, by running candidates with a single
 * argument. The shared choice_value holds the configured path with its resolution: set_program
 * replaces it, and current fills it in on first use through exec_path_git or default_git. Both
 * kinds of probe run in run_bounded, which keeps a capped amount of output and tells whether the
 * program exited by itself in time. A counter records each exec_path_git call.
 */
#include "program.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "cmd.h"
#include "text.h"

namespace tavrine::program {
namespace {

// A once_flag cannot be reset, so a new path needs a new Choice rather than a change to this one.
// `resolved` is valid only after call_once on `once` has returned.
struct Choice {
    std::optional<std::string> configured;
    std::once_flag once;
    GitProgram resolved;
};

std::shared_mutex choice_lock;
std::shared_ptr<Choice> choice_value;
// Atomic because exec_path_git runs outside choice_lock and may be called by several threads.
std::atomic<size_t> questions{0};

// Returns its own reference, so the caller can go on using the Choice after the lock is dropped,
// even if set_program replaces it meanwhile.
std::shared_ptr<Choice> current_choice() {
    {
        std::shared_lock lock(choice_lock);
        if (choice_value) return choice_value;
    }
    std::unique_lock lock(choice_lock);
    if (!choice_value) choice_value = std::make_shared<Choice>();
    return choice_value;
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Component-wise equality: doubled and trailing separators and "." components make no difference.
bool same_path(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Two absent paths are equal; an absent one never equals a present one.
    if (!a || !b) return !a && !b;
    auto parts = [](const std::string& p) {
        std::vector<std::string_view> out;
        for (auto part : text::split(p, '/')) {
            if (part.empty() || part == ".") continue;
            out.push_back(part);
        }
        return out;
    };
    // "/opt/git/" and "/opt//git" both reduce to opt, git. The leading slash is compared apart
    // because the split drops it: "opt/git" would otherwise equal "/opt/git".
    return a->starts_with('/') == b->starts_with('/') && parts(*a) == parts(*b);
}

// What a typed program may print before we stop listening, and how long it may take to answer.
constexpr size_t probe_output_cap = 64 * 1024;
constexpr auto probe_time_limit = std::chrono::seconds(5);

// `finished` says nothing about success, so `status` must be checked too, and `out` may have been
// cut at the cap even when `finished` is true.
struct ProbeRun {
    bool started = false;
    std::string os_error;
    bool finished = false;  // exited by itself within the time limit
    int status = 0;
    std::string out;
};

// Runs a program with one argument, its standard output collected up to a cap, stopped after a time
// limit (a typed program may be anything: it must not hang the check or flood memory).
ProbeRun run_bounded(cmd::Command command) {
    ProbeRun run;
    command.stdin_mode(cmd::Stdio::Null).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Null);
    command.new_session();
    auto child = command.spawn();
    if (!child) {
        run.os_error = child.error().message();
        return run;
    }
    run.started = true;
    auto deadline = std::chrono::steady_clock::now() + probe_time_limit;
    int fd = child->stdout_pipe().get();
    char buffer[4096];
    bool open = true;
    while (open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast truncates, so less than one whole millisecond left counts as none.
        if (left.count() <= 0) break;
        pollfd pfd{fd, POLLIN, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // Bytes past the cap are read and dropped, so that a talkative program is not stuck on
            // a full pipe. With 65000 bytes held, room is 536, and a read of 4096 adds only those.
            size_t room = probe_output_cap - std::min(probe_output_cap, run.out.size());
            run.out.append(buffer, std::min(room, static_cast<size_t>(n)));
        } else if (n == 0 || errno != EINTR) {
            open = false;
        }
    }
    // Wait for the exit only while time is left; otherwise stop the whole group.
    while (std::chrono::steady_clock::now() < deadline) {
        // If reading used up the time limit, this loop does not run at all and the child goes
        // straight to kill_group.
        auto st = child->try_wait();
        if (!st) break;
        if (*st) {
            run.finished = true;
            run.status = **st;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cmd::kill_group(*child);
    return run;
}

}  // namespace

void set_program(std::optional<std::string> path) {
    if (path && path->empty()) path.reset();
    std::unique_lock lock(choice_lock);
    if (choice_value && same_path(choice_value->configured, path)) return;
    // Threads still resolving the old Choice finish with the old path; later calls to current see
    // the new one.
    auto next = std::make_shared<Choice>();
    next->configured = std::move(path);
    choice_value = std::move(next);
}

GitProgram current() {
    auto choice = current_choice();
    // Threads that share this Choice wait here for one probe. Should the callable throw, the flag
    // stays unset and the next caller tries again.
    std::call_once(choice->once, [&] {
        if (!choice->configured || !is_regular(*choice->configured)) {
            choice->resolved = default_git();
            return;
        }
        auto found = exec_path_git(*choice->configured);
        // A regular file that names no usable exec path is still used directly, so a wrapper
        // script remains the user's choice.
        choice->resolved = found ? *found : GitProgram{*choice->configured, {}};
    });
    return choice->resolved;
}

const GitProgram& default_git() {
    // Initialized on the first call, with other threads waiting, so later changes to PATH have no
    // effect on it.
    static const GitProgram value = [] {
        auto found = exec_path_git("git");
        return found ? *found : GitProgram{"git", {}};
    }();
    return value;
}

std::optional<GitProgram> exec_path_git(const std::string& program) {
    // Counted before the start, so failed runs count as well, and so do calls from default_git and
    // check_program.
    questions.fetch_add(1);
    cmd::Command command(program);
    command.arg("--exec-path");
    auto run = run_bounded(std::move(command));
    if (!run.started || !run.finished || !cmd::exit_success(run.status)) return std::nullopt;
    std::string folder(text::trim(text::lossy_utf8(run.out)));
    if (folder.empty()) return std::nullopt;
    std::string path = folder + "/git";
    // The folder is only what the program printed, so the file in it is checked before it is used.
    if (!is_regular(path)) return std::nullopt;
    return GitProgram{path, {}};
}

size_t exec_path_questions() { return questions.load(); }

ProbeResult probe_version(const GitProgram& program) {
    cmd::Command command(program.path);
    for (auto& [name, value] : program.env) command.env(name, value);
    command.arg("--version");
    auto run = run_bounded(std::move(command));
    if (!run.started) return ProgramProblem{ProblemKind::WontRun, run.os_error};
    std::string trimmed(text::trim(text::lossy_utf8(run.out)));
    constexpr std::string_view prefix = "git version ";
    if (run.finished && cmd::exit_success(run.status) && trimmed.starts_with(prefix) &&
        trimmed.size() > prefix.size()) {
        // The version is all that follows the prefix: "git version 2.39.0 (extra)" gives "2.39.0
        // (extra)".
        return FoundGit{program.path, trimmed.substr(prefix.size())};
    }
    return ProgramProblem{ProblemKind::NotGit, {}};
}

ProbeResult check_program(const std::string& typed) {
    // Refused before anything runs: a bare name such as "git" would otherwise be looked up from
    // the working directory by stat.
    if (typed.empty() || typed[0] != '/') return ProgramProblem{ProblemKind::NotFullPath, {}};
    struct stat st {};
    if (::stat(typed.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ProgramProblem{ProblemKind::Folder, {}};
        if (S_ISREG(st.st_mode)) {
            auto found = exec_path_git(typed);
            // Without an exec path the typed file itself is probed, so the answer then says
            // whether it is git at all.
            return probe_version(found ? *found : GitProgram{typed, {}});
        }
    }
    return ProgramProblem{ProblemKind::Missing, {}};
}

}  // namespace tavrine::program
