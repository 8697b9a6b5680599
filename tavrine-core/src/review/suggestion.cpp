#include "review/suggestion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "git/objects.h"
#include "process/cmd.h"
#include "process/files.h"
#include "review/anchor.h"
#include "review/spool.h"
#include "text/text.h"

namespace tavrine {
namespace review {
namespace {

// Whether a component of the path is a repository folder (".git" in any case, as case-insensitive file
// systems see it): git's configuration and hooks there decide what git runs.
bool has_git_component(std::string_view file) {
    for (auto part : text::split(file, '/')) {
        if (part.size() != 4) continue;
        std::string lower(part);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == ".git") return true;
    }
    return false;
}

bool is_within(std::string_view folder, std::string_view path) {
    while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
    if (folder.empty()) return false;
    if (path == folder) return true;
    if (folder == "/") return true;
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string real_or_given(const std::string& path) {
    std::error_code ec;
    auto real = std::filesystem::canonical(path, ec);
    return ec ? path : real.string();
}

// Where an open folder really lies, whatever links led to it.
std::optional<std::string> real_location(int dir) {
    std::error_code ec;
    auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(dir), ec);
    if (ec) return std::nullopt;
    return real.string();
}

// Whether the folder, as it really lies, is a git folder or inside one: the repository's own, the common
// one, or any ".git" of the tree. A link in the work tree (cfg -> .git) must not lead a write there.
bool inside_git_folder(const Repo& repo, const std::string& real_parent) {
    if (is_within(real_or_given(repo.git_dir), real_parent)) return true;
    if (is_within(real_or_given(repo.common_dir), real_parent)) return true;
    std::string workdir = real_or_given(repo.workdir);
    if (!is_within(workdir, real_parent)) return has_git_component(real_parent);
    return has_git_component(
        std::string_view(real_parent).substr(std::min(real_parent.size(), workdir.size())));
}

std::string changed_message(const Comment& comment) {
    return fmt::format("the code comment {} refers to has changed; can't apply its suggestion safely",
                       comment.id);
}

// Creates the temporary file beside the target, never through a link; a stale regular file of ours from
// an earlier, interrupted apply is replaced.
Result<cmd::Fd> create_temporary(int dir, const std::string& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return cmd::Fd(fd);
        int error = errno;
        struct stat st {};
        if (error == EEXIST && attempt == 0 && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && ::unlinkat(dir, name.c_str(), 0) == 0) {
            continue;
        }
        return fail(Error::os(error));
    }
    return fail(Error::os(EEXIST));
}

}  // namespace

Result<Applied> apply_suggestion(const Repo& repo, const Comment& comment) {
    if (!comment.suggestion) return fail(fmt::format("comment {} has no suggestion", comment.id));
    if (comment.side == Side::Old)
        return fail(fmt::format("comment {} is on the old side; nothing to apply", comment.id));

    // The file name comes from the shared log, where agents write too: it must name a file inside the
    // work tree, reached through no link, and never one of git's own.
    auto path = TRY(repo.checked_worktree_path(comment.file));
    std::string inside_git =
        fmt::format("{} is inside a .git folder; Tavrine doesn't apply suggestions there", comment.file);
    if (has_git_component(comment.file)) return fail(inside_git);
    // Every step below works inside the one folder opened here, reached from the work tree one folder at
    // a time without following a link: an agent may swap a folder on the way for a link that leads out
    // between any check of the path and the write, and a path named twice can lead to two places.
    auto where = files::parent_beneath(repo.workdir, comment.file);
    if (!where) {
        int code = files::os_code(where.error());
        if (code != ELOOP && code != ENOTDIR)
            return fail(where.error().context(fmt::format("reading {}", path)));
        // Said as before when the link leads into git's folder; any other link on the way is refused too.
        std::string parent = std::filesystem::path(path).parent_path().string();
        cmd::Fd followed(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        auto real = followed ? real_location(followed.get()) : std::nullopt;
        if (real && inside_git_folder(repo, *real)) return fail(inside_git);
        return fail(fmt::format(
            "a folder on the way to {} is a symbolic link; Tavrine only applies suggestions to files",
            comment.file));
    }
    cmd::Fd dir = std::move(where->folder);
    std::string leaf = std::move(where->name);
    // A git folder kept inside the work tree under another name (GIT_DIR) is refused as well.
    auto real_parent = real_location(dir.get());
    if (!real_parent || inside_git_folder(repo, *real_parent)) return fail(inside_git);

    struct stat st {};
    bool have_mode = ::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (have_mode && S_ISLNK(st.st_mode)) {
        return fail(
            fmt::format("{} is a symbolic link; Tavrine only applies suggestions to files", comment.file));
    }
    if (have_mode && !S_ISREG(st.st_mode)) return fail(fmt::format("{} isn't a regular file", comment.file));
    auto original = files::read_regular_at(dir.get(), leaf);
    if (!original) return fail(original.error().context(fmt::format("reading {}", path)));
    if (!text::is_utf8(*original)) return fail(fmt::format("{} isn't UTF-8", comment.file));

    auto lines = anchor::split_lines(*original);
    auto found = comment.anchor.locate(lines, comment.line, comment.end_line);
    if (found.outcome == anchor::Outcome::Lost) return fail(changed_message(comment));
    // The anchor keeps only the start of a very long line: whether the rest changed since can't be told,
    // and the suggestion would replace it unseen.
    size_t budget = anchor::line_budget(comment.anchor);
    for (uint32_t k = found.line; k <= found.end_line; ++k) {
        if (anchor::cut(lines[k - 1], budget).size() < lines[k - 1].size()) {
            return fail(fmt::format(
                "the code comment {} refers to is too long to tell whether it changed; can't apply its "
                "suggestion safely",
                comment.id));
        }
    }

    std::string_view ending = original->find("\r\n") != std::string::npos ? "\r\n" : "\n";
    bool final_break = original->ends_with('\n');
    auto replacement = anchor::split_lines(*comment.suggestion);

    std::vector<std::string_view> result;
    result.insert(result.end(), lines.begin(), lines.begin() + (found.line - 1));
    result.insert(result.end(), replacement.begin(), replacement.end());
    result.insert(result.end(), lines.begin() + found.end_line, lines.end());
    std::string written;
    for (size_t i = 0; i < result.size(); ++i) {
        if (i) written += ending;
        written += result[i];
    }
    if (final_break && !result.empty()) written += ending;

    std::string temporary = leaf + ".tavrine-tmp";
    auto fd = TRY(create_temporary(dir.get(), temporary));
    auto give_up = [&](Error error) -> Result<Applied> {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return fail(std::move(error));
    };
    if (!cmd::write_all(fd.get(), written)) return give_up(Error::os(errno ? errno : EIO));
    // A suggestion changes lines, not what the file may do: a script must stay executable.
    if (have_mode && ::fchmod(fd.get(), st.st_mode & 07777) != 0) {
        return give_up(Error::os(errno).context(fmt::format("keeping the mode of {}", comment.file)));
    }
    if (::fsync(fd.get()) != 0) return give_up(Error::os(errno));
    fd.close();
    // Nothing locks the file while we work: an agent may have edited it meanwhile. Never overwrite that.
    auto now = files::read_regular_at(dir.get(), leaf);
    if (!now || *now != *original) return give_up(Error(changed_message(comment)));
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), leaf.c_str()) != 0)
        return give_up(Error::os(errno));

    Applied applied;
    applied.line = found.line;
    applied.end_line = found.line - 1 + static_cast<uint32_t>(replacement.size());
    applied.placement = found;
    return applied;
}

}  // namespace review

Result<review::Applied> Store::apply(const Repo& repo, std::string_view prefix,
                                     review::ResolveAfter resolve) const {
    auto comment = TRY(get(prefix));
    TRY(check_writable());
    auto applied = TRY(review::apply_suggestion(repo, comment));
    std::string author = resolve_author(repo, std::nullopt);
    if (applied.end_line >= applied.line) {
        std::string text = text::lossy_utf8(objects::read_worktree_file(repo, comment.file).value_or(""));
        auto lines = anchor::split_lines(text);
        review::EditEvent edit;
        edit.id = comment.id;
        edit.ts = review::now();
        edit.author = author;
        edit.moved =
            Moved{applied.line, applied.end_line, Anchor::capture(lines, applied.line, applied.end_line)};
        edit.via = via;
        TRY(append(edit));
    }
    if (resolve == review::ResolveAfter::Yes) {
        TRY(append(
            review::StatusEvent{comment.id, review::now(), author, review::CommentStatus::Resolved, via}));
    }
    return applied;
}

}  // namespace tavrine
