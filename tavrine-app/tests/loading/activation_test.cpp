// Tabs coming back into view: the HEAD check that catches up with what the watching missed, the loads
// put off in the background, and the diff given back by a tab left in the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "diff_view/diff_view.h"
#include "model_test_support.h"
#include "repo_view/activation.h"
#include "repo_view_test_support.h"
#include "services/git_gate.h"

namespace tavrine::app::test {
namespace {

using model::test::LoggingGit;
using std::chrono::seconds;

std::string numbered(int count, const std::string& prefix) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += prefix + std::to_string(i) + "\n";
    return out;
}

// Whether one call names the HEAD state query.
bool is_head_query(const std::vector<std::string>& call) {
    return std::find(call.begin(), call.end(), "--symbolic-full-name") != call.end();
}

// Two tabs over two separate repositories, driven by a clock that moves only when a test advances
// it. Tests switch tabs with activate, then compare counters and flags taken before and after.
class RepoViewActivation : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // The views take their time from this clock, so a wait of two minutes passes in one
        // advance call and no idle timer runs out on its own.
        set_view_clock(&clock);
        for (auto* r : {&one, &two}) {
            r->commit_file("a.txt", numbered(200, "line "), "root");
            // Every line changed and not committed: a diff long enough to scroll.
            r->write("a.txt", numbered(200, "changed "));
        }
    }
    void TearDown() override {
        // The views go first, while the clock they were using is still installed.
        views.clear();
        set_view_clock(nullptr);
    }
    // Opens a tab showing its uncommitted changes, waits for them, and makes it the active one.
    RepoView& open(TempRepo& repo) {
        auto& view = *views.emplace_back(std::make_unique<RepoView>(repo.repo()));
        // The first metadata load has to be over before the scope is set, so that the loads a test
        // counts later are its own and not leftovers of opening.
        EXPECT_TRUE(pump_until([&] { return view.meta.meta_loaded && !view.loading; }));
        view.set_changes(Changes::Uncommitted);
        EXPECT_TRUE(settled(view));
        EXPECT_TRUE(view.diff_view->shown_model());
        return view;
    }
    // The index is the position in order of opening: after open(one) and open(two), activate(0)
    // shows the first and leaves the second in the background.
    void activate(size_t index) {
        std::vector<RepoView*> tabs;
        for (auto& v : views) tabs.push_back(v.get());
        refresh_active_tab(tabs, index);
    }
    // Waits until no diff is loading, the newest metadata request has been applied and no HEAD
    // check runs. The check belongs here because its answer can start further loads.
    [[nodiscard]] static bool settled(RepoView& view) {
        return pump_until([&] {
            return !view.loading && view.meta_applied_generation == view.meta_generation &&
                   !view.head_check_task.is_live();
        });
    }

    // Members are destroyed in reverse order, so the clock and the repositories outlive any view
    // still in the list.
    ManualClock clock;
    TempRepo one, two;
    std::vector<std::unique_ptr<RepoView>> views;
};

TEST_F(RepoViewActivation, AnUnchangedTabRunsOneGitCommandAndABranchSwitchedMeanwhileIsCaught) {
    RepoView& view = open(one);
    {
        LoggingGit git;
        // Both counters are read before the check: if they stand still afterwards, neither
        // metadata nor a diff was requested.
        uint64_t requests = view.meta_generation;
        size_t loads = view.scope_loads.size();
        view.check_head();
        // Without this, a check that never started would look settled at once.
        ASSERT_TRUE(view.head_check_task.is_live());
        ASSERT_TRUE(settled(view));
        auto calls = git.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(is_head_query(calls[0]));
        EXPECT_EQ(view.meta_generation, requests);
        EXPECT_EQ(view.scope_loads.size(), loads);
    }
    // Switched in a terminal while nothing watched the tab.
    one.git({"checkout", "-qb", "elsewhere"});
    // The new branch points at the same commit, so only the branch name tells the switch. The old
    // count is also the index of the first load made after it.
    size_t loads = view.scope_loads.size();
    view.check_head();
    ASSERT_TRUE(
        pump_until([&] { return view.meta.current_branch == std::optional<std::string>("elsewhere"); }));
    ASSERT_TRUE(settled(view));
    ASSERT_GT(view.scope_loads.size(), loads);
    EXPECT_EQ(view.scope_loads[loads].in_place, InPlace::Yes);
}

TEST_F(RepoViewActivation, ATabNotFullyWatchedIsRefreshedWithoutAsking) {
    // Both rows report a watch limit; what differs is whether the tab is partly watched. If it is,
    // the metadata is requested at once and no HEAD check is needed; if not, the check runs. Both
    // rows must end in a git status.
    struct Case {
        const char* name;
        bool partly;        // the work tree or a git directory is left unwatched
        bool reloads_meta;  // refs and review are read again
        bool head_check;    // the HEAD check still runs
    } cases[] = {
        {"not watching", true, true, false},
        {"a limit reached after the start", false, false, true},
    };
    RepoView& view = open(one);
    for (const auto& c : cases) {
        view.partly_watched = c.partly;
        view.not_watching = c.partly;
        view.watch_limit_reported = true;
        LoggingGit git;
        uint64_t requests = view.meta_generation, reviews = view.review_requests();
        view.check_head();
        // Read before the event loop runs again, so these see what check_head itself started and
        // not what its answer led to.
        EXPECT_EQ(view.head_check_task.is_live(), c.head_check) << c.name;
        EXPECT_EQ(view.meta_generation > requests, c.reloads_meta) << c.name;
        EXPECT_EQ(view.review_requests() > reviews, c.reloads_meta) << c.name;
        ASSERT_TRUE(settled(view)) << c.name;
        ASSERT_TRUE(pump_until([&] { return !git.calls_of("status").empty(); })) << c.name << ": the status";
    }
}

TEST_F(RepoViewActivation, BackWithin120SecondsKeepsTheDiffAndChecksHead) {
    RepoView& a = open(one);
    RepoView& b = open(two);
    activate(0);
    ASSERT_TRUE(b.idle_unload_task.is_live());
    activate(1);
    EXPECT_TRUE(a.in_background && !b.in_background);
    EXPECT_FALSE(b.idle_unload_task.is_live()) << "its timer went with its activation";
    ASSERT_TRUE(settled(b));
    // One second short of the 120 after which a background tab gives its diff back.
    clock.advance(seconds(119));
    activate(0);
    EXPECT_TRUE(a.head_check_task.is_live()) << "it was in the background";
    // 129 seconds have now passed since the tab was left, so a timer that survived the activation
    // would have fired by now.
    clock.advance(seconds(10));
    EXPECT_FALSE(a.unloaded);
    EXPECT_TRUE(a.diff_view->shown_model());
    ASSERT_TRUE(settled(a));
}

TEST_F(RepoViewActivation, LeftFor121SecondsTheDiffGoesAndComesBackInPlace) {
    RepoView& a = open(one);
    open(two);
    a.diff_view->set_viewport(800, 100);
    a.diff_view->scroll_to(600);
    a.diff_view->settle_scroll();
    auto anchor = a.diff_view->capture_anchor();
    ASSERT_TRUE(anchor);
    // An anchor on the first line would also match a diff that came back at the top, and prove
    // nothing about the restored position.
    ASSERT_GT(anchor->line, 1u);

    activate(1);
    clock.advance(seconds(121));
    // The optional has three states: empty while the tab is loaded, true when a shown diff was
    // given back, false when there was none to give. EXPECT_FALSE on it elsewhere checks for
    // empty, not for false.
    ASSERT_EQ(a.unloaded, std::optional<bool>(true));
    EXPECT_FALSE(a.diff_view->shown_model());
    EXPECT_EQ(a.diff_view->empty_message(), std::optional<std::string>("Loading…"));
    // The position is kept as pending until a model is there to apply it to; once the diff is
    // back, nothing may be pending.
    EXPECT_EQ(a.diff_view->pending_anchor(), anchor);
    EXPECT_FALSE(a.loading);

    // A change meanwhile is covered by the one reload of the activation.
    one.write("a.txt", numbered(200, "again "));
    WatchBatch saved;
    saved.worktree_paths = {one.repo().workdir + "/a.txt"};
    saved.status_changed = true;
    // While unloaded, the event only marks a reload as due.
    a.on_watch_event(saved);
    EXPECT_TRUE(a.scope_reload_pending);
    size_t loads = a.scope_loads.size();
    activate(0);
    // Exactly one load, although both the unloading and the marked change call for one.
    ASSERT_EQ(a.scope_loads.size(), loads + 1);
    EXPECT_EQ(a.scope_loads.back().in_place, InPlace::Yes);
    EXPECT_FALSE(a.unloaded);
    EXPECT_FALSE(a.scope_reload_pending);
    ASSERT_TRUE(pump_until([&] { return a.diff_view->shown_model() && !a.loading; }));
    auto back = a.diff_view->capture_anchor();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, anchor->path);
    EXPECT_EQ(back->line, anchor->line);
    EXPECT_FALSE(a.diff_view->pending_anchor());
}

TEST_F(RepoViewActivation, ABusyDiffIsKeptAndTheNextAttemptTwoMinutesLaterUnloads) {
    RepoView& a = open(one);
    open(two);
    // Each pass ends with the first tab active and its diff shown again, which the next pass needs
    // as its start.
    for (bool drafting : {true, false}) {
        const char* name = drafting ? "a comment being written" : "a staging operation";
        if (drafting)
            a.diff_view->draft = CommentDraft{ReplyTarget{"c1"}};
        else
            a.diff_view->staging_pending = true;
        activate(1);
        // The timer runs out while the tab is busy, so the diff stays and a new wait begins.
        clock.advance(seconds(121));
        EXPECT_FALSE(a.unloaded) << name;
        EXPECT_TRUE(a.diff_view->shown_model()) << name;
        a.diff_view->draft.reset();
        a.diff_view->staging_pending = false;
        // The tab is no longer busy, yet 221 seconds after leaving, the second wait of 120 is not
        // over. The next 20 seconds bring it to 241, which is past it.
        clock.advance(seconds(100));
        EXPECT_FALSE(a.unloaded) << name << ": not before its time";
        clock.advance(seconds(20));
        EXPECT_EQ(a.unloaded, std::optional<bool>(true)) << name;
        activate(0);
        ASSERT_TRUE(pump_until([&] { return a.diff_view->shown_model() && !a.loading; })) << name;
    }
}

TEST_F(RepoViewActivation, ATabThatNeverShowedADiffIsUnloadedAtOnceAndLoadsFullyWhenShown) {
    RepoView& a = open(one);
    // Sent to the background before its first metadata load even started.
    auto& fresh = *views.emplace_back(std::make_unique<RepoView>(two.repo()));
    activate(0);
    // False, because no diff was ever shown; with nothing to keep for a quick return, no idle
    // timer is started either.
    ASSERT_EQ(fresh.unloaded, std::optional<bool>(false));
    EXPECT_FALSE(fresh.idle_unload_task.is_live());
    ASSERT_TRUE(pump_until([&] { return fresh.meta.meta_loaded; }));
    ASSERT_TRUE(settled(fresh));
    EXPECT_TRUE(fresh.full_meta_pending) << "a light load while unloaded";
    EXPECT_FALSE(fresh.diff_view->shown_model());

    // The light load left the full one owing, so the activation has to request metadata again
    // before a diff can show.
    uint64_t requests = fresh.meta_generation;
    activate(1);
    EXPECT_GT(fresh.meta_generation, requests);
    ASSERT_TRUE(pump_until([&] { return fresh.diff_view->shown_model() && !fresh.loading; }));
    EXPECT_FALSE(fresh.full_meta_pending);
    EXPECT_TRUE(a.in_background);
}

TEST_F(RepoViewActivation, ABackgroundFullRefreshWaitsForTheGateAndAnActivationMeanwhileGoesAhead) {
    RepoView& a = open(one);
    open(two);
    activate(1);
    std::optional<GitGuard> held;
    // Moving the guard out keeps the gate taken after the callback returns; it is given back by
    // held.reset() below.
    acquire_git_gate({}, [&](GitGuard guard) { held = std::move(guard); });
    ASSERT_TRUE(held && held->holds()) << "another background tab's load holds the gate";

    LoggingGit git;
    a.refresh_status({});
    EXPECT_TRUE(a.status_refresh_pending);
    QCoreApplication::processEvents();
    EXPECT_TRUE(a.status_refresh_pending) << "still waiting for the gate";

    uint64_t redraws = a.redraws();
    // The gate is still held here, so the status that follows shows that an active tab does not
    // wait for it.
    activate(0);
    EXPECT_FALSE(a.status_refresh_pending);
    ASSERT_TRUE(pump_until([&] { return a.redraws() > redraws && !git.calls_of("status").empty(); }));
    // Released only after the activation's status has run: a waiter still in the queue would now
    // get the gate and run a second one.
    held.reset();
    // The waiter that was cancelled is skipped: no second status, and none on one thread.
    EXPECT_FALSE(pump_until([&] { return git.calls_of("status").size() > 1; }, 500));
    for (const auto& call : git.calls())
        EXPECT_EQ(std::find(call.begin(), call.end(), "core.preloadIndex=false"), call.end());
}

}  // namespace
}  // namespace tavrine::app::test
