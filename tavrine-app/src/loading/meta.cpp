/*
 * Reads a repository's metadata for a tab and assembles it into one RepoMeta record. A full load
 * runs its git queries in two parallel waves: the first reads the branch, HEAD, base, refs, status
 * and stashes, and the second uses those answers for counts, a single branch's history and stash
 * files. The threads of a wave are std::jthread objects in a block of their own, so the end of the
 * block joins them and what they wrote can then be read without locks. A light load instead copies
 * the previous record and refreshes a few fields in sequence. In both, a failed status read keeps
 * the previous status.
 */
#include "loading/meta.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "git/branch.h"
#include "git/history.h"
#include "git/remote.h"
#include "git/repo_state.h"
#include "git/status.h"
#include "git/worktree.h"
#include "loading/history_preview.h"
#include "services/i18n.h"
#include "staging/commit.h"
#include "text/text.h"

namespace tavrine::app {

namespace {

using WallClock = std::chrono::steady_clock;

// A ref name from a branch list or the user's choice goes to git only when git cannot take it for an
// option, whatever comes before it.
[[nodiscard]] std::optional<std::string> usable_ref(const std::optional<std::string>& name) {
    // An empty name is refused too: git reads "HEAD.." with nothing after it as HEAD..HEAD, which
    // would count 0 instead of telling that there is no base.
    if (!name || name->empty() || name->starts_with('-')) return std::nullopt;
    return name;
}

// `git rev-list --count HEAD..<base>`: nothing when git cannot run, fails or prints no number.
std::optional<uint64_t> count_behind(const Repo& repo, const std::string& base) {
    // Counts the commits `base` has and HEAD lacks: with three such commits git prints "3" and a
    // newline. The closing "--" says that no paths follow, so a range that is also a file name is
    // not ambiguous.
    auto out = repo.output({"rev-list", "--count", "--end-of-options", "HEAD.." + base, "--"});
    if (!out) return std::nullopt;
    return parse_unsigned(trim_unicode(text::lossy_utf8(*out)));
}

// The commit ids of `git rev-list <range>`; empty when it fails.
std::shared_ptr<const Ids> rev_list_set(const Repo& repo, const std::string& range) {
    auto out = repo.output({"rev-list", "--end-of-options", range, "--"});
    // A failure and an empty range look the same to the caller: both give an empty set, not a null
    // pointer.
    if (!out) return shared_empty<Ids>();
    Ids ids;
    for (auto line : line_slices(*out))
        if (!line.empty()) ids.emplace(line);
    return std::make_shared<const Ids>(std::move(ids));
}

// A history in graph order with its layout, worked out on the thread that read it.
struct Listing {
    // The layout is worked out for `commits` in exactly this order, so neither may be changed
    // without the other.
    std::vector<CommitSummary> commits;
    graph::Layout layout;
};

// A failed query lists nothing.
Listing sorted_listing(Result<std::vector<CommitSummary>> listed, const std::optional<std::string>& head) {
    Listing listing;
    // Sorting comes first because the layout is made from the sorted order. After a failed query
    // the layout is still made, from no commits.
    if (listed) listing.commits = graph::sort(std::move(*listed), head);
    listing.layout = graph::layout(listing.commits, head);
    return listing;
}

// The full load fills both parts on one thread. A light load fills the snapshot alone and leaves
// `operation` empty.
struct StatusRead {
    std::optional<OperationState> operation;
    StatusSnapshot snapshot;
};

// The stamp of the index, the clock and the status, in this order: from the shared read when the load
// was given one, else read here.
StatusSnapshot read_status(const MetaInput& input) {
    if (input.status_read) return input.status_read->get();
    // A load without a shared read makes one for itself, which lives only to the end of this
    // statement; the snapshot is returned by value and outlives it.
    return SharedStatusRead(input.repo, input.light, 0).get();
}

// Fills the status fields of `meta` from a read; a failed read keeps the previous record's status, its
// conflicted set and counts (marked stale) rather than showing a clean tree.
void set_status(RepoMeta& meta, const RepoMeta& previous, StatusRead read, bool from_operation) {
    // Dereferenced without a check, so a snapshot must hold a status even when git failed; the
    // failure shows as missing `entries`.
    const WorktreeStatus& status = *read.snapshot.status;
    if (!status.entries) {
        meta.status = previous.status;
        // The time and the index stamp stay with the old status, so that they go on describing the
        // entries shown and not the failed attempt.
        meta.status_read_at = previous.status_read_at;
        meta.index_stamp = previous.index_stamp;
        meta.changed_count = previous.changed_count;
        meta.has_staged = previous.has_staged;
        meta.conflicted = previous.conflicted;
        meta.status_stale = true;
    } else {
        meta.status_read_at = read.snapshot.read_at;
        meta.index_stamp = read.snapshot.stamp;
        meta.changed_count = status.changed;
        meta.has_staged = status.has_staged;
        meta.conflicted = std::make_shared<const Ids>(status.conflicted.begin(), status.conflicted.end());
        // Moved last, because `status` above refers to what this member holds.
        meta.status = std::move(read.snapshot.status);
        // Cleared explicitly: in a light load `meta` began as a copy of the previous record, which
        // may have been stale.
        meta.status_stale = false;
    }
    // The operation's own conflict list replaces the one from the status, even after a failed
    // status read. A light load passes false, as its `meta.operation` is only a copy from the
    // previous record and may list conflicts resolved since.
    if (from_operation && meta.operation)
        meta.conflicted =
            std::make_shared<const Ids>(meta.operation->conflicted.begin(), meta.operation->conflicted.end());
}

// Starts from the previous record, so what is not read here, such as the commits, graph, labels
// and stashes, stays as the last load left it.
RepoMeta load_light(const MetaInput& input) {
    const Repo& repo = input.repo;
    RepoMeta meta = input.previous;
    meta.current_branch = state::current_branch(repo);
    // Without a current branch the refs are read for their tags; the branches in the same answer
    // are not used. A failed read empties the tags rather than keeping the old ones.
    if (!meta.current_branch) {
        auto refs = branch::refs(repo);
        meta.tags = refs ? std::make_shared<const std::vector<TagInfo>>(std::move(refs->tags))
                         : shared_empty<std::vector<TagInfo>>();
    }
    StatusRead read;
    read.snapshot = read_status(input);
    auto head = state::rev_parse(repo, "HEAD");
    // A failed lookup clears the id, so the previous record's HEAD does not linger.
    meta.head_id = head ? std::optional<std::string>(*head) : std::nullopt;
    meta.default_base = state::default_base(repo);
    // A tab in the background since it opened has had only light loads: without these the background
    // fetch would never see its remotes, nor when it last fetched. The remotes cost a git run, so only
    // until some are known.
    if (meta.remotes.remotes.empty()) meta.remotes = remote::remote_config(repo, meta.current_branch);
    meta.fetched_at = remote::fetched_at(repo);
    set_status(meta, input.previous, std::move(read), false);
    meta.meta_loaded = true;
    return meta;
}

// Picks the stashes made on `branch`, in the order of `all`; without a branch there are none. A
// stash whose id is in `previous` reuses its file list, so git runs only for stashes not seen
// before.
std::vector<StashEntry> branch_stashes(const Repo& repo, const std::vector<Stash>& all,
                                       const std::optional<std::string>& branch,
                                       const std::vector<StashEntry>& previous) {
    std::vector<StashEntry> kept;
    if (!branch) return kept;
    for (const auto& stash : all) {
        // The limit counts the stashes kept, not those looked at, and is tested before the file
        // lookup so that no git run is spent past it.
        if (kept.size() == STASH_LIMIT) break;
        if (stash.branch != branch) continue;
        StashEntry entry = stash;
        auto known =
            std::find_if(previous.begin(), previous.end(), [&](auto& p) { return p.id == stash.id; });
        entry.files = known != previous.end() ? known->files : worktree::stash_files(repo, stash.id);
        kept.push_back(std::move(entry));
    }
    return kept;
}

}  // namespace

// Maps each listed commit to its badges. A remote branch at the same tip as a local branch that
// tracks it is folded into the local one: with `main` and its upstream `origin/main` both at one
// commit, the result is a single label "main" carrying "origin/main". When the tips differ, each
// branch gets its own label on its own commit.
Labels commit_labels(const std::vector<CommitSummary>& commits, const std::vector<BranchInfo>& branches,
                     const std::vector<TagInfo>& tags, const std::optional<std::string>& current_branch,
                     const std::optional<std::string>& head_id) {
    Ids listed;
    for (const auto& c : commits) listed.insert(c.id);
    Ids in_step;
    for (const auto& local : branches) {
        if (local.is_remote || !local.upstream) continue;
        for (const auto& remote : branches)
            if (remote.is_remote && remote.name == *local.upstream && remote.tip == local.tip)
                in_step.insert(*local.upstream);
    }
    Labels labels;
    for (const auto& b : branches) {
        // Refs whose tip lies outside the listed commits get no label, as there is no row to show
        // it on.
        if (!listed.contains(b.tip)) continue;
        if (b.is_remote && in_step.contains(b.name)) continue;
        CommitLabel label{b.name, std::nullopt,
                          b.is_head     ? LabelKind::Head
                          : b.is_remote ? LabelKind::Remote
                                        : LabelKind::Local};
        if (!b.is_remote && b.upstream && in_step.contains(*b.upstream)) label.upstream = b.upstream;
        labels[b.tip].push_back(std::move(label));
    }
    // Without a current branch HEAD gets a label of its own.
    if (!current_branch && head_id && listed.contains(*head_id))
        labels[*head_id].push_back(CommitLabel{"HEAD", std::nullopt, LabelKind::Head});
    for (const auto& tag : tags)
        if (listed.contains(tag.target))
            labels[tag.target].push_back(CommitLabel{tag.name, std::nullopt, LabelKind::Tag});
    // Orders by the sequence of LabelKind's values; the sort is stable, so labels of one kind keep
    // the order they were added in.
    for (auto& [id, list] : labels)
        std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.kind < b.kind; });
    return labels;
}

MetaHead read_meta_head(const Repo& repo) {
    MetaHead head;
    {
        // Two queries run on threads and the third on the calling one, each writing its own field.
        // The block joins the threads before `head` is returned.
        std::jthread branch([&] { head.current_branch = state::current_branch(repo); });
        std::jthread base([&] { head.default_base = state::default_base(repo); });
        if (auto id = state::rev_parse(repo, "HEAD")) head.head_id = std::move(*id);
    }
    return head;
}

// Blocks until both waves are done. `phases` may be null and either callback empty; `head_known`
// runs on a worker thread, not the caller's. A light load ignores all three.
// `input.previous.stashes` must not be null in a full load, as it is dereferenced.
RepoMeta load_meta(const MetaInput& input, MetaPhases* phases, const FirstScreen& first_screen,
                   const HeadKnown& head_known) {
    if (input.light) return load_light(input);
    const Repo& repo = input.repo;
    auto started = WallClock::now();

    // Phase 1: what phase 2 builds on, six queries at once.
    std::optional<std::string> current_branch, head_id, default_base;
    std::optional<Refs> refs;
    StatusRead read;
    std::vector<Stash> stash_list;
    std::optional<Listing> early_listing;
    // The first screen goes first, its one short git run alone.
    std::jthread preview;
    // `preview` is declared outside the first wave's block, so neither wave waits for it, but its
    // destructor joins it before load_meta returns.
    if (first_screen)
        preview = start_history_preview(
            repo, input.one_branch ? usable_ref(input.history_branch) : std::nullopt, first_screen);
    // The last of the branch, HEAD and the default base to be read hands all three on.
    std::atomic<int> head_parts = 3;
    auto head_part_read = [&] {
        // fetch_sub returns the value before the subtraction, so the three calls see 3, 2 and 1,
        // and the one that sees 1 is last. The acquire-release order makes the other two threads'
        // writes visible to it.
        if (head_parts.fetch_sub(1, std::memory_order_acq_rel) == 1 && head_known)
            head_known(MetaHead{current_branch, head_id, default_base});
    };
    {
        std::jthread a([&] {
            current_branch = state::current_branch(repo);
            head_part_read();
        });
        // HEAD, then what hangs on it alone: the history of every branch, which needs nothing else from
        // this phase and so is read beside the status and the refs.
        std::jthread b([&] {
            auto head = state::rev_parse(repo, "HEAD");
            if (head) head_id = *head;
            // Reported before the early return, since without this call the count would never
            // reach zero in a repository with no HEAD commit. It also comes before the history, so
            // that `head_known` need not wait for it.
            head_part_read();
            if (!head) return;
            if (!input.one_branch)
                early_listing = sorted_listing(history::all_history(repo, HISTORY_LIMIT), head_id);
        });
        std::jthread c([&] {
            default_base = state::default_base(repo);
            head_part_read();
        });
        std::jthread d([&] {
            if (auto r = branch::refs(repo)) refs = std::move(*r);
        });
        std::jthread e([&] {
            read.operation = state::operation_state(repo);
            read.snapshot = read_status(input);
        });
        std::jthread f([&] {
            if (auto s = worktree::stashes(repo)) stash_list = std::move(*s);
        });
    }
    auto first_done = WallClock::now();

    RepoMeta meta;
    meta.current_branch = current_branch;
    meta.head_id = head_id;
    meta.default_base = default_base;
    // Copied before `read` is moved into set_status, which looks at `meta.operation` for the
    // conflicts.
    meta.operation = read.operation;
    // After a failed refs read the lists keep RepoMeta's defaults, which must not be null because
    // both are dereferenced below.
    if (refs) {
        meta.branches = std::make_shared<const std::vector<BranchInfo>>(std::move(refs->branches));
        meta.tags = std::make_shared<const std::vector<TagInfo>>(std::move(refs->tags));
    }
    set_status(meta, input.previous, std::move(read), true);

    // A chosen base wins outright: if usable_ref then refuses it, there is no base at all rather
    // than the default one.
    const std::optional<std::string> base = input.chosen_base ? input.chosen_base : meta.default_base;
    for (const auto& entry : *meta.branches) {
        if (!entry.is_head) continue;
        meta.upstream = entry.upstream;
        meta.ahead = entry.ahead;
        meta.behind = entry.behind;
        meta.upstream_gone = entry.gone;
        break;
    }
    // Zero commits ahead means pushed only against an upstream that still exists; being behind
    // does not matter. Ahead 0 and behind 2 counts as pushed, ahead 1 does not.
    meta.head_pushed = meta.upstream && meta.head_id && meta.ahead == 0 && !meta.upstream_gone;
    const auto safe_base = usable_ref(base);
    const auto safe_upstream = usable_ref(meta.upstream);

    // Phase 2: eight queries at once.
    Listing listing = early_listing ? std::move(*early_listing) : Listing{};
    std::vector<StashEntry> stashes;
    {
        // Each thread of this wave writes its own fields of `meta` and reads only those set before
        // the block; a query that needs another's answer would be a data race here.
        std::jthread history([&] {
            std::optional<uint64_t> behind_base;
            // Kept optional beside the record's plain number: a failed count is stored as 0, but
            // must not pass the test below and bring the base into the history.
            if (safe_base) behind_base = count_behind(repo, *safe_base);
            meta.behind_base = behind_base.value_or(0);
            if (!meta.head_id || !input.one_branch) return;
            const auto compared = usable_ref(input.history_branch);
            std::vector<std::string> revs = {"--end-of-options", compared ? *compared : "HEAD"};
            // The search skips the option marker at the front and drops repeats: when base and
            // upstream are both `origin/main`, it is listed once after HEAD.
            auto add = [&](const std::string& rev) {
                if (std::find(revs.begin() + 1, revs.end(), rev) == revs.end()) revs.push_back(rev);
            };
            // The base and the upstream measure the checked-out branch; another branch's history is its own.
            if (!compared && safe_base && behind_base && *behind_base <= SIDE_HISTORY_LIMIT) add(*safe_base);
            // The distance to the upstream comes from the refs already read, so it costs no
            // further git run.
            if (!compared && safe_upstream && !meta.upstream_gone && meta.behind <= SIDE_HISTORY_LIMIT)
                add(*safe_upstream);
            listing = sorted_listing(history::history(repo, revs, HISTORY_LIMIT), meta.head_id);
        });
        std::jthread branch_commits([&] {
            if (safe_base) meta.branch_commits = rev_list_set(repo, *safe_base + "..HEAD");
        });
        std::jthread stash_files([&] {
            stashes = branch_stashes(repo, stash_list, meta.current_branch, *input.previous.stashes);
        });
        std::jthread unpushed([&] {
            // With nothing ahead the range would be empty, so the git run is saved.
            if (safe_upstream && meta.ahead != 0 && !meta.upstream_gone)
                meta.unpushed = rev_list_set(repo, *safe_upstream + "..HEAD");
        });
        std::jthread blocker([&] {
            if (meta.head_id)
                meta.undo_blocker = commit::undo_blocker_for(repo, *meta.head_id,
                                                             meta.head_pushed ? Pushed::Yes : Pushed::No);
        });
        std::jthread remotes([&] { meta.remotes = remote::remote_config(repo, meta.current_branch); });
        std::jthread head_message([&] {
            if (meta.head_id) meta.head_message = commit::head_message(repo);
        });
        std::jthread draft([&] { meta.draft_message = commit::draft_message(repo); });
    }
    auto second_done = WallClock::now();

    // A reference into `listing`: the labels and the reachable set below still read the commits,
    // so they are moved into the record only after both.
    std::vector<CommitSummary>& commits = listing.commits;
    meta.graph = std::make_shared<const graph::Layout>(std::move(listing.layout));
    meta.labels = std::make_shared<const Labels>(
        commit_labels(commits, *meta.branches, *meta.tags, meta.current_branch, meta.head_id));
    // With no commits of the branch's own, the listed commits that HEAD reaches are collected
    // instead. If HEAD is not among those listed, the set is empty.
    if (!input.one_branch && meta.branch_commits->empty()) {
        Ids reachable;
        auto head = meta.head_id ? std::find_if(commits.begin(), commits.end(),
                                                [&](auto& c) { return c.id == *meta.head_id; })
                                 : commits.end();
        if (head != commits.end())
            for (size_t i : graph::reachable(commits, static_cast<size_t>(head - commits.begin())))
                reachable.insert(commits[i].id);
        meta.reachable = std::make_shared<const Ids>(std::move(reachable));
    }
    meta.commits = std::make_shared<const std::vector<CommitSummary>>(std::move(commits));
    meta.stashes = std::make_shared<const std::vector<StashEntry>>(std::move(stashes));
    meta.fetched_at = remote::fetched_at(repo);
    meta.meta_loaded = true;
    if (phases) {
        // The three spans follow one another without a gap; waiting for the preview thread is in
        // none of them, as it is joined after the last clock read.
        phases->first = first_done - started;
        phases->second = second_done - first_done;
        phases->finish = WallClock::now() - second_done;
    }
    return meta;
}

// Returns the labels for our side and the incoming side, in that order. Names are used where
// known, otherwise the fallback's translation key.
std::pair<std::string, std::string> keep_labels(const RepoMeta& meta) {
    auto keep = [](const std::optional<std::string>& name, std::string_view fallback) {
        return name ? t("resolve-keep", {{"name", *name}}) : t(fallback);
    };
    if (!meta.operation) return {keep(meta.current_branch, "resolve-keep-ours"), t("resolve-keep-incoming")};
    const auto& op = *meta.operation;
    std::string ours = keep(op.ours, "resolve-keep-ours");
    // Undoing a commit brings in the state before it, so the label says "before" that name. A
    // revert without a name takes the general wording below.
    if (op.operation == Operation::Revert && op.theirs)
        return {std::move(ours), t("resolve-keep-before", {{"name", *op.theirs}})};
    return {std::move(ours), keep(op.theirs, "resolve-keep-theirs")};
}

}  // namespace tavrine::app
