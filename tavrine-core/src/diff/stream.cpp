// The diff stream: git's diff output parsed while git prints it, each finished file routed to the
// caller at once or held back for the content checks that run after git has exited.
#include "diff/stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "diff/command.h"
#include "diff/complete.h"
#include "diff/model.h"
#include "diff/parse.h"
#include "diff/parts.h"
#include "git/streamed.h"
#include "git/target.h"
#include "thread_heap.h"

namespace tavrine::diff {
namespace {

// Whether a text file's content is taken as git printed it, with no check of whether it is binary after all.
bool text_as_printed(const FileDiff& file) {
    return file.hunks.empty() || !file.file_type || file.file_type->category == binary::Category::Svg;
}

// What the router hands on at once, just as it was read (the other files are checked or completed first).
bool routed_as_read(const FileDiff& file) {
    return !unchanged_rename(file) && !file.binary && !file.lfs && text_as_printed(file);
}

bool complete_file(const FileDiff& file) {
    return !file.hunks.empty() &&
           std::all_of(file.hunks.begin(), file.hunks.end(), [](const Hunk& h) { return h.complete(); });
}

class Router {
public:
    Router(SeenPaths& seen, size_t& counter, const std::function<void(FileDiff)>& on_file)
        : seen_(seen), counter_(counter), on_file_(on_file) {}

    void route(FileDiff file) {
        if (!seen_.insert(file.old_path, file.new_path)) return;
        if (unchanged_rename(file)) {
            rename_numbers_.push_back(counter_);
            renames_.push_back(std::move(file));
        } else if (file.binary || file.lfs) {
            if (file.binary && !file.file_type && !link_or_submodule(file)) {
                kind_checks_.emplace_back(counter_, std::move(file));
            } else {
                on_file_(std::move(file));
            }
        } else if (text_as_printed(file)) {
            on_file_(std::move(file));
        } else {
            content_numbers_.push_back(counter_);
            content_checks_.push_back(std::move(file));
        }
        ++counter_;
    }

    // The file the output ended in: kept when git ended well, or when it is whole all the same.
    void route_last(std::optional<FileDiff>& last, bool failed) {
        if (last && (!failed || last->binary || complete_file(*last))) route(std::move(*last));
        last.reset();
    }

    // The held-back files, after git has exited: checked in one batch per kind of check, then delivered
    // in git's order.
    void finish(const Repo& repo, const Command& command) {
        const NewSide new_side = command.new_side();
        auto flags = binary_after_all(repo, new_side, content_checks_, command.textconv());
        for (size_t i = 0; i < content_checks_.size() && i < flags.size(); ++i) {
            if (!flags[i]) continue;
            FileDiff& file = content_checks_[i];
            file.hunks.clear();
            file.added = file.removed = 0;
            file.binary = true;
            file.not_utf8 = false;
        }
        enrich_file_types(repo, new_side, kind_checks_);
        if (!renames_.empty()) complete_unchanged_renames(repo, command.from(), command.to(), renames_);

        std::vector<std::pair<size_t, FileDiff*>> held;
        held.reserve(content_checks_.size() + kind_checks_.size() + renames_.size());
        for (size_t i = 0; i < content_checks_.size(); ++i)
            held.emplace_back(content_numbers_[i], &content_checks_[i]);
        for (auto& [number, file] : kind_checks_) held.emplace_back(number, &file);
        for (size_t i = 0; i < renames_.size(); ++i) held.emplace_back(rename_numbers_[i], &renames_[i]);
        std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [number, file] : held) on_file_(std::move(*file));
        content_checks_.clear();
        content_numbers_.clear();
        kind_checks_.clear();
        renames_.clear();
        rename_numbers_.clear();
    }

private:
    SeenPaths& seen_;
    size_t& counter_;
    const std::function<void(FileDiff)>& on_file_;
    std::vector<FileDiff> content_checks_;
    std::vector<size_t> content_numbers_;
    std::vector<std::pair<size_t, FileDiff>> kind_checks_;
    std::vector<FileDiff> renames_;
    std::vector<size_t> rename_numbers_;
};

void append_side(std::string& out, const std::optional<std::string>& path) {
    if (!path) {
        out += '\0';
        return;
    }
    out += '\1';
    uint64_t size = path->size();
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out += *path;
}

}  // namespace

bool SeenPaths::insert(const std::optional<std::string>& old_path,
                       const std::optional<std::string>& new_path) {
    key_.clear();
    append_side(key_, old_path);
    append_side(key_, new_path);
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    size_t hash = std::hash<std::string_view>{}(key_);
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        if (slots_[slot] == 0) {
            entries_.push_back({bytes_.size(), key_.size()});
            bytes_ += key_;
            slots_[slot] = static_cast<uint32_t>(entries_.size());
            return true;
        }
        if (bytes_of(entries_[slots_[slot] - 1]) == key_) return false;
    }
}

void SeenPaths::grow() {
    std::vector<uint32_t> slots(std::max<size_t>(64, slots_.size() * 2), 0);
    size_t mask = slots.size() - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        size_t slot = std::hash<std::string_view>{}(bytes_of(entries_[i])) & mask;
        while (slots[slot] != 0) slot = (slot + 1) & mask;
        slots[slot] = static_cast<uint32_t>(i + 1);
    }
    slots_ = std::move(slots);
}

void SeenPaths::clear() {
    bytes_.clear();
    entries_.clear();
    slots_.clear();
}

NewSide new_side_of(const target::Endpoint& to) {
    return to.kind == target::Endpoint::Kind::Worktree ? NewSide::Worktree : NewSide::Objects;
}

Status stream_diff(const Repo& repo, const Command& command, SeenPaths& seen, size_t& counter,
                   const std::function<void(FileDiff)>& on_file, const PartialFiles* partial) {
    Router router(seen, counter, on_file);
    // A file ends where the next one's header starts, so it is complete and goes on at once: while git
    // works out the next file, its model is already being built. Only the file the output ends in waits,
    // to be judged by how git ended.
    std::optional<FileDiff> pending;
    bool output_ended = false;
    Grammar grammar([&](FileDiff file) {
        if (output_ended) {
            pending = std::move(file);
        } else {
            router.route(std::move(file));
        }
    });
    if (partial && partial->lines > 0 && partial->take) {
        grammar.set_partial(partial->lines, partial->wanted, [&](FileDiff part) {
            // Its content would be looked at before it is shown.
            if (part.file_type && part.file_type->category != binary::Category::Svg) return;
            partial->take(std::move(part));
        });
    }
    auto ran = repo.run_streamed(command.args(), [&](LineReader& reader) -> Status {
        for (;;) {
            auto line = reader.next_line();
            if (!line) {
                grammar.drop_current();
                return fail(std::move(line).error().context("failed to read git's output"));
            }
            if (!*line) {
                output_ended = true;
                grammar.end();
                return {};
            }
            grammar.line(**line);
        }
    });

    std::optional<Error> error;
    if (!ran) {
        error = std::move(ran).error();
    } else if (!*ran) {
        error = std::move(*ran).error();
    }
    router.route_last(pending, error.has_value());
    router.finish(repo, command);
    if (error) return fail(std::move(*error));
    return {};
}

namespace {

// After the diff with text conversion failed with `first`: the diff without it.
Status retry_without_textconv(const Repo& repo, const Command& command, Error first, SeenPaths& seen,
                              size_t& counter, const std::function<void(FileDiff)>& on_file,
                              const PartialFiles* partial) {
    Command plain = command;
    auto retry = stream_diff(repo, plain.textconv(Textconv::Off), seen, counter, on_file, partial);
    if (retry) return {};
    // The first failure is what went wrong; the retry's says why falling back did not help.
    return fail(
        std::move(first).context("Retry without text conversion also failed: " + retry.error().full()));
}

}  // namespace

Status stream_diff_with_retry(const Repo& repo, const Command& command, SeenPaths& seen, size_t& counter,
                              const std::function<void(FileDiff)>& on_file, const PartialFiles* partial) {
    Command converted = command;
    auto first = stream_diff(repo, converted.textconv(Textconv::On), seen, counter, on_file, partial);
    if (first) return {};
    return retry_without_textconv(repo, command, std::move(first).error(), seen, counter, on_file, partial);
}

namespace {

// What one reader of a split diff hands on, in the order it read it: a finished file, or the first part
// of a file still being read.
struct ReadFile {
    FileDiff file;
    bool partial = false;
};

// The readers of a split diff and what each has read and not yet been taken. A reader waits while it
// holds many lines no one has taken, so that the parts still to come cannot pile the diff up in memory.
class SplitReads {
public:
    static constexpr size_t HELD_LINES = size_t(1) << 18;
    using Clock = std::chrono::steady_clock;

    // Room for every reader there may be; none is added later. `slow` says when a stretch is slow.
    SplitReads(size_t readers, const SlowStretch& slow) : slow_(slow), reads_(readers), stops_(readers) {}

    // False once nothing more is wanted from this reader: it then stops.
    bool push(size_t reader, ReadFile read) {
        const size_t lines = read.file.line_count() + 1;
        std::string_view path = read.file.path();
        std::unique_lock lock(mutex_);
        Read& r = reads_[reader];
        changed_.wait(lock, [&] { return r.stopped || r.lines < HELD_LINES; });
        if (r.stopped) return false;
        const bool whole_file = !read.partial;
        r.last_path.assign(path);
        if (whole_file) r.last_whole.assign(path);
        // Before the file moves: `path` views its text, which a short path keeps inside the object.
        const bool at_cut = whole_file && r.stop_after && *r.stop_after == path;
        // A file of the whole diff that a stretch gave already is not kept.
        if (reader == 0 && delivered_ && path <= *delivered_) {
            changed_.notify_all();
            return true;
        }
        r.lines += lines;
        r.files.push_back(std::move(read));
        changed_.notify_all();
        if (at_cut) {
            r.cut_reached = true;
            return false;
        }
        return true;
    }
    // Whether the reader is to stop: nothing more is wanted from it, or it has read up to its cut.
    [[nodiscard]] bool stopped(size_t reader) const {
        const Read& r = reads_[reader];
        return r.stopped.load(std::memory_order_relaxed) || r.halted.load(std::memory_order_relaxed);
    }
    // The reader is to stop once the file at `path` has ended: what follows is read by others. When it
    // has ended already, the reader stops where it is.
    void stop_after(size_t reader, std::string path) {
        std::lock_guard lock(mutex_);
        Read& r = reads_[reader];
        if (r.last_whole == path) {
            r.cut_reached = true;
            r.halted = true;
        } else {
            r.stop_after = std::move(path);
        }
    }
    // Whether the reader stopped at the end of the file stop_after named, every file up to it given.
    [[nodiscard]] bool cut_reached(size_t reader) {
        std::lock_guard lock(mutex_);
        return reads_[reader].cut_reached;
    }
    // The whole diff's reader is in a file whose hunk has many lines ahead: the next take wakes for it.
    void mark_large(std::string path) {
        std::lock_guard lock(mutex_);
        large_ = std::move(path);
        changed_.notify_all();
    }
    // The large file marked and not yet taken.
    std::optional<std::string> take_large() {
        std::lock_guard lock(mutex_);
        return std::exchange(large_, std::nullopt);
    }
    void finish(size_t reader, std::optional<Error> error) {
        std::lock_guard lock(mutex_);
        reads_[reader].done = true;
        reads_[reader].error = std::move(error);
        if (reader > 0 && stretch_count_ > 0 && ++stretches_ended_ == (stretch_count_ + 1) / 2)
            half_ended_at_ = Clock::now();
        changed_.notify_all();
    }
    // The stretches, readers 1 to `count`, begin now.
    void stretches_started(size_t count) {
        std::lock_guard lock(mutex_);
        stretches_began_ = Clock::now();
        stretch_count_ = count;
    }
    // Stops the reader and its git at once, even while git prints nothing.
    void stop(size_t reader) {
        {
            std::lock_guard lock(mutex_);
            reads_[reader].stopped = true;
            reads_[reader].files.clear();
            reads_[reader].given_ahead = 0;
            changed_.notify_all();
        }
        stops_[reader].stop();
    }
    // What lets `stop` kill the reader's git.
    cmd::ChildStop& child(size_t reader) { return stops_[reader]; }
    void stop_all() {
        for (size_t i = 0; i < reads_.size(); ++i) stop(i);
    }
    // The listing beside the first reader: once given, the next take says so.
    void set_plan(std::optional<std::vector<ListedPath>> listed) {
        std::lock_guard lock(mutex_);
        listed_ = std::move(listed);
        planned_ = true;
        changed_.notify_all();
    }

    // The next file of `reader`, or nothing once it has ended (its error then in `error`) or stopped at
    // its cut. With `listing`, returns early with nothing, setting it, when the listing came and was not
    // yet taken.
    // With `large`, returns early with nothing when a large file was marked and not yet taken.
    // With `ahead`, also returns early with nothing when one of the readers 1 to `ahead` read a file that
    // `unread_ahead` has not given yet.
    std::optional<ReadFile> take(size_t reader,
                                 std::optional<std::optional<std::vector<ListedPath>>>* listing,
                                 bool large = false, size_t ahead = 0) {
        std::unique_lock lock(mutex_);
        Read& r = reads_[reader];
        changed_.wait(lock, [&] {
            return !r.files.empty() || r.done || r.cut_reached || (listing && planned_ && !plan_taken_) ||
                   (large && large_) || read_ahead(1, ahead);
        });
        if (large && large_) return std::nullopt;
        if (read_ahead(1, ahead)) return std::nullopt;
        if (listing && planned_ && !plan_taken_) {
            plan_taken_ = true;
            *listing = std::move(listed_);
            return std::nullopt;
        }
        if (r.files.empty()) return std::nullopt;
        return pop(r);
    }
    // The whole files that readers `from` to `to` read and that were not given yet, each given once.
    // They stay where they are until taken, which only the caller of `take` does.
    std::vector<const FileDiff*> unread_ahead(size_t from, size_t to) {
        std::lock_guard lock(mutex_);
        std::vector<const FileDiff*> files;
        for (size_t i = from; i <= to && i < reads_.size(); ++i) {
            Read& r = reads_[i];
            for (; r.given_ahead < r.files.size(); ++r.given_ahead)
                if (!r.files[r.given_ahead].partial) files.push_back(&r.files[r.given_ahead].file);
        }
        return files;
    }
    // The stretches race the whole diff, which goes on reading: from now on the whole diff keeps only
    // files after `path`, the last one given, and each later call moves that mark on.
    void delivered(std::string_view path) {
        std::lock_guard lock(mutex_);
        delivered_.emplace(path);
        Read& w = reads_[0];
        while (!w.files.empty() && w.files.front().file.path() <= path) pop(w);
    }
    // Puts a file the whole diff's reader had given back in front of what it still holds.
    void put_back(ReadFile read) {
        std::lock_guard lock(mutex_);
        reads_[0].lines += read.file.line_count() + 1;
        reads_[0].files.push_front(std::move(read));
    }
    // While racing: the next file of stretch `reader`, or nothing once it has ended (its error then in
    // `error`) or the whole diff has overtaken it, which sets `overtaken`. The whole diff has overtaken a
    // stretch once it has read up to `end`, the next stretch's first path (none: the last stretch), has
    // ended without an error, or holds as many lines as it may: it then holds every file of the
    // stretch not yet given, or is further on than the stretch.
    // With `ahead_to`, also returns early with nothing, setting `ahead_ready`, when the stretch has
    // nothing yet and one of the readers after it, up to `ahead_to`, read a file that `unread_ahead` has
    // not given yet.
    // With `hedge` (the whole diff not yet running), also returns early with nothing, setting it, once the
    // stretch is slow (SlowStretch): the whole diff is then to start beside it. Git can be seconds slower
    // at some limits of a diff to the work tree than at the whole diff.
    std::optional<ReadFile> take_racing(size_t reader, const std::optional<std::string>& end, bool& overtaken,
                                        size_t ahead_to = 0, bool* ahead_ready = nullptr,
                                        bool* hedge = nullptr) {
        std::unique_lock lock(mutex_);
        Read& r = reads_[reader];
        const Read& w = reads_[0];
        auto whole_ahead = [&] {
            if (w.stopped) return false;
            if (w.done) return !w.error;
            return w.lines >= HELD_LINES || (end && !w.last_path.empty() && w.last_path >= *end);
        };
        auto ready = [&] {
            return !r.files.empty() || r.done || whole_ahead() || read_ahead(reader + 1, ahead_to);
        };
        if (hedge) {
            // The time moves sooner when the stretch that ends half of them wakes this wait.
            while (!ready()) {
                const Clock::time_point at = hedge_at();
                if (Clock::now() >= at) {
                    *hedge = true;
                    return std::nullopt;
                }
                changed_.wait_until(lock, at);
            }
        } else {
            changed_.wait(lock, ready);
        }
        overtaken = whole_ahead();
        if (overtaken) return std::nullopt;
        if (!r.files.empty()) return pop(r);
        if (ahead_ready && !r.done) *ahead_ready = true;
        return std::nullopt;
    }
    // The whole diff's next file before `end` (none: any), or nothing once the next is at or after it or
    // the whole diff has ended.
    std::optional<ReadFile> take_whole_before(const std::optional<std::string>& end) {
        std::unique_lock lock(mutex_);
        Read& w = reads_[0];
        changed_.wait(lock, [&] { return !w.files.empty() || w.done || w.stopped; });
        if (w.files.empty() || (end && w.files.front().file.path() >= *end)) return std::nullopt;
        return pop(w);
    }
    // Whether a cut made before git printed anything gives what the whole diff gives: told once by the
    // check beside it, waited for by the reader of the stretches.
    void set_cut_sound(bool sound) {
        std::lock_guard lock(mutex_);
        cut_sound_ = sound;
        changed_.notify_all();
    }
    [[nodiscard]] bool cut_sound() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return cut_sound_.has_value(); });
        return *cut_sound_;
    }
    [[nodiscard]] std::optional<Error> error(size_t reader) {
        std::lock_guard lock(mutex_);
        return reads_[reader].error;
    }
    [[nodiscard]] std::string last_path(size_t reader) {
        std::lock_guard lock(mutex_);
        return reads_[reader].last_path;
    }

private:
    // When a stretch still at it is slow (see `take_racing`).
    Clock::time_point hedge_at() const {
        Clock::time_point at = stretches_began_ + slow_.latest;
        if (half_ended_at_)
            at = std::min(at, stretches_began_ + 2 * (*half_ended_at_ - stretches_began_) + slow_.slack);
        return at;
    }
    // Whether one of readers `from` to `to` read a file that `unread_ahead` has not given yet.
    bool read_ahead(size_t from, size_t to) const {
        for (size_t i = from; i <= to && i < reads_.size(); ++i)
            if (reads_[i].given_ahead < reads_[i].files.size()) return true;
        return false;
    }

    struct Read {
        std::deque<ReadFile> files;
        size_t given_ahead = 0;  // how many of `files`, from the front, unread_ahead gave
        size_t lines = 0;
        bool done = false;
        std::atomic<bool> stopped = false;  // also read, without the lock, by its reader at every line
        std::atomic<bool> halted = false;   // the same: stopped at its cut, what it read kept
        std::optional<Error> error;
        std::string last_path;   // of the last file read, or of the one whose first part was
        std::string last_whole;  // of the last file read to its end
        std::optional<std::string> stop_after;
        bool cut_reached = false;
    };
    // Takes the first file `r` holds (under the lock), making room for its reader.
    ReadFile pop(Read& r) {
        ReadFile read = std::move(r.files.front());
        r.files.pop_front();
        if (r.given_ahead > 0) --r.given_ahead;
        r.lines -= read.file.line_count() + 1;
        changed_.notify_all();
        return read;
    }
    const SlowStretch slow_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Read> reads_;
    std::vector<cmd::ChildStop> stops_;
    std::optional<std::string> delivered_;  // while racing: the last file given
    std::optional<bool> cut_sound_;
    std::optional<std::vector<ListedPath>> listed_;
    bool planned_ = false, plan_taken_ = false;
    std::optional<std::string> large_;
    Clock::time_point stretches_began_;
    size_t stretch_count_ = 0, stretches_ended_ = 0;
    std::optional<Clock::time_point> half_ended_at_;
};

// The listing's git, run on a thread of its own and stopped by `stop`: a diff that ends before its
// listing does not wait for it.
class ListingRun {
public:
    // The listing, or nothing when git could not be run, failed or was stopped.
    std::optional<std::string> run(const Repo& repo, const std::vector<std::string>& args) {
        auto built = repo.bulk_command(args);
        built.stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Null);
        auto child = built.spawn();
        if (!child) return std::nullopt;
        const bool running = stop_.started(child->pid());
        std::string out;
        const bool read = static_cast<bool>(cmd::read_all(child->stdout_pipe(), out));
        stop_.ended();
        auto waited = child->wait();
        if (!running || !read || !waited || !cmd::exit_success(*waited)) return std::nullopt;
        return out;
    }
    void stop() { stop_.stop(); }

private:
    cmd::ChildStop stop_;
};

// Reads one diff into `reads` as `reader`, stopping git once nothing more is wanted from it.
// The whole diff's reader (0) says when it is in a file with `large_lines` lines ahead (0: never).
void read_part(const Repo& repo, const Command& command, SplitReads& reads, size_t reader,
               const PartialFiles* partial, size_t large_lines = 0) {
    // What this thread parses is freed by whoever builds it: the program may give it a heap of its own.
    const thread_heap::ReadingThread reading;
    bool large_marked = reader != 0 || large_lines == 0;
    bool wanted = true;
    Grammar grammar([&](FileDiff file) { wanted = wanted && reads.push(reader, {std::move(file), false}); });
    if (partial && partial->lines > 0 && partial->take) {
        grammar.set_partial(partial->lines, partial->wanted, [&](FileDiff part) {
            wanted = wanted && reads.push(reader, {std::move(part), true});
        });
    }
    std::optional<Error> error;
    auto ran = repo.run_streamed_until(
        command.args(),
        [&](LineReader& reader_) -> bool {
            for (;;) {
                if (!wanted || reads.stopped(reader)) return false;
                auto line = reader_.next_line();
                if (!line) {
                    grammar.drop_current();
                    error = std::move(line).error().context("failed to read git's output");
                    return true;
                }
                if (!*line) {
                    grammar.end();
                    return true;
                }
                grammar.line(**line);
                if (!large_marked && grammar.lines_ahead() >= large_lines) {
                    large_marked = true;
                    reads.mark_large(std::string(grammar.current_path()));
                }
            }
        },
        &reads.child(reader));
    if (!ran && !error) error = std::move(ran).error();
    reads.finish(reader, std::move(error));
}

// Whether a diff to the work tree is worth cutting before git prints anything: the index holds enough
// files for `parts` stretches of `min_files` each (an entry takes some 64 bytes of the index file).
bool worth_cutting_at_once(const Repo& repo, size_t parts, size_t min_files) {
    struct stat st {};
    if (::stat((repo.git_dir + "/index").c_str(), &st) != 0) return false;
    return static_cast<uint64_t>(st.st_size) >= uint64_t(parts) * min_files * 64;
}

}  // namespace

Status stream_diff_split(const Repo& repo, const Command& whole, size_t parts, size_t min_files,
                         SeenPaths& seen, size_t& counter, const std::function<void(FileDiff)>& on_file,
                         const PartialFiles* partial, size_t* started, bool by_pace, size_t large_lines,
                         const SlowStretch& slow) {
    if (started) *started = 0;
    if (whole.limited() || parts < 2)
        return stream_diff_with_retry(repo, whole, seen, counter, on_file, partial);
    Command converted = whole;
    converted.textconv(Textconv::On);

    // The whole diff's reader, and those of the stretches.
    SplitReads reads(1 + parts, slow);
    ListingRun listing_run, check_run;
    std::vector<std::jthread> threads;
    // Joined before `reads` goes, whatever way this returns; a listing or check still running is stopped.
    struct Joiner {
        SplitReads& reads;
        ListingRun& listing;
        ListingRun& check;
        std::vector<std::jthread>& threads;
        ~Joiner() {
            reads.stop_all();
            listing.stop();
            check.stop();
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
    } joiner{reads, listing_run, check_run, threads};
    // The whole diff's reader; throws std::system_error when it has no thread.
    bool whole_started = false;
    auto start_whole = [&] {
        threads.emplace_back([&] { read_part(repo, converted, reads, 0, partial, large_lines); });
        whole_started = true;
    };
    // The listing is asked for only once the diff has shown itself large: a small one ends as soon.
    size_t taken = 0;
    bool listing_asked = false;
    std::chrono::steady_clock::time_point first_file, listing_asked_at;
    auto ask_listing = [&] {
        listing_asked = true;
        listing_asked_at = std::chrono::steady_clock::now();
        try {
            threads.emplace_back([&] {
                auto out = listing_run.run(repo, converted.listing_args());
                reads.set_plan(out ? std::optional(parse_listing(*out)) : std::nullopt);
            });
        } catch (const std::system_error&) {
            reads.set_plan(std::nullopt);
        }
    };

    Router router(seen, counter, on_file);
    std::optional<FileDiff> pending;
    auto deliver = [&](ReadFile read) {
        if (!read.partial) {
            if (pending) router.route(std::move(*pending));
            pending = std::move(read.file);
            return;
        }
        // As the whole diff's reader would have asked at this point.
        if (!partial->wanted()) return;
        if (read.file.file_type && read.file.file_type->category != binary::Category::Svg) return;
        if (pending) router.route(std::move(*pending));
        pending.reset();
        partial->take(std::move(read.file));
    };

    // The whole diff, until the listing says where the parts take over.
    std::optional<std::string> boundary;
    size_t stretches = 0;                     // readers 1 to this one read the stretches
    std::vector<std::string> stretch_begins;  // the first path of each stretch's share of the listing
    // A diff to the work tree goes on beside its stretches, which this git can be far slower at than at
    // the whole diff (some paths, and the paths a stretch leaves out, make it look at every file again
    // and again): a stretch that the whole diff overtakes is stopped and its files come from the whole
    // diff. So the split is never much slower than the whole diff alone. A whole diff cut at a large
    // file (start_after_large) does not go on. A cut made before git prints anything starts its whole
    // diff only when it needs it: its stretches look at the work tree's files once, and the whole diff
    // beside them would do it all again on the cores they use.
    const bool race = whole.to().kind == target::Endpoint::Kind::Worktree;
    bool whole_cut = false;
    bool cut_early = false;  // the stretches were started before git printed anything, and are checked
    std::optional<std::optional<std::vector<ListedPath>>> listing;
    bool listing_taken = false;
    std::optional<std::string> large;  // the whole diff's large file, once its reader said so

    // Starts a reader for each of `commands`, the stretches that begin at `begins` in the diff's order.
    auto run_stretches = [&](std::vector<Command> commands, std::vector<std::string> begins) {
        stretches = commands.size();
        if (started) *started = stretches;
        reads.stretches_started(stretches);
        stretch_begins = std::move(begins);
        auto shared = std::make_shared<std::vector<Command>>(std::move(commands));
        for (size_t i = 0; i < shared->size(); ++i) {
            try {
                threads.emplace_back([&repo, &reads, shared, i, partial] {
                    read_part(repo, (*shared)[i], reads, 1 + i, partial);
                });
            } catch (const std::system_error&) {
                // A stretch without its reader fails, and the whole diff runs again.
                reads.finish(1 + i, Error("failed to start a reader of git's diff"));
            }
        }
        boundary = stretch_begins.front();
    };
    // Starts the diffs of the stretches of `plan` that the whole diff has not reached yet.
    auto start_stretches = [&](const std::vector<ListedPath>& listed, const PartsPlan& plan, bool pace) {
        const size_t k = plan.paths.size() + 1;
        // Where stretch j begins: its first file.
        auto begins = [&](size_t j) { return plan.begins[j - 1]; };
        const std::string reached = reads.last_path(0);
        size_t m = 1;
        while (m < k && listed[begins(m)].path <= reached) ++m;
        if (m >= k) return false;  // the whole diff is nearly through
        // A stretch's git does what the listing's did before its first patch (reading the index and
        // the trees, looking at the work tree): worth it only while the whole diff still has well
        // more than that ahead of it, at the pace it has kept since its first file.
        const size_t done = static_cast<size_t>(
            std::upper_bound(listed.begin(), listed.end(), reached,
                             [](const std::string& path, const ListedPath& e) { return path < e.path; }) -
            listed.begin());
        const auto now = std::chrono::steady_clock::now();
        const double spent = std::chrono::duration<double>(now - first_file).count();
        const double listing_took = std::chrono::duration<double>(now - listing_asked_at).count();
        if (pace && (done == 0 || spent * double(listed.size() - done) / double(done) < 2 * listing_took))
            return false;
        std::vector<Command> commands;
        std::vector<std::string> covered;
        for (size_t j = 0; j + 1 < k; ++j)
            covered.insert(covered.end(), plan.paths[j].begin(), plan.paths[j].end());
        for (size_t j = m; j + 1 < k; ++j) {
            Command part = converted;
            part.paths(plan.paths[j]);
            commands.push_back(std::move(part));
        }
        Command rest = converted;
        rest.exclude_paths(covered);
        commands.push_back(std::move(rest));
        std::vector<std::string> stretch_paths;
        for (size_t j = m; j < k; ++j) stretch_paths.push_back(listed[begins(j)].path);
        run_stretches(std::move(commands), std::move(stretch_paths));
        return true;
    };
    // The files after the large one go to a diff of their own, and the whole diff ends with it.
    auto start_after_large = [&] {
        const std::vector<ListedPath>& listed = **listing;
        auto at =
            std::lower_bound(listed.begin(), listed.end(), *large,
                             [](const ListedPath& e, const std::string& path) { return e.path < path; });
        if (at == listed.end() || at->path != *large) return false;
        auto plan = plan_after(listed, static_cast<size_t>(at - listed.begin()));
        if (plan.paths.empty() || !start_stretches(listed, plan, false)) return false;
        reads.stop_after(0, *large);
        whole_cut = true;
        return true;
    };
    // Every reader stopped, the last file given and the held ones checked; after an error, the whole
    // diff's retry gives what did not come.
    auto end_split = [&](std::optional<Error> error) -> Status {
        reads.stop_all();
        router.route_last(pending, error.has_value());
        router.finish(repo, converted);
        if (!error) return {};
        return stream_diff_with_retry(repo, whole, seen, counter, on_file, partial);
    };
    // The stretches take over from the whole diff, which has given every file before them.
    auto take_over = [&]() -> Status {
        reads.stop(0);
        boundary.reset();
        std::optional<Error> error;
        for (size_t r = 1; r <= stretches; ++r) {
            while (auto next = reads.take(r, nullptr)) deliver(std::move(*next));
            if (auto failed = reads.error(r)) {
                error = std::move(failed);
                break;
            }
        }
        return end_split(std::move(error));
    };
    // What readers `from` to `to` read and `ahead` has not seen yet goes to it; whether there was any.
    const bool show_ahead = partial && partial->ahead;
    auto show_unread = [&](size_t from, size_t to) {
        auto files = reads.unread_ahead(from, to);
        for (const FileDiff* file : files)
            if (routed_as_read(*file)) partial->ahead(*file);
        return !files.empty();
    };
    // The same while the whole diff reads on (see `race`): each stretch's share comes from whichever of
    // the two has it first.
    auto race_over = [&]() -> Status {
        boundary.reset();
        if (cut_early && !reads.cut_sound()) {
            // The whole diff gives the rest itself, in its own order, as if it had never been cut.
            if (started) *started = 0;
            for (size_t r = 1; r <= stretches; ++r) reads.stop(r);
            if (!whole_started) {
                try {
                    start_whole();
                } catch (const std::system_error&) {
                    return end_split(Error("failed to start a reader of git's diff"));
                }
            }
            while (auto next = reads.take_whole_before(std::nullopt)) deliver(std::move(*next));
            return end_split(reads.error(0));
        }
        std::string last_whole = pending ? std::string(pending->path()) : std::string();
        std::string last_partial;
        reads.delivered(last_whole);
        auto give = [&](ReadFile read, bool from_whole) {
            std::string path(read.file.path());
            if (read.partial) {
                // The first part of a file a stretch had begun before the whole diff overtook it.
                if (path == last_partial) return;
                last_partial = path;
                deliver(std::move(read));
                return;
            }
            if (from_whole && path <= last_whole) return;
            deliver(std::move(read));
            if (path > last_whole) {
                last_whole = std::move(path);
                reads.delivered(last_whole);
            }
        };
        // While a stretch has nothing yet to give, the files that later stretches read are seen ahead,
        // so that the work on them is done while the load waits instead of after it.
        const size_t ahead_to = show_ahead ? stretches : 0;
        // A cut made before git printed anything starts its whole diff only once a stretch is slow.
        bool may_hedge = !whole_started;
        std::optional<Error> error;
        for (size_t r = 1; r <= stretches && !error; ++r) {
            const auto end = r < stretches ? std::optional(stretch_begins[r]) : std::nullopt;
            bool overtaken = false;
            for (;;) {
                bool ahead_ready = false, hedge = false;
                if (auto next = reads.take_racing(r, end, overtaken, ahead_to, &ahead_ready,
                                                  may_hedge ? &hedge : nullptr)) {
                    give(std::move(*next), false);
                    continue;
                }
                if (hedge) {
                    may_hedge = false;
                    try {
                        start_whole();
                    } catch (const std::system_error&) {
                        // Without a thread for it, the stretches alone give their files.
                    }
                    continue;
                }
                if (!ahead_ready) break;
                show_unread(r + 1, ahead_to);
            }
            if (!overtaken) {
                error = reads.error(r);
                continue;
            }
            reads.stop(r);
            while (auto next = reads.take_whole_before(end)) give(std::move(*next), true);
            error = reads.error(0);
        }
        return end_split(std::move(error));
    };

    // A diff from a commit to the work tree of a repository with many files is cut at once, from the
    // names at the top of the work tree and of the commit (worktree_heads): every file then comes from a
    // stretch that starts with the whole diff, instead of after its listing, which takes this git nearly
    // as long as the whole diff's own look at the work tree; each stretch's git looks at its own files
    // alone. The whole diff starts beside them once one of them is slow (see `race`, take_racing).
    // Whether the cut gives what the whole diff gives is checked beside them, before any file is given:
    // it does not when git could pair an added file (one the commit lacks, added to the index or meant
    // to be) with a deleted one into a rename, when a path is unmerged, or when a configured order file
    // sets the diff's order. The whole diff then gives every file itself.
    if (race && whole.from().kind == target::Endpoint::Kind::Commit &&
        worth_cutting_at_once(repo, parts, min_files)) {
        auto heads = worktree_heads(repo, whole.from().id, parts);
        HeadsPlan plan = heads ? plan_heads(std::move(*heads), parts) : HeadsPlan{};
        if (!plan.paths.empty()) {
            try {
                threads.emplace_back([&, base = whole.from().id] {
                    auto order = check_run.run(repo, {"config", "--get", "diff.orderFile"});
                    auto added =
                        check_run.run(repo, {"diff", "--cached", "--no-renames", "--name-only", "-z",
                                             "--diff-filter=AU", "--ita-visible-in-index", base, "--"});
                    reads.set_cut_sound(!order && added && added->empty());
                });
                std::vector<Command> commands;
                for (const auto& paths : plan.paths) {
                    Command part = converted;
                    part.paths(paths);
                    commands.push_back(std::move(part));
                }
                run_stretches(std::move(commands), std::move(plan.begins));
                cut_early = true;
            } catch (const std::system_error&) {
                // Without a thread for the check, no cut: the whole diff goes on alone.
            }
            if (cut_early) return race_over();
        }
    }

    try {
        start_whole();
    } catch (const std::system_error&) {
        return stream_diff_with_retry(repo, whole, seen, counter, on_file, partial);
    }
    // While the whole diff is in its large file, what the stretches read after it is shown ahead.
    for (;;) {
        const bool wake_on_large = large_lines > 0 && !large && stretches == 0;
        const size_t ahead = show_ahead && large ? stretches : 0;
        auto read = reads.take(0, listing_taken ? nullptr : &listing, wake_on_large, ahead);
        if (!read) {
            if (ahead > 0 && show_unread(1, ahead)) continue;
            if (wake_on_large) {
                if (auto marked = reads.take_large()) {
                    large = std::move(marked);
                    if (!listing_asked) {
                        ask_listing();
                    } else if (listing_taken && *listing) {
                        start_after_large();
                    }
                    continue;
                }
            }
            if (listing && !listing_taken) {
                listing_taken = true;
                if (!*listing) continue;
                if (large && start_after_large()) continue;
                if (auto plan = plan_parts(**listing, parts, min_files); !plan.paths.empty())
                    start_stretches(**listing, plan, by_pace);
                continue;
            }
            if (stretches > 0 && reads.cut_reached(0)) return take_over();
            break;
        }
        if (boundary && read->file.path() >= *boundary) {
            if (!race || whole_cut) return take_over();
            reads.put_back(std::move(*read));
            return race_over();
        }
        if (taken++ == 0) first_file = std::chrono::steady_clock::now();
        if (!listing_asked && taken >= min_files) ask_listing();
        deliver(std::move(*read));
    }
    // The whole diff read to its end (no stretch began): as stream_diff_with_retry's first run.
    std::optional<Error> error = reads.error(0);
    reads.stop_all();
    router.route_last(pending, error.has_value());
    router.finish(repo, converted);
    if (!error) return {};
    return retry_without_textconv(repo, whole, std::move(*error), seen, counter, on_file, partial);
}

}  // namespace tavrine::diff
