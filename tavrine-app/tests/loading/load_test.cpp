/*
 * Runs the view's loads from the call to the shown diff over temporary repositories: early
 * results, refreshes in place, cache hits, partial reloads, failures, and the highlighting that
 * follows a load. A test sets the scope, calls load_scope and pumps events until the view has
 * settled. Whether a diff or a file was kept or built anew is read from pointer identity, and
 * which stages ran from the timing lines the benchmark flag sends to stderr. The cache, that flag
 * and the fault switch belong to the whole process, so the fixture puts them back after each test.
 */
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "diff_view/diff_view.h"
#include "loading/load_cache.h"
#include "repo_view_test_support.h"

namespace tavrine::app::test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The tag goes into every line, so files made with different tags have no line in common.
std::string lines(int n, const std::string& tag = "l") {
    std::string out;
    for (int i = 0; i < n; ++i) out += tag + std::to_string(i) + "\n";
    return out;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The view is made by open() and not by SetUp, so that each test can first commit the history it
// needs.
class RepoViewLoad : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        LoadCache::global().clear();
        // Turns on the stderr lines that begin with early, load and syntax, which several tests
        // capture and search.
        set_bench_load(true);
    }
    void TearDown() override {
        // The view goes first, while the switches and the cache it works with are still as the
        // test left them.
        view.reset();
        set_bench_load(std::nullopt);
        set_load_job_fault(false);
        LoadCache::global().clear();
    }
    // Opens the view and waits for its first metadata and diff.
    void open() {
        // A second call replaces the view by a new one over the same repository, which the
        // viewport test relies on in its loop.
        view = std::make_unique<RepoView>(repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading && settled(); }));
    }
    // A running prefetch counts as unsettled too, so that its work does not run on into the next
    // step of a test. Highlighting is not covered: a test that needs it finished must wait for it
    // separately.
    bool settled() const { return !view->loading && !view->prefetch_key; }
    void wait() {
        ASSERT_TRUE(pump_until([&] { return settled(); }));
    }
    void show_commit(const std::string& id, InPlace in_place = InPlace::No) {
        // The same id at both ends makes a range of one commit.
        view->scope = scope::Commits{id, id};
        view->load_scope(in_place);
        wait();
    }
    // The returned handle keeps the model alive, so a test that checks for its release must hold
    // only a weak pointer.
    std::shared_ptr<const model::DiffModel> shown() const { return view->diff_view->shown_model(); }
    size_t row_of(const std::string& id) const {
        for (size_t i = 0; i < view->meta.commits->size(); ++i)
            if ((*view->meta.commits)[i].id == id) return i;
        return SIZE_MAX;
    }

    TempRepo repo;
    std::unique_ptr<RepoView> view;
};

TEST_F(RepoViewLoad, ALargeDiffShowsItsEarlyResultFirstAndASmallOneDoesNot) {
    repo.commit_file("base.txt", "x\n", "root");
    std::string big = repo.commit_file("big.txt", lines(1000), "big");
    std::string small = repo.commit_file("small.txt", lines(300), "small");
    open();
    // Capturing starts only after the first load has settled, so the lines counted below belong to
    // the chosen commit alone.
    CaptureStderr();
    show_commit(big);
    std::string out = GetCapturedStderr();
    unsigned early = 0;
    ASSERT_EQ(count_of(out, "early: "), 1u) << out;
    // The count above has proved that the text is there, so the offset from find is valid for the
    // pointer.
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("early: "), "early: %u lines", &early), 1);
    // An early result carries at least 400 lines, which is why the diff of 1000 lines gets one and
    // the diff of 300 does not.
    EXPECT_GT(early, 399u);
    EXPECT_NE(out.find("load: 1000 lines in "), std::string::npos) << out;
    EXPECT_LT(out.find("early: "), out.find("load: 1000"));

    CaptureStderr();
    show_commit(small);
    out = GetCapturedStderr();
    EXPECT_EQ(count_of(out, "early: "), 0u) << out;
    EXPECT_NE(out.find("load: 300 lines in "), std::string::npos) << out;
}

TEST_F(RepoViewLoad, AnInPlaceRefreshOfTheSameContentKeepsTheModelAndOnlyRenewsComments) {
    repo.commit_file("base.txt", "x\n", "root");
    std::string big = repo.commit_file("big.txt", lines(1000), "big");
    open();
    show_commit(big);
    auto before = shown();
    auto header = view->diff_view->commit_card().header;
    uint64_t chunks = view->highlight_chunks();
    // Without this the refresh could be answered from the cache, and the test would not show that
    // a freshly computed equal result is discarded.
    LoadCache::global().clear();
    CaptureStderr();
    view->load_scope(InPlace::Yes);
    wait();
    std::string out = GetCapturedStderr();
    // The early result came but was not shown: the old model stays in place.
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(view->diff_view->commit_card().header, header);
    // Keeping the model also keeps its colours, so no new highlighting pass runs: no chunk is
    // counted and no syntax line appears.
    EXPECT_EQ(view->highlight_chunks(), chunks);
    EXPECT_EQ(count_of(out, "syntax: "), 0u) << out;
    // Not in place: a full apply.
    LoadCache::global().clear();
    // With the cache emptied again the content is still equal, so only the InPlace value makes the
    // model and the header new.
    view->load_scope(InPlace::No);
    wait();
    EXPECT_NE(shown(), before);
    EXPECT_NE(view->diff_view->commit_card().header, header);
}

TEST_F(RepoViewLoad, HighlightingRunsInChunksOf64Files) {
    repo.commit_file("base.txt", "x\n", "root");
    for (int i = 0; i < 65; ++i) repo.write(fmt::format("f{:02}.py", i), "x = 1\n");
    repo.git({"add", "-A"});
    std::string many = repo.commit("many");
    std::string none = repo.commit_file("data.unknownext", "zz\n", "none");
    open();
    uint64_t chunks = view->highlight_chunks();
    CaptureStderr();
    show_commit(many);
    // The 65 files make one chunk of 64 and one of 1, so the counter rises by two.
    ASSERT_TRUE(pump_until([&] { return view->highlight_chunks() == chunks + 2; }));
    // The condition never holds, so this simply pumps events for 200 ms and lets a surplus chunk
    // or a late report show up. The added true keeps the expected timeout from failing the test.
    ASSERT_TRUE(pump_until([&] { return false; }, 200) || true);
    std::string out = GetCapturedStderr();
    EXPECT_NE(out.find("syntax: 65 files in "), std::string::npos) << out;
    EXPECT_EQ(view->highlight_chunks(), chunks + 2);
    EXPECT_FALSE(view->highlight_task.is_live()) << "a pass that has ended still reads as colouring";

    LoadCache::global().clear();
    CaptureStderr();
    show_commit(none);
    out = GetCapturedStderr();
    // The only file has an extension no highlighter knows, so the pass ends with nothing to do but
    // still reports.
    EXPECT_NE(out.find("syntax: 0 files in "), std::string::npos) << out;
}

// Past 2,048 files the files to colour are picked on a worker: every candidate is still coloured, the
// unknown kinds left out.
TEST_F(RepoViewLoad, ADiffOfManyFilesStillColoursEveryCandidate) {
    repo.commit_file("base.txt", "x\n", "root");
    // The 2100 files exceed the 2,048 from which the picking moves to a worker. Dividing by 100
    // spreads them over the folders d0 to d20.
    for (int i = 0; i < 2100; ++i) repo.write(fmt::format("d{}/f{:04}.py", i / 100, i), "x = 1\n");
    for (int i = 0; i < 10; ++i) repo.write(fmt::format("data{}.unknownext", i), "zz\n");
    repo.git({"add", "-A"});
    std::string many = repo.commit("many");
    open();
    view->highlight_all_files_ = 2200;  // a bound above the diff: every file is a candidate
    CaptureStderr();
    show_commit(many);
    auto coloured = [&] {
        size_t n = 0;
        // A file has highlights only once it is coloured, so a null pointer here means it is still
        // plain.
        for (const auto& file : shown()->shared->files) n += file->highlights.get() ? 1 : 0;
        return n;
    };
    // The outcome is stored and asserted only after the capture has ended, because a failing
    // ASSERT would leave the test with stderr still captured.
    bool all = pump_until([&] { return coloured() == 2100; }, 60000);
    ASSERT_TRUE(pump_until([&] { return false; }, 200) || true);
    std::string out = GetCapturedStderr();
    ASSERT_TRUE(all) << coloured();
    // The pass over the complete diff reports once it is through (files the early result coloured are
    // not taken again).
    size_t loaded = out.find("load: 2110 lines");
    ASSERT_NE(loaded, std::string::npos) << out;
    // The search starts at the line of the full load, 2100 plus 10 files of one line each, so a
    // report from the pass over the early result cannot satisfy it.
    EXPECT_NE(out.find("syntax: ", loaded), std::string::npos) << out;
    EXPECT_FALSE(view->highlight_task.is_live()) << "a pass that has ended still reads as colouring";
}

// The files on screen are coloured before any far below them; a scroll far down colours those next, and
// a diff past the bound leaves the stretch nobody came near plain.
TEST_F(RepoViewLoad, HighlightingFollowsTheViewport) {
    repo.commit_file("base.txt", "x\n", "root");
    for (int i = 0; i < 300; ++i) repo.write(fmt::format("f{:03}.py", i), "x = 1\ny = 2\n");
    repo.git({"add", "-A"});
    std::string many = repo.commit("many");
    // The first bound lies above the 300 files, so all get coloured in the end. The second, 50,
    // lies below, so only files near the viewport do.
    for (size_t bound : {size_t{HIGHLIGHT_ALL_FILES}, size_t{50}}) {
        SCOPED_TRACE(bound);
        LoadCache::global().clear();
        open();
        view->highlight_all_files_ = bound;
        // Set before the load, so that the highlighting it starts already knows what is on screen.
        view->diff_view->set_viewport(800, 300);
        show_commit(many);
        auto coloured = [&](size_t f) { return shown()->shared->files[f]->highlights.get() != nullptr; };
        auto shown_files = view->diff_view->files_near_viewport(0);
        ASSERT_TRUE(shown_files);
        // The range is half open. Fewer than 60 files on screen ensures that those from 200 on,
        // checked below, are far away.
        ASSERT_LT(shown_files->second, 60u);
        auto all_shown = [&] {
            for (size_t f = shown_files->first; f < shown_files->second; ++f)
                if (!coloured(f)) return false;
            return true;
        };
        ASSERT_TRUE(pump_until(all_shown, 20000));
        // No events are pumped since the wait ended, so this catches the moment when the visible
        // files are done and the distant ones have not had their turn.
        for (size_t f = 200; f < 300; ++f) EXPECT_FALSE(coloured(f)) << f;
        if (bound == HIGHLIGHT_ALL_FILES) {
            // Below the bound the rest follow, every one of them.
            EXPECT_TRUE(pump_until([&] { return coloured(299) && coloured(150); }, 20000));
            continue;
        }
        // Files left plain prove something only after the pass has ended, since before that they
        // might merely be waiting.
        ASSERT_TRUE(pump_until([&] { return !view->highlight_task.is_live(); }, 20000));
        EXPECT_FALSE(coloured(150));
        EXPECT_FALSE(coloured(299));
        // The position is far beyond the end of the diff, and the view stops at the bottom, as the
        // range ending at file 300 confirms.
        view->diff_view->jump_to(1e9);  // as the wheel moves it
        auto bottom = view->diff_view->files_near_viewport(0);
        ASSERT_TRUE(bottom);
        EXPECT_EQ(bottom->second, 300u);
        EXPECT_TRUE(pump_until([&] { return coloured(299) && coloured(bottom->first); }, 20000));
        EXPECT_FALSE(coloured(150)) << "a bounded pass coloured files nobody came near";
    }
}

TEST_F(RepoViewLoad, OnlyTheNewerOfTwoLoadsIsInstalled) {
    repo.commit_file("base.txt", "x\n", "root");
    std::string a = repo.commit_file("a.txt", lines(2000, "a"), "first");
    std::string b = repo.commit_file("b.txt", "b\n", "second");
    open();
    view->scope = scope::Commits{a, a};
    view->load_scope(InPlace::No);
    view->scope = scope::Commits{b, b};
    // No events are pumped between the two calls, so the first load cannot have been installed
    // yet. Its 2000 lines against a single one also make it likely to finish last, when its result
    // must be dropped.
    view->load_scope(InPlace::No);
    wait();
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->resolved.to.id, b);
    ASSERT_TRUE(view->scope_label);
    // The label has to come from the newer load as well, not just the diff.
    EXPECT_EQ(*view->scope_label, ScopeLabel(scope_label::Commit{"second"}));
    ASSERT_EQ(shown()->shared->files.size(), 1u);
    EXPECT_EQ(shown()->shared->files[0]->path, "b.txt");
}

// The diff a load replaces is freed once nothing shows it, its colouring pass and the load that replaced
// it included, whether the next diff showed early or not.
TEST_F(RepoViewLoad, ADiffReplacedByTheNextLoadIsFreed) {
    repo.commit_file("base.txt", "x\n", "root");
    std::string a = repo.commit_file("a.txt", lines(2000, "a"), "first");
    std::string b = repo.commit_file("b.txt", lines(2000, "b"), "second");
    std::string c = repo.commit_file("c.txt", "c\n", "third");
    open();
    show_commit(a);
    // Only a weak pointer is kept, as a shared one would itself keep the diff from being freed.
    std::weak_ptr<const model::DiffModel> first = shown();
    ASSERT_FALSE(first.expired());
    show_commit(b);  // shows its first files early
    std::weak_ptr<const model::DiffModel> second = shown();
    // This commit has one line and shows no early result, while the one before did, so both ways
    // of replacing a diff are covered.
    show_commit(c);
    // The cache holds the models too, so they cannot expire before it is emptied.
    LoadCache::global().clear();
    // Freed with some delay, since work that is still ending may hold a reference for a while.
    EXPECT_TRUE(pump_until([&] { return first.expired() && second.expired(); }));
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->resolved.to.id, c);
}

TEST_F(RepoViewLoad, PathsReportedDuringALoadStayForTheNextOne) {
    repo.commit_file("a.txt", "a\n", "root");
    open();
    repo.write("a.txt", "changed\n");
    view->generation = next_generation();
    view->scope = scope::Branch{Changes::Uncommitted};
    view->pending_paths = {"a.txt"};
    view->load_scope(InPlace::No);
    // The load took a.txt when it began. These three arrive while it runs, so its end must not
    // clear them, or their changes would be missed by the next partial reload.
    view->pending_paths.insert(view->pending_paths.end(), {"x", "y", "z"});
    wait();
    EXPECT_EQ(view->pending_paths, (std::vector<std::string>{"x", "y", "z"}));
}

TEST_F(RepoViewLoad, ABackgroundTabPutsItsLoadOff) {
    repo.commit_file("a.txt", "a\n", "root");
    open();
    view->in_background = true;
    view->load_options.expanded = {"a.txt"};
    view->scope = scope::Branch{Changes::Uncommitted};
    view->load_scope(InPlace::No);
    // Checked without pumping: the load is put off in the call itself, and the flag records that
    // it is still owed. The expanded paths are dropped even though nothing was loaded.
    EXPECT_FALSE(view->loading);
    EXPECT_FALSE(view->load_task.is_live());
    EXPECT_TRUE(view->scope_reload_pending);
    EXPECT_TRUE(view->load_options.expanded.empty());
}

TEST_F(RepoViewLoad, BranchScopesWithoutABaseOrHeadShowTheirEmptyState) {
    repo.commit_file("a.txt", "a\n", "root");
    open();
    view->chosen_base.reset();
    view->meta.default_base.reset();
    view->scope = scope::Branch{Changes::Committed};
    view->load_scope(InPlace::No);
    // Without a base there is nothing to compare with, so no task starts and the message is in
    // place as soon as the call returns.
    EXPECT_FALSE(view->load_task.is_live());
    EXPECT_FALSE(view->loading);
    EXPECT_EQ(view->diff_view->empty_message(),
              std::optional<std::string>("No base branch found. Choose one with “choose a base” above."));
    view->meta.head_id.reset();
    view->load_scope(InPlace::No);
    // The base is still missing too, so this also fixes the order of the checks: a missing head is
    // reported first.
    EXPECT_EQ(view->diff_view->empty_message(), std::optional<std::string>("No commits yet"));

    view->meta.head_id = repo.head();
    repo.write("a.txt", "b\n");
    view->generation = next_generation();
    // Uncommitted changes are compared without a base, so this scope loads although none has been
    // set again.
    view->scope = scope::Branch{Changes::Uncommitted};
    view->load_scope(InPlace::No);
    EXPECT_TRUE(view->loading);
    wait();
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->shared->files.size(), 1u);
}

TEST_F(RepoViewLoad, UpTo200ChangedPathsAreReloadedAloneAndMoreReloadEverything) {
    repo.commit_file("seed.txt", "s\n", "root");
    for (int i = 0; i < 202; ++i) repo.write(fmt::format("f{:03}.txt", i), "old\n");
    repo.git({"add", "-A"});
    repo.commit("files");
    for (int i = 0; i < 202; ++i) repo.write(fmt::format("f{:03}.txt", i), "new\n");
    open();
    // The test plays the watcher: it sets this flag and fills pending_paths itself, so it decides
    // which changes count as reported.
    view->watcher_running = true;
    view->scope = scope::Branch{Changes::Uncommitted};
    view->load_scope(InPlace::No);
    wait();
    // Establish a reusable resolution with a load of its own.
    view->load_scope(InPlace::Yes);
    wait();
    auto path_file = [&](const std::string& path) -> model::FileHandle {
        for (const auto& f : shown()->shared->files)
            if (f->path == path) return f;
        return nullptr;
    };
    // Keeping the handle lets identity decide later: the same pointer means the file was carried
    // over, another means it was read again.
    auto untouched = path_file("f201.txt");
    ASSERT_TRUE(untouched);
    repo.write("f201.txt", "newer\n");  // not reported: a partial reload does not see it
    std::vector<std::string> reported;
    // Paths f000 to f199 are exactly 200, the most that are still reloaded alone, so the
    // unreported edit of f201 stays unseen.
    for (int i = 0; i < 200; ++i) reported.push_back(fmt::format("f{:03}.txt", i));
    view->pending_paths = reported;
    view->generation = next_generation();
    view->load_scope(InPlace::Yes);
    wait();
    EXPECT_EQ(path_file("f201.txt"), untouched);

    // One path more makes 201, so the whole diff is read again and f201 gets a new model although
    // it was still not reported.
    reported.push_back("f200.txt");
    view->pending_paths = reported;
    view->generation = next_generation();
    view->load_scope(InPlace::Yes);
    wait();
    EXPECT_NE(path_file("f201.txt"), untouched);
}

TEST_F(RepoViewLoad, AReloadThatFoundNothingChangedLeavesTheNextOnePartial) {
    repo.commit_file("seed.txt", "s\n", "root");
    for (int i = 0; i < 3; ++i) repo.write(fmt::format("f{}.txt", i), "old\n");
    repo.git({"add", "-A"});
    repo.commit("files");
    for (int i = 0; i < 3; ++i) repo.write(fmt::format("f{}.txt", i), "new\n");
    open();
    view->watcher_running = true;
    view->scope = scope::Branch{Changes::Uncommitted};
    view->generation = next_generation();
    view->load_scope(InPlace::No);
    wait();
    auto first = shown();
    // A change was reported, but the content is the same: the model on screen stays.
    view->generation = next_generation();
    view->load_scope(InPlace::Yes);
    wait();
    // Identity is asserted, not just equal content, because the later checks compare against this
    // very model.
    ASSERT_EQ(shown(), first);
    // Away and back: the cache hands back the model on screen.
    view->scope = scope::Branch{Changes::All};
    view->load_scope(InPlace::No);
    wait();
    view->scope = scope::Branch{Changes::Uncommitted};
    view->load_scope(InPlace::No);
    wait();
    // A cache hit must leave the view as ready for a partial reload as a load of its own does,
    // which the steps below check.
    ASSERT_EQ(shown(), first);
    // Files are in path order and the unchanged seed.txt is not among them, so index 2 is f2.txt.
    auto untouched = first->shared->files[2];
    repo.write("f0.txt", "newer\n");
    repo.write("f2.txt", "newer\n");  // not reported: only a full reload sees it
    view->pending_paths = {"f0.txt"};
    view->generation = next_generation();
    view->load_scope(InPlace::Yes);
    wait();
    ASSERT_NE(shown(), first);
    // The file was edited but not reported, so an unchanged handle proves that only f0.txt was
    // read again.
    EXPECT_EQ(shown()->shared->files[2].get(), untouched.get());
    EXPECT_NE(shown()->shared->files[0].get(), first->shared->files[0].get());
}

TEST_F(RepoViewLoad, AFailedRefreshKeepsTheDiffAndAFailedFirstLoadEmptiesIt) {
    repo.commit_file("a.txt", "a\n", "root");
    std::string second = repo.commit_file("b.txt", "b\n", "second");
    open();
    repo.write("a.txt", "changed\n");
    view->generation = next_generation();
    view->scope = scope::Branch{Changes::Uncommitted};
    view->load_scope(InPlace::No);
    wait();
    auto before = shown();
    // A hit would bring the diff back without running git, and the failure below would never
    // occur.
    LoadCache::global().clear();
    {
        // Only calls with diff among their arguments fail. The others go to the real git, so the
        // load gets as far as the diff before it breaks.
        tavrine::testing::ScriptGitScope failing(
            "case \"$*\" in *diff*) echo 'fatal: broken' >&2; exit 1;; esac\nexec /usr/bin/git \"$@\"\n");
        CaptureStderr();
        view->load_scope(InPlace::Yes);
        wait();
        std::string out = GetCapturedStderr();
        EXPECT_EQ(shown(), before);
        EXPECT_TRUE(view->load_error);
        EXPECT_EQ(count_of(out, "tavrine: loading " + repo.repo().workdir + " failed: "), 1u) << out;
        // The old diff is still on screen, so the resolution that belongs to it is kept with it.
        EXPECT_TRUE(view->resolved);

        // Now the diff on screen belongs to another scope, so after a failure it must not remain
        // as if it were this commit.
        view->scope = scope::Commits{second, second};
        CaptureStderr();
        view->load_scope(InPlace::No);
        wait();
        (void)GetCapturedStderr();
    }
    ASSERT_TRUE(shown());
    EXPECT_TRUE(shown()->shared->files.empty());
    EXPECT_FALSE(view->scope_label);
    EXPECT_FALSE(view->resolved);
    // An empty message would claim that there are no changes. The error is what tells the user why
    // nothing is shown.
    EXPECT_FALSE(view->diff_view->empty_message());
    EXPECT_TRUE(view->load_error);
}

TEST_F(RepoViewLoad, ALoadThatEndsWithoutItsResultStopsLoading) {
    repo.commit_file("a.txt", "a\n", "root");
    open();
    // Makes the job end without handing over a result, the one case in which nothing arrives that
    // would end the loading state by itself.
    set_load_job_fault(true);
    view->generation = next_generation();
    view->scope = scope::Branch{Changes::Uncommitted};
    CaptureStderr();
    view->load_scope(InPlace::No);
    // This would time out if the view went on loading, so the wait is already part of the check.
    wait();
    (void)GetCapturedStderr();
    EXPECT_FALSE(view->loading);
    EXPECT_EQ(view->load_error, std::optional<std::string>("the load ended unexpectedly"));
}

TEST_F(RepoViewLoad, EmptyMessagesLabelsAndRevealsOnApply) {
    std::string root = repo.commit_file("a.txt", "a\n", "root");
    std::string two = repo.commit_file("b.txt", "b\n", "two");
    std::string three = repo.commit_file("c.txt", "c\n", "three");
    open();
    // One empty model is applied directly under every scope, with no git involved, so the wording
    // can depend only on the scope.
    auto empty = std::make_shared<model::DiffModel>();
    empty->shared = std::make_shared<model::DiffShared>();
    LoadResult result;
    result.model = empty;
    struct Case {
        Scope scope;
        const char* message;
    };
    const Case cases[] = {
        {scope::Branch{Changes::Uncommitted}, "No uncommitted changes"},
        {scope::Branch{Changes::All}, "No changes"},
        {scope::Branch{Changes::SinceSend}, "No changes"},
        {scope::Commits{two, two}, "This commit doesn't change any files"},
        {scope::Commits{three, root}, "These commits don't change any files"},
        {scope::Compare{"main"}, "No changes"},
        {scope::FileHistory{"a.txt", std::nullopt}, "No commits change this file"},
    };
    for (const auto& c : cases) {
        view->scope = c.scope;
        view->apply_load(result, false);
        EXPECT_EQ(view->diff_view->empty_message(), std::optional<std::string>(c.message));
    }
    view->scope = scope::Commits{three, root};
    // Commits are listed newest first, while the label names the oldest first: the subjects root
    // and three from the ends, and a count of 3.
    result.resolved.commits = {three, two, root};
    view->apply_load(result, false);
    EXPECT_EQ(*view->scope_label, ScopeLabel(scope_label::Range{"root", "three", 3}));

    // The reveal names a branch scope, but the load that follows is for a commit, so it is
    // discarded instead of waiting for a later load.
    view->pending_file_reveal = PendingReveal{scope::Branch{Changes::All}, "a.txt"};
    show_commit(root);
    EXPECT_FALSE(view->pending_file_reveal);
    // The reveal was for another scope: the diff view is asked to reveal nothing.
    EXPECT_FALSE(view->diff_view->pending_reveal());
    ASSERT_TRUE(view->diff_view->commit_card().header);
    EXPECT_TRUE(view->diff_view->commit_card().header->parents.empty());
}

TEST_F(RepoViewLoad, AStaleCacheHitShowsAtOnceThenReloadsInPlace) {
    repo.commit_file("a.txt", "a\n", "root");
    open();
    repo.write("a.txt", "changed\n");
    view->generation = next_generation();
    view->scope = scope::Branch{Changes::Uncommitted};
    view->load_scope(InPlace::No);
    wait();
    auto cached = shown();
    view->scope = scope::Branch{Changes::All};
    view->load_scope(InPlace::No);
    wait();
    // Makes the cached work tree result stale while leaving it in the cache.
    view->generation = next_generation();
    uint64_t comments = view->comment_loads_applied();
    view->scope = scope::Branch{Changes::Uncommitted};
    view->load_scope(InPlace::No);
    // No events are pumped after the call, so the model can only have come from the cache. The
    // live task is the reload running behind it.
    EXPECT_EQ(shown(), cached);
    EXPECT_TRUE(view->load_task.is_live());
    wait();
    // The content is unchanged and the diff may stay, but the comments still have to be loaded and
    // applied anew.
    ASSERT_TRUE(pump_until([&] { return view->comment_loads_applied() > comments; }));
}

TEST_F(RepoViewLoad, CommentLoadsLandOnlyWhenNewerThanTheLastApplied) {
    repo.commit_file("a.txt", "a\n", "root");
    open();
    auto model = shown();
    ASSERT_TRUE(model);
    model::LocatedComment one;
    one.comment.id = "newer";
    view->apply_comments(5, model, {one});
    model::LocatedComment two;
    two.comment.id = "older";
    // The model is the same in both calls, so the number alone decides: 4 is below the 5 already
    // applied, and the comments are dropped.
    view->apply_comments(4, model, {two});
    ASSERT_EQ(view->diff_view->comments().size(), 1u);
    EXPECT_EQ(view->diff_view->comments()[0].comment.id, "newer");
}

}  // namespace
}  // namespace tavrine::app::test
