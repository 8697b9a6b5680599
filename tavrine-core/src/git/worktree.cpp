/*
 * Drives git's stash, worktree and switch commands and turns their output into ids, counts and
 * paths. Stashes are handled by commit id: pop and drop first turn the id into its current
 * position through stash_name, since git takes only a position there. The worktree commands share
 * run_worktree_command, which sets the folder git runs in. default_worktree_path only proposes a
 * free folder; add_worktree checks the path again and creates it. Nothing is remembered between
 * calls, so each answer reflects the repository at that moment.
 */
#include "git/worktree.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "git/branch.h"
#include "git/repo.h"
#include "git/repo_state.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine {
namespace fs = std::filesystem;
namespace {

// The main work tree's folder: the common git folder without a last ".git" component, else itself.
fs::path main_worktree_folder(const std::string& common_dir) {
    // With a trailing slash the last component is empty, so "/src/app/.git/" is first cut to
    // "/src/app/.git" and then gives "/src/app". The has_relative_path test ends the loop at "/",
    // which is its own parent.
    fs::path common(common_dir);
    while (common.has_relative_path() && common.filename().empty()) common = common.parent_path();
    if (common.filename() == ".git") return common.parent_path();
    return common;
}

// The list is newest first, so the line count is the position: an id on the third line gives
// "stash@{2}". The result holds only until the list changes, so look it up right before use.
Result<std::string> stash_name(const Repo& repo, const std::string& id) {
    auto listed = TRY(repo.text({"stash", "list", "--format=%H"}));
    size_t n = 0;
    for (auto line : line_slices(listed)) {
        if (text::trim(line) == id) return fmt::format("stash@{{{}}}", n);
        ++n;
    }
    return fail("that stash is gone (it may have been applied or dropped elsewhere)");
}

// Runs a worktree command with the given folder as current directory; failures are git's own words.
Result<cmd::Output> run_worktree_command(const Repo& repo, const std::string& dir, const Args& args) {
    auto command = repo.command(args);
    command.current_dir(dir);
    auto out = cmd::run(std::move(command));
    // Two failures are kept apart: git could not be run at all, or it ran and exited with an
    // error, where its own output is the message.
    if (!out) return fail(out.error().context("failed to run git"));
    if (!out->success())
        return fail(cmd::stderr_summary(text::lossy_utf8(out->err), text::lossy_utf8(out->out)));
    return out;
}

}  // namespace

void worktree::parse_stash_subject(std::string_view subject, Stash& stash) {
    if (subject.size() > 6 && subject.starts_with("WIP on ")) {
        subject.remove_prefix(7);
    } else if (subject.size() > 2 && subject.starts_with("On ")) {
        subject.remove_prefix(3);
    }
    // Branch names can't contain a colon, so the first ": " ends the branch even if the message
    // has more: "On main: fix: typo" gives "main" and "fix: typo".
    auto sep = subject.find(": ");
    if (sep == std::string_view::npos) {
        stash.branch.reset();
        stash.message = std::string(subject);
        return;
    }
    std::string_view branch = subject.substr(0, sep);
    stash.message = std::string(subject.substr(sep + 2));
    // git writes "(no branch)" for a stash made on a detached HEAD.
    if (branch.empty() || branch == "(no branch)") {
        stash.branch.reset();
    } else {
        stash.branch = std::string(branch);
    }
}

Result<std::vector<Stash>> worktree::stashes(const Repo& repo) {
    auto listed = TRY(repo.text({"stash", "list", "--format=%H%x1f%ct%x1f%gs"}));
    std::vector<Stash> out;
    for (auto line : line_slices(listed)) {
        auto fields = split_fields_n(line, 3, FIELD_SEP);
        if (fields.size() < 3) continue;
        Stash stash;
        stash.id = std::string(fields[0]);
        stash.time = parse_signed(fields[1]).value_or(0);
        worktree::parse_stash_subject(fields[2], stash);
        stash.index = static_cast<uint32_t>(out.size());
        out.push_back(std::move(stash));
    }
    return out;
}

uint32_t worktree::stash_files(const Repo& repo, const std::string& id) {
    auto listed = repo.text({"stash", "show", "--include-untracked", "--name-only", id});
    // The second form leaves untracked files out of the count. If it fails too the result is 0, so
    // 0 can also mean the stash couldn't be read.
    if (!listed) listed = repo.text({"stash", "show", "--name-only", id});
    if (!listed) return 0;
    uint32_t count = 0;
    for (auto line : line_slices(*listed)) count += !line.empty();
    return count;
}

Result<std::string> worktree::stash_push(const Repo& repo, const std::string& message) {
    // Not wrapped in TRY, because refs/stash doesn't exist before the first stash.
    auto before = state::rev_parse(repo, "refs/stash");
    TRY(repo.run({"stash", "push", "--include-untracked", "-m", message}));
    auto after = state::rev_parse(repo, "refs/stash");
    // git exits successfully even when there is nothing to stash, so an unchanged refs/stash is
    // the only sign of it.
    if (!after || (before && *before == *after)) return fail("there were no changes to stash");
    return *after;
}

Status worktree::stash_pop(const Repo& repo, const std::string& id) {
    auto name = TRY(stash_name(repo, id));
    // On a conflict git reports failure and keeps the stash in the list, so the id stays usable.
    TRY(repo.run({"stash", "pop", name}));
    return {};
}

Status worktree::stash_drop(const Repo& repo, const std::string& id) {
    auto name = TRY(stash_name(repo, id));
    TRY(repo.run({"stash", "drop", name}));
    return {};
}

Result<std::string> worktree::add_worktree(const Repo& repo, const std::string& path,
                                           const std::string& branch, Track track) {
    std::error_code ec;
    // An existing empty folder is accepted. A plain file, or a folder that can't be read, counts
    // as not empty.
    if (fs::exists(path, ec)) {
        bool empty_folder = false;
        if (fs::is_directory(path, ec)) {
            fs::directory_iterator it(path, ec);
            empty_folder = !ec && it == fs::directory_iterator();
        }
        if (!empty_folder) return fail(fmt::format("{} already exists and isn't empty", path));
    }
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code made;
        fs::create_directories(parent, made);
        // The error code is tested because create_directories also returns false when the folder
        // already exists.
        if (made)
            return fail(Error(made.message()).context(fmt::format("couldn't create {}", parent.string())));
    }
    Args args = {"worktree", "add"};
    // With tracking, -b names the new local branch and the last argument becomes its start point;
    // without it, that argument is what gets checked out.
    if (track == Track::Yes) {
        args.insert(args.end(), {"--track", "-b", std::string(branch::local_name(branch))});
    }
    args.push_back(path);
    args.push_back(branch);
    TRY(run_worktree_command(repo, repo.workdir, args));
    return git::normalize(path);
}

Status worktree::remove_worktree(const Repo& repo, const std::string& path, Force force) {
    Args args = {"worktree", "remove"};
    if (force == Force::Yes) args.push_back("--force");
    args.push_back(path);
    // Runs from the common git folder, which outlives the removed worktree, as `repo` may be open
    // on that very one.
    TRY(run_worktree_command(repo, repo.common_dir, args));
    return {};
}

bool worktree::is_linked_worktree(const Repo& repo) {
    // git puts a "commondir" file only in the git folder of a linked worktree.
    struct stat st {};
    return ::stat((repo.git_dir + "/commondir").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string worktree::repo_name(const Repo& repo) {
    fs::path folder = main_worktree_folder(repo.common_dir);
    std::string name = folder.has_filename() && folder.filename() != "." && folder.filename() != ".."
                           ? text::lossy_utf8(folder.filename().string())
                           : folder.string();
    // A bare "tools.git" becomes "tools"; the size test keeps a bare ".git" from becoming empty.
    if (name.size() >= 5 && name.ends_with(".git")) name.resize(name.size() - 4);
    return name;
}

std::string worktree::default_worktree_path(const Repo& repo, const std::string& branch) {
    fs::path folder = main_worktree_folder(repo.common_dir);
    fs::path parent =
        folder.has_parent_path() && folder.parent_path() != folder ? folder.parent_path() : folder;
    fs::path base = parent / (worktree::repo_name(repo) + ".worktrees");
    std::string leaf = branch;
    for (char& c : leaf) {
        // Keeps the branch to a single folder: "feature/login" in "/src/app" gives
        // "/src/app.worktrees/feature-login", then "feature-login-2" if that is taken.
        if (c == '/' || c == ':' || c == '\\') c = '-';
    }
    fs::path candidate = base / leaf;
    std::error_code ec;
    // symlink_status doesn't follow links, so a dangling link also counts as taken.
    for (int32_t n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
        candidate = base / fmt::format("{}-{}", leaf, n);
        if (n == INT32_MAX) break;
    }
    return candidate.string();
}

Result<std::string> worktree::switch_to_remote(const Repo& repo, const std::string& remote_branch) {
    std::string local(branch::local_name(remote_branch));
    // -c refuses an existing local branch, so none is ever reset here.
    TRY(repo.run({"switch", "--track", "-c", local, remote_branch}));
    return local;
}

}  // namespace tavrine
