// The places of a repository's review data and the small file operations around them: the work-tree
// roots that may hold spools, the append primitive shared by every log writer, the work tree's `.tavrine`
// folder with its `.gitignore`, the README of the shared folder, folding spools back into the main logs,
// the person's display name and the clock of event time stamps.
//
// A work tree's `.tavrine` folder is written by agents, but a repository can also carry one in its own
// content. So files there are read only when they are regular files that git does not track, reached
// without following a symbolic link; anything else is left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "git/repo.h"

namespace tavrine::review {

// The log name a spool carries while a fold has it under its private name (".<log>.<pid>.<µs>.fold");
// nothing for any other file name. Readers read these too, so that no line is missing from a read
// while a fold runs.
[[nodiscard]] std::optional<std::string> folded_log(std::string_view file);

// The folder of review data inside each work tree.
inline constexpr std::string_view LOCAL_DIR = ".tavrine";

// The README of <common git dir>/tavrine, byte for byte.
extern const std::string_view README_TEXT;

// The repository's work tree, the main work tree when the common git folder is a ".git", and the root of
// every linked work tree recorded under <common git dir>/worktrees; in path order, each once. Never fails.
[[nodiscard]] std::vector<std::string> worktree_roots(const Repo& repo);

// Appends the bytes with one open in append mode (creating the file 0666 and its folders 0777 before the
// umask, never following a symbolic link at the file itself, refusing anything but a regular file), as
// few writes as the system takes, and a close. A write cut short (a full disk, a file size limit) is
// taken back by truncating to where it began when no one appended after it; when the file does not end
// in a line break (a fragment that could not be taken back), the bytes start with one. Returns the
// system error unchanged.
[[nodiscard]] tavrine::Status append_to_file(const std::string& path, std::string_view bytes);

// Makes sure the spool's folder exists and that the `.tavrine` folder above it holds a `.gitignore`
// ("*\n", created only when no entry of that name exists). Refuses folders below `.tavrine` that are
// symbolic links. Returns the system error unchanged.
[[nodiscard]] tavrine::Status ensure_local_dir(const std::string& spool_path);

// Writes the README into the folder two levels above the main log when no entry of that name exists
// there. Errors are ignored.
void write_readme(const std::string& main_log_path);

// Moves the spool lines of every work tree into the main logs of <common git dir>/tavrine/reviews: each
// spool is first renamed to a private name, so that lines an agent appends meanwhile go to a fresh spool;
// lines already in the main log are not appended again. The renamed file is removed once two seconds
// have passed since the rename (an agent that opened the spool just before the rename may still write
// to it), and read once more as it goes; until then later folds fold it again, as they do with what an
// interrupted fold of a process that is gone left behind. Lines that are not UTF-8 are not moved. Returns the
// number of lines appended. Never fails: what can't be read is left for the next fold, and a failed append
// stops the fold.
uint64_t fold_spools(const Repo& repo);

// The display name of the person using the application in this repository: git's user.name, else "you".
// Cached per git folder for the life of the process.
[[nodiscard]] std::string human_author(const Repo& repo);

// Whole seconds since the Unix epoch; 0 when the clock stands before it.
[[nodiscard]] int64_t now();
// Microseconds since the Unix epoch; 0 when the clock stands before it.
[[nodiscard]] uint64_t now_us();

// A work tree's `.tavrine/<name>` folder, opened without following symbolic links, for reading the files
// agents left there. Files that git tracks in it came with the repository's content and are never listed
// or read; whether git tracks a file is asked once per folder, and only when a file is asked for.
class LocalFolder {
public:
    // Nothing when the folder is missing, is reached through a symbolic link, or can't be opened.
    [[nodiscard]] static std::optional<LocalFolder> open(const std::string& root, std::string_view name);

    LocalFolder(LocalFolder&&) noexcept;
    LocalFolder& operator=(LocalFolder&&) noexcept;
    LocalFolder(const LocalFolder&) = delete;
    LocalFolder& operator=(const LocalFolder&) = delete;
    ~LocalFolder();

    [[nodiscard]] const std::string& path() const { return path_; }
    // Names of the regular files in the folder that git does not track, in listing order.
    [[nodiscard]] std::vector<std::string> files();
    // Whether `file` is a regular file here (not a link) that git does not track.
    [[nodiscard]] bool usable(const std::string& file);
    // The bytes of a usable file; nothing when it is not usable or can't be read.
    [[nodiscard]] std::optional<std::string> read(const std::string& file);

    // Low-level access for the fold, which renames and removes files inside the folder.
    [[nodiscard]] int fd() const { return fd_; }

private:
    LocalFolder(int fd, std::string root, std::string path, std::string git_prefix);
    [[nodiscard]] bool tracked(const std::string& file);

    int fd_ = -1;
    std::string root_;
    std::string path_;
    std::string git_prefix_;  // ".tavrine/<name>/"
    // Names git tracks here, asked on first need; when git can't tell, every file counts as tracked.
    std::optional<std::vector<std::string>> tracked_;
    bool tracking_unknown_ = false;
};

}  // namespace tavrine::review
