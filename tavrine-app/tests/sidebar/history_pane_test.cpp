// The History pane over real repositories: unfolding commits to their files (a root's, a merge's
// against its first parent), opening a file at its commit, the selection from the mouse and the keys,
// the Branch/All toggle kept across a restart, the empty states, the stashes with their buttons, and a
// picture of the pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include "diff_view/diff_view.h"
#include "loading/load_cache.h"
#include "model_test_support.h"
#include "services/state.h"
#include "sidebar/commit_rows.h"
#include "sidebar/sidebar.h"
#include "sidebar_history_support.h"
#include "ui/actions.h"
#include "ui/dispatch.h"

namespace tavrine::app::test {
namespace {

using tavrine::testing::ScopedEnv;

// QStringLiteral needs the build's macro to be a string literal. The tests that save pictures
// create the directory first.
QString output_dir() { return QStringLiteral(TAVRINE_APP_TEST_OUTPUT); }

// Gives one "A a.txt" style entry per file, the status value being its letter. A state other than
// Loaded gives an empty list, so wait for the load before comparing.
std::vector<std::string> file_paths(const CommitFilesState& state) {
    std::vector<std::string> out;
    if (const auto* loaded = std::get_if<commit_files::Loaded>(&state))
        for (const auto& f : *loaded->files)
            out.push_back(std::string(1, static_cast<char>(f.status)) + " " + f.path);
    return out;
}

class HistoryPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // The cache is global to the process, so it is emptied before and after each test to keep
        // one test's loads from serving the next.
        LoadCache::global().clear();
        view = loaded_view(fixture.repo);
        // The sidebar is handed to the view, and the raw pointers below are not deleted here; they
        // must not be used once TearDown has reset `view`.
        sidebar = new Sidebar(view->files_filter, view.get());
        view->attach_sidebar(sidebar);
        view->sidebar_pane = SidebarPane::History;
        // The sidebar width given to the view is the same 330 the widget is resized to, so layout
        // inputs and widget agree.
        view->set_layout_inputs(1200, 330, false);
        sidebar->resize(330, 720);
        view->request_redraw();
        pane = sidebar->history_pane();
        list = pane->commit_list();
        (void)sidebar->grab();
    }
    void TearDown() override {
        // The view goes first, while the fixture's repository still exists, and the cache is
        // cleared after it so that nothing the view leaves there remains.
        view.reset();
        LoadCache::global().clear();
    }
    // Region names carry a row index, not a commit id, so tests look the index up here. Look it up
    // again after a reload, which can move rows.
    size_t row(const std::string& id) const { return row_of(*view, id); }
    // Clicks the list's region `id` at its centre, as the pointer would.
    bool click(const std::string& id, bool shift = false) {
        (void)list->grab();
        // Regions are looked up after the repaint above, so a change of state just made is already
        // in them. A missing region returns false, which lets the tests assert that the click
        // landed.
        const ui::Hit* hit = list->hits().find(id);
        if (!hit) return false;
        list->click_at(hit->rect.center(), shift);
        return true;
    }
    // Null means the commit is folded, since the map has an entry only for an unfolded one. Fetch
    // the pointer again after a change to the map.
    const CommitFilesState* files(const std::string& id) const {
        auto it = view->commit_files->find(id);
        return it == view->commit_files->end() ? nullptr : &it->second;
    }
    // Any state but Loading ends the wait, so a failed load does not run into the timeout; it
    // shows up in the comparison that follows instead.
    bool loaded(const std::string& id) const {
        const auto* state = files(id);
        return state && !std::holds_alternative<commit_files::Loading>(*state);
    }

    // Declared before `view`, so the repository on disk is destroyed after the view that reads it.
    HistoryRepo fixture;
    std::unique_ptr<RepoView> view;
    Sidebar* sidebar = nullptr;
    HistoryPane* pane = nullptr;
    CommitListView* list = nullptr;
};

TEST_F(HistoryPaneTest, UnfoldingListsARootsFilesAndAMergesChangesAgainstItsFirstParent) {
    size_t root = row(fixture.root), merge = row(fixture.merge);
    ASSERT_TRUE(click("open-commit-" + std::to_string(root)));
    ASSERT_TRUE(click("open-commit-" + std::to_string(merge)));
    // The entry is there as soon as the click returns, before any load has finished, so the row
    // can show that it is loading.
    ASSERT_TRUE(files(fixture.root));
    ASSERT_TRUE(pump_until([&] { return loaded(fixture.root) && loaded(fixture.merge); }));
    EXPECT_EQ(file_paths(*files(fixture.root)), std::vector<std::string>{"A a.txt"});
    EXPECT_EQ(file_paths(*files(fixture.merge)), std::vector<std::string>{"A x.txt"})
        << "not m.txt, which came from its first parent's side";

    // Only the rows that changed were measured again; a row below keeps its height.
    EXPECT_EQ(list->rows().height(root), 44 + 2 + 24 + 2 + 4);
    EXPECT_EQ(list->rows().height(row(fixture.on_x)), 44);

    // The region is called close-commit while the row is unfolded. Folding drops the map entry, so
    // `files` returns null and the height falls back to 44.
    ASSERT_TRUE(click("close-commit-" + std::to_string(root)));
    EXPECT_FALSE(files(fixture.root)) << "folded";
    EXPECT_EQ(list->rows().height(root), 44);
}

TEST_F(HistoryPaneTest, UnfoldingARowAboveTheViewKeepsTheTopRowInPlace) {
    sidebar->resize(330, 200);
    view->request_redraw();
    // The scroll below needs 3 * 44 + 10 = 142 px; a smaller range would clamp it and the test
    // would then check a different position.
    ASSERT_GT(list->max_offset(), 150);
    // The position is kept as a row and an offset inside it, not as pixels from the top, so growth
    // above row 3 cannot shift it.
    view->history_list.scroll_to(3, 10);
    uint64_t measured = list->measured_rows();
    view->toggle_commit_files(0);
    ASSERT_TRUE(pump_until([&] { return loaded(fixture.no_message); }));
    EXPECT_EQ(view->history_list.top_row, 3u);
    EXPECT_EQ(view->history_list.top_offset, 10);
    EXPECT_LE(list->measured_rows() - measured, 2u) << "row 0 alone, for Loading then Loaded";
    // The pixel offset is derived from the row: top(3) has grown with row 0, and the offset must
    // have grown by the same amount to keep row 3 where it was on screen.
    EXPECT_EQ(list->offset(), list->rows().top(3) + 10);
}

TEST_F(HistoryPaneTest, AFileClickSelectsItsCommitAndRevealsTheFileOnceLoaded) {
    size_t merge = row(fixture.merge);
    view->toggle_commit_files(merge);
    ASSERT_TRUE(pump_until([&] { return loaded(fixture.merge); }));
    ASSERT_TRUE(click(commit_file_id(merge, 0)));
    // A single commit is a range whose two ends are the same id.
    Scope single = scope::Commits{fixture.merge, fixture.merge};
    EXPECT_EQ(view->scope, single);
    // The diff for the new scope is not loaded yet, so the path waits here and is cleared once the
    // file can be shown. The wait below therefore checks both the load and the reveal.
    ASSERT_TRUE(view->pending_file_reveal);
    EXPECT_EQ(view->pending_file_reveal->target, "x.txt");
    ASSERT_TRUE(pump_until([&] { return !view->loading && !view->pending_file_reveal; }));
    ASSERT_TRUE(view->diff_view->shown_model());

    // Already shown: the file is revealed at once, no new load.
    size_t loads = view->scope_loads.size();
    ASSERT_TRUE(click(commit_file_id(merge, 0)));
    EXPECT_EQ(view->scope_loads.size(), loads);

    // The right button opens the file's menu at that commit.
    (void)list->grab();
    // The result of `find` is used without a null check because the click just above has proved
    // that this region exists.
    QPoint at = list->hits().find(commit_file_id(merge, 0))->rect.center().toPoint();
    QTest::mousePress(list, Qt::RightButton, {}, at);
    ASSERT_TRUE(view->file_menu);
    EXPECT_EQ(view->file_menu->path, "x.txt");
    EXPECT_EQ(view->file_menu->revision, fixture.merge);

    // On the commit's own line it opens that commit's tip menu.
    QRectF line = list->row_rect(merge);
    // 22 px below the row's top is the middle of the 44 px commit line, however many files are
    // listed under it. A press lower down could hit a file and open the other menu.
    QTest::mousePress(list, Qt::RightButton, {},
                      QPoint(static_cast<int>(line.center().x()), static_cast<int>(line.top() + 22)));
    EXPECT_TRUE(view->tip_menu);
}

TEST_F(HistoryPaneTest, ShiftClickAcrossUnrelatedTipsFlashesAndChangesNothing) {
    // A plain click sets the anchor for the shift-click that follows. Neither of these two tips is
    // an ancestor of the other, so no range joins them and the scope must stay on the first.
    ASSERT_TRUE(click(std::to_string(row(fixture.on_main))));
    Scope before = view->scope;
    ASSERT_TRUE(click(std::to_string(row(fixture.on_x)), true));
    EXPECT_EQ(view->scope, before);
    ASSERT_TRUE(view->flash);
    EXPECT_NE(view->flash->text.find("isn't an ancestor of"), std::string::npos);

    ASSERT_TRUE(click(std::to_string(row(fixture.no_message))));
    ASSERT_TRUE(click(std::to_string(row(fixture.work_one)), true));
    // The newer end comes first. The range counts both ends, so the commit between them makes
    // three.
    EXPECT_EQ(view->scope, Scope(scope::Commits{fixture.no_message, fixture.work_one})) << "a plain range";
    EXPECT_EQ(view->selected_range->size(), 3u);
}

// Rows that stay on screen paint from what was worked out for them, until the pane's state changes:
// a selection, a scroll that brings wider lanes, an unfolded list all show on the very next paint.
TEST_F(HistoryPaneTest, RowsKeptOnScreenRepaintWhatChanged) {
    size_t target = row(fixture.on_main);
    // Reads one pixel 3 px from the row's left edge at half its height, a spot the selection band
    // covers. Widget positions are used as image positions, which fits a device pixel ratio of 1.
    auto band_at = [&](size_t r) {
        QImage image = list->grab().toImage();
        QRectF rect = list->row_rect(r);
        return image.pixelColor(static_cast<int>(rect.left() + 3), static_cast<int>(rect.center().y()));
    };
    QColor before = band_at(target);
    // Painting twice with no change must give the same colour; otherwise the difference checked
    // after the click would prove nothing about the selection.
    EXPECT_EQ(band_at(target), before) << "nothing changed";
    ASSERT_TRUE(click(std::to_string(target)));
    EXPECT_NE(band_at(target), before) << "the selection band";

    ASSERT_TRUE(click("open-commit-" + std::to_string(target)));
    ASSERT_TRUE(pump_until([&] { return loaded(fixture.on_main); }));
    (void)list->grab();
    // The two names exclude each other, so a row painted from stale data would fail both checks:
    // the old region would still be there and the new one missing.
    EXPECT_TRUE(list->hits().find("close-commit-" + std::to_string(target)));
    EXPECT_FALSE(list->hits().find("open-commit-" + std::to_string(target)));
}

TEST_F(HistoryPaneTest, TheCommitListsKeysMoveExtendAndLeaveForTheDiff) {
    namespace cl = ui::actions::commit_list;
    // The widgets are really shown here because keyboard focus, checked further down, needs a
    // visible window.
    sidebar->show();
    view->show();
    ASSERT_TRUE(ui::dispatch_action(list, cl::PrevCommit));
    EXPECT_EQ(view->scope, Scope(scope::Commits{fixture.no_message, fixture.no_message}))
        << "a first move selects row 0";
    // Extending keeps row 0 as the anchor and moves the other end to row 1, which is `work_two`.
    ASSERT_TRUE(ui::dispatch_action(list, cl::ExtendNext));
    EXPECT_EQ(view->scope, Scope(scope::Commits{fixture.no_message, fixture.work_two}));

    size_t last = view->meta.commits->size() - 1;
    view->select_commit(last, false);
    size_t loads = view->scope_loads.size();
    Scope at_last = view->scope;
    // The action still counts as handled at the end of the list, so the dispatch returns true even
    // though neither the scope nor the number of loads changes.
    ASSERT_TRUE(ui::dispatch_action(list, cl::NextCommit));
    EXPECT_EQ(view->scope, at_last) << "down on the last row does nothing";
    EXPECT_EQ(view->scope_loads.size(), loads);

    // Enter and Escape both give the keyboard to the diff.
    view->activateWindow();
    // A widget reports focus only while its window is active, so the checks in the loop would fail
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    for (int i = 0; i < 2; ++i) {
        // Each pass moves the focus away from the list, so it is put back before the next one.
        list->setFocus();
        ASSERT_TRUE(list->hasFocus());
        ASSERT_TRUE(ui::dispatch_action(list, cl::LeaveCommits));
        // The focus may land on the diff view itself or on a widget inside it; both count.
        EXPECT_TRUE(view->diff_view->isAncestorOf(QApplication::focusWidget()) ||
                    view->diff_view->hasFocus());
        EXPECT_FALSE(list->hasFocus());
    }
}

TEST_F(HistoryPaneTest, BranchLimitsTheListToHeadsHistoryAndSurvivesARestart) {
    // A commit on a branch of its own, not reachable from HEAD.
    std::string lone = fixture.repo.git(
        {"commit-tree", "-m", "lone", "-p", fixture.root, "4b825dc642cb6eb9a060e54bf8d69288fbee4904"});
    // Git ends its output with a newline. Left in, it would spoil both the update-ref argument and
    // the id comparisons below.
    lone.pop_back();
    fixture.repo.git({"update-ref", "refs/heads/elsewhere", lone});
    view->refresh_meta(false);
    // The refresh finishes later, so the test waits for its effect: the commit shows up once it
    // can be reached from the new branch.
    ASSERT_TRUE(pump_until(
        [&] { return std::ranges::any_of(*view->meta.commits, [&](auto& c) { return c.id == lone; }); }));
    EXPECT_TRUE(pane->state().all_branches);

    (void)pane->click("all-branches");
    EXPECT_FALSE(view->one_branch) << "the active segment does nothing";
    // Repositories on one branch are the ones recorded, so a click on the segment already active
    // must not add an entry.
    EXPECT_TRUE(Global<OneBranchRepos>::get().paths.empty());
    ASSERT_TRUE(pane->click("one-branch"));
    EXPECT_TRUE(view->one_branch);
    // Checked before the event loop runs again: the toggle follows the choice at once, while the
    // list keeps its old commits until the reload lands.
    EXPECT_FALSE(pane->state().all_branches) << "the segments swap at once";
    ASSERT_TRUE(pump_until(
        [&] { return std::ranges::none_of(*view->meta.commits, [&](auto& c) { return c.id == lone; }); }));
    EXPECT_EQ(view->meta.commits->front().id, fixture.no_message);

    // Saved, read back at the next start, and a new view of the repository starts on one branch.
    std::string saved = serialize_state(with_globals(AppState{}));
    EXPECT_NE(saved.find("\"one_branch\""), std::string::npos);
    // Clearing the global first means the choice can come back only from the saved text, not from
    // what is left in memory.
    Global<OneBranchRepos>::set({});
    auto back = parse_state(saved);
    ASSERT_TRUE(back);
    install_state_globals(*back);
    // A second view stands in for the next start. It must pick up the choice in its first load, so
    // `lone` is not listed there either.
    auto again = loaded_view(fixture.repo);
    EXPECT_TRUE(again->one_branch);
    EXPECT_FALSE(again->history_pane_state().all_branches);
    EXPECT_TRUE(std::ranges::none_of(*again->meta.commits, [&](auto& c) { return c.id == lone; }));
}

TEST_F(HistoryPaneTest, InAFilesHistoryTheCommitsThatLeftTheFileAloneAreFaded) {
    EXPECT_FALSE(list->dimmed(row(fixture.root))) << "outside a file's history nothing fades";
    view->open_file_history("x.txt", std::nullopt);
    // Waits for the load as well as the mode, since which commits touched the file is known only
    // once the history is in.
    ASSERT_TRUE(pump_until([&] { return !view->loading && view->history_pane_state().file_history; }));
    // The list must have the new state before it is asked which rows are dimmed. Rows are looked
    // up by id again because the commits may have been reloaded.
    view->request_redraw();
    EXPECT_FALSE(list->dimmed(row(fixture.on_x)));
    EXPECT_TRUE(list->dimmed(row(fixture.work_one)));
    EXPECT_TRUE(list->dimmed(row(fixture.root)));
}

TEST(HistoryPaneEmpty, NoCommitsYetOrNoneToShowOnceTheMetadataIsIn) {
    install_settings();
    HistoryPane pane;
    pane.resize(330, 400);
    HistoryPaneState state;
    // Three states in turn: nothing loaded gives no text, loaded without a HEAD means no commit
    // exists yet, and loaded with a HEAD but an empty list means there are none to show.
    pane.set_state(state);
    EXPECT_EQ(pane.empty_text(), "") << "before the first metadata";
    state.meta_loaded = true;
    pane.set_state(state);
    EXPECT_EQ(pane.empty_text(), "No commits yet");
    // Any id that is not empty will do; it is not looked up.
    state.head_id = "abc";
    pane.set_state(state);
    EXPECT_EQ(pane.empty_text(), "No commits to show");
    // The pane itself is never shown, so isVisible would be false in any case. isVisibleTo asks
    // whether the list would appear if the pane did.
    EXPECT_FALSE(pane.commit_list()->isVisibleTo(&pane));

    TempRepo empty;
    auto view = loaded_view(empty);
    pane.set_state(view->history_pane_state());
    EXPECT_EQ(pane.empty_text(), "No commits yet") << "a real repository before its first commit";
}

// Keeps the list's own order, so a comparison checks the order as well as the content.
std::vector<std::string> listed_ids(const RepoView& view) {
    std::vector<std::string> ids;
    for (const auto& c : *view.meta.commits) ids.push_back(c.id);
    return ids;
}

// A new tab whose full load is slow (its status read takes seconds) lists HEAD's line first, then the
// full record replaces it with every branch's commits.
TEST(HistoryPaneFirstScreen, ANewTabListsHeadsLineEarlyAndTheFullListReplacesIt) {
    install_settings();
    RepoFixture f;
    // The arguments are padded with spaces so that " status " matches a whole word. Only such a
    // call sleeps, which leaves seconds between the early rows and the full record for the checks
    // below.
    model::test::LoggingGit slow_status("case \" $* \" in *\" status \"*) sleep 3;; esac\n");
    // The view is built by hand so that the test can step in while the first load is still
    // running.
    auto view = std::make_unique<RepoView>(f.repo.repo());
    auto* sidebar = new Sidebar(view->files_filter, view.get());
    view->attach_sidebar(sidebar);
    view->sidebar_pane = SidebarPane::History;
    view->set_layout_inputs(1200, 330, false);
    sidebar->resize(330, 720);
    view->request_redraw();
    CommitListView* list = sidebar->history_pane()->commit_list();

    ASSERT_TRUE(pump_until([&] { return !view->meta.commits->empty(); }));
    // Tells the two stages apart: a list that came with the full record would also not be empty.
    EXPECT_FALSE(view->meta.meta_loaded) << "the early rows come before the record";
    // HEAD is on the feature branch, so its two commits and the root are listed, and main's are
    // absent.
    EXPECT_EQ(listed_ids(*view), (std::vector<std::string>{f.feature[1], f.feature[0], f.root}));
    EXPECT_EQ(list->rows().size(), 3u);
    EXPECT_TRUE(view->meta.labels->empty()) << "no badges until the refs are read";
    (void)list->grab();
    // Three rows of 44 px take 132 px and fit into the 720 px sidebar, so each one must be
    // painted.
    EXPECT_EQ(list->painted_rows(), 3u);

    ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded; }));
    auto ids = listed_ids(*view);
    ASSERT_EQ(ids.size(), 6u);
    // The three added commits go in after the feature commits and before the root, so the list is
    // replaced in order rather than appended to.
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3),
              (std::vector<std::string>{f.feature[1], f.feature[0], f.main_tip}))
        << "main's commits come in between";
    EXPECT_EQ(ids.back(), f.root);
    EXPECT_EQ(list->rows().size(), 6u);
    // The list grew from 3 to 6 rows, yet the view stays at the top.
    EXPECT_EQ(view->history_list.top_row, 0u);
    EXPECT_FALSE(view->meta.labels->empty());
}

// The early rows land only in a list that shows nothing, for the latest request, before its record.
TEST(HistoryPaneFirstScreen, AnEarlyScreenNeverReplacesAListOrALandedRecord) {
    install_settings();
    RepoFixture f;
    std::optional<HistoryPreview> early;
    (void)load_meta(full_input(f.repo.repo()), nullptr, [&](HistoryPreview p) { early = std::move(p); });
    ASSERT_TRUE(early);

    auto view = std::make_unique<RepoView>(f.repo.repo());
    view->refresh_meta(false);
    // The event loop has not run since the refresh, so the request is still open and the list
    // empty. That is the one situation in which a preview is accepted.
    uint64_t request = view->meta_generation;
    // The number of an older request is turned down even though the list is empty.
    view->apply_history_preview(*early, request - 1);
    EXPECT_TRUE(view->meta.commits->empty()) << "an earlier request's rows";
    view->apply_history_preview(*early, request);
    // Compares pointers, not contents: the view shares the preview's list and graph.
    EXPECT_EQ(view->meta.commits, early->commits);
    EXPECT_EQ(view->meta.graph, early->graph);
    EXPECT_EQ(view->history_list.rows, 3u);

    ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading; }));
    auto landed = view->meta.commits;
    EXPECT_EQ(landed->size(), 6u);
    // The list holds six commits and the record for this number has been applied, so its late
    // preview would take the view back to three.
    view->apply_history_preview(*early, view->meta_applied_generation);
    EXPECT_EQ(view->meta.commits, landed) << "after its record";
    // Opens a new request with a current number, so this time the list already on screen is what
    // must turn the preview down.
    view->refresh_meta(false);
    view->apply_history_preview(*early, view->meta_generation);
    EXPECT_EQ(view->meta.commits, landed) << "over a list on screen";
    EXPECT_EQ(view->history_list.rows, 6u);
}

class StashPane : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        repo.commit_file("a.txt", "a\n", "root");
        repo.commit_file("b.txt", "b\n", "two");
        // The extra minute puts the age past two hours, and almost an hour remains before it would
        // read 3h. Git takes the date as seconds followed by a zone.
        auto two_hours_ago = std::to_string(QDateTime::currentSecsSinceEpoch() - 2 * 3600 - 60) + " +0000";
        // Set after the two commits, so it dates the stashes alone, and restored when SetUp
        // returns.
        ScopedEnv date("GIT_COMMITTER_DATE", two_hours_ago);
        // Each push resets the files to the last commit, so the stashes do not build on one
        // another. Stash 2 changes both files, the others just a.txt, and being pushed last it
        // gets index 0.
        for (int i = 0; i < 3; ++i) {
            repo.write("a.txt", "a" + std::to_string(i) + "\n");
            if (i == 2) repo.write("b.txt", "b changed\n");
            repo.git({"stash", "push", "-q", "-m", "stash " + std::to_string(i)});
        }
        view = loaded_view(repo);
        pane.resize(330, 600);
        pane.set_state(view->history_pane_state());
    }
    TempRepo repo;
    std::unique_ptr<RepoView> view;
    HistoryPane pane;
};

TEST_F(StashPane, HeadingsRowsAndButtonsThatRestWhileAPushRuns) {
    ASSERT_EQ(view->meta.stashes->size(), 3u);
    EXPECT_EQ(pane.stash_heading(), "STASHES · 3");
    EXPECT_EQ(pane.stash_detail(0), "2 files · 2h ago") << "the newest first";
    EXPECT_EQ(pane.stash_detail(1), "1 file · 2h ago");
    const ui::Hit* row = pane.hits().find("stash-0");
    ASSERT_TRUE(row);
    EXPECT_TRUE(QString::fromStdString(row->tooltip).startsWith("stash 2\n"));
    // The first and the last newline are the same one, so exactly one line follows the message.
    EXPECT_EQ(row->tooltip.find('\n'), row->tooltip.rfind('\n')) << "two lines";

    // The pane only reports the clicks and changes no stash itself. The lambdas hold references to
    // these locals while the pane outlives them, so no click may follow the end of this test.
    std::vector<std::string> restored, discarded;
    QObject::connect(&pane, &HistoryPane::stash_restore_clicked,
                     [&](const std::string& id) { restored.push_back(id); });
    QObject::connect(&pane, &HistoryPane::stash_discard_clicked,
                     [&](const Stash& stash) { discarded.push_back(stash.id); });
    ASSERT_TRUE(pane.click("stash-restore-1"));
    ASSERT_TRUE(pane.click("stash-discard-0"));
    // The number in a button's name is the stash's index in the list: restore sends the id at 1,
    // discard the whole stash at 0.
    EXPECT_EQ(restored, std::vector<std::string>{(*view->meta.stashes)[1].id});
    EXPECT_EQ(discarded, std::vector<std::string>{(*view->meta.stashes)[0].id});

    // A push holds the slot: both buttons rest.
    view->sync_task = ui::Task(std::stop_source());
    pane.set_state(view->history_pane_state());
    EXPECT_FALSE(pane.click("stash-restore-1"));
    EXPECT_FALSE(pane.click("stash-discard-0"));
    // The region is still there while the button rests, so it can be found, but it has no pointer
    // cursor and its click returns false.
    EXPECT_FALSE(pane.hits().find("stash-restore-1")->cursor) << "no pointer cursor";
    EXPECT_EQ(restored.size(), 1u);
    view->sync_task = {};

    QDir().mkpath(output_dir());
    // The picture is for people to look at: the test checks that it was written, not what it
    // shows.
    EXPECT_TRUE(pane.grab().toImage().save(output_dir() + "/history-stashes.png"));

    HistoryPaneState one = view->history_pane_state();
    // A list holding one copy of the newest stash; with a single entry the heading drops the
    // count.
    one.stashes = std::make_shared<const std::vector<Stash>>(1, (*view->meta.stashes)[0]);
    pane.set_state(one);
    EXPECT_EQ(pane.stash_heading(), "STASH");
    one.stashes = std::make_shared<const std::vector<Stash>>();
    pane.set_state(one);
    EXPECT_FALSE(pane.hits().find("stash-0")) << "no stashes, no section";
}

TEST_F(HistoryPaneTest, APictureOfThePane) {
    view->toggle_commit_files(row(fixture.merge));
    // Waits for the files so that the picture shows them and not the loading state.
    ASSERT_TRUE(pump_until([&] { return loaded(fixture.merge); }));
    view->select_commit(0, false);
    // Extends the selection from row 0 to row 2, so the picture shows a band over several rows
    // together with an unfolded merge.
    view->select_commit(2, true);
    view->request_redraw();
    QDir().mkpath(output_dir());
    QImage image = sidebar->grab().toImage();
    EXPECT_TRUE(image.save(output_dir() + "/history-pane.png"));
}

}  // namespace
}  // namespace tavrine::app::test
