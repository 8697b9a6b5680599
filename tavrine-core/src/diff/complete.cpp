/*
 * Fills in what a parsed diff lacks by looking at the first bytes of blobs and work-tree files,
 * and builds added-file entries for untracked paths. The functions that take several files first
 * collect object ids, ask git for them in one batch, and then hand the answers back by position.
 * The order of the ids, and the rule for which files contribute one, must therefore agree between
 * the collecting and the assigning step. With a work-tree new side the new content is read from
 * disk instead of from an object. A lookup that fails leaves flags false and optional fields as
 * they were.
 */
#include "diff/complete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "diff/parse.h"
#include "git/objects.h"
#include "git/paths.h"
#include "git/repo.h"
#include "git/target.h"
#include "process/cmd.h"
#include "text/text.h"

namespace tavrine::diff {
namespace {

// The content's kind: its magic bytes first, then its name.
std::optional<binary::FileType> kind_of(std::string_view head, std::string_view name) {
    if (auto kind = binary::by_magic(head)) return kind;
    return binary::by_extension(name);
}

// Whether a head that git diffed as text is binary after all.
bool binary_by_content(std::string_view head) {
    if (binary_head(head)) return true;
    auto kind = binary::by_magic(head);
    // A signature can reveal binary content whose head has no NUL byte, as with some PDF files.
    // SVG is XML text, so its signature proves nothing and the UTF-8 check below decides.
    if (kind && kind->category != binary::Category::Svg) return true;
    return invalid_utf8_head(head);
}

std::optional<std::string> id_of(const FileDiff& file) {
    if (file.new_id) return file.new_id;
    return file.old_id;
}

// A file without a new path, such as a deleted one, has nothing on disk to read, so its content
// must come from a blob even when the new side is the work tree.
bool reads_worktree(const FileDiff& file, NewSide new_side) {
    return new_side == NewSide::Worktree && file.new_path.has_value();
}

std::optional<FileTime> file_time(const struct timespec& ts) {
    if (ts.tv_nsec < 0 || ts.tv_nsec >= 1000000000) return std::nullopt;
    return FileTime(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

// Reads from `fd` after what `out` holds, until it holds `limit` bytes or the file ends; false on a read
// error.
bool read_up_to(int fd, std::string& out, size_t limit) {
    char chunk[65536];
    while (out.size() < limit) {
        // Capping the request keeps `out` from growing past `limit`. With an empty `out` and a
        // limit of 70000, a first full read takes 65536 bytes and the next asks for at most 4464.
        // A read interrupted by a signal (EINTR) changes nothing and goes round again.
        ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, limit - out.size()));
        if (got > 0) {
            out.append(chunk, static_cast<size_t>(got));
        } else if (got == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool binary_head(std::string_view content) {
    return content.substr(0, HEAD_LIMIT).find('\0') != std::string_view::npos;
}

bool invalid_utf8_head(std::string_view head) { return !valid_utf8(head) && !text::is_utf8_head(head); }

std::vector<bool> binary_after_all(const Repo& repo, NewSide new_side, std::span<const FileDiff> files,
                                   Textconv textconv) {
    std::vector<bool> converted(files.size(), false);
    if (textconv == Textconv::On && !files.empty()) {
        std::vector<std::string> names;
        names.reserve(files.size());
        for (const FileDiff& file : files) names.emplace_back(file.path());
        // The diff of a converted path shows the converter's text, so binary content in the blob
        // does not count against it; such files keep a false flag. The resize below keeps indexing
        // by file valid if the answer is shorter than the list.
        converted = paths::textconv_paths(repo, names);
        converted.resize(files.size(), false);
    }

    std::vector<std::string> ids;
    for (size_t i = 0; i < files.size(); ++i) {
        const FileDiff& file = files[i];
        // These conditions must match the ones in the loop that uses the answers. If the second of
        // three files is not UTF-8, `ids` holds only the first and third, and the third file has
        // to take contents[1].
        if (converted[i] || file.not_utf8 || reads_worktree(file, new_side)) continue;
        if (auto id = id_of(file)) ids.push_back(std::move(*id));
    }
    std::vector<std::optional<std::string>> contents;
    if (!ids.empty()) {
        if (auto batch = objects::cat_batch(repo, ids, HEAD_LIMIT, NO_LIMIT)) contents = std::move(*batch);
    }

    std::vector<bool> flags(files.size(), false);
    size_t next = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const FileDiff& file = files[i];
        if (converted[i]) continue;
        if (file.not_utf8) {
            flags[i] = true;
            continue;
        }
        std::optional<std::string> head;
        if (reads_worktree(file, new_side)) {
            head = objects::read_worktree_head(repo, *file.new_path, HEAD_LIMIT);
        } else {
            if (!id_of(file)) continue;
            if (next < contents.size()) head = std::move(contents[next]);
            // Advances even when no answer was there, because the file did put an id in the batch;
            // otherwise later files would take each other's content.
            ++next;
        }
        if (head) flags[i] = binary_by_content(*head);
    }
    return flags;
}

bool unchanged_rename(const FileDiff& file) {
    return (file.status == FileStatus::Renamed || file.status == FileStatus::Copied) && file.hunks.empty() &&
           !file.binary && !file.lfs && !file.old_id && !file.new_id && !link_or_submodule(file);
}

void complete_unchanged_renames(const Repo& repo, const target::Endpoint& from, const target::Endpoint& to,
                                std::span<FileDiff> files) {
    using Kind = target::Endpoint::Kind;
    const bool worktree = to.kind == Kind::Worktree;
    const target::Endpoint& looked_up = worktree ? from : to;
    // The blob's name on the side looked up; a path with a line feed cannot be asked for in a batch.
    auto name_of = [&](const FileDiff& file) -> std::optional<std::string> {
        const auto& path = worktree ? file.old_path : file.new_path;
        // The batch input has one name per line, so a line feed inside a path would become two
        // requests and shift all later answers by one.
        if (!path || path->find('\n') != std::string::npos) return std::nullopt;
        if (looked_up.kind == Kind::Index) return ":0:" + *path;
        if (looked_up.kind == Kind::Commit) return looked_up.id + ":" + *path;
        return std::nullopt;
    };
    std::vector<size_t> asked;
    std::string input;
    for (size_t i = 0; i < files.size(); ++i) {
        auto name = name_of(files[i]);
        if (!name) continue;
        asked.push_back(i);
        input += *name;
        input += '\n';
    }
    std::vector<std::string> ids;
    std::vector<size_t> with_id;
    if (!asked.empty()) {
        auto out = repo.output_with_input({"cat-file", "--batch-check=%(objectname)"}, std::move(input));
        std::string_view answers = out && out->success() ? std::string_view(out->out) : std::string_view();
        for (size_t i : asked) {
            if (answers.empty()) break;
            size_t nl = std::min(answers.find('\n'), answers.size());
            std::string_view line = answers.substr(0, nl);
            // A last line without a line feed gives `nl` equal to the whole length, and the second
            // min keeps the removal within bounds, leaving `answers` empty.
            answers.remove_prefix(std::min(nl + 1, answers.size()));
            // A name git does not know is answered "<name> missing".
            if (!target::is_object_id(line)) continue;
            files[i].old_id = files[i].new_id = std::string(line);
            ids.emplace_back(line);
            // Names without an id leave gaps, so the file's index is kept beside its id: if files
            // 0, 1 and 2 were asked for and 1 is missing, `with_id` is {0, 2} and ids[1] belongs
            // to file 2.
            with_id.push_back(i);
        }
    }

    auto judge = [](FileDiff& file, std::string_view head) {
        file.binary = binary_head(head);
        if (file.binary && !file.file_type) file.file_type = kind_of(head, file.path());
    };
    if (worktree) {
        // Covers files whose id was not found too, since the head comes from disk and does not
        // depend on the id.
        for (FileDiff& file : files) {
            if (!file.new_path) continue;
            if (auto head = objects::read_worktree_head(repo, *file.new_path, HEAD_LIMIT)) judge(file, *head);
        }
        return;
    }
    if (ids.empty()) return;
    auto contents = objects::cat_batch(repo, ids, HEAD_LIMIT, NO_LIMIT);
    if (!contents) return;
    for (size_t k = 0; k < with_id.size() && k < contents->size(); ++k) {
        if ((*contents)[k]) judge(files[with_id[k]], *(*contents)[k]);
    }
}

void enrich_file_types(const Repo& repo, NewSide new_side, std::vector<std::pair<size_t, FileDiff>>& files) {
    std::vector<std::string> ids;
    std::vector<size_t> queued;
    for (size_t i = 0; i < files.size(); ++i) {
        FileDiff& file = files[i].second;
        if (reads_worktree(file, new_side)) {
            if (auto head = objects::read_worktree_head(repo, *file.new_path, HEAD_LIMIT)) {
                file.file_type = kind_of(*head, file.path());
                continue;
            }
        }
        // Also reached when the work-tree file could not be read; the kind is then told from a
        // blob, the new id's before the old one's.
        if (auto id = id_of(file)) {
            ids.push_back(std::move(*id));
            queued.push_back(i);
        }
    }
    if (ids.empty()) return;
    auto contents = objects::cat_batch(repo, ids, HEAD_LIMIT, NO_LIMIT);
    if (!contents) return;
    for (size_t k = 0; k < queued.size() && k < contents->size(); ++k) {
        const auto& content = (*contents)[k];
        if (!content) continue;
        FileDiff& file = files[queued[k]].second;
        // Replaces the earlier kind even with nothing, when neither the content nor the name tells
        // one. An object without content was skipped above and keeps what it had.
        file.file_type = kind_of(*content, file.path());
    }
}

std::optional<FileDiff> untracked_file(const Repo& repo, std::string path) {
    auto full = repo.checked_worktree_path(path);
    if (!full) return std::nullopt;
    // Non-blocking, so that opening a named pipe cannot hang; only regular files are read.
    cmd::Fd fd(::open(full->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    // Asks the open descriptor rather than the path, so the type and size belong to the very file
    // that is read below.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto size = static_cast<uint64_t>(st.st_size);
    auto modified = file_time(st.st_mtim);

    std::string content;
    // Only the head is read at first, so a binary or oversized file is never loaded whole.
    if (!read_up_to(fd.get(), content, HEAD_LIMIT)) return std::nullopt;
    auto kind = kind_of(content, path);
    bool binary = binary_head(content);
    // A kind alone, which may come from the name only, does not make a file binary: plain text
    // named "notes.zip" stays text unless its head is also invalid UTF-8. Without a kind, such
    // bytes are still treated as text and decoded by synthesize_added.
    if (!binary && kind && kind->category != binary::Category::Svg) binary = invalid_utf8_head(content);
    bool too_large = !binary && size > UNTRACKED_LIMIT;

    FileDiff file;
    if (binary || too_large) {
        // With empty content the entry gets no hunks, and its `binary` comes out false, so both
        // flags are set afterwards.
        file = synthesize_added(std::move(path), {});
        file.binary = binary;
        file.too_large = too_large;
    } else {
        content.reserve(size + 1);
        // Continues where the head ended: the descriptor's position is already past the bytes that
        // `content` holds.
        if (!read_up_to(fd.get(), content, NO_LIMIT)) return std::nullopt;
        file = synthesize_added(std::move(path), content);
    }
    file.file_type = kind;
    file.new_size = size;
    file.modified_at = modified;
    return file;
}

std::optional<FileDiff> untracked_nested_repo(const Repo& repo, std::string path) {
    auto full = repo.checked_worktree_path(path);
    if (!full) return std::nullopt;
    struct stat st {};
    // Anything named ".git" will do, a directory or a file.
    if (::stat((*full + "/.git").c_str(), &st) != 0) return std::nullopt;
    FileDiff file = synthesize_added(std::move(path), NESTED_REPO_TEXT);
    // synthesize_added tells a kind from the path and the placeholder text, which would label a
    // folder named "site.zip" an archive.
    file.file_type.reset();
    return file;
}

FileDiff synthesize_added(std::string path, std::string_view content) {
    FileDiff file;
    file.binary = binary_head(content);
    file.file_type = kind_of(content.substr(0, HEAD_LIMIT), path);
    if (!content.empty() && !file.binary) {
        std::string decoded;
        std::string_view text = content;
        if (!valid_utf8(content)) {
            // `text` becomes a view into `decoded`, which therefore has to outlive the line loop.
            decoded = decode_text(std::string(content));
            text = decoded;
            file.not_utf8 = true;
        }
        Hunk hunk;
        size_t count = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        // A last line without a line feed still counts: "a\nb" has one line feed but two lines.
        if (!text.ends_with('\n')) ++count;
        hunk.lines.reserve(count, text.size());
        uint32_t number = 0;
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            bool has_lf = nl != std::string_view::npos;
            std::string_view line = text.substr(start, has_lf ? nl - start : std::string_view::npos);
            // Up to two carriage returns go from a line that ends in a line feed, and one from a
            // last line without it: "x\r\r\n" and a final "x\r" both become "x".
            if (has_lf && line.ends_with('\r')) line.remove_suffix(1);
            if (line.ends_with('\r')) line.remove_suffix(1);
            DiffLine diff_line;
            diff_line.text = line;
            diff_line.kind = LineKind::Added;
            diff_line.new_line = ++number;
            diff_line.no_newline = !has_lf;
            hunk.lines.push_back(diff_line);
            start = has_lf ? nl + 1 : text.size();
        }
        // The same numbers as git's "@@ -0,0 +1,N @@" header for a new file.
        hunk.old_start = 0;
        hunk.old_count = 0;
        hunk.new_start = 1;
        hunk.new_count = number;
        file.added = number;
        file.hunks.push_back(std::move(hunk));
    }
    // Moved only here, because kind_of above still needs the path.
    file.new_path = std::move(path);
    file.status = FileStatus::Added;
    file.untracked = true;
    return file;
}

std::vector<SizePair> blob_sizes(const Repo& repo, NewSide new_side, std::span<const SizeQuery> items) {
    bool worktree = new_side == NewSide::Worktree;
    std::vector<std::string> ids;
    for (const SizeQuery& item : items) {
        // The order here, old id before new id within each item, is the order in which `take` is
        // called below. For an item with both ids followed by one with only a new id, the sizes
        // sit at 0, 1 and 2.
        if (item.old_id) ids.push_back(*item.old_id);
        if (!worktree && item.new_id) ids.push_back(*item.new_id);
    }
    std::vector<std::optional<uint64_t>> sizes;
    if (!ids.empty()) {
        if (auto got = objects::object_sizes(repo, ids)) sizes = std::move(*got);
    }
    size_t next = 0;
    auto take = [&]() -> std::optional<uint64_t> {
        size_t at = next++;
        // Past the end, as after a failed query, each call gives no size.
        return at < sizes.size() ? sizes[at] : std::nullopt;
    };
    std::vector<SizePair> out;
    out.reserve(items.size());
    for (const SizeQuery& item : items) {
        SizePair pair;
        if (item.old_id) pair.first = take();
        if (worktree) {
            if (item.path) {
                struct stat st {};
                auto full = repo.checked_worktree_path(*item.path);
                if (full && ::lstat(full->c_str(), &st) == 0) pair.second = static_cast<uint64_t>(st.st_size);
            }
        } else if (item.new_id) {
            pair.second = take();
        }
        out.push_back(pair);
    }
    return out;
}

std::string decode_text(std::string bytes) {
    if (valid_utf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // Working line by line keeps valid UTF-8 intact next to Latin-1. With "é" stored as C3 A9
        // on one line and as E9 on the next, both come out as "é"; reading everything as Latin-1
        // would turn the first into "Ã©". A line feed byte never occurs inside a multi-byte UTF-8
        // character, so the split cannot cut one.
        size_t nl = rest.find('\n');
        size_t length = nl == std::string_view::npos ? rest.size() : nl + 1;
        std::string_view piece = rest.substr(0, length);
        if (valid_utf8(piece)) {
            out += piece;
        } else {
            out += decode_latin1(piece);
        }
        rest.remove_prefix(length);
    }
    return out;
}

}  // namespace tavrine::diff
