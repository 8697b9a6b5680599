/*
 * Builds the surroundings the tests run in: temporary folders and repositories, a fixed git
 * environment, process checks, and replacements for the git program. Calls on a TempRepo go
 * through git() and git_raw() to run_program(), where each layer adds its own check: run_program()
 * reports a program that could not be started, git() also one that ended with an error. Such
 * reports do not stop the test, which goes on with whatever output there is. The environment and
 * the choice of git program belong to the whole process, so the scope objects that change them
 * must not overlap in time with others of their kind.
 */
#include "temp_repo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "process/program.h"

namespace tavrine::testing {
namespace {

// Tests must not see the user's or the machine's git configuration.
struct IsolatedGit {
    IsolatedGit() {
        // Git skips the system-wide file because of the first variable and reads the empty
        // /dev/null in place of the user's own file because of the second.
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
        // Git prefers these names to user.name and user.email from a config file, so commits made
        // with this environment carry "Test Author", not the "Test User" that TempRepo configures.
        setenv("GIT_AUTHOR_NAME", "Test Author", 1);
        setenv("GIT_AUTHOR_EMAIL", "author@example.com", 1);
        setenv("GIT_COMMITTER_NAME", "Test Committer", 1);
        setenv("GIT_COMMITTER_EMAIL", "committer@example.com", 1);
        // Git sets such variables for its hooks, for example. Left in place they would point git
        // at another repository, whatever folder it is started in.
        unsetenv("GIT_DIR");
        unsetenv("GIT_WORK_TREE");
        unsetenv("GIT_INDEX_FILE");
    }
};
// A static object, so the environment is set before main and thus before any test starts a program
// or a thread.
const IsolatedGit isolated_git;

}  // namespace

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/tavrine-test-XXXXXX";
    // mkdtemp replaces the six X in the string itself, hence the writable data(); `made` points
    // into `base`.
    char* made = ::mkdtemp(base.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    // Resolves links in the path of the temporary folder, so that path_ equals what programs
    // report after resolving it themselves.
    path_ = std::filesystem::canonical(made).string();
}

// An empty path means "owns nothing" to the destructor. A moved-from string need not be empty, so
// it is cleared here; otherwise the folder could be removed while the new owner still uses it.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Folders made read-only by a test must become writable again before they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, and so would the change of permissions: without the second
        // check, a link out of the folder would alter its target. The permissions are added before
        // the iterator steps on, which is when it opens the folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    // The iterator yields what is inside the folder, not the folder itself, so that one needs its
    // own call.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

cmd::Output run_program(const std::vector<std::string>& argv, const std::string& dir,
                        const std::string& input) {
    // at() throws on an empty argv. An empty `dir` leaves the working folder unset, and an empty
    // `input` selects the run without input.
    cmd::Command command(argv.at(0));
    command.args(std::span(argv).subspan(1));
    if (!dir.empty()) command.current_dir(dir);
    auto out = input.empty() ? cmd::run(std::move(command)) : cmd::run(std::move(command), input);
    if (!out) {
        // Only a failure to run the program ends here; a non-zero exit is an ordinary result for
        // the caller to judge. The caller then gets a default Output and the test goes on.
        ADD_FAILURE() << "could not run " << argv.at(0) << ": " << out.error().full();
        return {};
    }
    return *out;
}

cmd::Output run_as_nobody(const std::vector<std::string>& argv, const std::string& dir) {
    // --clear-groups drops the supplementary groups, which could still grant access. After "--"
    // setpriv reads no more options, so dashes in argv reach the program. If that program cannot
    // be started, the caller sees a failed exit of setpriv, not a failure from run_program().
    std::vector<std::string> full = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                     "--clear-groups", "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return run_program(full, dir);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The value is copied before setenv, which may invalidate the pointer from getenv. An unset
    // variable leaves saved_ empty, unlike one set to an empty text, so the destructor can restore
    // either state.
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (saved_) {
        setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

bool group_still_running(pid_t pgid, std::chrono::milliseconds patience) {
    auto running = [pgid] {
        std::error_code ignored;
        for (auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
            // Entries that are no process, and processes that ended since the listing, have no
            // such file; read_file() then gives an empty text, which the next check skips.
            std::string stat = read_file(entry.path().string() + "/stat");
            // pid (comm) state ppid pgrp ...: the command name may hold blanks, so parse after its ')'.
            auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            // From "42 (my prog) S 1 40 ..." this leaves " S 1 40 ...": state S, parent 1, group
            // 40. Searching for the last ')' also copes with a name that contains one.
            std::istringstream fields(stat.substr(close + 1));
            char state = 0;
            long ppid = 0, pgrp = 0;
            if (!(fields >> state >> ppid >> pgrp)) continue;
            // Z is a zombie and X a dead process; neither runs any more, though both still show
            // their group.
            if (pgrp == pgid && state != 'Z' && state != 'X') return true;
        }
        return false;
    };
    // The deadline is looked at only after a scan has found something, so even zero patience gives
    // one full scan. A group that is gone ends the wait at once.
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool process_still_running(pid_t pid, std::chrono::milliseconds patience) {
    auto running = [pid] {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        auto close = stat.rfind(')');
        // The state stands two places after the ')': in "42 (sh) S 1" the bracket is at 6 and the
        // S at 8. A process that is gone gives an empty text and counts as not running.
        if (close == std::string::npos || close + 2 >= stat.size()) return false;
        char state = stat[close + 2];
        return state != 'Z' && state != 'X';
    };
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void write_file(const std::string& path, const std::string& content) {
    // Missing parent folders are created on the way, so a test can write a/b/c.txt straight away.
    // An existing file is replaced as a whole.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) ADD_FAILURE() << "could not write " << path;
}

// The mode is set by chmod after the writing, so the umask does not narrow it, and a file that
// existed before gets it too.
void write_executable_file(const std::string& path, const std::string& content) {
    write_file(path, content);
    ::chmod(path.c_str(), 0755);
}

const login_env::Pairs* wait_for_login_env() {
    // 1500 rounds of 20 ms make about 30 seconds at most; the loop ends as soon as there is a
    // result.
    for (int i = 0; i < 1500 && !login_env::captured(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return login_env::captured();
}

// Takes off every trailing line feed, not just one: "a\n\n" becomes "a". A CR stays.
std::string without_newlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is missing still exists. Any error,
    // such as a parent folder that may not be searched, counts as "not there".
    return ::lstat(path.c_str(), &st) == 0;
}

// A file that is missing or cannot be opened reads as an empty text without a failure. The /proc
// checks above rely on that, and a test that must tell the two apart needs exists().
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Naming the branch makes it "main" whatever git's default is. The settings below go into the
// repository's own config: commits are unsigned unless asked for, and git leaves CR LF as the test
// wrote it.
TempRepo::TempRepo(Kind kind) : kind_(kind) {
    if (kind == Kind::Bare) {
        git({"init", "-q", "--bare", "-b", "main"});
    } else {
        git({"init", "-q", "-b", "main"});
    }
    git({"config", "user.name", "Test User"});
    git({"config", "user.email", "test@example.com"});
    git({"config", "commit.gpgsign", "false"});
    git({"config", "core.autocrlf", "false"});
}

// A bare repository has no .git folder inside; its own folder is the git folder.
std::string TempRepo::git_dir() const { return kind_ == Kind::Bare ? path() : path() + "/.git"; }

Repo TempRepo::repo() const { return Repo(path(), git_dir(), git_dir()); }

cmd::Output TempRepo::git_raw(const std::vector<std::string>& args, const std::string& input) const {
    std::vector<std::string> argv = {"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, path(), input);
}

// The output comes back as git wrote it, with its final line feed; head() and others strip it
// where they need the bare value.
std::string TempRepo::git(const std::vector<std::string>& args) const {
    auto out = git_raw(args);
    if (!out.success()) {
        std::string joined;
        for (auto& a : args) joined += " " + a;
        ADD_FAILURE() << "git" << joined << " failed: " << out.err;
    }
    return out.out;
}

void TempRepo::write(const std::string& rel, const std::string& content) const {
    write_file(*this / rel, content);
}

void TempRepo::write_executable(const std::string& rel, const std::string& content) const {
    write_executable_file(*this / rel, content);
}

void TempRepo::symlink(const std::string& rel, const std::string& target) const {
    std::filesystem::create_directories(std::filesystem::path(*this / rel).parent_path());
    // create_symlink fails when the name is taken, so an older file or link goes first; only the
    // link is removed, not its target. The target is stored as given, and a relative one counts
    // from the link's folder.
    std::filesystem::remove(*this / rel);
    std::filesystem::create_symlink(target, *this / rel);
}

// Takes a folder with all its content, and a missing path is no error.
void TempRepo::remove(const std::string& rel) const { std::filesystem::remove_all(*this / rel); }

std::string TempRepo::read(const std::string& rel) const { return read_file(*this / rel); }

std::string TempRepo::commit(const std::string& message) const {
    git({"add", "-A"});
    // --allow-empty makes a commit even when nothing changed. commit_file() does without it, so
    // writing the same content again fails the test there.
    git({"commit", "-q", "--allow-empty", "-m", message});
    return head();
}

std::string TempRepo::commit_file(const std::string& rel, const std::string& content,
                                  const std::string& message) const {
    write(rel, content);
    git({"add", "--", rel});
    // No path is given, so this also commits whatever was staged before.
    git({"commit", "-q", "-m", message});
    return head();
}

void TempRepo::branch(const std::string& name) const { git({"branch", name}); }

void TempRepo::checkout(const std::string& name) const { git({"checkout", "-q", name}); }

bool TempRepo::merge(const std::string& name) const {
    // False stands for any failure, an unknown branch included. After a conflict the merge is left
    // in progress, so a test can look at the conflicted files.
    return git_raw({"merge", "-q", "--no-edit", name}).success();
}

std::string TempRepo::head() const {
    std::string out = git({"rev-parse", "HEAD"});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TempRepo TempRepo::add_bare_remote(const std::string& name) const {
    TempRepo bare(Kind::Bare);
    git({"remote", "add", name, bare.url()});
    // symbolic-ref names the branch even before its first commit. Whether there is a commit to
    // push is a separate question, asked below; an empty repository gets the remote but no push.
    auto branch = git_raw({"symbolic-ref", "--short", "HEAD"}).out;
    while (!branch.empty() && branch.back() == '\n') branch.pop_back();
    if (git_raw({"rev-parse", "--verify", "-q", "HEAD"}).success()) {
        git({"push", "-q", "-u", name, branch});
    }
    // The returned object owns the remote's folder: the caller must keep it for as long as the
    // remote is used.
    return bare;
}

std::string fake_git_path() { return TAVRINE_FAKE_GIT; }

ScriptGitScope::ScriptGitScope(const std::string& body) {
    // The body starts on a line of its own after the check and sees git's arguments as "$@".
    write_executable_file(dir_ / "git", "#!/bin/sh\n[ \"$1\" = --exec-path ] && exit 1\n" + body);
    program::set_program(dir_ / "git");
}

// This runs before dir_ is destroyed, so the setting is cleared while the script still exists. It
// passes no earlier choice back, so these scopes should not be nested.
ScriptGitScope::~ScriptGitScope() { program::set_program(std::nullopt); }

// dir_ is declared first, as the three variables use its path. On the way out they are restored
// before the folder goes.
FakeGitScope::FakeGitScope(const std::string& stdout_text, int exit_code)
    : stdout_("FAKE_GIT_STDOUT", dir_ / "stdout"),
      log_("FAKE_GIT_LOG", dir_ / "log"),
      exit_("FAKE_GIT_EXIT", std::to_string(exit_code)) {
    write_file(dir_ / "stdout", stdout_text);
    write_file(dir_ / "log", "");
    program::set_program(fake_git_path());
    // Resolve the choice now, so the exec-path question is not logged as a run.
    (void)program::current();
    // Drops whatever that question logged, so runs() starts from 0.
    write_file(dir_ / "log", "");
}

FakeGitScope::~FakeGitScope() { program::set_program(std::nullopt); }

// The new process runs the calling test again from its start up to this check, so whatever stands
// before the call happens in both processes.
void in_fresh_process(const std::function<void()>& body) {
    // "threadsafe" starts this program anew for the child instead of forking the running one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit skips destructors and the flushing of output, hence the fflush. A failed expectation
    // in the child does not reach the parent by itself; it becomes exit code 1, which fails the
    // check here.
    EXPECT_EXIT(
        {
            body();
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "the checks that ran in a fresh process failed (see above)";
}

std::string FakeGitScope::log() const { return read_file(dir_ / "log"); }

std::vector<FakeGitCall> FakeGitScope::calls() const { return read_fake_git_log(dir_ / "log"); }

size_t FakeGitScope::runs() const {
    std::string text = log();
    size_t count = 0;
    // Each record starts with a cwd= line. The first match is at the start of the log, the later
    // ones must follow a line feed, so an argument such as "arg=cwd=x" is not counted. A run still
    // without its "end" line counts here but is missing from calls().
    for (size_t at = text.find("cwd="); at != std::string::npos; at = text.find("\ncwd=", at + 1)) ++count;
    return count;
}

std::vector<std::string> FakeGitCall::env_values(const std::string& name) const {
    std::vector<std::string> out;
    for (auto& entry : env) {
        // The '=' must follow the name directly, or "PATH" would also match "PATHEXT=...". The
        // size check comes first so that the index stays inside the entry.
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            out.push_back(entry.substr(name.size() + 1));
        }
    }
    return out;
}

std::vector<FakeGitCall> read_fake_git_log(const std::string& log_path) {
    std::vector<FakeGitCall> calls;
    FakeGitCall call;
    std::istringstream in(read_file(log_path));
    for (std::string line; std::getline(in, line);) {
        // An empty value is still a value: "arg=" gives an empty text and not nullopt, so empty
        // arguments are kept.
        auto field = [&](std::string_view key) -> std::optional<std::string> {
            if (!line.starts_with(key)) return std::nullopt;
            return line.substr(key.size());
        };
        if (line == "end") {
            calls.push_back(std::move(call));
            // The moved-from record has unspecified content, so it is reset before the next one
            // fills it. A record without its "end" line is never added.
            call = {};
        } else if (auto v = field("cwd=")) {
            call.cwd = *v;
        } else if (auto v = field("stdin=")) {
            call.stdin_target = *v;
        } else if (auto v = field("arg=")) {
            call.args.push_back(*v);
        } else if (auto v = field("env=")) {
            call.env.push_back(*v);
        }
    }
    return calls;
}

}  // namespace tavrine::testing
