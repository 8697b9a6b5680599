#include "git/repo.h"

#include <cstdlib>
#include <filesystem>

#include "process/login_env.h"
#include "process/program.h"
#include "text/text.h"

namespace tavrine {

ScratchObjects::~ScratchObjects() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::shared_ptr<const ScratchObjects> ScratchCell::get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

std::shared_ptr<const ScratchObjects> ScratchCell::get_or_set(const std::string& dir) {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = std::make_shared<const ScratchObjects>(dir);
    return value_;
}

namespace git {

std::atomic<size_t> GIT_CALLS{0};

namespace {

cmd::Command command_of(const program::GitProgram& git) {
    static const bool counting = std::getenv("TAVRINE_COUNT_GIT") != nullptr;
    if (counting) GIT_CALLS.fetch_add(1, std::memory_order_relaxed);
    cmd::Command command(git.path);
    if (auto* pairs = login_env::captured()) {
        for (auto& [name, value] : *pairs) command.env(name, value);
    }
    for (auto& [name, value] : git.env) command.env(name, value);
    for (const char* a : {"-c", "core.quotepath=off", "-c", "color.ui=never", "-c", "log.showSignature=false",
                          "--no-pager"}) {
        command.arg(a);
    }
    command.env("GIT_OPTIONAL_LOCKS", "0");
    command.stdin_mode(cmd::Stdio::Null);
    return command;
}

}  // namespace

cmd::Command git_command() { return command_of(program::current()); }

cmd::Command path_git_command() { return command_of(program::GitProgram{"git", {}}); }

void add_scratch_alternates(cmd::Command& command, const std::string& folder) {
    if (folder.find(':') != std::string::npos) return;
    std::string joined = folder;
    if (const char* inherited = std::getenv("GIT_ALTERNATE_OBJECT_DIRECTORIES")) {
        for (auto piece : text::split(inherited, ':')) {
            joined += ':';
            joined += piece;
        }
    }
    command.env("GIT_ALTERNATE_OBJECT_DIRECTORIES", joined);
}

bool installed() {
    auto command = git_command();
    command.arg("--version");
    auto out = cmd::run(std::move(command));
    return out && out->success();
}

std::string normalize(std::string path) {
    if (path.find('\0') != std::string::npos) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

}  // namespace git

namespace {

// Variables that would point git at another repository than the one this handle names.
constexpr const char* repository_locating[] = {
    "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR", "GIT_NAMESPACE",
};

Error failed_to_run(const Error& cause) { return cause.context("failed to run git"); }

}  // namespace

Repo::Repo(std::string workdir_, std::string git_dir_, std::string common_dir_)
    : workdir(std::move(workdir_)),
      git_dir(std::move(git_dir_)),
      common_dir(std::move(common_dir_)),
      scratch(std::make_shared<ScratchCell>()) {}

cmd::Command Repo::command(const Args& args) const {
    auto command = git::git_command();
    for (const char* name : repository_locating) command.env_remove(name);
    command.current_dir(workdir);
    if (auto objects = scratch->get()) git::add_scratch_alternates(command, objects->dir);
    command.args(args);
    return command;
}

cmd::Command Repo::bulk_command(const Args& args) const {
    auto built = command(args);
    built.env("GIT_FLUSH", "0");
    return built;
}

Result<std::string> Repo::output(const Args& args) const {
    auto out = cmd::run(bulk_command(args));
    if (!out) return fail(failed_to_run(out.error()));
    if (!out->success()) return fail(GitError::make(args, out->err).to_error());
    return std::move(out->out);
}

Result<std::string> Repo::text(const Args& args) const {
    auto out = TRY(output(args));
    return text::lossy_utf8(out);
}

std::optional<std::string> Repo::try_text(const Args& args) const {
    auto out = cmd::run(bulk_command(args));
    if (!out || !out->success()) return std::nullopt;
    return text::lossy_utf8(out->out);
}

Result<std::string> Repo::run(const Args& args) const {
    auto out = cmd::run(bulk_command(args));
    if (!out) return fail(failed_to_run(out.error()));
    if (!out->success()) {
        return fail(cmd::stderr_summary(text::lossy_utf8(out->err), text::lossy_utf8(out->out)));
    }
    return text::lossy_utf8(out->out);
}

Result<cmd::Output> Repo::output_with_input(const Args& args, std::string input) const {
    // The whole input is written before any answer is needed, so git may buffer its answers.
    auto built = bulk_command(args);
    built.stdin_mode(cmd::Stdio::Pipe).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    auto child = built.spawn();
    if (!child) return fail(failed_to_run(child.error()));
    return cmd::collect(*child, std::move(input));
}

Result<std::string> Repo::run_with_input(const Args& args, std::string input) const {
    auto out = TRY(output_with_input(args, std::move(input)));
    if (!out.success()) return fail(GitError::make(args, out.err).to_error());
    return std::move(out.out);
}

}  // namespace tavrine
