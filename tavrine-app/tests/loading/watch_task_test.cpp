/*
 * Tests the path from watcher to view in three stages. The window tests feed batches into a
 * channel and fire the timer by hand, so merging is checked without waiting for real time. The
 * flag test applies setup results to plain flags. The remaining tests run the whole task on real
 * repositories, pumping the Qt event loop until the setup or an awaited batch has arrived, since
 * the callbacks run on the main thread. Unwanted events are proved absent by making a wanted
 * change after them and waiting for that one.
 */
#include "loading/watch_task.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "temp_repo.h"

namespace tavrine::app {
namespace {

using testing::TempDir;
using testing::TempRepo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Runs the main thread's queue until `done` holds, at most 10 s; whether it held.
bool pump_until(const std::function<bool()>& done) {
    auto until = Clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running any events. It is called again on each round and may therefore carry state of its
    // own, as until_listed does.
    while (!done()) {
        if (Clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is queued, so this short sleep keeps the loop
        // from spinning while other threads work.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool lists(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// A timer the test fires by hand; remembers what it was asked for.
struct ManualTimer {
    // Kept for the whole test, unlike the callbacks, which leave the list when fired. A window
    // that was restarted would show up as a second delay.
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> waiting;
    WatchTimer timer() {
        // The owner argument is ignored on purpose of the tests: a callback stays in the list
        // after its owner is destroyed, so it can still be fired then. The returned function holds
        // a pointer to this object, which must outlive the window's use of it.
        return [this](std::chrono::milliseconds delay, QObject*, std::function<void()> fire) {
            delays.push_back(delay);
            waiting.push_back(std::move(fire));
        };
    }
    void fire_all() {
        // The list is emptied before anything runs, so a callback that asks for a new timer adds
        // to a fresh list and not to the one being walked. That new callback waits for the next
        // call.
        auto now = std::exchange(waiting, {});
        for (auto& fire : now) fire();
    }
};

WatchBatch saved(const std::string& path) {
    WatchBatch batch;
    batch.worktree_paths = {path};
    batch.status_changed = true;
    return batch;
}

TEST(WatchWindow, MergesWhatArrivesWithinOneWindowThatLaterBatchesDoNotRestart) {
    QObject owner;
    ManualTimer manual;
    auto [sender, receiver] = make_watch_channel();
    std::vector<WatchBatch> delivered;
    auto task = run_watch_window(&owner, std::move(receiver), manual.timer(),
                                 [&](WatchBatch b) { delivered.push_back(std::move(b)); });

    // Three saves 50 ms apart: the window opens with the first and is not moved by the others.
    sender.send(saved("/r/a"));
    // The first batch must have opened the window before the others are sent, or they would not
    // show that later arrivals leave it alone.
    ASSERT_TRUE(pump_until([&] { return manual.waiting.size() == 1; }));
    WatchBatch ref;
    ref.refs_changed = true;
    ref.ref_paths = {"/r/.git/HEAD"};
    sender.send(saved("/r/b"));
    sender.send(ref);
    sender.send(saved("/r/a"));
    sender.send(saved("/r/c"));
    QCoreApplication::processEvents();
    // One delay in the list after five batches: the four later ones asked for no timer.
    EXPECT_EQ(manual.delays, std::vector<std::chrono::milliseconds>{WATCH_WINDOW});
    EXPECT_TRUE(delivered.empty());

    manual.fire_all();
    ASSERT_EQ(delivered.size(), 1u);
    // Paths keep the order of their first arrival and are listed once, so a, b, a, c becomes a, b,
    // c.
    EXPECT_EQ(delivered[0].worktree_paths, (std::vector<std::string>{"/r/a", "/r/b", "/r/c"}));
    EXPECT_EQ(delivered[0].ref_paths, std::vector<std::string>{"/r/.git/HEAD"});
    EXPECT_TRUE(delivered[0].status_changed && delivered[0].refs_changed);
    EXPECT_FALSE(delivered[0].review_changed || delivered[0].index_changed);

    // After a quiet spell the next batch opens a new window.
    sender.send(saved("/r/d"));
    ASSERT_TRUE(pump_until([&] { return manual.waiting.size() == 1; }));
    manual.fire_all();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].worktree_paths, std::vector<std::string>{"/r/d"});
}

// Both rounds end the task while a window is open with one batch in it. Firing the leftover
// callback must deliver nothing, and neither may a batch sent afterwards, which is why the timer
// is fired a second time.
TEST(WatchWindow, ACancelledTaskOrAGoneOwnerDeliversNothing) {
    for (bool owner_goes : {false, true}) {
        // Held by pointer so that it can be destroyed in the middle of the round, before the task.
        auto owner = std::make_unique<QObject>();
        ManualTimer manual;
        auto [sender, receiver] = make_watch_channel();
        int delivered = 0;
        auto task = run_watch_window(owner.get(), std::move(receiver), manual.timer(),
                                     [&](WatchBatch) { ++delivered; });
        sender.send(saved("/r/a"));
        ASSERT_TRUE(pump_until([&] { return manual.waiting.size() == 1; }));
        if (owner_goes)
            owner.reset();
        else
            task.cancel();
        manual.fire_all();
        sender.send(saved("/r/b"));
        QCoreApplication::processEvents();
        manual.fire_all();
        EXPECT_EQ(delivered, 0) << (owner_goes ? "owner gone" : "cancelled");
    }
}

TEST(WatchSetupFlags, TheLimitIsReportedOnceAndAFailureWithoutAToast) {
    // A setup that holds a watcher counts as working, even this one built on nullptr; a default
    // WatchSetup holds none and counts as failed.
    auto watching = [](bool partly) { return WatchSetup{std::make_shared<FsWatcher>(nullptr), partly}; };
    WatchFlags flags;
    EXPECT_FALSE(apply_watch_setup(flags, watching(false)));
    EXPECT_FALSE(flags.partly_watched || flags.not_watching || flags.watch_limit_reported);
    // The result says whether to tell the user now. It is true just for the first partial setup,
    // because watch_limit_reported is set along with it and silences the repeat below.
    EXPECT_TRUE(apply_watch_setup(flags, watching(true)));
    EXPECT_TRUE(flags.partly_watched && flags.watch_limit_reported);
    EXPECT_FALSE(apply_watch_setup(flags, watching(true)));
    EXPECT_FALSE(apply_watch_setup(flags, watching(false)));
    EXPECT_TRUE(flags.partly_watched) << "the flags only ever turn true";

    WatchFlags failed;
    EXPECT_FALSE(apply_watch_setup(failed, WatchSetup{}));
    // A failure sets all three flags, yet the call returned false: the limit is marked as reported
    // without being announced.
    EXPECT_TRUE(failed.not_watching && failed.partly_watched && failed.watch_limit_reported);
}

// A view's watching over a real repository, with the real 180 ms window unless a test says otherwise.
class Watching {
public:
    // Returns once the setup has arrived, so a test may write to the repository straight away, and
    // setup() relies on that wait when it reads the optional. The callbacks capture this object,
    // so it has to stay where it was built.
    explicit Watching(Repo repo, WatchTaskOptions options = {}) {
        task_ = spawn_watch_task(
            &owner_, std::move(repo), ignored_, [this](WatchSetup s) { setup_ = std::move(s); },
            [this](WatchBatch b) {
                // Stored together with the batch, so the same index in both lists belongs to one
                // delivery.
                delivered_at_.push_back(Clock::now());
                batches_.push_back(std::move(b));
            },
            std::move(options));
        EXPECT_TRUE(pump_until([&] { return setup_.has_value(); }));
    }
    [[nodiscard]] const WatchSetup& setup() const { return *setup_; }
    [[nodiscard]] const std::vector<WatchBatch>& batches() const { return batches_; }
    [[nodiscard]] const std::vector<Clock::time_point>& delivered_at() const { return delivered_at_; }
    // Waits for a batch that lists `path` among its work-tree or ref paths; the batches since the last
    // call, up to that one, merged.
    WatchBatch until_listed(const std::string& path) {
        WatchBatch merged;
        pump_until([&] {
            while (seen_ < batches_.size()) {
                // Each batch is consumed as it is looked at, and the walk stops at the one that
                // lists the path. Later batches stay for the next call: if the path is in the
                // second of three, the third is still unseen.
                auto& batch = batches_[seen_++];
                merged.merge(batch);
                if (lists(batch.worktree_paths, path) || lists(batch.ref_paths, path)) return true;
            }
            return false;
        });
        // On a timeout the test is marked as failed but goes on with whatever was merged so far.
        EXPECT_TRUE(lists(merged.worktree_paths, path) || lists(merged.ref_paths, path))
            << path << " never came";
        return merged;
    }
    // The next batch not yet looked at.
    WatchBatch next() {
        pump_until([&] { return seen_ < batches_.size(); });
        // A timeout gives an empty batch, so the caller's comparison fails instead of reading past
        // the end.
        return seen_ < batches_.size() ? batches_[seen_++] : WatchBatch{};
    }

private:
    QObject owner_;
    SharedIgnoredSet ignored_ = std::make_shared<IgnoredSet>();
    std::optional<WatchSetup> setup_;
    std::vector<WatchBatch> batches_;
    std::vector<Clock::time_point> delivered_at_;
    // Index of the first batch that neither until_listed nor next has consumed.
    size_t seen_ = 0;
    // Declared last so that it is destroyed first, while the owner and the lists its callbacks
    // write to still exist.
    ui::Task task_;
};

TEST(Watching, OneSaveIsOneBatchAWindowLater) {
    TempRepo repo;
    repo.commit_file("src/a.rs", "fn main() {}\n", "first");
    Watching watching(repo.repo());
    ASSERT_FALSE(watching.setup().failed());
    EXPECT_FALSE(watching.setup().partly);

    // Taken before the write, so the measured span can only be longer than the time from event to
    // delivery. With a window of 180 ms the check below asks for at least 175.
    auto saved_at = Clock::now();
    repo.write("src/a.rs", "fn main() { }\n");
    auto batch = watching.until_listed(repo / "src/a.rs");
    ASSERT_EQ(watching.batches().size(), 1u);
    EXPECT_EQ(batch.worktree_paths, std::vector<std::string>{repo / "src/a.rs"});
    EXPECT_TRUE(batch.status_changed);
    EXPECT_FALSE(batch.refs_changed || batch.index_changed || batch.review_changed);
    EXPECT_GE(watching.delivered_at()[0] - saved_at, WATCH_WINDOW - std::chrono::milliseconds(5));
}

TEST(Watching, AFolderMadeRightAfterTheStartIsFollowedWithItsFile) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    Watching watching(repo.repo());
    // One shell command makes the folders and the file in quick succession, so the file can exist
    // before a watch on its folder does. It must be reported all the same.
    auto out = testing::run_program({"sh", "-c", "mkdir -p a/b && echo x > a/b/f"}, repo.path());
    ASSERT_TRUE(out.success()) << out.err;
    auto batch = watching.until_listed(repo / "a/b/f");
    EXPECT_TRUE(batch.status_changed);
}

TEST(Watching, DropsWhatTheViewDoesNotFollowAndSortsTheRest) {
    TempRepo repo;
    repo.write(".gitignore", "build/\n");
    repo.write("build/old.o", "x");
    repo.commit("first");
    // Made before the watching starts, so the nested git directory is already there when the work
    // tree is walked.
    ASSERT_TRUE(fs::create_directories(repo / "nested/.git"));
    Watching watching(repo.repo());

    // Each step's unwanted writes come before one that must show, and the watcher keeps their order.
    repo.write("build/out.o", "x");
    repo.write("build/.gitignore", "!keep\n");
    auto rules = watching.until_listed(repo / "build/.gitignore");
    EXPECT_FALSE(lists(rules.worktree_paths, repo / "build/out.o"));
    EXPECT_TRUE(lists(rules.ignore_dirs, repo / "build"));

    repo.write(".git/FETCH_HEAD", "abc\n");
    repo.write("nested/.git/config", "[core]\n");
    repo.write(".git/ORIG_HEAD", repo.head() + "\n");
    auto refs = watching.until_listed(repo.git_dir() + "/ORIG_HEAD");
    EXPECT_TRUE(refs.refs_changed);
    // Equality, not just presence, so the earlier FETCH_HEAD write is shown to have been dropped
    // too.
    EXPECT_EQ(refs.ref_paths, std::vector<std::string>{repo.git_dir() + "/ORIG_HEAD"});
    EXPECT_FALSE(lists(refs.worktree_paths, repo / "nested/.git/config"));

    repo.write(".tavrine/reviews/main.jsonl", "{}\n");
    WatchBatch review;
    review.review_changed = true;
    EXPECT_EQ(watching.next(), review);
}

// The ignored paths are read while the work tree is walked. A write into an ignored folder that comes
// while git still lists them, once the folder is watched, is filtered against the whole set, not against
// the empty one it starts as.
TEST(Watching, AWriteIntoAnIgnoredFolderWhileTheIgnoredPathsAreReadIsDropped) {
    TempRepo repo;
    repo.write(".gitignore", "build/\n");
    repo.write("build/old.o", "x");
    repo.commit("first");
    // Stands in for git. A call with --ignored among its arguments waits, writes late.o into the
    // ignored folder, waits again and then runs the real git. The first pause leaves time for the
    // folder to be watched, the second for the event to arrive while the listing is still
    // unfinished. The spaces around the arguments make the pattern match a whole word.
    testing::ScriptGitScope git("case \" $* \" in *\" --ignored \"*) sleep 0.3; echo x > '" +
                                (repo / "build/late.o") + "'; sleep 0.3;; esac\nexec git \"$@\"\n");
    Watching watching(repo.repo());
    ASSERT_FALSE(watching.setup().failed());
    // Proves that the script did its write during the setup; without it the test would pass for no
    // reason.
    ASSERT_TRUE(fs::exists(repo / "build/late.o"));

    repo.write("kept.txt", "k\n");
    // Written after late.o, so once this path has come, a report of the earlier file would be
    // among the batches as well.
    watching.until_listed(repo / "kept.txt");
    for (const WatchBatch& batch : watching.batches())
        EXPECT_FALSE(lists(batch.worktree_paths, repo / "build/late.o"));
}

TEST(Watching, ALinkedWorktreeFollowsCommitsMadeInTheMainOne) {
    TempRepo main_repo;
    main_repo.commit_file("a.txt", "a\n", "first");
    TempDir parent;
    std::string linked = parent / "linked";
    main_repo.git({"worktree", "add", "-b", "side", linked});
    // Read from git rather than assumed, since the name of the first branch depends on git's
    // configuration.
    std::string branch = testing::without_newlines(main_repo.git({"symbolic-ref", "--short", "HEAD"}));
    // The linked work tree has its own git directory under worktrees, while branches live in the
    // common one. The commit below moves a ref there, outside the linked tree.
    Repo repo(linked, main_repo.git_dir() + "/worktrees/linked", main_repo.git_dir());
    Watching watching(repo);
    ASSERT_FALSE(watching.setup().failed());
    EXPECT_FALSE(watching.setup().partly);

    main_repo.commit_file("b.txt", "b\n", "second");
    auto batch = watching.until_listed(main_repo.git_dir() + "/refs/heads/" + branch);
    EXPECT_TRUE(batch.refs_changed);
    EXPECT_FALSE(lists(batch.worktree_paths, main_repo / "b.txt"));
}

TEST(Watching, LimitsOverflowsAndAnUnwatchableWorkTree) {
    TempRepo repo;
    repo.commit_file("a/b/c.txt", "c\n", "first");
    {
        WatchTaskOptions options;
        // The work tree alone has three folders, the root, a and a/b, so two watches cannot cover
        // it. The setup still succeeds, only in part.
        options.watcher.watch_limit = 2;
        Watching watching(repo.repo(), std::move(options));
        ASSERT_FALSE(watching.setup().failed());
        EXPECT_TRUE(watching.setup().partly);
        WatchFlags flags;
        EXPECT_TRUE(apply_watch_setup(flags, watching.setup())) << "one WatchLimitReached";
        EXPECT_TRUE(flags.partly_watched);
        EXPECT_FALSE(flags.not_watching);
    }
    {
        Watching watching(repo.repo());
        // Simulates lost events. No path is known, so the batch must equal the three flags with
        // empty lists.
        watching.setup().watcher->force_overflow();
        WatchBatch everything;
        everything.status_changed = everything.refs_changed = everything.review_changed = true;
        EXPECT_EQ(watching.next(), everything);
    }
    {
        TempDir gone;
        // Nothing exists at this path, so the setup itself fails, unlike the limit above, and the
        // flags change without a report.
        Repo missing(gone / "work", gone / "work/.git", gone / "work/.git");
        Watching watching(missing);
        EXPECT_TRUE(watching.setup().failed());
        WatchFlags flags;
        EXPECT_FALSE(apply_watch_setup(flags, watching.setup())) << "no toast";
        EXPECT_TRUE(flags.not_watching);
    }
}

}  // namespace
}  // namespace tavrine::app
