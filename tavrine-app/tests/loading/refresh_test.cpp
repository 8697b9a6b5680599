// The status refresh of a tab: which paths reach git, when the whole status is read instead, and what a
// failed or conflicting answer does to the tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diff_view/diff_view.h"
#include "loading/refresh.h"
#include "model_test_support.h"
#include "repo_view_test_support.h"

namespace tavrine::app::test {
namespace {

using model::test::LoggingGit;

// The root may end in a slash or not, and the root itself has no relative path. "/w/repository"
// begins with the same characters as "/w/repo" but is another folder, so a plain prefix test would
// be wrong. A path with the byte 0xff is not UTF-8 and gives nothing, while the two bytes of an
// accented letter pass through unchanged.
TEST(RelativePath, StripsTheRootComponentWise) {
    struct Case {
        std::string root, path;
        std::optional<std::string> expected;
    } cases[] = {
        {"/w/repo", "/w/repo/a.txt", "a.txt"},
        {"/w/repo/", "/w/repo/src/b.c", "src/b.c"},
        {"/w/repo", "/w/repo", std::nullopt},
        {"/w/repo", "/w/repository/a.txt", std::nullopt},
        {"/w/repo", "/elsewhere/a.txt", std::nullopt},
        {"/w/repo", "/w/repo/bad\xff/a.txt", std::nullopt},
        {"/w/repo", "/w/repo/caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(relative_path(c.root, c.path), c.expected) << c.path;
}

// The status calls of `git`, from the word "status" on.
std::vector<std::vector<std::string>> status_calls(const LoggingGit& git) { return git.calls_of("status"); }

// The literal pathspecs of one status call; empty for a full one.
std::vector<std::string> specs_of(const std::vector<std::string>& call) {
    // A call without "--" and one with nothing after it both give an empty list, which the tests
    // read as a whole status.
    auto dash = std::find(call.begin(), call.end(), "--");
    if (dash == call.end()) return {};
    return {dash + 1, call.end()};
}

class RepoViewRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // Installed before the view is made, so the times the view notes while opening are on the
        // manual clock as well.
        set_view_clock(&clock);
        repo.commit_file("a.txt", "a\n", "root");
        view = std::make_unique<RepoView>(repo.repo());
        // Settled: the first load and the hand-off check it starts have landed, so what a test counts is
        // its own.
        ASSERT_TRUE(pump_until(
            [&] { return view->meta.meta_loaded && !view->loading && !view->handoff_checking(); }));
    }
    void TearDown() override {
        // The view goes first, while the clock it ran on is still installed.
        view.reset();
        set_view_clock(nullptr);
    }
    // Requests and watch events carry absolute paths, while git is asked with paths relative to
    // the work tree.
    std::string abs(const std::string& rel) const { return repo.repo().workdir + "/" + rel; }
    // Asks for `paths` and waits until the answer is applied.
    void refresh(const std::vector<std::string>& paths) {
        // Read before the request, so the redraw that applies the answer cannot be missed. An
        // empty list asks for the whole status.
        uint64_t before = view->redraws();
        view->refresh_status(paths);
        ASSERT_TRUE(pump_until([&] { return view->redraws() > before; }));
    }

    // Declared before the view and so destroyed after it.
    ManualClock clock;
    TempRepo repo;
    std::unique_ptr<RepoView> view;
};

TEST_F(RepoViewRefresh, UpTo200PendingPathsAreOneLiteralQueryAndMoreReadTheWholeStatus) {
    std::vector<std::string> paths;
    // None of these files exists. Only the pathspecs handed to git matter here.
    for (int i = 0; i < 200; ++i) paths.push_back(abs("d/f" + std::to_string(i)));
    {
        LoggingGit git;
        refresh(paths);
        auto calls = status_calls(git);
        ASSERT_EQ(calls.size(), 1u);
        auto specs = specs_of(calls[0]);
        ASSERT_EQ(specs.size(), 200u);
        // The literal prefix keeps git from reading characters such as * or [ in a file name as a
        // pattern.
        EXPECT_TRUE(
            std::all_of(specs.begin(), specs.end(), [](auto& s) { return s.starts_with(":(literal)d/f"); }));
        EXPECT_TRUE(view->status_pending_paths.empty());
    }
    // The 201st path crosses the limit, and the query then names no path at all.
    paths.push_back(abs("d/f200"));
    LoggingGit git;
    refresh(paths);
    auto calls = status_calls(git);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(specs_of(calls[0]).empty()) << "201 paths read the whole status";
    EXPECT_FALSE(view->full_status_needed);
    EXPECT_TRUE(view->status_pending_paths.empty());
}

TEST_F(RepoViewRefresh, APathOutsideOrNotUtf8ReadsTheWholeStatus) {
    // One path that cannot be asked for turns the whole request into a full read, although a.txt
    // beside it could be named.
    for (const std::string& odd : {std::string("/somewhere/else.txt"), abs("bad\xff.txt")}) {
        LoggingGit git;
        refresh({abs("a.txt"), odd});
        auto calls = status_calls(git);
        ASSERT_EQ(calls.size(), 1u) << odd;
        EXPECT_TRUE(specs_of(calls[0]).empty()) << odd;
    }
}

TEST_F(RepoViewRefresh, TheWholeStatusIsReadAgainOnceAMinutePassed) {
    refresh({});  // a full read at the manual clock's now
    // 59,900 ms here and 100 ms below make exactly 60,000. The read of one path in between does
    // not start the minute again, or the last request would still be a partial one.
    clock.advance(std::chrono::milliseconds(59900));
    {
        LoggingGit git;
        refresh({abs("a.txt")});
        ASSERT_EQ(status_calls(git).size(), 1u);
        EXPECT_EQ(specs_of(status_calls(git)[0]), std::vector<std::string>{":(literal)a.txt"});
    }
    clock.advance(std::chrono::milliseconds(100));
    LoggingGit git;
    refresh({abs("a.txt")});
    ASSERT_EQ(status_calls(git).size(), 1u);
    EXPECT_TRUE(specs_of(status_calls(git)[0]).empty()) << "60 s after the last full read";
}

TEST_F(RepoViewRefresh, ASecondQuickRequestAsksForThePathsOfBoth) {
    // A fresh full read first, so that the two requests below stay partial.
    refresh({});
    LoggingGit git;
    uint64_t before = view->redraws();
    view->refresh_status({abs("one.txt")});
    view->refresh_status({abs("two.txt")});
    ASSERT_TRUE(pump_until([&] { return view->redraws() > before; }));
    ASSERT_FALSE(status_calls(git).empty());
    // The first job may still run to its end, but its answer is dropped; the second names both paths.
    auto calls = status_calls(git);
    std::vector<std::string> both{":(literal)one.txt", ":(literal)two.txt"};
    // Any call may match, since the first job may or may not have reached git before the second
    // replaced it. Paths stay pending until an answer is applied, which is why the second query
    // names both.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](auto& call) { return specs_of(call) == both; }));
    EXPECT_TRUE(view->status_pending_paths.empty());
}

TEST_F(RepoViewRefresh, AFailedStatusKeepsTheListsMarkedStaleAndTheNextChangeRetries) {
    repo.write("a.txt", "changed\n");
    refresh({});
    ASSERT_EQ(view->meta.changed_count, 1u);
    auto shown = view->meta.status;
    {
        // Only calls with the argument "status" fail; other git commands still work.
        tavrine::testing::ScriptGitScope git(
            "for a in \"$@\"; do [ \"$a\" = status ] && exit 128; done\nexec /usr/bin/git \"$@\"\n");
        refresh({});
        EXPECT_TRUE(view->meta.status_stale);
        // The failure leaves the earlier status in place, with its count and entries, and only
        // marks it stale.
        EXPECT_EQ(view->meta.status, shown);
        EXPECT_EQ(view->meta.changed_count, 1u);
        ASSERT_TRUE(view->meta.status->entries);
        EXPECT_TRUE(view->meta.status->entries->contains("a.txt"));
    }
    LoggingGit git;
    // One path is named, yet the read must be full: after a failure the view cannot know what else
    // changed meanwhile.
    refresh({abs("a.txt")});
    ASSERT_EQ(status_calls(git).size(), 1u);
    EXPECT_TRUE(specs_of(status_calls(git)[0]).empty()) << "the retry reads everything";
    EXPECT_FALSE(view->meta.status_stale);
    EXPECT_EQ(view->meta.changed_count, 1u);
}

TEST_F(RepoViewRefresh, AFirstConflictCountsAsAChangeAndTheSameSetAgainDoesNot) {
    refresh({});
    uint64_t changes = view->full_change_count;
    size_t loads = view->scope_loads.size();
    uint64_t generation = view->generation;
    // Answers each status call with a single record saying both sides modified a.txt. The
    // backslash is doubled so that the shell's printf writes the zero byte that ends the record.
    tavrine::testing::ScriptGitScope git(
        "for a in \"$@\"; do [ \"$a\" = status ] && { printf 'UU a.txt\\0'; exit 0; }; done\n"
        "exec /usr/bin/git \"$@\"\n");
    refresh({});
    EXPECT_EQ(view->full_change_count, changes + 1);
    ASSERT_EQ(view->meta.conflicted->size(), 1u);
    EXPECT_TRUE(view->diff_view->conflicted() && view->diff_view->conflicted()->contains("a.txt"));
    auto model = view->diff_view->shown_model();
    // Compared with false, as an unset value means the conflicts are not known yet. A model loaded
    // as free of conflicts is out of date now, so it gets a new generation and an in-place reload.
    if (model && model->shared && model->shared->has_conflicts == false) {
        EXPECT_NE(view->generation, generation);
        ASSERT_GT(view->scope_loads.size(), loads);
        EXPECT_EQ(view->scope_loads.back().in_place, InPlace::Yes);
    }
    // Both are taken again after the first conflict, so the checks below see only what the
    // repeated answer causes.
    generation = view->generation;
    loads = view->scope_loads.size();
    refresh({});
    EXPECT_EQ(view->full_change_count, changes + 1);
    EXPECT_EQ(view->generation, generation);
    EXPECT_EQ(view->scope_loads.size(), loads);
}

TEST_F(RepoViewRefresh, ASavedFileRefreshesItsStatusAndReloadsTheDiffInPlace) {
    refresh({});
    repo.write("a.txt", "saved\n");
    LoggingGit git;
    size_t loads = view->scope_loads.size();
    uint64_t changes = view->full_change_count;
    uint64_t before = view->redraws();
    WatchBatch batch;
    batch.worktree_paths = {abs("a.txt")};
    // The batch a watcher gives for a plain save: one path in the work tree, with index and refs
    // untouched.
    batch.status_changed = true;
    view->on_watch_event(batch);
    // A redraw alone could come from the status, so the wait also needs the diff load to be over.
    ASSERT_TRUE(pump_until([&] { return view->redraws() > before && !view->loading; }));
    ASSERT_GE(status_calls(git).size(), 1u);
    EXPECT_EQ(specs_of(status_calls(git)[0]), std::vector<std::string>{":(literal)a.txt"});
    ASSERT_GT(view->scope_loads.size(), loads);
    // The entry at the old size is the first load the event started.
    EXPECT_EQ(view->scope_loads[loads].in_place, InPlace::Yes);
    // A save is not a full change; an index written elsewhere is.
    EXPECT_EQ(view->full_change_count, changes);
    EXPECT_EQ(view->meta.changed_count, 1u);
}

TEST_F(RepoViewRefresh, ASavedFileReloadsTheDiffOnlyWhereTheScopeShowsIt) {
    refresh({});
    std::string revision = repo.head();
    struct Case {
        const char* name;
        Scope scope;
        std::string changed;
        bool reloads;
    } cases[] = {
        {"committed changes only", scope::Branch{Changes::Committed}, "a.txt", false},
        {"uncommitted changes", scope::Branch{Changes::Uncommitted}, "a.txt", true},
        {"a history, another file saved", scope::FileHistory{"src/h.txt", std::nullopt}, "b.txt", false},
        {"a history, its file saved", scope::FileHistory{"src/h.txt", std::nullopt}, "src/h.txt", true},
        {"a history, its folder renamed", scope::FileHistory{"src/h.txt", std::nullopt}, "src", true},
        {"a history at a revision", scope::FileHistory{"src/h.txt", revision}, "src/h.txt", false},
    };
    for (const auto& c : cases) {
        view->scope = c.scope;
        size_t loads = view->scope_loads.size();
        uint64_t generation = view->generation;
        WatchBatch batch;
        batch.worktree_paths = {abs(c.changed)};
        batch.status_changed = true;
        view->on_watch_event(batch);
        EXPECT_EQ(view->scope_loads.size() > loads, c.reloads) << c.name;
        EXPECT_NE(view->generation, generation) << c.name << ": the status is refreshed in any case";
        // Lets the load of this case end before the next one counts.
        ASSERT_TRUE(pump_until([&] { return !view->loading; })) << c.name;
    }
}

TEST_F(RepoViewRefresh, TheTabsOwnIndexWriteRunsNoGit) {
    refresh({});
    // Records the index as it is now, as though the tab had written it. An event that finds the
    // same stamp is the tab's own write.
    view->own_index_stamp = index_stamp(repo.repo().git_dir);
    ASSERT_TRUE(view->own_index_stamp);
    LoggingGit git;
    size_t loads = view->scope_loads.size();
    WatchBatch batch;
    batch.index_changed = batch.status_changed = true;
    view->on_watch_event(batch);
    // The condition is never true, so this pumps for the full 300 ms and gives any unwanted git
    // call time to show up.
    pump_until([] { return false; }, 300);
    EXPECT_TRUE(git.calls().empty());
    EXPECT_EQ(view->scope_loads.size(), loads);
}

TEST_F(RepoViewRefresh, AnIndexWrittenElsewhereReadsTheWholeStatusAndCountsAsAFullChange) {
    refresh({});
    repo.write("b.txt", "b\n");
    // Run before the logging starts, so this call is not counted. The stamp of the tab's own write
    // is not updated, so the change counts as someone else's.
    repo.git({"add", "b.txt"});
    uint64_t changes = view->full_change_count;
    size_t loads = view->scope_loads.size();
    LoggingGit git;
    WatchBatch batch;
    batch.index_changed = batch.status_changed = true;
    view->on_watch_event(batch);
    ASSERT_TRUE(pump_until([&] { return view->meta.has_staged && !view->loading; }));
    ASSERT_GE(status_calls(git).size(), 1u);
    EXPECT_TRUE(specs_of(status_calls(git)[0]).empty());
    EXPECT_EQ(view->full_change_count, changes + 1);
    ASSERT_GT(view->scope_loads.size(), loads);
    EXPECT_EQ(view->scope_loads[loads].in_place, InPlace::Yes);
}

TEST_F(RepoViewRefresh, ARefChangeAlreadyReadByTheFirstMetadataLoadIsDropped) {
    namespace fs = std::filesystem;
    // The file that holds the branch. Changing its time is enough, as its content plays no part
    // here.
    std::string ref = repo.repo().git_dir + "/refs/heads/main";
    // File times are wall-clock times, so the start of the load is too, while the age of the tab
    // is set on the manual clock.
    auto started = std::chrono::system_clock::now();
    struct Case {
        const char* name;
        std::chrono::milliseconds after_open;
        std::chrono::milliseconds written_before_load;
        bool whole_second;
        bool loads;
    } cases[] = {
        {"read already", std::chrono::milliseconds(2000), std::chrono::milliseconds(3000), false, false},
        {"6 s after opening", std::chrono::milliseconds(6000), std::chrono::milliseconds(3000), false, true},
        {"whole-second time", std::chrono::milliseconds(2000), std::chrono::milliseconds(3000), true, true},
    };
    for (const auto& c : cases) {
        view->created_at = clock.now() - c.after_open;
        view->meta_started_at = started;
        auto written = started - c.written_before_load;
        // Cuts the time to a whole second, and the next line adds half a second unless the case
        // wants none. With a load started at 10.7 s, the ref is written at 7.7, cut to 7.0 and set
        // to 7.5, still well before the load. The event is then dropped only if the tab is young
        // and the time has a fraction.
        written -= written.time_since_epoch() % std::chrono::seconds(1);
        if (!c.whole_second) written += std::chrono::milliseconds(500);
        fs::last_write_time(ref, std::chrono::file_clock::from_sys(written));
        uint64_t requests = view->meta_generation;
        WatchBatch batch;
        batch.ref_paths = {ref};
        batch.refs_changed = true;
        view->on_watch_event(batch);
        // The generation moves as soon as a metadata load is requested, so no pumping is needed
        // before this check.
        EXPECT_EQ(view->meta_generation != requests, c.loads) << c.name;
        // Waits until the requested load is applied, so the next case starts with nothing running.
        ASSERT_TRUE(pump_until(
            [&] { return view->meta_applied_generation == view->meta_generation && !view->loading; }));
    }
}

TEST_F(RepoViewRefresh, AReviewChangeAloneReloadsCommentsHandOffAndReviewOnly) {
    refresh({});
    LoggingGit git;
    uint64_t reviews = view->review_requests();
    size_t loads = view->scope_loads.size();
    WatchBatch batch;
    batch.review_changed = true;
    view->on_watch_event(batch);
    // The request is counted within the event itself; the pumping below only gives a stray status
    // call time to appear.
    EXPECT_GT(view->review_requests(), reviews);
    EXPECT_EQ(view->scope_loads.size(), loads);
    pump_until([] { return false; }, 200);
    EXPECT_TRUE(status_calls(git).empty());
}

}  // namespace
}  // namespace tavrine::app::test
