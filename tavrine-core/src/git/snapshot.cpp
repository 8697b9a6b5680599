#include "git/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "git/paths.h"
#include "process/platform.h"
#include "text/text.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;

std::string absolute(const std::string& path) {
    std::error_code ec;
    fs::path made = fs::absolute(path, ec);
    return ec ? path : made.string();
}

enum class Follow : bool { No, Yes };

std::optional<timespec> mtime_of(const std::string& path, Follow follow) {
    struct stat st {};
    int rc = follow == Follow::Yes ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return std::nullopt;
    return st.st_mtim;
}

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// When an ignore file last changed: its content (mtime) or its place (ctime), so that a file moved or
// copied in with its old modification time still counts. Missing when it can't be looked at.
std::optional<timespec> changed_at(const std::string& path, Follow follow, bool& missing) {
    struct stat st {};
    int rc = follow == Follow::Yes ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    missing = rc != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (rc != 0) return std::nullopt;
    return later(st.st_ctim, st.st_mtim) ? st.st_ctim : st.st_mtim;
}

// True unless the path is known to be missing: a file we can't look at may still be there.
bool may_exist(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// The user's own ignore file: core.excludesFile, else git's default in the configuration folder, looked
// up in the environment git itself will get. Nothing when git's answer can't be had; the empty text when
// there is no such file to look at (no home folder).
std::optional<std::string> excludes_file(const Repo& repo) {
    Args args = {"config", "--path", "--get", "core.excludesFile"};
    auto command = repo.command(args);
    auto out = cmd::run(command);
    if (!out) return std::nullopt;
    if (out->success()) {
        std::string path(text::trim(out->out));
        return path.starts_with('/') ? path : worktree_path(repo.workdir, path);
    }
    if (out->code() != 1) return std::nullopt;  // 1: not set
    auto xdg = command.env_value("XDG_CONFIG_HOME");
    if (xdg && !xdg->empty()) return *xdg + "/git/ignore";
    auto home = command.env_value("HOME");
    if (home && !home->empty()) return *home + "/.config/git/ignore";
    return std::string();
}

// Whether every ignore file git reads for this work tree is older than the snapshot index: the
// repository's exclude file, the user's excludes file, and each .gitignore, whether the snapshot index
// holds it or it is new and not ignored. A file that became ignored after it went into the snapshot
// index would otherwise stay in every later snapshot.
bool ignore_files_older(const Repo& repo, const std::string& snap, const timespec& snap_time) {
    bool missing = false;
    auto newer = [&](const std::string& path, Follow follow) {
        auto time = changed_at(path, follow, missing);
        return time && !later(snap_time, *time);
    };
    if (newer(repo.common_dir + "/info/exclude", Follow::Yes)) return false;
    auto user_file = excludes_file(repo);
    if (!user_file || (!user_file->empty() && newer(*user_file, Follow::Yes))) return false;
    auto listed = git::run_with_index(
        repo, snap, std::nullopt,
        {"ls-files", "-z", "--cached", "--others", "--exclude-standard", "--", ":(glob)**/.gitignore"});
    if (!listed) return false;
    for (auto path : text::split(*listed, '\0')) {
        // git reads a .gitignore only when it is not a symbolic link, so the link's own time counts. One
        // that the snapshot index holds and that is gone may have un-ignored files that are ignored now.
        if (path.empty()) continue;
        if (newer(worktree_path(repo.workdir, path), Follow::No) || missing) return false;
    }
    return true;
}

// The snapshot index may be used as it stands: it is newer than the real index (or the real index's time
// can't be read while its own can) and than every ignore file.
bool reusable(const Repo& repo, const std::string& snap, const std::string& index) {
    auto snap_time = mtime_of(snap, Follow::Yes);
    if (!snap_time) return false;
    auto index_time = mtime_of(index, Follow::Yes);
    if (index_time && !later(*snap_time, *index_time)) return false;
    return ignore_files_older(repo, snap, *snap_time);
}

// Puts a fresh copy of the real index in place of the snapshot index, whole or not at all: a copy that
// failed halfway would make git start from an empty index and leave out tracked files that match an
// ignore pattern. With no real index, the snapshot index is removed and git starts empty, as git would.
bool refresh(const Repo& repo, const std::string& snap, const std::string& index) {
    if (!may_exist(index)) {
        ::unlink(snap.c_str());
        return !may_exist(snap);
    }
    auto file = platform::make_private_file(repo.git_dir, SNAPSHOT_INDEX);
    if (!file) return false;
    if (!platform::copy_into(index, file->fd.get()) || ::rename(file->path.c_str(), snap.c_str()) != 0) {
        ::unlink(file->path.c_str());
        return false;
    }
    return true;
}

// The snapshot in the reused index of the git folder, objects in the repository's own object folder.
std::optional<std::string> snapshot_in_place(const Repo& repo, const std::string& index) {
    std::string snap = absolute(repo.git_dir + "/" + SNAPSHOT_INDEX);
    if (!reusable(repo, snap, index) && !refresh(repo, snap, index)) return std::nullopt;
    auto tree = git::write_snapshot_tree(repo, snap, std::nullopt);
    if (!tree) return std::nullopt;
    return std::move(*tree);
}

}  // namespace

namespace git {

Result<std::string> run_with_index(const Repo& repo, const std::string& index,
                                   const std::optional<std::string>& objects, const Args& args) {
    auto command = repo.command(args);
    command.env("GIT_INDEX_FILE", index);
    if (objects) {
        command.env("GIT_OBJECT_DIRECTORY", *objects);
        // The repository's objects are those of its common folder: the runners drop an inherited
        // GIT_OBJECT_DIRECTORY, so every other command of the handle reads them from there too.
        add_scratch_alternates(command, absolute(repo.common_dir + "/objects"));
    }
    auto out = cmd::run(std::move(command));
    if (!out) return fail(out.error().context("failed to run git"));
    if (!out->success()) return fail(GitError::make(args, out->err).to_error());
    return std::move(out->out);
}

Result<std::string> write_snapshot_tree(const Repo& repo, const std::string& index,
                                        const std::optional<std::string>& objects) {
    TRY(run_with_index(repo, index, objects, {"add", "--all", "--", ":/"}));
    auto out = TRY(run_with_index(repo, index, objects, {"write-tree"}));
    return std::string(text::trim(text::lossy_utf8(out)));
}

}  // namespace git

// The fast way reuses the snapshot index in the git folder. When git can't write there, a copy of the
// index in a private temporary folder takes its place; when git can't write objects either, they go to
// the handle's scratch object folder, which every later command of the handle reads as an alternate.
Result<std::string> snapshot::snapshot_tree(const Repo& repo) {
    std::string index = absolute(repo.git_dir + "/index");
    if (!repo.scratch->get()) {
        if (auto tree = snapshot_in_place(repo, index)) return std::move(*tree);
    }

    auto folder = platform::make_private_dir("tavrine-index");
    if (!folder) return fail(folder.error().context("couldn't copy the index"));
    platform::RemovedFolder removed(*folder);
    std::string tmp = *folder + "/index";
    if (may_exist(index)) {
        auto file = platform::make_private_file(*folder, "index");
        if (!file) return fail(file.error().context("couldn't copy the index"));
        if (auto copied = platform::copy_into(index, file->fd.get()); !copied) {
            return fail(copied.error().context("couldn't copy the index"));
        }
        tmp = file->path;
    }

    if (!repo.scratch->get()) {
        if (auto tree = git::write_snapshot_tree(repo, tmp, std::nullopt)) return tree;
    }

    auto objects = repo.scratch->get();
    if (!objects) {
        auto dir = platform::make_private_dir("tavrine-objects");
        if (!dir) return fail(dir.error().context("couldn't make a folder for the snapshot"));
        objects = repo.scratch->get_or_set(*dir);
        if (objects->dir != *dir) {
            std::error_code ignored;
            fs::remove_all(*dir, ignored);  // another snapshot filled the cell first
        }
    }
    if (auto checked = platform::check_private_folder(objects->dir); !checked) {
        return fail(checked.error().context("won't write the snapshot into the scratch object folder"));
    }
    return git::write_snapshot_tree(repo, tmp, objects->dir);
}

}  // namespace tavrine
