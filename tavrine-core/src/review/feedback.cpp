/*
 * Treats hand-offs as cut marks in the event log: a person's events before one form the batch it
 * sent, and those after the last one are still unsent. Sending therefore only appends a hand-off
 * event, and no other event has to be marked. Separately, it lists who is waiting on a branch from
 * small files in a shared folder and in each work tree, clearing out entries that are too old or
 * whose process is gone as it reads them.
 */
#include "review/feedback.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <fmt/format.h>

#include "git/repo_state.h"
#include "git/snapshot.h"
#include "git/target.h"
#include "process/cmd.h"
#include "process/files.h"
#include "review/comments.h"
#include "review/spool.h"
#include "text/text.h"

namespace tavrine {
namespace {

const review::HandoffEvent* as_handoff(const review::Event& event) {
    return std::get_if<review::HandoffEvent>(&event);
}

}  // namespace

namespace feedback {

bool is_persons(const review::Event& event) {
    switch (event.op()) {
    case review::Op::Add:
    case review::Op::Reply:
    case review::Op::Status:
    // The operation has to be tested as well as the writer: a hand-off also has no via, but it is
    // a cut mark and not feedback.
    case review::Op::Edit: return event.via() == nullptr;
    default: return false;
    }
}

std::vector<const review::Event*> unsent(std::span<const review::Event> events) {
    size_t start = 0;
    // `i` runs one past the event looked at, so the unsigned counter stops at 0 without wrapping
    // and `start` becomes the event after the hand-off. For add, hand-off, reply it stops at i =
    // 2, and only the reply is unsent. Without a hand-off, `start` stays 0 and the whole log
    // counts.
    for (size_t i = events.size(); i > 0; --i) {
        if (as_handoff(events[i - 1])) {
            start = i;
            break;
        }
    }
    std::vector<const review::Event*> out;
    for (size_t i = start; i < events.size(); ++i) {
        // The pointers lead into the caller's span, which must outlive the result.
        if (is_persons(events[i])) out.push_back(&events[i]);
    }
    return out;
}

size_t unsent_threads(std::span<const review::Event> events) {
    std::set<std::string_view> ids;
    // Counted by comment id: two replies and an edit on the same comment make one thread.
    for (auto* event : unsent(events)) ids.insert(event->id());
    return ids.size();
}

std::vector<Handoff> handoffs(std::span<const review::Event> events) {
    std::vector<Handoff> out;
    std::vector<review::Event> collected;
    for (auto& event : events) {
        if (auto* h = as_handoff(event)) {
            out.push_back(Handoff{h->id, h->author, {}, std::move(collected), h->note, h->ts});
            // A moved-from vector has unspecified contents, so it is cleared before it collects
            // the next batch. What is left in it after the last hand-off is dropped here; unsent()
            // reports those events.
            collected.clear();
        } else if (is_persons(event)) {
            collected.push_back(event);
        }
    }
    // A second pass, so an ack finds its hand-off even when it stands earlier in the log. If two
    // hand-offs share an id, the first one gets the acks.
    for (auto& event : events) {
        auto* ack = std::get_if<review::AckEvent>(&event);
        if (!ack) continue;
        for (auto& h : out) {
            if (h.id == ack->id) {
                h.acks.push_back(ack->author);
                break;
            }
        }
    }
    return out;
}

std::vector<std::string> waiting_dirs(const Repo& repo) {
    // Only builds paths; a folder listed here need not exist. waiting_at() spells out the shared
    // path again, so the two must change together.
    std::vector<std::string> dirs = {repo.common_dir + "/tavrine/waiting"};
    for (auto& root : review::worktree_roots(repo)) dirs.push_back(root + "/.tavrine/waiting");
    return dirs;
}

std::vector<Waiting> waiting(const Repo& repo, const std::string& branch) {
    return waiting_at(repo, branch, std::chrono::system_clock::now());
}

std::vector<Waiting> waiting_at(const Repo& repo, const std::string& branch,
                                std::chrono::system_clock::time_point now) {
    std::vector<Waiting> out;
    auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    auto stale = [&](const struct stat& st) {
        int64_t mtime_ns = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        int64_t elapsed = now_ns - mtime_ns;
        // Whole seconds are compared: an entry 89.9 seconds old still counts, one of 90 does not.
        // A modification time in the future makes an entry stale too.
        return elapsed < 0 || elapsed / 1'000'000'000 > 89;
    };
    // One waiting folder: `names` its entries, `dirfd` the folder, `read` the bytes of one entry.
    auto scan = [&](int dirfd, const std::vector<std::string>& names, auto&& read) {
        for (auto& name : names) {
            struct stat st {};
            // A symbolic link is judged by its own time, not by that of the file it leads to.
            if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || stale(st)) {
                ::unlinkat(dirfd, name.c_str(), 0);
                continue;
            }
            auto bytes = read(name);
            // An entry that can't be read or parsed is skipped but stays in place until its age
            // makes it stale.
            if (!bytes) continue;
            auto parsed = Waiting::parse(*bytes);
            if (!parsed) continue;
            // Tested before the branch, so entries of ended processes are cleared for other
            // branches as well.
            if (!cmd::process_exists(parsed->pid)) {
                ::unlinkat(dirfd, name.c_str(), 0);
                continue;
            }
            if (parsed->branch == branch) out.push_back(std::move(*parsed));
        }
    };

    std::string shared = repo.common_dir + "/tavrine/waiting";
    int fd = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        cmd::Fd owned(fd);
        std::vector<std::string> names;
        // closedir() closes the descriptor it was given, so the listing gets a duplicate and `fd`
        // stays open for the scan. The names are collected first, so nothing is removed while the
        // folder is being read.
        if (DIR* listing = ::fdopendir(::dup(fd))) {
            while (auto* entry = ::readdir(listing)) {
                std::string_view name = entry->d_name;
                if (name != "." && name != "..") names.emplace_back(name);
            }
            ::closedir(listing);
        }
        scan(fd, names, [&](const std::string& name) -> std::optional<std::string> {
            auto bytes = files::read_regular_file(shared + "/" + name);
            if (!bytes) return std::nullopt;
            return std::move(*bytes);
        });
    }
    // A work tree's waiting folder may come with the repository: only files git does not track count,
    // and only those are ever removed.
    for (auto& root : review::worktree_roots(repo)) {
        auto folder = review::LocalFolder::open(root, "waiting");
        if (!folder) continue;
        scan(folder->fd(), folder->files(), [&](const std::string& name) { return folder->read(name); });
    }
    return out;
}

}  // namespace feedback

Result<review::HandedOff> Store::handoff(const Repo& repo, const std::optional<std::string>& note,
                                         const std::optional<std::string>& author) const {
    auto events = TRY(this->events());
    std::vector<std::string> in_use;
    for (auto& event : events) {
        if (auto* h = as_handoff(event)) {
            std::string_view id = h->id;
            while (id.starts_with('h')) id.remove_prefix(1);
            in_use.emplace_back(id);
        }
    }
    // The ids in use were stripped of their "h" because new_id() compares bare hex digits:
    // "h12ab34" would never clash with a draw of "12ab34".
    std::string id = "h" + review::new_id(in_use);
    std::optional<std::string> trimmed_note;
    if (note) {
        std::string t(text::trim(*note));
        if (!t.empty()) trimmed_note = std::move(t);
    }
    std::optional<std::string> tree;
    // A snapshot shows the files checked out now, so it is taken only when this store's branch is
    // the current one. If it fails, the hand-off goes out without a tree.
    if (state::current_branch(repo).value_or("detached") == branch) {
        if (auto snapshot = snapshot::snapshot_tree(repo)) tree = *snapshot;
    }
    TRY(append(review::HandoffEvent{id, review::now(), resolve_author(repo, author), trimmed_note, tree}));
    review::HandedOff sent{id, std::nullopt};
    if (tree) {
        // A bare tree that no ref reaches can be pruned by git's garbage collection; the ref keeps
        // it. The event is already logged here, so a failure is reported as a problem beside the
        // id and not as a failed hand-off.
        if (auto kept = repo.output({"update-ref", "refs/tavrine/handoffs/" + id, *tree}); !kept) {
            sent.problem = kept.error().context(
                fmt::format("the hand-off {} was sent, but the files it sent may not be kept", id));
        }
    }
    return sent;
}

}  // namespace tavrine
