#include "git/repo_state.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "git/paths.h"
#include "git/repo.h"
#include "text/text.h"

namespace tavrine {
namespace {

constexpr const char* default_base_candidates[] = {"origin/main", "origin/master", "main",
                                                   "master",      "trunk",         "develop"};

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A file's content when it can be read and is valid UTF-8.
std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string out = content.str();
    if (!text::is_utf8(out)) return std::nullopt;
    return out;
}

std::optional<std::string> first_readable(const std::string& git_dir, const char* a, const char* b) {
    if (auto text = read_text(git_dir + "/" + a)) return text;
    return read_text(git_dir + "/" + b);
}

std::string remove_prefixes(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return std::string(text);
}

std::optional<std::string> non_empty(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// The name of the ref nearest to a commit, remote-tracking names without their "remotes/".
std::optional<std::string> commit_label(const Repo& repo, const std::string& rev) {
    auto out = repo.try_text({"name-rev", "--name-only", "--no-undefined", rev});
    if (!out) return std::nullopt;
    return non_empty(remove_prefixes(text::trim(*out), "remotes/"));
}

// The current branch, else HEAD's short id.
std::optional<std::string> current_side(const Repo& repo) {
    if (auto branch = state::current_branch(repo)) return branch;
    if (auto id = state::rev_parse(repo, "HEAD")) return text::take_chars(*id, 8);
    return std::nullopt;
}

}  // namespace

HeadState state::head_state(const Repo& repo) {
    auto out = repo.try_text({"rev-parse", "HEAD", "--symbolic-full-name", "HEAD", "--"});
    if (out) {
        auto lines = text::split(*out, '\n');
        if (lines.size() >= 2 && !text::trim(lines[0]).empty()) {
            HeadState head;
            head.oid = std::string(text::trim(lines[0]));
            std::string_view ref = text::trim(lines[1]);
            if (ref.starts_with("refs/heads/")) head.branch = std::string(ref.substr(11));
            return head;
        }
    }
    return HeadState{std::nullopt, state::current_branch(repo)};
}

std::optional<std::string> state::current_branch(const Repo& repo) {
    auto out = repo.try_text({"symbolic-ref", "--quiet", "--short", "HEAD"});
    if (!out) return std::nullopt;
    return non_empty(text::trim(*out));
}

Result<std::string> state::rev_parse(const Repo& repo, std::string_view rev) {
    auto out = TRY(
        repo.text({"rev-parse", "--verify", "--quiet", "--end-of-options", std::string(rev) + "^{commit}"}));
    return std::string(text::trim(out));
}

Result<std::string> state::merge_base(const Repo& repo, std::string_view a, std::string_view b) {
    auto out = TRY(repo.text({"merge-base", "--end-of-options", std::string(a), std::string(b)}));
    return std::string(text::trim(out));
}

std::optional<std::string> state::default_base(const Repo& repo) {
    // The remote's HEAD and the current branch at once; then, without a remote HEAD, whether each
    // candidate names a commit, all in one git run rather than one after the other.
    std::optional<std::string> remote_head, current;
    {
        std::jthread remote([&] {
            if (auto out = repo.try_text({"symbolic-ref", "--quiet", "--short", "refs/remotes/origin/HEAD"}))
                remote_head = non_empty(text::trim(*out));
        });
        current = state::current_branch(repo);
    }
    if (remote_head) return remote_head;
    std::string names;
    for (const char* candidate : default_base_candidates) {
        names += candidate;
        names += "^{commit}\n";
    }
    // One line a name, in their order: the commit's id and "commit", or the name and "missing".
    auto run = repo.output_with_input({"cat-file", "--batch-check=%(objectname) %(objecttype)"}, names);
    if (!run || !run->success()) return std::nullopt;
    std::vector<bool> commit;
    for (auto line : text::split(run->out, '\n')) commit.push_back(line.ends_with(" commit"));
    for (size_t i = 0; i < std::size(default_base_candidates); ++i) {
        if (current == default_base_candidates[i]) continue;
        if (i < commit.size() && commit[i]) return std::string(default_base_candidates[i]);
    }
    return std::nullopt;
}

std::optional<OperationState> state::operation_state(const Repo& repo) {
    auto in_git_dir = [&](const char* name) { return exists(repo.git_dir + "/" + name); };
    OperationState state;
    if (in_git_dir("rebase-merge") || in_git_dir("rebase-apply")) {
        state.operation = Operation::Rebase;
        if (auto onto = first_readable(repo.git_dir, "rebase-merge/onto", "rebase-apply/onto")) {
            std::string id(text::trim(*onto));
            state.other = commit_label(repo, id);
            if (!state.other) state.other = text::take_chars(id, 8);
        }
        if (auto head = first_readable(repo.git_dir, "rebase-merge/head-name", "rebase-apply/head-name")) {
            std::string name = remove_prefixes(text::trim(*head), "refs/heads/");
            if (!name.empty() && name != "detached HEAD") state.theirs = std::move(name);
        }
        if (!state.theirs) state.theirs = commit_label(repo, "REBASE_HEAD");
        state.ours = state.other;
    } else {
        const char* ref;
        if (in_git_dir("MERGE_HEAD")) {
            state.operation = Operation::Merge;
            ref = "MERGE_HEAD";
        } else if (in_git_dir("CHERRY_PICK_HEAD")) {
            state.operation = Operation::CherryPick;
            ref = "CHERRY_PICK_HEAD";
        } else if (in_git_dir("REVERT_HEAD")) {
            state.operation = Operation::Revert;
            ref = "REVERT_HEAD";
        } else {
            return std::nullopt;
        }
        state.other = commit_label(repo, ref);
        state.ours = current_side(repo);
        state.theirs = state.other;
    }
    state.conflicted = paths::conflicted_paths(repo);
    state.resolved = paths::resolved_paths(repo);
    return state;
}

std::optional<std::string> state::submodule_subject(const Repo& repo, std::string_view path,
                                                    std::string_view commit) {
    // Joined with ".git" so that the submodule folder itself counts as a folder on the way.
    auto marker = repo.checked_worktree_path(std::string(path) + "/.git");
    if (!marker || !exists(*marker)) return std::nullopt;
    std::string dir = marker->substr(0, marker->size() - 5);
    auto command = git::git_command();
    // The submodule is found from its folder, never from variables naming another repository.
    for (const char* name :
         {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR"}) {
        command.env_remove(name);
    }
    command.current_dir(dir);
    command.args(Args{"log", "-1", "--format=%s", std::string(commit), "--"});
    auto out = cmd::run(std::move(command));
    if (!out || !out->success()) return std::nullopt;
    return std::string(text::trim(text::lossy_utf8(out->out)));
}

}  // namespace tavrine
