/*
 * Loads repository metadata from real git repositories built for each test and checks the
 * resulting RepoMeta: labels, history, counts, stashes, status and conflict sides. A typical test
 * shapes a repository with git commands, passes a MetaInput to load_meta and compares the record;
 * a light load is given an earlier RepoMeta to carry over. LoggingGit is created after the setup
 * and just before the load whose git command lines are inspected. Previews and HeadsKnown collect
 * what a load hands out early, so that it can be compared with the finished record.
 */
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "loading/meta.h"
#include "model_test_support.h"
#include "repo_view/repo_view.h"
#include "repo_view_test_support.h"
#include "services/state.h"

namespace tavrine::app::test {
namespace {

using model::test::LoggingGit;

// Returns a reference into the record's label map, so the RepoMeta must outlive its use. An id
// without labels gives the static empty vector, which stays valid after the call, so callers need
// no separate not-found case.
const std::vector<CommitLabel>& labels_of(const RepoMeta& meta, const std::string& id) {
    static const std::vector<CommitLabel> none;
    auto it = meta.labels->find(id);
    return it == meta.labels->end() ? none : it->second;
}

// Linear search through the loaded history. It dereferences meta.commits, so call it on a record
// that a load has filled.
bool listed(const RepoMeta& meta, const std::string& id) {
    for (const auto& c : *meta.commits)
        if (c.id == id) return true;
    return false;
}

TEST(RepoMetaLoad, FullLoadCountsTheBranchAgainstItsBaseAndLabelsTheRefs) {
    RepoFixture f;
    RepoMeta meta = load_meta(full_input(f.repo.repo()));
    EXPECT_TRUE(meta.meta_loaded);
    EXPECT_EQ(meta.current_branch, "feature");
    EXPECT_EQ(meta.default_base, "origin/main");
    EXPECT_EQ(meta.head_id, f.feature.back());
    // The fixture's numbers fit together: two commits on feature, three on origin/main and their
    // shared root make the six commits listed below.
    EXPECT_EQ(meta.branch_commits->size(), 2u);
    EXPECT_TRUE(meta.branch_commits->contains(f.feature[0]));
    // Commits reachable from origin/main but not from HEAD. The root is on both sides, so it
    // counts in neither direction.
    EXPECT_EQ(meta.behind_base, 3u);
    // Null and empty are different answers here: a branch with commits of its own has a null
    // pointer, while an empty repository has a pointer to an empty set.
    EXPECT_EQ(meta.reachable, nullptr) << "the branch has commits of its own";
    EXPECT_EQ(meta.commits->size(), 6u);
    EXPECT_EQ(meta.commits->front().id, f.feature.back()) << "HEAD's tip first";

    // main and origin/main in step: one badge carrying the upstream, none of its own for origin/main.
    const auto& main_labels = labels_of(meta, f.main_tip);
    // An assertion rather than an expectation, because the two lines below index the vector and a
    // shorter one would be read past its end.
    ASSERT_EQ(main_labels.size(), 2u);
    EXPECT_EQ(main_labels[0], (CommitLabel{"main", "origin/main", LabelKind::Local}));
    EXPECT_EQ(main_labels[1], (CommitLabel{"v2", std::nullopt, LabelKind::Tag}));
    // Looks through the labels of every commit, not only main's tip, so a separate origin/main
    // badge placed anywhere fails the test.
    for (const auto& [id, list] : *meta.labels)
        for (const auto& label : list) EXPECT_NE(label.name, "origin/main");
    EXPECT_EQ(labels_of(meta, f.feature.back()),
              (std::vector<CommitLabel>{{"feature", std::nullopt, LabelKind::Head}}));
    // The worktree's branch sits on the root beside the light tag, branches before tags.
    EXPECT_EQ(labels_of(meta, f.root), (std::vector<CommitLabel>{{"side", std::nullopt, LabelKind::Local},
                                                                 {"v1", std::nullopt, LabelKind::Tag}}));
    EXPECT_EQ(meta.tags->size(), 2u);
    EXPECT_FALSE(meta.undo_blocker) << "an unpushed one-parent commit can be undone";
    EXPECT_EQ(meta.head_message, "feature two");
}

TEST(RepoMetaLoad, DetachedHeadOnAListedCommitIsLabelledHeadFirstAndTheLightLoadRefreshesTags) {
    RepoFixture f;
    // Detaching at main's tip puts HEAD on a commit that already carries main and v2, so the test
    // can check that the HEAD label goes before them.
    f.repo.git({"checkout", "-q", "--detach", f.main_tip});
    RepoMeta meta = load_meta(full_input(f.repo.repo()));
    EXPECT_FALSE(meta.current_branch);
    const auto& labels = labels_of(meta, f.main_tip);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels[0], (CommitLabel{"HEAD", std::nullopt, LabelKind::Head}));
    EXPECT_TRUE(meta.stashes->empty()) << "no branch, no stashes";

    f.repo.git({"tag", "v3"});
    // The first member is the record to start from. What a light load does not read again is taken
    // from it, so passing the full record matters for the history check below.
    RepoMeta light = load_meta(MetaInput{meta, f.repo.repo(), std::nullopt, true, false, {}});
    EXPECT_EQ(light.tags->size(), 3u);
    // Both sides are pointers, so this compares identity, not contents: an equal list that had
    // been read again would fail.
    EXPECT_EQ(light.commits, meta.commits) << "the history is kept, not read again";
}

TEST(RepoMetaLoad, AnUpstreamFarAheadStaysOutOfTheOneBranchHistory) {
    RepoFixture f;
    // The 150 commits are made on a temporary local branch that starts at feature, so feature ends
    // up strictly behind them with nothing of its own.
    f.repo.git({"branch", "up", "feature"});
    f.repo.checkout("up");
    for (int i = 0; i < 150; ++i)
        f.repo.git({"commit", "-q", "--allow-empty", "-m", "up " + std::to_string(i)});
    std::string up = f.repo.head();
    f.repo.checkout("feature");
    // Writes the remote-tracking ref directly, without a push or a fetch. It has to exist before
    // the upstream is set, since git refuses to track a ref it can't find.
    f.repo.git({"update-ref", "refs/remotes/origin/feature", up});
    // Needs another branch checked out, and -D because the 150 commits aren't merged into feature.
    // With the local branch gone, only origin/feature still leads to them.
    f.repo.git({"branch", "-q", "-D", "up"});
    f.repo.git({"branch", "-q", "--set-upstream-to=origin/feature"});

    auto input = full_input(f.repo.repo());
    input.one_branch = true;
    RepoMeta meta = load_meta(input);
    EXPECT_EQ(meta.upstream, "origin/feature");
    // feature is an ancestor of origin/feature: the upstream has 150 commits that HEAD lacks and
    // HEAD has none that the upstream lacks. That also makes HEAD count as pushed, which is what
    // blocks the undo below.
    EXPECT_EQ(meta.behind, 150u);
    EXPECT_EQ(meta.ahead, 0u);
    EXPECT_TRUE(meta.head_pushed);
    // The two ahead refs are treated differently by distance: the upstream, 150 commits ahead, is
    // left out of the one-branch history, while the base, 3 ahead, stays in it.
    EXPECT_FALSE(listed(meta, up));
    EXPECT_TRUE(listed(meta, f.main_tip)) << "the base has 3 commits of its own: shown";
    EXPECT_EQ(meta.undo_blocker, "It's already pushed");
}

TEST(RepoMetaLoad, OneBranchsHistoryOfAComparedBranchIsThatBranchs) {
    RepoFixture f;
    // other starts at the root, so its history is just its own commit and the root. It shares
    // nothing else with feature or main, which makes a wrongly included line visible.
    f.repo.git({"branch", "other", f.root});
    f.repo.checkout("other");
    std::string other_tip = f.repo.commit_file("o.txt", "o\n", "other one");
    f.repo.checkout("feature");

    auto input = full_input(f.repo.repo());
    input.one_branch = true;
    input.history_branch = "other";
    RepoMeta meta = load_meta(input);
    EXPECT_TRUE(listed(meta, other_tip));
    EXPECT_TRUE(listed(meta, f.root));
    EXPECT_FALSE(listed(meta, f.feature.back())) << "the checked-out branch is not the one shown";
    EXPECT_FALSE(listed(meta, f.main_tip)) << "nor its base";
    // history_branch changes which commits are listed, not which branch is reported as checked
    // out.
    EXPECT_EQ(meta.current_branch, "feature");

    // The same input without a compared branch falls back to the checked-out one, so the two lists
    // swap their contents.
    input.history_branch = std::nullopt;
    meta = load_meta(input);
    EXPECT_TRUE(listed(meta, f.feature.back()));
    EXPECT_FALSE(listed(meta, other_tip));
}

TEST(OneBranchHistory, ComparingAnotherBranchListsItsHistoryAndComingBackListsHeadsAgain) {
    install_settings();
    RepoFixture f;
    f.repo.git({"branch", "other", f.root});
    f.repo.checkout("other");
    std::string other_tip = f.repo.commit_file("o.txt", "o\n", "other one");
    f.repo.checkout("feature");
    const std::string common = f.repo.repo().common_dir;
    // Set before the view is built, so that it is in force for the view's first load. The setting
    // is keyed by the common git directory, and it is turned off again after the inner scope has
    // destroyed the view.
    set_one_branch(common, true);
    {
        RepoView view(f.repo.repo());
        // Waits until the first load has both delivered a record and finished. Otherwise a late
        // result of that load could be mistaken for the answer to review_branch.
        ASSERT_TRUE(pump_until([&] { return view.meta.meta_loaded && !view.loading; }));
        ASSERT_TRUE(listed(view.meta, f.feature.back()));
        view.review_branch("other");
        // review_branch doesn't promise the new history on return, so the test pumps until it
        // shows up. Once other's tip is listed, the same record must no longer hold feature's.
        EXPECT_TRUE(pump_until([&] { return listed(view.meta, other_tip); }));
        EXPECT_FALSE(listed(view.meta, f.feature.back()));
        view.review_branch("feature");
        EXPECT_TRUE(pump_until([&] { return listed(view.meta, f.feature.back()); }));
        EXPECT_FALSE(listed(view.meta, other_tip));
    }
    set_one_branch(common, false);
}

TEST(RepoMetaLoad, ABaseWhoseCountFailsIsCountedZeroAndLeftOutOfTheHistory) {
    RepoFixture f;
    auto input = full_input(f.repo.repo());
    // Names a ref that doesn't exist, so counting against it fails. The load still returns a
    // record, with zero and an empty set in place of the counts.
    input.chosen_base = "no-such-branch";
    input.one_branch = true;
    RepoMeta meta = load_meta(input);
    EXPECT_EQ(meta.behind_base, 0u);
    EXPECT_TRUE(meta.branch_commits->empty());
    // feature's two commits plus the root. With a base that resolves, main's three commits would
    // be in the list as well.
    EXPECT_EQ(meta.commits->size(), 3u) << "HEAD's own line only";
    EXPECT_FALSE(listed(meta, f.main_tip));
}

TEST(RepoMetaLoad, RefNamesThatLookLikeOptionsNeverReachGitAsOptions) {
    RepoFixture f;
    // update-ref is used because git branch refuses names that begin with a dash. Read as an
    // option, --output=x would make a log or diff command write a file called x, which is what the
    // existence checks look for.
    f.repo.git({"update-ref", "refs/heads/--output=x", f.main_tip});
    f.repo.git({"update-ref", "refs/remotes/origin/--output=y", f.main_tip});
    // These two settings give feature the upstream origin/--output=y, so the load meets an
    // option-like name through the upstream as well as through the chosen base.
    f.repo.git({"config", "branch.feature.remote", "origin"});
    f.repo.git({"config", "branch.feature.merge", "refs/heads/--output=y"});
    LoggingGit git;
    auto input = full_input(f.repo.repo());
    input.chosen_base = "--output=x";
    input.one_branch = true;
    RepoMeta meta = load_meta(input);
    EXPECT_FALSE(std::filesystem::exists(f.repo / "x"));
    EXPECT_FALSE(std::filesystem::exists(f.repo / "y"));
    EXPECT_EQ(meta.head_id, f.feature.back());
    // Zero although the ref exists and points at main's tip, three commits past the root: such a
    // base gives the same count as one that can't be resolved.
    EXPECT_EQ(meta.behind_base, 0u);
    for (const auto& call : git.calls()) {
        // Only words before --end-of-options can be taken as options, so only those are checked.
        // If the marker is missing, find returns the end and the whole command line is checked.
        auto end = std::find(call.begin(), call.end(), "--end-of-options");
        for (auto it = call.begin(); it != end; ++it) EXPECT_FALSE(it->starts_with("--output")) << *it;
    }
    // Counts and history of ordinary names pass the names after the end of options.
    LoggingGit counted;
    meta = load_meta(full_input(f.repo.repo()));
    auto counts = counted.calls_of("rev-list");
    // The load may run several counts, so one exact match is enough. The closing -- keeps git from
    // reading the range as a path.
    bool saw_count = false;
    for (const auto& call : counts)
        if (call ==
            std::vector<std::string>{"rev-list", "--count", "--end-of-options", "HEAD..origin/main", "--"})
            saw_count = true;
    EXPECT_TRUE(saw_count);
}

TEST(RepoMetaLoad, AnEmptyRepositoryHasNoHeadAndRunsNoHistoryQuery) {
    TempRepo empty;
    LoggingGit git;
    RepoMeta meta = load_meta(full_input(empty.repo()));
    EXPECT_FALSE(meta.head_id);
    EXPECT_TRUE(meta.commits->empty());
    EXPECT_TRUE(meta.branch_commits->empty());
    EXPECT_TRUE(meta.unpushed->empty());
    EXPECT_FALSE(meta.head_message);
    EXPECT_FALSE(meta.undo_blocker);
    // This load is given no first-screen callback. With one, a single log from HEAD does run even
    // in an empty repository, as NoneWithoutAHeadCommitNorForALightLoad checks.
    EXPECT_TRUE(git.calls_of("log").empty());
    ASSERT_TRUE(meta.reachable);
    EXPECT_TRUE(meta.reachable->empty()) << "present but empty";
}

// What a load hands its first screen, and the record it still returns.
struct Previews {
    // Taken by the callback while it appends to seen. The tests read seen without it, which relies
    // on the callbacks being finished when load_meta returns.
    std::mutex lock;
    std::vector<HistoryPreview> seen;
    // The returned function keeps a pointer to this object, so the object must outlive the load it
    // is passed to. Results add up in seen when one object serves several loads.
    FirstScreen callback() {
        return [this](HistoryPreview preview) {
            std::lock_guard guard(lock);
            seen.push_back(std::move(preview));
        };
    }
};

// Keeps the order of the commits, so comparing two results checks their sequence as well as their
// contents.
std::vector<std::string> ids_of(const std::vector<CommitSummary>& commits) {
    std::vector<std::string> ids;
    for (const auto& c : commits) ids.push_back(c.id);
    return ids;
}

// What a load hands on once the branch, HEAD and the default base are read.
struct HeadsKnown {
    std::mutex lock;
    std::vector<MetaHead> seen;
    // Works under the same conditions as Previews::callback: it captures this object, which must
    // still exist whenever the load calls it.
    HeadKnown callback() {
        return [this](MetaHead head) {
            std::lock_guard guard(lock);
            seen.push_back(std::move(head));
        };
    }
};

// The branch, HEAD and the default base a diff may start from before the record is done are the ones
// the record then holds, whatever the repository's shape; and the record is the same as a load that
// hands nothing on early.
TEST(RepoMetaHeadKnown, HandsOnTheRecordsOwnBranchHeadAndBaseInEveryShapeOfRepository) {
    RepoFixture f;
    TempRepo empty;
    // Without a remote there is no origin/main, so the expected base is the local main.
    TempRepo no_remote;
    no_remote.commit_file("a.txt", "a\n", "root");
    no_remote.branch("work");
    no_remote.checkout("work");
    no_remote.commit_file("b.txt", "b\n", "work");
    TempRepo upstream;
    upstream.commit_file("a.txt", "a\n", "root");
    TempRepo upstream_origin = upstream.add_bare_remote("origin");
    // topic tracks origin/main, so one ref is both its upstream and its default base. It is the
    // only case below with an upstream.
    upstream.git({"checkout", "-q", "-b", "topic", "--track", "origin/main"});
    upstream.commit_file("t.txt", "t\n", "topic");
    TempRepo detached;
    // HEAD is detached at the older commit while main stays on the second one, so the base has to
    // be found without a current branch.
    const std::string first = detached.commit_file("a.txt", "a\n", "root");
    detached.commit_file("a.txt", "b\n", "second");
    detached.git({"checkout", "-q", "--detach", first});
    // The worktree's path, its private git directory and the git directory shared with the main
    // checkout. HEAD is read from the private one, which is why the expected branch is side and
    // not feature.
    const Repo linked(f.worktrees / "side", f.repo.git_dir() + "/worktrees/side", f.repo.git_dir());

    struct Case {
        const char* name;
        Repo repo;
        std::optional<std::string> branch, base;
        bool head;
    };
    // Each row holds the expected branch, the expected base and whether HEAD has a commit. In a
    // repository without commits HEAD already names main, so the branch is set while the base and
    // the commit are not.
    const std::vector<Case> cases = {
        {"a branch with its base on the remote", f.repo.repo(), "feature", "origin/main", true},
        {"no commits yet", empty.repo(), "main", std::nullopt, false},
        {"no remote", no_remote.repo(), "work", "main", true},
        {"a branch with an upstream", upstream.repo(), "topic", "origin/main", true},
        {"a detached HEAD", detached.repo(), std::nullopt, "main", true},
        {"a linked worktree", linked, "side", "origin/main", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadsKnown heads;
        Previews previews;
        // Loads the same repository twice, with and without callbacks, so that any effect of the
        // early hand-over on the record shows up as a difference.
        RepoMeta early = load_meta(full_input(c.repo), nullptr, previews.callback(), heads.callback());
        RepoMeta plain = load_meta(full_input(c.repo));
        // The head is handed on exactly once, even without a commit. An assertion, because the
        // next line reads the first element.
        ASSERT_EQ(heads.seen.size(), 1u);
        EXPECT_EQ(heads.seen[0], (MetaHead{early.current_branch, early.head_id, early.default_base}));
        EXPECT_EQ(early.current_branch, c.branch);
        EXPECT_EQ(early.default_base, c.base);
        EXPECT_EQ(early.head_id.has_value(), c.head);
        // A preview needs a commit to start from, so the repository without commits gives none.
        EXPECT_EQ(previews.seen.size(), c.head ? 1u : 0u);

        EXPECT_EQ(early.current_branch, plain.current_branch);
        EXPECT_EQ(early.head_id, plain.head_id);
        EXPECT_EQ(early.default_base, plain.default_base);
        EXPECT_EQ(early.upstream,
                  c.branch == "topic" ? std::optional<std::string>("origin/main") : std::nullopt);
        EXPECT_EQ(early.upstream, plain.upstream);
        EXPECT_EQ(early.ahead, plain.ahead);
        EXPECT_EQ(ids_of(*early.commits), ids_of(*plain.commits));
        EXPECT_EQ(*early.labels, *plain.labels);
        EXPECT_EQ(*early.branch_commits, *plain.branch_commits);
        EXPECT_EQ(*early.unpushed, *plain.unpushed);
        EXPECT_EQ(early.behind_base, plain.behind_base);
        EXPECT_EQ(early.changed_count, plain.changed_count);
    }
}

TEST(RepoMetaFirstScreen, HeadsOwnLineComesFirstAndTheRecordIsTheSameWithOrWithoutIt) {
    RepoFixture f;
    for (bool one_branch : {false, true}) {
        SCOPED_TRACE(one_branch ? "one branch" : "all branches");
        auto input = full_input(f.repo.repo());
        input.one_branch = one_branch;
        Previews previews;
        RepoMeta with = load_meta(input, nullptr, previews.callback());
        RepoMeta without = load_meta(input);
        ASSERT_EQ(previews.seen.size(), 1u);
        const HistoryPreview& preview = previews.seen.front();
        // HEAD's line alone, in graph order, laid out row for row; main's commits wait for the record.
        EXPECT_EQ(ids_of(*preview.commits), (std::vector<std::string>{f.feature[1], f.feature[0], f.root}));
        ASSERT_EQ(preview.graph->rows.size(), 3u);
        EXPECT_EQ(preview.graph->rows[0].lane, 0u);
        EXPECT_EQ(preview.graph->rows[0].color, 0u) << "laid out with HEAD";

        EXPECT_EQ(ids_of(*with.commits), ids_of(*without.commits));
        EXPECT_EQ(with.graph->rows, without.graph->rows);
        EXPECT_EQ(with.graph->width, without.graph->width);
        EXPECT_EQ(*with.labels, *without.labels);
        // Two loads build separate objects, so their addresses can't be compared; only whether the
        // set is present must agree.
        EXPECT_EQ(with.reachable != nullptr, without.reachable != nullptr);
        EXPECT_EQ(*with.branch_commits, *without.branch_commits);
        EXPECT_EQ(with.behind_base, without.behind_base);
    }
    RepoMeta all = load_meta(full_input(f.repo.repo()));
    EXPECT_EQ(all.commits->size(), 6u) << "the record lists every branch";
}

TEST(RepoMetaFirstScreen, ALongHistoryGivesOneScreensWorthMatchingTheRecordsTop) {
    TempRepo repo;
    std::string parent = repo.commit_file("a.txt", "a\n", "root");
    std::vector<std::string> newest_first = {parent};
    // A linear line of plumbing commits: quick to make, long enough to be cut.
    std::string tree = tavrine::testing::without_newlines(repo.git({"rev-parse", "HEAD^{tree}"}));
    // commit-tree writes a commit without touching the index, the files or any ref. All of them
    // reuse the root's tree, and with the root the line is FIRST_SCREEN_COMMITS + 21 commits long.
    for (uint64_t i = 0; i < FIRST_SCREEN_COMMITS + 20; ++i) {
        parent = tavrine::testing::without_newlines(
            repo.git({"commit-tree", tree, "-p", parent, "-m", "c" + std::to_string(i)}));
        // Inserting at the front keeps the list in the order the history is expected in, newest
        // first.
        newest_first.insert(newest_first.begin(), parent);
    }
    // Only now does main, and HEAD with it, move to the end of the new line. The tree is
    // unchanged, so the checked-out files still match HEAD.
    repo.git({"update-ref", "refs/heads/main", parent});
    Previews previews;
    RepoMeta meta = load_meta(full_input(repo.repo()), nullptr, previews.callback());
    ASSERT_EQ(previews.seen.size(), 1u);
    const auto& shown = *previews.seen.front().commits;
    // The preview is cut at the limit, and the comparison below relies on newest_first having at
    // least that many entries.
    ASSERT_EQ(shown.size(), FIRST_SCREEN_COMMITS);
    EXPECT_EQ(ids_of(shown),
              std::vector<std::string>(newest_first.begin(), newest_first.begin() + FIRST_SCREEN_COMMITS));
    EXPECT_EQ(meta.commits->size(), newest_first.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), meta.commits->begin()))
        << "the record's top rows are the ones shown early";
    // HEAD's line runs on past the cut: no arrow in the last row shown.
    EXPECT_TRUE(previews.seen.front().graph->rows.back().arrows.empty());
}

TEST(RepoMetaFirstScreen, ItsWalkIsTheLoadsFirstGitRunAndFollowsAComparedBranch) {
    RepoFixture f;
    {
        LoggingGit git;
        Previews previews;
        RepoMeta meta = load_meta(full_input(f.repo.repo()), nullptr, previews.callback());
        auto calls = git.calls();
        ASSERT_FALSE(calls.empty());
        // Started before every other query, HEAD asked for by name: no look-up of HEAD goes first.
        EXPECT_EQ(calls[0][std::find(calls[0].begin(), calls[0].end(), "log") - calls[0].begin() + 2],
                  "--max-count=" + std::to_string(FIRST_SCREEN_COMMITS));
        // The revision is the last word but one, since the command ends with --.
        EXPECT_EQ(calls[0][calls[0].size() - 2], "HEAD");
        ASSERT_EQ(previews.seen.size(), 1u);
        EXPECT_EQ(previews.seen.front().commits->front().id, f.feature.back());
    }
    // One branch's history of a branch reviewed without checking it out: that branch's line is shown
    // first, as the record then lists it.
    auto input = full_input(f.repo.repo());
    input.one_branch = true;
    // feature remains checked out. Both the preview and the record have to start at main's tip
    // instead of HEAD.
    input.history_branch = "main";
    Previews previews;
    RepoMeta meta = load_meta(input, nullptr, previews.callback());
    ASSERT_EQ(previews.seen.size(), 1u);
    const auto& shown = *previews.seen.front().commits;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().id, f.main_tip);
    EXPECT_EQ(shown.front().id, meta.commits->front().id);
}

TEST(RepoMetaFirstScreen, NoneWithoutAHeadCommitNorForALightLoad) {
    TempRepo empty;
    Previews previews;
    LoggingGit git;
    RepoMeta meta = load_meta(full_input(empty.repo()), nullptr, previews.callback());
    EXPECT_TRUE(previews.seen.empty());
    // The first screen's walk from HEAD finds nothing to walk; the history itself is not asked for.
    auto logs = git.calls_of("log");
    // One log command in total: the walk for the first screen. The full history would have added a
    // second one.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].back(), "--");
    EXPECT_EQ(logs[0][logs[0].size() - 2], "HEAD");

    RepoFixture f;
    // Loaded without a callback, so previews is still empty for the light load to be checked
    // against.
    RepoMeta full = load_meta(full_input(f.repo.repo()));
    // A recorder of its own, created after the full load, so that load's log commands aren't
    // counted.
    LoggingGit light_git;
    RepoMeta light = load_meta(MetaInput{full, f.repo.repo(), std::nullopt, true, false, {}}, nullptr,
                               previews.callback());
    EXPECT_TRUE(previews.seen.empty());
    EXPECT_TRUE(light_git.calls_of("log").empty());
}

TEST(RepoMetaLoad, TwentyStashesOfTheBranchAreListedNewestFirstReusingKnownFileLists) {
    RepoFixture f;
    // Changes one file and stashes it, which restores the file for the next round. The returned id
    // still ends in a newline, so callers that compare it trim it first.
    auto stash = [&](const std::string& text) {
        f.repo.write("a.txt", text);
        f.repo.git({"stash", "push", "-q", "-m", text});
        return f.repo.git({"rev-parse", "stash@{0}"});
    };
    f.repo.checkout("main");
    stash("main 1\n");
    stash("main 2\n");
    f.repo.checkout("feature");
    std::vector<std::string> ids;
    // More stashes than STASH_LIMIT, so the list has to be cut, and the cut must keep the most
    // recent ones.
    for (int i = 0; i < 25; ++i)
        ids.push_back(tavrine::testing::without_newlines(stash("feature " + std::to_string(i) + "\n")));

    RepoMeta previous;
    StashEntry known;
    known.id = ids.back();
    // No stash here touches more than one file, so 99 can't come from git. Seeing it in the result
    // proves that the entry was matched by id and taken over from the previous record.
    known.files = 99;
    previous.stashes = std::make_shared<const std::vector<StashEntry>>(std::vector<StashEntry>{known});
    RepoMeta meta = load_meta(full_input(f.repo.repo(), previous));
    ASSERT_EQ(meta.stashes->size(), STASH_LIMIT);
    EXPECT_EQ(meta.stashes->front().id, ids.back()) << "newest first";
    EXPECT_EQ(meta.stashes->front().files, 99u) << "a stash already listed keeps its file list";
    // The next stash isn't in the previous record, so its file count is read from git: just a.txt.
    EXPECT_EQ((*meta.stashes)[1].files, 1u);
    for (const auto& s : *meta.stashes) EXPECT_EQ(s.branch, "feature");
}

TEST(RepoMetaLoad, TheLightLoadRunsOnlyItsCheapQueries) {
    RepoFixture f;
    RepoMeta full = load_meta(full_input(f.repo.repo()));
    // Gives the light load something new to find: the count must become 1 while the history and
    // label pointers stay those of the full load.
    f.repo.write("a.txt", "changed\n");
    LoggingGit git;
    RepoMeta light = load_meta(MetaInput{full, f.repo.repo(), std::nullopt, true, false, {}});
    EXPECT_EQ(light.changed_count, 1u);
    EXPECT_EQ(light.commits, full.commits);
    EXPECT_EQ(light.labels, full.labels);
    EXPECT_EQ(light.behind_base, full.behind_base);
    std::vector<std::string> words;
    for (const auto& call : git.calls()) {
        // Finds the subcommand of each call: -c and -C are skipped with the value that follows
        // them, other options alone, and the first remaining word is kept. For example, -C dir
        // --flag status gives status.
        for (size_t i = 0; i < call.size(); ++i) {
            if (call[i] == "-c" || call[i] == "-C") {
                ++i;
                continue;
            }
            if (call[i].starts_with("-")) continue;
            words.push_back(call[i]);
            break;
        }
    }
    for (const auto& word : words)
        EXPECT_TRUE(word == "status" || word == "rev-parse" || word == "symbolic-ref") << word;
    // One word is kept per call, so this also limits how many git processes a light load starts.
    EXPECT_LE(words.size(), 5u);
}

TEST(RepoMetaLoad, ALightLoadOfATabNeverLoadedInFullStillKnowsItsRemotes) {
    RepoFixture f;
    // What a tab opened in the background starts from: nothing loaded yet.
    RepoMeta light = load_meta(MetaInput{RepoMeta{}, f.repo.repo(), std::nullopt, true, false, {}});
    ASSERT_EQ(light.remotes.remotes.size(), 1u);
    EXPECT_EQ(light.remotes.remotes[0], "origin");
    f.repo.git({"fetch", "-q", "origin"});
    LoggingGit git;
    RepoMeta again = load_meta(MetaInput{light, f.repo.repo(), std::nullopt, true, false, {}});
    EXPECT_TRUE(again.fetched_at) << "the fetch's time is seen without a full load";
    for (const auto& call : git.calls())
        EXPECT_EQ(std::find(call.begin(), call.end(), "config"), call.end())
            << "remotes known: no config read";
}

TEST(RepoMetaLoad, AFailedStatusReadKeepsThePreviousStatusMarkedStale) {
    RepoFixture f;
    f.repo.write("a.txt", "changed\n");
    RepoMeta before = load_meta(full_input(f.repo.repo()));
    ASSERT_EQ(before.changed_count, 1u);
    ASSERT_FALSE(before.status_stale);
    {
        // Replaces git with a script that fails with 128 when any argument is status and passes
        // everything else to the real git. Only the status query breaks, so the rest of the record
        // must still load.
        tavrine::testing::ScriptGitScope git(
            "for a in \"$@\"; do [ \"$a\" = status ] && exit 128; done\nexec /usr/bin/git \"$@\"\n");
        RepoMeta after = load_meta(full_input(f.repo.repo(), before));
        EXPECT_TRUE(after.status_stale);
        EXPECT_EQ(after.status, before.status);
        // A pointer comparison: the previous set itself is carried over, not rebuilt.
        EXPECT_EQ(after.conflicted, before.conflicted);
        EXPECT_EQ(after.changed_count, 1u);
        EXPECT_EQ(after.head_id, before.head_id) << "the other queries still ran";
    }
    // Real git is back once the scope has ended. Starting from the same earlier record, a
    // successful read leaves the stale mark off.
    RepoMeta again = load_meta(full_input(f.repo.repo(), before));
    EXPECT_FALSE(again.status_stale);
}

TEST(RepoMetaLoad, KeepLabelsNameTheSides) {
    struct Case {
        const char* name;
        std::optional<std::string> branch;
        std::optional<OperationState> operation;
        const char* ours;
        const char* theirs;
    };
    auto op = [](Operation kind, std::optional<std::string> ours, std::optional<std::string> theirs) {
        OperationState s;
        s.operation = kind;
        s.ours = std::move(ours);
        s.theirs = std::move(theirs);
        return s;
    };
    // With an operation, its own sides decide the labels: an unnamed side becomes "our" or "their"
    // version even though the branch is known. Reverting a commit brings back the state before it,
    // hence "before" in that label. Without an operation, ours comes from the branch and theirs is
    // simply the incoming version.
    const Case cases[] = {
        {"merge", "main", op(Operation::Merge, "main", "feature"), "Keep the version from main",
         "Keep the version from feature"},
        {"revert", "main", op(Operation::Revert, "main", "abc1234 Fix"), "Keep the version from main",
         "Keep the version from before abc1234 Fix"},
        {"unnamed sides", "main", op(Operation::CherryPick, std::nullopt, std::nullopt), "Keep our version",
         "Keep their version"},
        {"stash on main", "main", std::nullopt, "Keep the version from main", "Keep the incoming version"},
        {"stash detached", std::nullopt, std::nullopt, "Keep our version", "Keep the incoming version"},
    };
    for (const auto& c : cases) {
        // keep_labels works from the record alone, so no repository is needed; only the branch and
        // the operation are filled in.
        RepoMeta meta;
        meta.current_branch = c.branch;
        meta.operation = c.operation;
        auto [ours, theirs] = keep_labels(meta);
        EXPECT_EQ(ours, c.ours) << c.name;
        EXPECT_EQ(theirs, c.theirs) << c.name;
    }
}

TEST(RepoMetaLoad, AMergeConflictIsReadWithItsSides) {
    RepoFixture f;
    f.repo.checkout("main");
    f.repo.commit_file("a.txt", "main\n", "main side");
    f.repo.checkout("feature");
    f.repo.commit_file("a.txt", "feature\n", "feature side");
    // Both branches changed a.txt in different ways, so the merge must stop with a conflict. If it
    // succeeded, there would be no operation to read.
    ASSERT_FALSE(f.repo.merge("main"));
    RepoMeta meta = load_meta(full_input(f.repo.repo()));
    ASSERT_TRUE(meta.operation);
    EXPECT_EQ(*meta.conflicted, (Ids{"a.txt"}));
    // Ours is the branch that was checked out when the merge began, feature, and theirs is the
    // branch being merged, main.
    auto [ours, theirs] = keep_labels(meta);
    EXPECT_EQ(ours, "Keep the version from feature");
    EXPECT_EQ(theirs, "Keep the version from main");
}

}  // namespace
}  // namespace tavrine::app::test
