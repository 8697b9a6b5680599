#include "git/objects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "git/paths.h"
#include "git/repo.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine {
namespace {

// Reads a child's output through one bounded buffer: header lines, exact byte counts and skipped bytes.
class BatchReader {
public:
    explicit BatchReader(int fd) : fd_(fd) {}

    // One line up to and including "\n" (or what is left at the end); nothing once the output has ended.
    Result<std::optional<std::string>> line() {
        std::string out;
        for (;;) {
            if (pos_ == len_) {
                bool more = TRY(fill());
                if (!more) {
                    if (out.empty()) return std::optional<std::string>();
                    return std::optional<std::string>(std::move(out));
                }
            }
            const char* begin = buffer_ + pos_;
            const char* nl = static_cast<const char*>(std::memchr(begin, '\n', len_ - pos_));
            size_t take = nl ? static_cast<size_t>(nl - begin) + 1 : len_ - pos_;
            out.append(begin, take);
            pos_ += take;
            if (nl) return std::optional<std::string>(std::move(out));
        }
    }

    // Exactly n bytes appended to out; an early end is an error.
    Status read_exact(size_t n, std::string& out) {
        out.reserve(out.size() + n);
        while (n > 0) {
            if (pos_ == len_) {
                if (n >= sizeof buffer_) {
                    // Large contents go straight into the result, not through the buffer.
                    size_t old = out.size();
                    out.resize(old + n);
                    while (n > 0) {
                        ssize_t got = ::read(fd_, out.data() + out.size() - n, n);
                        if (got > 0) {
                            n -= static_cast<size_t>(got);
                        } else if (got == 0) {
                            return fail("failed to fill whole buffer");
                        } else if (errno != EINTR) {
                            return fail(Error::os(errno));
                        }
                    }
                    return {};
                }
                bool more = TRY(fill());
                if (!more) return fail("failed to fill whole buffer");
            }
            size_t take = std::min(n, len_ - pos_);
            out.append(buffer_ + pos_, take);
            pos_ += take;
            n -= take;
        }
        return {};
    }

    // Up to `max` of the next bytes, straight from the buffer; an early end is an error.
    Result<std::string_view> piece(size_t max) {
        if (pos_ == len_) {
            bool more = TRY(fill());
            if (!more) return fail("failed to fill whole buffer");
        }
        size_t take = std::min(max, len_ - pos_);
        std::string_view out(buffer_ + pos_, take);
        pos_ += take;
        return out;
    }

    // Throws n bytes away; the output ending first is not an error.
    Status skip(uint64_t n) {
        while (n > 0) {
            if (pos_ == len_) {
                bool more = TRY(fill());
                if (!more) return {};
            }
            size_t take = static_cast<size_t>(std::min<uint64_t>(n, len_ - pos_));
            pos_ += take;
            n -= take;
        }
        return {};
    }

private:
    Result<bool> fill() {
        for (;;) {
            ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
            if (got >= 0) {
                pos_ = 0;
                len_ = static_cast<size_t>(got);
                return got > 0;
            }
            if (errno != EINTR) return fail(Error::os(errno));
        }
    }

    int fd_;
    char buffer_[8192];
    size_t pos_ = 0, len_ = 0;
};

// A started `git cat-file` batch child whose names are being written by a thread of its own.
struct Batch {
    cmd::Child child;
    std::thread writer;
    cmd::Fd out;
};

Result<Batch> start_batch(const Repo& repo, std::string format, std::span<const std::string> names) {
    // Every name is written before the answers are read, so git may buffer them (--buffer; cat-file
    // ignores GIT_FLUSH).
    auto command = repo.bulk_command({"cat-file", std::move(format), "--buffer"});
    command.stdin_mode(cmd::Stdio::Pipe).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Null);
    auto child = command.spawn();
    if (!child) return fail(child.error().context("failed to run git cat-file"));
    Batch batch{std::move(*child), {}, {}};
    if (!batch.child.stdin_pipe()) return fail("no stdin");
    std::string input;
    for (auto& name : names) {
        input += name;
        std::replace(input.end() - static_cast<std::ptrdiff_t>(name.size()), input.end(), '\n', ' ');
        input += '\n';
    }
    batch.writer = std::thread([fd = cmd::Fd(batch.child.stdin_pipe().release()), bytes = std::move(input)] {
        cmd::write_all(fd.get(), bytes);
    });
    if (!batch.child.stdout_pipe()) {
        batch.writer.detach();
        return fail("no stdout");
    }
    batch.out = std::move(batch.child.stdout_pipe());
    return batch;
}

// Reads every answer of `git cat-file --batch`; an error leaves the writer to finish on its own.
Result<std::vector<std::optional<std::string>>> read_batch(BatchReader& reader, size_t count,
                                                           size_t keep_limit, size_t size_limit) {
    std::vector<std::optional<std::string>> entries;
    entries.reserve(count);
    while (entries.size() < count) {
        auto line = TRY(reader.line());
        if (!line) break;
        if (!text::is_utf8(*line)) return fail("stream did not contain valid UTF-8");
        std::string_view header = text::trim_end(*line);
        if (header.ends_with(" missing") || header.ends_with(" ambiguous")) {
            entries.emplace_back();
            continue;
        }
        size_t blank = header.rfind(' ');
        auto size = parse_unsigned(blank == std::string_view::npos ? header : header.substr(blank + 1));
        if (!size || *size > SIZE_MAX) return fail("bad cat-file header");
        if (*size > size_limit) {
            TRY(reader.skip(*size));
            TRY(reader.skip(1));
            entries.emplace_back();
            continue;
        }
        size_t kept = std::min<size_t>(*size, keep_limit);
        std::string bytes;
        TRY(reader.read_exact(kept, bytes));
        TRY(reader.skip(*size - kept));
        TRY(reader.skip(1));
        entries.emplace_back(std::move(bytes));
    }
    return entries;
}

}  // namespace

Result<std::vector<std::optional<std::string>>> objects::cat_batch(const Repo& repo,
                                                                   std::span<const std::string> names,
                                                                   size_t keep_limit, size_t size_limit) {
    if (names.empty()) return std::vector<std::optional<std::string>>{};
    auto batch = TRY(start_batch(repo, "--batch", names));
    BatchReader reader(batch.out.get());
    auto entries = read_batch(reader, names.size(), keep_limit, size_limit);
    if (!entries) {
        // The writer may still be blocked on a child that stopped reading; closing the output ends the
        // child, and with it the writer.
        batch.writer.detach();
        return entries;
    }
    batch.writer.join();
    // Every answer is read: git's exit status adds nothing (a missing object answers "missing").
    (void)batch.child.wait();
    entries->resize(names.size());
    return entries;
}

struct ObjectStream::State {
    Batch batch;
    BatchReader reader;
    size_t count = 0;        // names asked for
    size_t started = 0;      // objects moved to so far
    uint64_t left = 0;       // bytes of the current object not read yet
    bool in_object = false;  // the current object's closing line feed is still to come
    bool broken = false;     // reading failed; git's answers can no longer be followed

    explicit State(Batch b) : batch(std::move(b)), reader(batch.out.get()) {}
};

ObjectStream::ObjectStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
ObjectStream::ObjectStream(ObjectStream&&) noexcept = default;
ObjectStream& ObjectStream::operator=(ObjectStream&&) noexcept = default;

ObjectStream::~ObjectStream() {
    if (!state_) return;
    Batch& batch = state_->batch;
    if (!state_->broken && state_->started == state_->count && !state_->in_object) {
        batch.writer.join();
        // Reaped only: the objects were read already, and a destructor has no one to tell.
        (void)batch.child.wait();
        return;
    }
    // Stopped early: closing git's output ends it, and with it a writer still blocked on its input.
    batch.out.close();
    batch.writer.join();
    // Stopped on purpose: its status is of no interest.
    (void)batch.child.wait();
}

Result<std::optional<uint64_t>> ObjectStream::next() {
    State& s = *state_;
    if (s.broken) return fail("the object stream broke off");
    if (s.in_object) {
        auto skipped = s.reader.skip(s.left + 1);
        if (!skipped) {
            s.broken = true;
            return fail(skipped.error());
        }
        s.in_object = false;
        s.left = 0;
    }
    if (s.started == s.count) return fail("no more objects were asked for");
    ++s.started;
    auto line = s.reader.line();
    if (!line || !*line) {
        s.broken = true;
        if (!line) return fail(line.error());
        return fail("git ended its answers early");
    }
    std::string_view header = text::trim_end(**line);
    if (header.ends_with(" missing") || header.ends_with(" ambiguous")) return std::optional<uint64_t>();
    size_t blank = header.rfind(' ');
    auto size = parse_unsigned(blank == std::string_view::npos ? header : header.substr(blank + 1));
    if (!size) {
        s.broken = true;
        return fail("bad cat-file header");
    }
    s.in_object = true;
    s.left = *size;
    return std::optional<uint64_t>(*size);
}

Status ObjectStream::read(const std::function<Status(std::string_view)>& take) {
    State& s = *state_;
    while (s.in_object && s.left > 0) {
        auto piece = s.reader.piece(static_cast<size_t>(std::min<uint64_t>(s.left, 65536)));
        if (!piece) {
            s.broken = true;
            return fail(piece.error());
        }
        s.left -= piece->size();
        TRY(take(*piece));
    }
    return {};
}

Result<ObjectStream> objects::stream_objects(const Repo& repo, std::span<const std::string> names) {
    auto batch = TRY(start_batch(repo, "--batch", names));
    auto state = std::make_unique<ObjectStream::State>(std::move(batch));
    state->count = names.size();
    return ObjectStream(std::move(state));
}

Result<std::vector<std::optional<uint64_t>>> objects::object_sizes(const Repo& repo,
                                                                   std::span<const std::string> names) {
    if (names.empty()) return std::vector<std::optional<uint64_t>>{};
    auto batch = TRY(start_batch(repo, "--batch-check=%(objectsize)", names));
    std::string output;
    // A read error ends the answers early: the sizes not read are unknown (none), as for an object git
    // does not have; and with every answer read, git's exit status adds nothing.
    (void)cmd::read_all(batch.out, output);
    batch.writer.join();
    batch.out.close();
    (void)batch.child.wait();

    std::vector<std::optional<uint64_t>> sizes;
    sizes.reserve(names.size());
    size_t start = 0;
    while (start < output.size() && sizes.size() < names.size()) {
        size_t nl = output.find('\n', start);
        std::string_view line =
            std::string_view(output).substr(start, nl == std::string::npos ? nl : nl - start);
        start = nl == std::string::npos ? output.size() : nl + 1;
        if (!text::is_utf8(line)) break;
        sizes.push_back(parse_unsigned(trim_unicode(line)));
    }
    sizes.resize(names.size());
    return sizes;
}

std::optional<std::string> objects::show_file(const Repo& repo, std::string_view rev, std::string_view path) {
    std::string name(rev);
    name += ':';
    name += path;
    auto out = repo.output({"cat-file", "blob", "--end-of-options", std::move(name)});
    if (!out) return std::nullopt;
    return std::move(*out);
}

std::optional<std::string> objects::show_index_file(const Repo& repo, std::string_view path) {
    auto out = repo.output({"cat-file", "blob", "--end-of-options", ":" + std::string(path)});
    if (!out) return std::nullopt;
    return std::move(*out);
}

std::optional<std::string> objects::read_worktree_file(const Repo& repo, std::string_view path) {
    return objects::read_worktree_head(repo, path, NO_LIMIT);
}

std::optional<std::string> objects::read_worktree_head(const Repo& repo, std::string_view path,
                                                       size_t limit) {
    auto full = repo.checked_worktree_path(path);
    if (!full) return std::nullopt;
    // Only regular files are read: a named pipe would block the open, a device (through a link) might
    // never end.
    cmd::Fd fd(::open(full->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string out;
    out.reserve(std::min<size_t>(limit, static_cast<size_t>(st.st_size)));
    char buffer[65536];
    while (out.size() < limit) {
        size_t want = std::min(sizeof buffer, limit - out.size());
        ssize_t got = ::read(fd.get(), buffer, want);
        if (got > 0) {
            out.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> objects::read_worktree_link(const Repo& repo, std::string_view path) {
    auto full = repo.checked_worktree_path(path);
    if (!full) return std::nullopt;
    struct stat st {};
    if (::lstat(full->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256), '\0');
    for (;;) {
        ssize_t n = ::readlink(full->c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return text::lossy_utf8(target);
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace tavrine
