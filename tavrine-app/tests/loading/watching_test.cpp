// A tab following its repository on disk with a live watcher: saves, commits and staging made elsewhere
// reach it as reloads, its own staging does not come back as a change, and the limits of the watching
// show in its flags.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "diff_view/diff_view.h"
#include "loading/refresh.h"
#include "loading/watch_task.h"
#include "model_test_support.h"
#include "process/cmd.h"
#include "repo_view/status_bar.h"
#include "repo_view_test_support.h"
#include "staging/stage.h"

namespace tavrine::app::test {
namespace {

using model::test::LoggingGit;

// The literal pathspecs of one status call; empty for a full one.
std::vector<std::string> specs_of(const std::vector<std::string>& call) {
    // Everything after the separator is taken. A call without one and a call that ends with it
    // both give an empty list, which the tests read as a full status.
    auto dash = std::find(call.begin(), call.end(), "--");
    if (dash == call.end()) return {};
    return {dash + 1, call.end()};
}

// The status calls of the status refresh (the diff load lists untracked files through status too).
std::vector<std::vector<std::string>> refresh_calls(const LoggingGit& git) {
    std::vector<std::vector<std::string>> out;
    for (auto& call : git.calls_of("status"))
        if (std::find(call.begin(), call.end(), "--ignore-submodules=all") == call.end()) out.push_back(call);
    return out;
}

// The new side's lines of `path` in the shown diff, each ended; empty when the file is not shown.
std::string shown_text(const RepoView& view, const std::string& path) {
    // An empty string has several meanings here: no model yet, the file not in the diff, or a file
    // with no lines on its new side. Tests that wait for emptiness accept any of them.
    const auto& model = view.diff_view->shown_model();
    if (!model || !model->shared) return {};
    for (const auto& file : model->shared->files) {
        if (file->path != path) continue;
        std::string out;
        // A line with new number 0 is not on the new side and is skipped. After a.txt goes from
        // "a" to "saved", the removed line is left out and the result is "saved\n".
        for (size_t i = 0; i < file->lines.size(); ++i)
            if (file->new_no(i) != 0) out += std::string(file->line_text(i)) + "\n";
        return out;
    }
    return {};
}

class RepoViewWatching : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // These settings are shared by all views, so the fixture keeps a copy and puts it back at
        // the end. Tests may then change limits freely, as long as they do so before the view is
        // created.
        saved_ = view_watching();
        view_watching().enabled = true;
        repo.commit_file("a.txt", "a\n", "root");
        repo.commit_file("src/deep/b.txt", "b\n", "second");
    }
    void TearDown() override {
        // The view goes first, so that it never lives on under the restored settings.
        view.reset();
        view_watching() = saved_;
    }
    // Opens the tab and waits until it shows its uncommitted changes and watches.
    void open() {
        view = std::make_unique<RepoView>(repo.repo());
        // Connected before any event is pumped, so a limit event raised while the watching starts
        // is counted.
        connect_events();
        ASSERT_TRUE(
            pump_until([&] { return view->meta.meta_loaded && !view->loading && view->watcher_running; }));
        view->set_changes(Changes::Uncommitted);
        ASSERT_TRUE(settled());
    }
    void connect_events() {
        QObject::connect(view.get(), &RepoView::raised, [this](const RepoViewEvent& e) {
            if (std::holds_alternative<repo_event::WatchLimitReached>(e)) ++limit_events;
        });
    }
    [[nodiscard]] bool settled() {
        // Not loading is not enough: a metadata request may still be under way. The view is
        // settled when the generation last applied is the one last requested.
        return pump_until(
            [&] { return !view->loading && view->meta_applied_generation == view->meta_generation; });
    }
    std::string abs(const std::string& rel) const { return repo.repo().workdir + "/" + rel; }

    ViewWatching saved_;
    TempRepo repo;
    std::unique_ptr<RepoView> view;
    int limit_events = 0;
};

TEST_F(RepoViewWatching, ASaveReloadsStatusAndDiffAndACommitFromOutsideReloadsTheHistory) {
    open();
    ASSERT_EQ(view->meta.changed_count, 0u);
    // The count before the save is also the index of the first load the save causes, which is how
    // scope_loads[loads] is read below.
    size_t loads = view->scope_loads.size();
    {
        LoggingGit git;
        repo.write("a.txt", "saved\n");
        ASSERT_TRUE(pump_until([&] {
            // Status and diff are reloaded separately, so both have to show the save, and no load
            // may be left running, before the calls are examined.
            return view->meta.changed_count == 1 && shown_text(*view, "a.txt") == "saved\n" && !view->loading;
        })) << "the save never reached the tab";
        auto calls = refresh_calls(git);
        ASSERT_FALSE(calls.empty());
        // A save names its path, so git is asked about that file alone. The literal prefix keeps
        // special characters in a name from acting as a pattern.
        EXPECT_EQ(specs_of(calls[0]), std::vector<std::string>{":(literal)a.txt"}) << "a partial refresh";
        ASSERT_GT(view->scope_loads.size(), loads);
        EXPECT_EQ(view->scope_loads[loads].in_place, InPlace::Yes);
        EXPECT_FALSE(view->meta.status_stale);
    }

    std::string before = *view->meta.head_id;
    // Noted before the commit, so the later comparison shows that a new metadata request was made.
    uint64_t requests = view->meta_generation;
    repo.git({"commit", "-qam", "from a terminal"});
    std::string head = repo.head();
    ASSERT_TRUE(pump_until([&] { return view->meta.head_id == head && !view->loading; }))
        << "the commit never reached the tab";
    EXPECT_GT(view->meta_generation, requests);
    ASSERT_FALSE(view->meta.commits->empty());
    EXPECT_EQ(view->meta.commits->front().id, head);
    EXPECT_NE(head, before);
    EXPECT_EQ(view->meta.changed_count, 0u);
    // Waited for separately, since the diff may still show the old lines after the metadata has
    // the new head.
    EXPECT_TRUE(pump_until([&] { return shown_text(*view, "a.txt").empty(); })) << "nothing uncommitted";
}

TEST_F(RepoViewWatching, TheTabsOwnStagingComesBackAsNothingAndStagingElsewhereAsAFullChange) {
    repo.write("a.txt", "changed\n");
    repo.write("c.txt", "new\n");
    open();
    ASSERT_EQ(view->meta.changed_count, 2u);

    LoggingGit git;
    auto ignored_listings = [&] {
        std::vector<std::vector<std::string>> out;
        for (auto& call : git.calls_of("ls-files"))
            if (std::find(call.begin(), call.end(), "--ignored") != call.end()) out.push_back(call);
        return out;
    };
    // Counted before the staging starts, so the watcher's report is noticed even if it comes
    // before the operation has finished.
    uint64_t batches = view->watch_batches();
    view->run_staging(staging_op::Paths{false, {"a.txt"}});
    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    EXPECT_FALSE(view->diff_view->staging_pending);
    // The operation leaves a stamp of the index it wrote. The test goes on to show that the
    // watcher's report of that write causes no reload.
    ASSERT_TRUE(view->own_index_stamp);
    // What the operation itself reloads; the watcher's report of its write must add nothing.
    uint64_t changes = view->full_change_count, generation = view->generation;
    size_t loads = view->scope_loads.size();
    ASSERT_TRUE(pump_until([&] { return view->watch_batches() > batches && view->meta.has_staged; }))
        << "the watcher never reported the index";
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->full_change_count, changes);
    EXPECT_EQ(view->generation, generation);
    EXPECT_EQ(view->scope_loads.size(), loads);
    auto status_calls = refresh_calls(git);
    // Two refreshes would mean that the tab had answered its own write. The single call has no
    // pathspecs, so it covers the whole work tree.
    ASSERT_EQ(status_calls.size(), 1u) << "only the operation's own full refresh";
    EXPECT_TRUE(specs_of(status_calls[0]).empty());
    EXPECT_TRUE(ignored_listings().empty()) << "the tab's own staging leaves the ignored set alone";

    // The same kind of write from a terminal is somebody else's.
    batches = view->watch_batches();
    repo.git({"add", "c.txt"});
    ASSERT_TRUE(pump_until([&] { return view->watch_batches() > batches; }));
    // The same flags arrive as before, but this index was written by someone else, so exactly one
    // full change is added and the shown diff is reloaded in place.
    EXPECT_EQ(view->full_change_count, changes + 1);
    ASSERT_GT(view->scope_loads.size(), loads);
    EXPECT_EQ(view->scope_loads[loads].in_place, InPlace::Yes);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(pump_until([&] { return refresh_calls(git).size() == 2; }));
    EXPECT_TRUE(specs_of(refresh_calls(git)[1]).empty()) << "the whole status";
    // What git ignores may change with what is tracked: the whole ignored set is listed again.
    ASSERT_TRUE(pump_until([&] { return !ignored_listings().empty(); }));
    // Folders to relist would follow the separator, so its being the last argument means the whole
    // set was listed.
    EXPECT_EQ(ignored_listings()[0].back(), "--") << "no folders named";
}

TEST_F(RepoViewWatching, ALinkedWorktreesTabFollowsACommitInTheMainWorktree) {
    TempDir parent;
    std::string linked = parent / "linked";
    repo.git({"worktree", "add", "-q", "-b", "side", linked});
    // Built here instead of through open(), which uses the main repository. The arguments are the
    // linked work tree, its own git directory and the common one.
    view = std::make_unique<RepoView>(Repo(linked, repo.git_dir() + "/worktrees/linked", repo.git_dir()));
    ASSERT_TRUE(
        pump_until([&] { return view->meta.meta_loaded && !view->loading && view->watcher_running; }));
    EXPECT_FALSE(view->partly_watched);

    std::string main_branch = testing::without_newlines(repo.git({"symbolic-ref", "--short", "HEAD"}));
    std::string tip = repo.commit_file("c.txt", "c\n", "in the main worktree");
    // Looks the branch up again on each round, because the list of branches is replaced by a
    // reload. It gives an empty string when the branch is missing, which never equals a commit id.
    auto main_tip = [&] {
        for (const auto& branch : *view->meta.branches)
            if (branch.name == main_branch) return branch.tip;
        return std::string();
    };
    ASSERT_TRUE(pump_until([&] { return main_tip() == tip; })) << "the metadata was not reloaded";
    // The reload must bring in the other branch's new tip without taking the main worktree's state
    // for this tab's own.
    EXPECT_EQ(view->meta.current_branch, std::optional<std::string>("side"));
    EXPECT_EQ(view->meta.changed_count, 0u) << "the main worktree's files are not this one's";
}

TEST_F(RepoViewWatching, AForcedLimitIsReportedOnceAndAnOverflowReloadsEverything) {
    // Has to be set before open(), as the view reads it when its watching starts. Two watches are
    // too few for the root, src and src/deep.
    view_watching().watcher.watch_limit = 2;
    open();
    EXPECT_TRUE(view->partly_watched);
    EXPECT_FALSE(view->not_watching);
    EXPECT_EQ(limit_events, 1);

    // An overflow names no paths, so the counters of requests are compared: both metadata and
    // reviews must have been asked for again.
    uint64_t requests = view->meta_generation, reviews = view->review_requests();
    uint64_t batches = view->watch_batches();
    view->watcher->force_overflow();
    ASSERT_TRUE(pump_until([&] { return view->watch_batches() > batches; }));
    EXPECT_GT(view->meta_generation, requests) << "refs and status through the metadata";
    EXPECT_GT(view->review_requests(), reviews);
    EXPECT_TRUE(settled());
    // Still one: the overflow does not announce the limit a second time.
    EXPECT_EQ(limit_events, 1);
}

TEST_F(RepoViewWatching, AWorkTreeThatCannotBeWatchedIsNotWatchingWithoutAToast) {
    // Not even the root fits under the limit.
    view_watching().watcher.watch_limit = 0;
    // open() is not used because it waits for watcher_running, which never turns true here.
    view = std::make_unique<RepoView>(repo.repo());
    connect_events();
    ASSERT_TRUE(pump_until([&] { return view->not_watching; }));
    // The limit is marked as reported although no event was raised, so the failure shows in the
    // flags alone.
    EXPECT_TRUE(view->partly_watched && view->watch_limit_reported);
    EXPECT_FALSE(view->watcher_running);
    EXPECT_FALSE(view->watcher);
    EXPECT_EQ(limit_events, 0);
}

// -- a folder the user cannot read

constexpr const char* UNREADABLE_CHILD_ENV = "TAVRINE_TEST_UNREADABLE_CHILD";

// Run as an unprivileged user by the test below (permissions mean nothing to root): a folder of the
// work tree it cannot read is named in a notice, and watched once it can be read.
TEST(UnreadableFolderChild, IsNamedAndWatchedOnceReadable) {
    // A skip and not a failure, so an ordinary run of all tests passes over it. The variable is
    // set by the parent test just before it starts this one.
    if (!std::getenv(UNREADABLE_CHILD_ENV)) GTEST_SKIP() << "only run by RepoViewUnreadable";
    TempDir home;
    tavrine::testing::ScopedEnv home_env("HOME", home.path());
    tavrine::testing::ScopedEnv xdg_env("XDG_CONFIG_HOME", home.path());
    install_settings();
    view_watching().enabled = true;
    ManualClock clock;
    // Time as the view sees it stands still unless the test moves it. The clock is a local, so the
    // view is dropped and the clock taken back before the test ends.
    set_view_clock(&clock);
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    repo.write("locked/inside.txt", "hidden work\n");
    // With all permission bits cleared the folder can be neither listed nor watched, although its
    // file was written before.
    ASSERT_EQ(::chmod((repo / "locked").c_str(), 0), 0);

    auto view = std::make_unique<RepoView>(repo.repo());
    ASSERT_TRUE(
        pump_until([&] { return view->meta.meta_loaded && !view->loading && view->watcher_running; }));
    ASSERT_TRUE(pump_until([&] { return view->flash.has_value(); }, 3000)) << "hidden without a word";
    EXPECT_EQ(view->flash->text, "Can't read locked: its changes aren't shown");
    auto bar = status_bar(*view);
    auto warning = std::find_if(bar.elements.begin(), bar.elements.end(),
                                [](const FrameElement& e) { return e.id == "watch-warning"; });
    ASSERT_NE(warning, bar.elements.end());
    EXPECT_EQ(warning->text, "Some folders can't be read");
    EXPECT_NE(warning->tooltip.find(repo / "locked"), std::string::npos) << warning->tooltip;

    // Readable again: the next catch-up (a focus, a switch back) watches it.
    ASSERT_EQ(::chmod((repo / "locked").c_str(), 0755), 0);
    // Read before the catch-up starts, so a higher count can only come from watches added since
    // the folder became readable.
    const size_t watched = view->watcher->watch_count();
    view->check_head();
    ASSERT_TRUE(pump_until([&] { return view->watcher->watch_count() > watched; }, 5000))
        << "the folder is still not watched";
    // The warning took no permanent place: once the folder is watched, the bar starts with its
    // usual first element again.
    ASSERT_TRUE(pump_until([&] { return status_bar(*view).elements.front().id == "workdir"; }));
    view.reset();
    set_view_clock(nullptr);
}

TEST(RepoViewUnreadable, AFolderThatCannotBeReadIsToldAndWatchedOnceItCanBe) {
    tavrine::testing::ScopedEnv child_env(UNREADABLE_CHILD_ENV, "1");
    // Starts this same test program again through its /proc link, limited to the child test and
    // running as another user. The environment variable set above is what lets the child run.
    auto out = tavrine::testing::run_as_nobody(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=UnreadableFolderChild.*"},
        "/");
    EXPECT_TRUE(out.success()) << out.out << out.err;
    // A skipped test also ends with success, so the exit status alone would not prove that the
    // child did its work. Its output is searched for the skip mark as well.
    EXPECT_EQ(out.out.find("[  SKIPPED ]"), std::string::npos) << out.out;
}

}  // namespace
}  // namespace tavrine::app::test
