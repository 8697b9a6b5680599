#include "loading/scope_load.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "diff/parts.h"
#include "git/paths.h"
#include "model/comment_places.h"
#include "model/content_key.h"
#include "model/diff_command.h"
#include "model/file_model.h"
#include "model/file_tree.h"
#include "model/group_diff.h"
#include "model/whole_files.h"
#include "review/review.h"

namespace tavrine::app::model {
namespace {

using Clock = std::chrono::steady_clock;
using Tag = DiffSource::Tag;

// The early snapshot goes out once the files built so far hold this many lines.
constexpr uint64_t SNAPSHOT_LINES = 400;
// A file still being read that holds this many lines goes into the snapshot with what was read of it.
constexpr size_t PARTIAL_LINES = 4096;
// A file of this many lines has its content key computed beside the build of its model, when no model
// of an earlier load could stand for it.
constexpr size_t KEY_BESIDE_BUILD_LINES = 1 << 16;
// At most this many lines of models built ahead wait to be taken, each beside the file it was built from.
constexpr size_t AHEAD_LINES = 1 << 18;
// Mixed into the key of such a part, so that it never matches a whole file's.
constexpr uint64_t PARTIAL_KEY = 0x70617274'69616c21;

std::chrono::nanoseconds since(Clock::time_point start) {
    auto elapsed = Clock::now() - start;
    return elapsed.count() < 0 ? std::chrono::nanoseconds(0)
                               : std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

bool is_worktree(const target::Endpoint& side) { return side.kind == target::Endpoint::Kind::Worktree; }

// `path` equals `changed` or lies below it.
bool within(std::string_view path, std::string_view changed) {
    return path == changed ||
           (path.size() > changed.size() && path.starts_with(changed) && path[changed.size()] == '/');
}

bool names_gitattributes(std::string_view path) {
    size_t slash = path.rfind('/');
    return path.substr(slash == std::string_view::npos ? 0 : slash + 1) == ".gitattributes";
}

// A large diff is read as a few diffs of stretches of its files that git prints side by side, each on
// one thread of its own; a stretch is worth a git process only with this many files.
constexpr size_t SPLIT_MIN_FILES = 64;

// stream_with_retry of a whole group's diff, quicker for a large one (diff::stream_diff_split).
Status stream_group(const Repo& repo, const diff::Command& command,
                    const std::function<void(FileDiff)>& on_file, const diff::PartialFiles* partial) {
    diff::SeenPaths seen;
    size_t counter = 0;
    return diff::stream_diff_split(repo, command, split_parts(), SPLIT_MIN_FILES, seen, counter, on_file,
                                   partial);
}

// Builds the models of the files git prints on a thread of its own, in the order they come, while the
// reading thread goes on parsing: the reader then keeps pace with git on a busy machine. At most a few
// parsed files wait, so that a slow build holds git back instead of piling the diff's text up.
class FileBuilder {
public:
    // `build` gets each file and whether it is only the first part of one (see diff::PartialFiles).
    explicit FileBuilder(std::function<void(FileDiff, bool)> build) : build_(std::move(build)) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // Without a thread each file is built where it is parsed.
        }
    }
    FileBuilder(const FileBuilder&) = delete;
    FileBuilder& operator=(const FileBuilder&) = delete;
    ~FileBuilder() { join(); }

    void add(FileDiff file, bool partial = false) {
        if (!thread_.joinable()) return build_(std::move(file), partial);
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return waiting_.size() < MAX_WAITING; });
        waiting_.push_back({std::move(file), partial});
        lock.unlock();
        ready_.notify_one();
    }

    // Returns once every file added is built; what a build threw is thrown here, as it would have been
    // where the file was parsed.
    void finish() {
        join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    static constexpr size_t MAX_WAITING = 64;
    struct Item {
        FileDiff file;
        bool partial = false;
    };

    void join() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }

    void run() {
        std::deque<Item> taken;
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return !waiting_.empty() || done_; });
            if (waiting_.empty()) return;
            std::swap(taken, waiting_);
            lock.unlock();
            room_.notify_one();
            try {
                // After a failure the rest is only taken, so that the reader never waits for room.
                for (Item& item : taken)
                    if (!failure_) build_(std::move(item.file), item.partial);
            } catch (...) {
                failure_ = std::current_exception();
            }
            taken.clear();
            lock.lock();
        }
    }

    std::function<void(FileDiff, bool)> build_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Item> waiting_;
    bool done_ = false;
    std::exception_ptr failure_;  // written by the thread alone until it is joined
    std::thread thread_;
};

// Where the untracked files of a group are found: in the whole status read the load was handed, when
// the group is not limited to some paths and the read holds every entry; else listed by git.
UntrackedPaths untracked_paths_of(const Repo& repo, std::vector<std::string> pathspecs,
                                  std::shared_ptr<SharedStatusRead> status) {
    return [&repo, pathspecs = std::move(pathspecs),
            status = std::move(status)]() -> Result<std::vector<std::string>> {
        if (status && pathspecs.empty())
            if (auto listed = status->untracked_paths()) return std::move(*listed);
        return paths::untracked_paths(repo, pathspecs);
    };
}

class ScopeLoad {
public:
    ScopeLoad(const Repo& repo, const LoadOptions& options, const DiffShared* current,
              const PartialSender* send)
        : repo_(repo), options_(options), send_(send) {
        if (current) {
            for (const FileHandle& file : current->files) reuse_.emplace(file->content_key, file);
        }
    }

    Result<DiffModel> run(const Target& target, const LoadRequest& request, const DiffShared* current) {
        start_ = Clock::now();
        status_ = request.status;
        if (request.resolved) {
            resolved_ = *request.resolved;
        } else {
            Target to_resolve = target;
            if (auto* branch = std::get_if<Target::Branch>(&to_resolve); branch && !branch->base) {
                branch->base = request.base;
            }
            resolved_ = TRY(to_resolve.resolve_with(repo_, std::nullopt, review::last_sent_of(repo_)));
        }
        Store store = Store::for_target(repo_, resolved_.target, request.known_branch);
        review_branch_ = store.branch;
        grouped_ = std::holds_alternative<Target::Worktree>(resolved_.target);
        bool to_worktree = is_worktree(resolved_.to);

        if (current && partial_reload_allowed(request, *current, to_worktree)) {
            if (auto files = partial_reload(*request.changed_paths, *current)) {
                files_ = std::move(*files);
                has_conflicts_ = current->has_conflicts;
                return finish(store, to_worktree);
            }
        }

        if (to_worktree) {
            // Only the split of an uncommitted scope needs the conflicted paths before its diff runs;
            // any other diff reads them beside git's diff.
            if (!grouped_) {
                try {
                    conflicts_reader_ =
                        std::jthread([this] { conflicts_read_ = paths::conflicted_paths(repo_); });
                } catch (const std::system_error&) {
                    conflicts_read_ = paths::conflicted_paths(repo_);
                }
            } else {
                conflicts_read_ = paths::conflicted_paths(repo_);
            }
            settle_conflicts(grouped_);
        }
        if (grouped_) {
            if (!conflicted_list_.empty()) TRY(load_group(DiffSource{Tag::None}, conflicted_list_, true));
            TRY(load_group(DiffSource{Tag::Staged}, {}, false));
            TRY(load_group(DiffSource{Tag::Unstaged}, {}, false));
        } else {
            TRY(load_group(DiffSource{Tag::None}, {}, true));
        }
        return finish(store, to_worktree);
    }

private:
    // The conditions under which diffing only the changed paths gives the same model as a full load.
    bool partial_reload_allowed(const LoadRequest& request, const DiffShared& current,
                                bool to_worktree) const {
        if (!request.changed_paths || request.changed_paths->empty()) return false;
        if (current.grouped != grouped_ || !to_worktree) return false;
        for (const auto& path : *request.changed_paths) {
            if (names_gitattributes(path)) return false;
        }
        if (current.has_conflicts != std::optional<bool>(false)) return false;
        Tag reloaded = grouped_ ? Tag::Unstaged : Tag::None;
        for (const FileHandle& file : current.files) {
            if (file->group.tag != reloaded) continue;
            bool touched = false;
            for (const auto& changed : *request.changed_paths) {
                touched = touched || within(file->path, changed) ||
                          (file->old_path() && within(*file->old_path(), changed));
            }
            if (touched && file->status != FileStatus::Modified && file->status != FileStatus::ModeChanged) {
                return false;
            }
        }
        return true;
    }

    // Nothing when the full load must run instead.
    std::optional<std::vector<FileHandle>> partial_reload(const std::vector<std::string>& changed,
                                                          const DiffShared& current) {
        DiffSource group{grouped_ ? Tag::Unstaged : Tag::None};
        Resolved g = group_resolved(resolved_, group);
        auto args = diff_command(g, options_.context, options_.ignore_whitespace, changed);
        if (!args) return std::nullopt;
        std::vector<FileDiff> collected;
        bool plain_changes = true;
        auto keep = [&](FileDiff file) {
            if ((file.status != FileStatus::Modified && file.status != FileStatus::ModeChanged) ||
                file.untracked) {
                plain_changes = false;
            }
            collected.push_back(std::move(file));
        };
        {
            UntrackedListing untracked(repo_, literal_pathspecs(changed));
            if (!stream_with_retry(repo_, *args, keep)) return std::nullopt;
            for (FileDiff& file : untracked.files()) keep(std::move(file));
        }
        if (!plain_changes) return std::nullopt;

        std::vector<FileHandle> files;
        for (const FileHandle& file : current.files) {
            bool replaced = false;
            if (file->group == group) {
                for (const auto& path : changed) replaced = replaced || within(file->path, path);
            }
            if (!replaced) files.push_back(file);
        }
        std::vector<size_t> sizes;
        for (const FileDiff& parsed : collected) {
            uint64_t key = scope_content_key(g.from, g.to, parsed, options_.tab_width);
            if (auto reused = reusable(key)) {
                files.push_back(std::move(reused));
                continue;
            }
            auto model = new_model(group, parsed, key);
            if (model->binary || model->too_large) sizes.push_back(files.size());
            files.push_back(std::move(model));
        }
        fill_blob_sizes(repo_, g, files, sizes);
        sort_files(files.begin(), files.end());
        return files;
    }

    // Takes the conflicted paths in once they are read (`wait`: waiting for them when they are being read).
    void settle_conflicts(bool wait) {
        if (conflicts_reader_.joinable()) {
            if (!wait) return;
            conflicts_reader_.join();
        }
        if (!conflicts_read_) return;
        std::vector<std::string> conflicted = std::move(*conflicts_read_);
        conflicts_read_.reset();
        conflicted_.insert(conflicted.begin(), conflicted.end());
        conflicted_list_ = std::move(conflicted);
        has_conflicts_ = !conflicted_list_.empty();
    }

    FileHandle reusable(uint64_t key) const {
        if (auto it = reuse_.find(key); it != reuse_.end()) return it->second;
        if (auto it = reuse_.find(whole_content_key(key)); it != reuse_.end()) return it->second;
        return nullptr;
    }

    Status load_group(DiffSource group, const std::vector<std::string>& paths, bool add_missing_conflicts) {
        Resolved g = group_resolved(resolved_, group);
        auto args = TRY(diff_command(g, options_.context, options_.ignore_whitespace, paths));
        size_t group_start = files_.size();
        sizes_.clear();
        // The conflicted group is listed from git's unmerged entries alone.
        bool conflicted_group = grouped_ && group.tag == Tag::None;
        {
            std::optional<UntrackedListing> untracked;
            if (is_worktree(g.to) && !conflicted_group)
                untracked.emplace(repo_, untracked_paths_of(repo_, literal_pathspecs(paths), status_));
            FileBuilder builder([&](FileDiff file, bool partial) {
                if (partial) {
                    send_partial(group, g, std::move(file));
                } else {
                    insert(group, g, std::move(file));
                }
            });
            // The start of a very large file is shown while the rest of it is read, when nothing has
            // been shown yet.
            diff::PartialFiles partial;
            partial.lines = wants_snapshot() ? PARTIAL_LINES : 0;
            partial.wanted = [this] { return wants_snapshot(); };
            partial.take = [&](FileDiff file) { builder.add(std::move(file), true); };
            // A file read ahead (after a very large one git still prints) is built while it waits.
            partial.ahead = [&](const FileDiff& file) { build_ahead(group, g, file); };
            TRY(stream_group(
                repo_, args, [&](FileDiff file) { builder.add(std::move(file)); }, &partial));
            builder.finish();
            ahead_.clear();
            ahead_lines_ = 0;
            if (untracked) {
                for (FileDiff& file : untracked->files()) insert(group, g, std::move(file));
            }
        }
        settle_conflicts(true);
        if (add_missing_conflicts && !conflicted_list_.empty()) {
            std::unordered_set<std::string_view> listed;
            for (size_t i = group_start; i < files_.size(); ++i) listed.insert(files_[i]->path);
            for (const std::string& path : conflicted_list_) {
                if (listed.contains(path)) continue;
                FileDiff file;
                file.old_path = path;
                file.new_path = path;
                file.status = FileStatus::Modified;
                insert(group, g, std::move(file));
            }
        }
        fill_blob_sizes(repo_, g, files_, sizes_);
        order_.apply(files_.begin() + static_cast<std::ptrdiff_t>(group_start), &sums_);
        return {};
    }

    void insert(DiffSource group, const Resolved& g, FileDiff file) {
        if (shown_as_conflict(group, file)) return;
        FileHandle handle;
        if (reuse_.empty() && file.line_count() >= KEY_BESIDE_BUILD_LINES) {
            // Nothing to reuse: the key of a large file is not needed before its model is built, so the
            // two run side by side.
            handle = build_keyed_beside(group, g, file);
        } else {
            uint64_t key = scope_content_key(g.from, g.to, file, options_.tab_width);
            handle = reusable(key);
            if (!handle) handle = built_ahead(key);
            if (!handle) handle = build(group, file, key);
        }
        streamed_lines_ += handle->lines.size();
        files_.push_back(std::move(handle));
        order_.add(*files_.back());
        maybe_send_snapshot();
    }

    // The model of a file read before the files ahead of it were given: built now, on the reading
    // thread, and taken by its content key when the file comes in its place. Not for a file that a
    // model of an earlier load stands for, nor for one large enough to be built beside its key. A build
    // that fails here is left to fail where the file comes.
    void build_ahead(DiffSource group, const Resolved& g, const FileDiff& file) {
        if (file.line_count() >= KEY_BESIDE_BUILD_LINES || ahead_lines_ >= AHEAD_LINES) return;
        if (shown_as_conflict(group, file)) return;
        try {
            uint64_t key = scope_content_key(g.from, g.to, file, options_.tab_width);
            if (reusable(key)) return;
            auto model = new_model(group, file, key);
            const size_t lines = model->lines.size();
            std::lock_guard lock(ahead_mutex_);
            if (ahead_.emplace(key, std::move(model)).second) ahead_lines_ += lines;
        } catch (...) {}
    }

    FileHandle built_ahead(uint64_t key) {
        std::lock_guard lock(ahead_mutex_);
        auto it = ahead_.find(key);
        if (it == ahead_.end()) return nullptr;
        FileHandle handle = std::move(it->second);
        ahead_.erase(it);
        ahead_lines_ -= handle->lines.size();
        note_sizes(*handle);
        return handle;
    }

    FileHandle build(DiffSource group, const FileDiff& file, uint64_t key) {
        auto model = new_model(group, file, key);
        note_sizes(*model);
        return model;
    }

    std::shared_ptr<FileModel> new_model(DiffSource group, const FileDiff& file, uint64_t key) const {
        return std::make_shared<FileModel>(
            file_model_from_diff(repo_, group, file, key, options_.tab_width, options_.context));
    }

    // A binary or too large file's sizes are read once the group's diff is through.
    void note_sizes(const FileModel& model) {
        if (model.binary || model.too_large) sizes_.push_back(files_.size());
    }

    // A conflicted path of a grouped scope shows in the conflicts' group alone.
    [[nodiscard]] bool shown_as_conflict(DiffSource group, const FileDiff& file) const {
        return grouped_ && group.tag != Tag::None && conflicted_.contains(std::string(file.path()));
    }

    FileHandle build_keyed_beside(DiffSource group, const Resolved& g, const FileDiff& file) {
        std::future<uint64_t> key;
        try {
            key = std::async(std::launch::async,
                             [&] { return scope_content_key(g.from, g.to, file, options_.tab_width); });
        } catch (const std::system_error&) {
            return build(group, file, scope_content_key(g.from, g.to, file, options_.tab_width));
        }
        std::shared_ptr<FileModel> model;
        try {
            model = new_model(group, file, 0);
        } catch (...) {
            key.wait();  // the hash reads `file`: it ends before the file goes
            throw;
        }
        model->content_key = key.get();
        note_sizes(*model);
        return model;
    }

    [[nodiscard]] bool wants_snapshot() const { return send_ && *send_ && !snapshot_sent_.load(); }

    // The first part of a large file, read while the rest of it still comes: sent with the files before
    // it as the snapshot, when none went out yet. Its model stands for nothing later loads may reuse.
    void send_partial(DiffSource group, const Resolved& g, FileDiff file) {
        if (!wants_snapshot()) return;
        if (shown_as_conflict(group, file)) return;
        uint64_t key =
            whole_content_key(scope_content_key(g.from, g.to, file, options_.tab_width) ^ PARTIAL_KEY);
        auto model = new_model(group, file, key);
        model->lines_below.reset();  // the file goes on beyond what was read
        send_snapshot(model, streamed_lines_ + model->lines.size());
    }

    void maybe_send_snapshot() {
        if (!wants_snapshot() || streamed_lines_ < SNAPSHOT_LINES) return;
        send_snapshot(nullptr, streamed_lines_);
    }

    void send_snapshot(const FileHandle& partial, uint64_t lines) {
        snapshot_sent_ = true;
        auto shared = std::make_shared<DiffShared>();
        shared->files = files_;
        if (partial) shared->files.push_back(partial);
        sort_files(shared->files.begin(), shared->files.end());
        shared->repo = std::make_shared<const Repo>(repo_);
        shared->to_worktree = is_worktree(resolved_.to);
        shared->total_lines = lines;
        shared->grouped = grouped_;
        DiffModel snapshot;
        snapshot.resolved = resolved_;
        snapshot.review_branch = review_branch_;
        snapshot.load_time = since(start_);
        snapshot.fingerprint = fingerprint(shared->files);
        snapshot.shared = std::move(shared);
        (*send_)(std::move(snapshot));
    }

    Result<DiffModel> finish(const Store& store, bool to_worktree) {
        settle_conflicts(true);
        auto comments = store.load();
        std::vector<LocatedComment> located = locate_comment_anchors(
            repo_, resolved_, files_, comments ? std::move(*comments) : std::vector<review::Comment>{});

        std::set<size_t> whole;
        for (size_t i = 0; i < files_.size(); ++i) {
            if (options_.whole_file_keys.contains(files_[i]->key)) whole.insert(i);
        }
        for (const LocatedComment& c : located) {
            if (c.anchor_state != AnchorState::NotFound && c.file_index && !c.line_index &&
                whole_eligible(*files_[*c.file_index])) {
                whole.insert(*c.file_index);
            }
        }
        std::vector<size_t> replaced;
        if (!whole.empty()) {
            replaced = load_whole_files(repo_, resolved_, nullptr, options_.ignore_whitespace, files_, whole);
        }
        if (!replaced.empty()) {
            std::set<size_t> changed(replaced.begin(), replaced.end());
            for (LocatedComment& c : located) {
                if (c.anchor_state == AnchorState::NotFound || !c.file_index ||
                    !changed.contains(*c.file_index)) {
                    continue;
                }
                c.line_index = line_carrying(*files_[*c.file_index], c.comment.side, c.located_end_line);
            }
        }

        auto shared = std::make_shared<DiffShared>();
        // When every file was put in order as it came (not so after a partial reload) and none was
        // replaced by its whole file since, the order kept their sums: no pass over every file is needed
        // once git has ended.
        const bool kept = replaced.empty() && sums_.content_keys.size() == files_.size();
        shared->total_lines = sums_.lines;
        if (!kept) {
            shared->total_lines = 0;
            for (size_t i = 0; i < files_.size(); ++i) {
                // Read ahead: one cache miss a file, one after the other, is milliseconds on a large diff.
                if (i + 16 < files_.size()) __builtin_prefetch(&files_[i + 16]->lines);
                shared->total_lines += files_[i]->lines.size();
            }
        }
        shared->files = std::move(files_);
        shared->repo = std::make_shared<const Repo>(repo_);
        shared->to_worktree = to_worktree;
        shared->grouped = grouped_;
        shared->has_conflicts = has_conflicts_;
        if (!replaced.empty()) highlight_whole_files(repo_, resolved_, *shared, replaced, options_.highlight);
        DiffModel model;
        model.resolved = std::move(resolved_);
        model.comments = std::move(located);
        model.review_branch = review_branch_;
        model.fingerprint = kept ? fingerprint(sums_.content_keys) : fingerprint(shared->files);
        model.shared = std::move(shared);
        model.load_time = since(start_);
        return model;
    }

    const Repo& repo_;
    const LoadOptions& options_;
    const PartialSender* send_;
    std::shared_ptr<SharedStatusRead> status_;
    std::unordered_map<uint64_t, FileHandle> reuse_;
    std::mutex ahead_mutex_;
    std::unordered_map<uint64_t, FileHandle> ahead_;  // built ahead, by content key, not yet taken
    std::atomic<size_t> ahead_lines_ = 0;             // their lines; written under the lock
    Clock::time_point start_;
    Resolved resolved_;
    std::string review_branch_;
    bool grouped_ = false;
    std::unordered_set<std::string> conflicted_;
    std::vector<std::string> conflicted_list_;
    std::optional<bool> has_conflicts_;
    std::optional<std::vector<std::string>> conflicts_read_;  // read, not yet taken in
    std::jthread conflicts_reader_;
    std::vector<FileHandle> files_;
    std::vector<size_t> sizes_;
    FileOrder order_;                          // of the files of the group being loaded
    uint64_t streamed_lines_ = 0;              // of the files `insert` added
    FileOrder::Sums sums_;                     // of the files put in order so far
    std::atomic<bool> snapshot_sent_ = false;  // read by the reading thread too
};

}  // namespace

namespace {

void append_be(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Appends a byte string whose plain byte order is the file list's order (group, then the tree order of
// the path), for paths of printable ASCII; false, with nothing appended, for any other path. Each
// component's letters are lower-cased and each run of digits becomes its length without leading zeros
// followed by those digits, the length written in 0x30-0x38 (0x39 and four more bytes past eight): no
// other character lies between the digits, so a run still sorts against a letter as its first digit
// would. Components are parted by 0x01, below every character. Equal keys leave the tie to the raw path.
bool append_order_key(std::string& out, const DiffSource& group, std::string_view path) {
    for (char c : path)
        if (c < 0x20 || c > 0x7E) return false;
    append_be(out, static_cast<uint32_t>(group.tag));
    append_be(out, group.index);
    for (size_t i = 0; i < path.size();) {
        char c = path[i];
        if (c == '/') {
            out += '\x01';
            ++i;
        } else if (c >= '0' && c <= '9') {
            size_t end = i;
            while (end < path.size() && path[end] >= '0' && path[end] <= '9') ++end;
            size_t digits = i;
            while (digits < end && path[digits] == '0') ++digits;
            size_t length = end - digits;
            if (length <= 8) {
                out += static_cast<char>('0' + length);
            } else {
                out += '9';
                append_be(out, static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)));
            }
            out.append(path.substr(digits, length));
            i = end;
        } else {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
            ++i;
        }
    }
    return true;
}

}  // namespace

namespace {
// Files sorted a run at a time while the list grows.
constexpr size_t ORDER_RUN = 8192;
}  // namespace

// Comparing the models themselves reads two scattered models and their paths at every step, which on a
// large diff costs more than git takes to print it; the keys lie side by side in one buffer.
bool FileOrder::less(const Entry& a, const Entry& b) const {
    const FileModel& fa = *a.file;
    const FileModel& fb = *b.file;
    if (a.keyed && b.keyed) {
        std::string_view ka(keys_.data() + a.key_at, a.key_size), kb(keys_.data() + b.key_at, b.key_size);
        if (int c = ka.compare(kb); c != 0) return c < 0;
    } else {
        if (fa.group != fb.group) return fa.group < fb.group;
        if (auto c = compare_tree_paths(fa.path, fb.path); c != 0) return c < 0;
    }
    // Keys alike: the tree order's own tie-break on the raw path, then the list's order.
    if (int c = fa.path.compare(fb.path); c != 0) return c < 0;
    return a.index < b.index;
}

void FileOrder::add(const FileModel& file) {
    Entry& e = entries_.emplace_back();
    e.index = static_cast<uint32_t>(entries_.size() - 1);
    e.file = &file;
    e.content_key = file.content_key;
    e.lines = file.lines.size();
    e.key_at = static_cast<uint32_t>(keys_.size());
    e.keyed = keys_.size() < UINT32_MAX / 2 && append_order_key(keys_, file.group, file.path);
    e.key_size = static_cast<uint32_t>(keys_.size() - e.key_at);
    size_t from = run_ends_.empty() ? 0 : run_ends_.back();
    if (entries_.size() - from < ORDER_RUN) return;
    auto cmp = [this](const Entry& x, const Entry& y) { return less(x, y); };
    std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(from), entries_.end(), cmp);
    run_ends_.push_back(entries_.size());
}

void FileOrder::apply(std::vector<FileHandle>::iterator first, Sums* sums) {
    const size_t n = entries_.size();
    // A file filled in since it came may be another model now, with the same path and group. A model
    // filled in place is given sizes alone, which neither the order nor the sums read.
    for (Entry& e : entries_) {
        const FileModel* now = first[e.index].get();
        if (now == e.file) continue;
        e.file = now;
        e.content_key = now->content_key;
        e.lines = now->lines.size();
    }
    if (sums) sums->content_keys.reserve(sums->content_keys.size() + n);
    auto cmp = [this](const Entry& x, const Entry& y) { return less(x, y); };
    size_t from = run_ends_.empty() ? 0 : run_ends_.back();
    if (from < n) {
        std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(from), entries_.end(), cmp);
        run_ends_.push_back(n);
    }
    // The runs merged in one pass: the next file is the least of the runs' heads.
    struct Head {
        size_t at, end;
    };
    std::vector<Head> heads;
    for (size_t k = 0, start = 0; k < run_ends_.size(); start = run_ends_[k++])
        if (start < run_ends_[k]) heads.push_back({start, run_ends_[k]});
    auto later = [&](const Head& x, const Head& y) { return less(entries_[y.at], entries_[x.at]); };
    std::make_heap(heads.begin(), heads.end(), later);
    std::vector<uint32_t> merged;
    merged.reserve(n);
    bool moved = false;
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), later);
        Head& head = heads.back();
        uint32_t index = entries_[head.at].index;
        moved = moved || index != merged.size();
        merged.push_back(index);
        if (sums) {
            sums->content_keys.push_back(entries_[head.at].content_key);
            sums->lines += entries_[head.at].lines;
        }
        if (++head.at < head.end) {
            std::push_heap(heads.begin(), heads.end(), later);
        } else {
            heads.pop_back();
        }
    }
    // A list already in order (git's order often is) stays as it is.
    if (moved) {
        std::vector<FileHandle> sorted;
        sorted.reserve(n);
        for (uint32_t index : merged) sorted.push_back(std::move(first[index]));
        std::move(sorted.begin(), sorted.end(), first);
    }
    entries_.clear();
    keys_.clear();
    run_ends_.clear();
}

void sort_files(std::vector<FileHandle>::iterator first, std::vector<FileHandle>::iterator last) {
    if (last - first < 2) return;
    FileOrder order;
    for (auto it = first; it != last; ++it) order.add(**it);
    order.apply(first);
}

Result<DiffModel> load_diff_streaming(const Repo& repo, const Target& target, const LoadRequest& request,
                                      const LoadOptions& options, const DiffShared* current,
                                      const PartialSender& send) {
    ScopeLoad load(repo, options, current, &send);
    return load.run(target, request, current);
}

Result<DiffModel> load_diff(const Repo& repo, const Target& target, const LoadRequest& request,
                            const LoadOptions& options) {
    ScopeLoad load(repo, options, nullptr, nullptr);
    LoadRequest one_shot = request;
    one_shot.changed_paths.reset();
    return load.run(target, one_shot, nullptr);
}

}  // namespace tavrine::app::model
