/*
 * Checks how a DiffView keeps its scroll position, expansions, selection and events in step when
 * one diff model replaces another. The tests commit small text files to a temporary repository,
 * load HEAD, pass the model to a RecordingView through set_diff and compare the results. The last
 * argument of set_diff decides what survives: true replaces the diff in place and keeps the
 * reading position, false starts at the top again. Row indexes go stale when rows are laid out
 * anew, so a line is looked up again after a reload. Scrolls may animate, so tests settle them or
 * read the target.
 */
#include "diff_view_test_support.h"

#include <chrono>
#include <future>
#include <thread>

namespace tavrine::app::test {
namespace {

using diff_view::RowKind;

// The numbers drain() is expected to return. Tests compare the whole list, so an extra or repeated
// event fails them just as a missing one does.
constexpr size_t COLLAPSE_CHANGED = 6, CONTENT_CHANGED = 7, CONTEXT_WANTED = 8;

// The row that shows new line `number` of file `f`.
std::optional<size_t> row_of_line(const DiffView& view, uint32_t f, uint32_t number) {
    const auto& rows = *view.rows();
    const auto& file = file_of(*view.shown_model(), f);
    for (size_t r = 0; r < rows.rows.size(); ++r) {
        const auto& row = rows.rows[r];
        if (row.kind == RowKind::UnifiedLine && row.a == f && file.new_no(row.b) == number) return r;
    }
    return std::nullopt;
}

// Distance in pixels from the top of the viewport to the top of the row. It is negative once the
// row has begun to scroll out.
float screen_offset(const DiffView& view, size_t row) { return view.rows()->top(row) - view.scroll_offset(); }

// Ends the animation at once, so that scroll_offset() can be compared right after the call. The
// offset reached may be less than `y` when the diff ends earlier.
void scroll_now(DiffView& view, float y) {
    view.scroll_to(y);
    view.settle_scroll();
}

struct TwoHunks : ::testing::Test {
    TempRepo repo;
    TwoHunks() {
        use_settings();
        repo.commit_file("a.txt", numbered(20), "base");
        repo.commit_file("f.txt", numbered(60), "base");
        repo.write("a.txt", numbered(20, 10));
        repo.write("f.txt", numbered(60, 13, 43));
        repo.git({"commit", "-qam", "change"});
    }
    // Loads from the repository again on each call, so passing model() twice to set_diff acts as a
    // real reload, with new objects for the same content.
    std::shared_ptr<const model::DiffModel> model() { return load_head(repo); }
};

TEST_F(TwoHunks, AReloadKeepsTheTopLineWhileACardAboveGrows) {
    RecordingView v;
    v.view.set_viewport(800, 100);
    auto m = model();
    auto comments = place(*m, {{"c", 1, 13}});
    v.view.set_diff(m, comments, false);
    v.view.set_measured({80}, 0);
    auto line = row_of_line(v.view, 1, 43);
    ASSERT_TRUE(line);
    scroll_now(v.view, v.view.rows()->top(*line) - 30);
    // Also shows that the scroll was not cut short at the end of the diff. Otherwise the checks
    // below would start from a wrong place.
    ASSERT_EQ(screen_offset(v.view, *line), 30);

    v.view.set_diff(model(), comments, true);
    line = row_of_line(v.view, 1, 43);
    EXPECT_EQ(screen_offset(v.view, *line), 30);
    const float before = v.view.scroll_offset();
    v.view.set_measured({200}, 0);
    EXPECT_EQ(screen_offset(v.view, *line), 30);
    EXPECT_EQ(v.view.scroll_offset(), before + 120);
}

// Measuring after a new diff lays the rows out again only when a card came out at another height than
// the rows were laid out with: a large diff without cards is laid out once.
TEST_F(TwoHunks, CardsMeasuredAtTheHeightsLaidOutAlreadyLayNothingOutAgain) {
    RecordingView v;
    v.view.set_viewport(800, 100);
    v.view.set_diff(model(), {}, false);
    uint64_t rebuilds = v.view.rebuilds();
    auto rows = v.view.rows();
    // There are no cards, so an empty list of heights completes the measuring. The view counts as
    // measured and still holds the very same layout.
    v.view.set_measured({}, 0);
    EXPECT_TRUE(v.view.measured());
    EXPECT_EQ(v.view.rebuilds(), rebuilds);
    EXPECT_EQ(v.view.rows(), rows);

    auto m = model();
    auto comments = place(*m, {{"c", 1, 13}});
    v.view.set_diff(m, comments, false);
    v.view.set_measured({80}, 0);
    // Reads the layout afresh on each call, because a rebuild replaces it. The -1 for a missing
    // card matches no expected height, so a lost card fails the check.
    auto card_row = [&] {
        const auto& layout = *v.view.rows();
        for (size_t r = 0; r < layout.rows.size(); ++r)
            if (layout.rows[r].kind == RowKind::CommentCard) return layout.height(r);
        return -1.f;
    };
    EXPECT_EQ(card_row(), 80);
    v.view.set_diff(model(), comments, true);
    // Counted again after set_diff, whose own layout work must not be mixed up with what measuring
    // causes.
    rebuilds = v.view.rebuilds();
    // The reload laid the card out with the 80 px known from before, so measuring 80 again changes
    // nothing.
    v.view.set_measured({80}, 0);
    EXPECT_EQ(v.view.rebuilds(), rebuilds);
    EXPECT_EQ(card_row(), 80);
    v.view.set_measured({200}, 0);
    EXPECT_EQ(v.view.rebuilds(), rebuilds + 1);
    EXPECT_EQ(card_row(), 200);
    v.view.set_measured({200}, 40);  // the commit card's height is laid out too
    EXPECT_EQ(v.view.rebuilds(), rebuilds + 2);
}

// What a streamed load shows early: the model without its first file.
std::shared_ptr<const model::DiffModel> without_first_file(const model::DiffModel& full) {
    // The file handles are copied, not the files, so f.txt is the same record in both models. Only
    // its index differs: 0 here, 1 in the complete diff. The full model must have at least one
    // file.
    auto shared = std::make_shared<model::DiffShared>();
    shared->files.assign(full.shared->files.begin() + 1, full.shared->files.end());
    shared->repo = full.shared->repo;
    shared->to_worktree = full.shared->to_worktree;
    auto early = std::make_shared<model::DiffModel>();
    early->resolved = full.resolved;
    early->shared = std::move(shared);
    return early;
}

TEST_F(TwoHunks, AViewAtItsStartStaysThereWhenTheCompleteDiffAddsAFileAbove) {
    RecordingView v;
    v.view.set_viewport(800, 100);
    auto full = model();
    auto early = without_first_file(*full);
    v.view.set_diff(early, {}, false);
    v.view.set_diff(full, {}, true);
    EXPECT_EQ(v.view.scroll_offset(), 0) << "the first file shows at the top, not above the view";

    // Scrolled into the diff, the line being read keeps its place.
    v.view.set_diff(early, {}, false);
    // f.txt is file 0 while a.txt is missing, and file 1 after the complete diff has come in. The
    // line has to be found again by path, not by file index.
    auto line = row_of_line(v.view, 0, 43);
    ASSERT_TRUE(line);
    scroll_now(v.view, v.view.rows()->top(*line) - 30);
    v.view.set_diff(full, {}, true);
    EXPECT_EQ(screen_offset(v.view, *row_of_line(v.view, 1, 43)), 30);
}

TEST_F(TwoHunks, RestoringAnAnchorFindsTheLineOrTheNextOrTheHeader) {
    RecordingView v;
    v.view.set_viewport(800, 100);
    v.view.set_diff(model(), {}, false);
    const auto& rows = *v.view.rows();
    using K = ScrollAnchor::Kind;
    struct Case {
        const char* name;
        ScrollAnchor anchor;
        std::optional<uint32_t> line;  // the new line whose row lands 10 px below the top; none: the header
        int rows_before = 0;           // ... or the row this many above it
    };
    const std::vector<Case> cases = {
        {"a shown line", {"f.txt", 41, K::NewLine, 10}, 41},
        {"a line no longer shown: the next one below", {"f.txt", 30, K::NewLine, 10}, 40},
        {"an old-side number: the removed line, two rows above new line 44",
         {"f.txt", 43, K::OldLine, 10},
         44,
         2},
        {"past the file's last shown line: its header", {"f.txt", 59, K::NewLine, 10}, std::nullopt},
        {"the header itself", {"f.txt", 0, K::Header, 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the top, where f.txt lies further down than 10 px. A restore that
        // did nothing could not pass on the position left by the case before.
        scroll_now(v.view, 0);
        v.view.restore_anchor(c.anchor);
        size_t row = c.line ? *row_of_line(v.view, 1, *c.line) - c.rows_before : rows.file_rows[1];
        EXPECT_EQ(screen_offset(v.view, row), 10);
        // Restoring places the view at once. An animation here would show the reader a jump
        // through the diff after a reload.
        EXPECT_FALSE(v.view.animating());
    }
    scroll_now(v.view, 50);
    v.view.restore_anchor({"gone.txt", 3, K::NewLine, 0});
    EXPECT_EQ(v.view.scroll_offset(), 50) << "a file not in the diff leaves the place alone";
}

TEST_F(TwoHunks, TheAnchoredLineDeletedByAReloadLandsOnTheHeader) {
    RecordingView v;
    v.view.set_viewport(800, 100);
    v.view.set_diff(model(), {}, false);
    auto line = row_of_line(v.view, 1, 43);
    scroll_now(v.view, v.view.rows()->top(*line) - 5);
    auto anchor = v.view.capture_anchor();
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->line, 43) << "the removed line partly shown at the top";
    EXPECT_EQ(anchor->kind, ScrollAnchor::Kind::OldLine);
    // The second hunk goes away: nothing of f.txt is shown below line 16 any more.
    repo.write("f.txt", numbered(60, 13));
    repo.git({"commit", "-q", "--amend", "-am", "change"});
    v.view.set_diff(model(), {}, true);
    // No shown line at or after 43 is left, so the header of f.txt takes over the exact offset
    // that the removed line had.
    EXPECT_EQ(screen_offset(v.view, v.view.rows()->file_rows[1]), anchor->offset);
}

TEST_F(TwoHunks, AnotherScopeStartsAtTheTopWithoutExpansions) {
    RecordingView v;
    v.view.set_viewport(800, 100);
    v.view.set_diff(model(), {}, false);
    v.view.expand_hidden("f.txt", 17, 40, ExpandKind::All);
    scroll_now(v.view, 200);
    // The content is the same as before, so it is the false alone that resets the offset and drops
    // both the expansions and the pending one.
    v.view.set_diff(model(), {}, false);
    EXPECT_EQ(v.view.scroll_offset(), 0);
    EXPECT_TRUE(v.view.expansions().empty());
    EXPECT_FALSE(v.view.pending_expansion());
}

// A diff of many files takes long to free: the one a newer diff replaces, in place or not, is freed off
// the thread that shows the diffs.
TEST_F(TwoHunks, AReplacedDiffIsFreedOffTheViewsThread) {
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "another diff");
        RecordingView v;
        v.view.set_viewport(800, 100);
        // Shared with the deleter, so the promise lives until the model is freed, even if the test
        // has stopped waiting by then.
        auto freed_on = std::make_shared<std::promise<std::thread::id>>();
        auto freed = freed_on->get_future();
        auto inner = model();
        // Wraps the model in a second shared pointer whose deleter reports the thread it runs on.
        // The deleter owns the real model through `inner`.
        std::shared_ptr<const model::DiffModel> tracked(inner.get(),
                                                        [inner, freed_on](const model::DiffModel*) mutable {
                                                            // Released before the thread id is published, so the
                                                            // future becomes ready only after the model has been
                                                            // let go.
                                                            inner.reset();
                                                            freed_on->set_value(std::this_thread::get_id());
                                                        });
        // From here on the deleter holds the test's only reference. Together with the move into
        // set_diff this leaves the view in charge of when the model dies.
        inner.reset();
        v.view.set_diff(std::move(tracked), {}, false);
        v.view.set_diff(model(), {}, in_place);
        // The release happens on another thread at some later moment, so the test waits for it,
        // with a limit that turns a leaked model into a failure instead of a hang.
        ASSERT_EQ(freed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_NE(freed.get(), std::this_thread::get_id());
    }
}

TEST_F(TwoHunks, TheAnchorSavedAtUnloadServesTheNextLoad) {
    RecordingView v;
    v.view.set_viewport(800, 100);
    v.view.set_diff(model(), {}, false);
    auto line = row_of_line(v.view, 1, 41);
    scroll_now(v.view, v.view.rows()->top(*line) + 7);
    v.view.unload();
    ASSERT_TRUE(v.view.pending_anchor());
    EXPECT_EQ(v.view.pending_anchor()->line, 41);
    v.view.set_diff(model(), {}, true);
    EXPECT_EQ(screen_offset(v.view, *row_of_line(v.view, 1, 41)), -7);
    EXPECT_FALSE(v.view.pending_anchor());
}

TEST_F(TwoHunks, JumpsSkipTheEntryAtTheTop) {
    RecordingView v;
    v.view.set_viewport(800, 100);
    v.view.set_diff(model(), {}, false);
    const auto& hunks = v.view.rows()->hunk_rows;
    ASSERT_EQ(hunks.size(), 3u);
    // The offset a jump aims at: the hunk lands 60 px below the top. At place(1) hunk 1 is thus
    // the current one, and a jump forward must go to hunk 2 instead of staying.
    auto place = [&](size_t k) { return v.view.rows()->top(hunks[k]) - 60; };
    scroll_now(v.view, place(1));
    v.view.jump(hunks, true);
    EXPECT_EQ(v.view.scroll_target(), place(2));
    v.view.settle_scroll();
    v.view.jump(hunks, false);
    EXPECT_EQ(v.view.scroll_target(), place(1));
    v.view.settle_scroll();
    v.view.jump(hunks, false);
    EXPECT_EQ(v.view.scroll_target(), 0) << "clamped, never above the top";
    scroll_now(v.view, place(2));
    v.view.jump(hunks, true);
    EXPECT_FALSE(v.view.animating()) << "nothing after the last";
}

TEST_F(TwoHunks, RevealsFollowTheirRowAcrossRebuilds) {
    RecordingView v;
    v.view.set_viewport(800, 100);
    auto m = model();
    auto comments = place(*m, {{"late", 1, 43}, {"orphan", std::nullopt, 3}});
    v.view.show_unplaced_comments = true;
    v.view.set_diff(m, comments, false);
    const float lh = v.view.line_height();

    v.view.reveal(std::string("orphan"));
    EXPECT_EQ(v.view.rows()->rows[1].kind, RowKind::CommentCard);
    EXPECT_EQ(v.view.scroll_target(), 0) << "a card at the top is not revealed above it";

    v.view.reveal(std::string("late"));
    // Finds the card of "late": a card row's `a` is the comment's index in the list given to
    // set_diff, and "late" is first there. The row is searched for each time because collapsing a
    // file moves it.
    auto card = [&] {
        const auto& rows = *v.view.rows();
        for (size_t r = 0; r < rows.rows.size(); ++r)
            if (rows.rows[r].kind == RowKind::CommentCard && rows.rows[r].a == 0) return r;
        return rows.rows.size();
    };
    EXPECT_EQ(v.view.scroll_target(), v.view.rows()->top(card()) - 3 * lh);
    // Collapsing a.txt shortens the diff above the card while the scroll is still under way. The
    // target must move with the card and keep three text lines free above it.
    v.view.toggle_collapse(0);
    EXPECT_TRUE(v.view.reveal_request());
    EXPECT_EQ(v.view.scroll_target(), v.view.rows()->top(card()) - 3 * lh) << "retargeted";
    v.view.set_comments(place(*m, {{"orphan", std::nullopt, 3}}));
    EXPECT_FALSE(v.view.reveal_request()) << "its card is gone";

    // With both files collapsed little is left to scroll, so the header may not be able to reach
    // the top. The expected target is therefore limited by max_offset().
    v.view.toggle_collapse(1);
    v.view.reveal_file("f.txt");
    EXPECT_EQ(v.view.scroll_target(),
              std::min(v.view.rows()->top(v.view.rows()->file_rows[1]), v.view.max_offset()));
    v.view.settle_scroll();
    EXPECT_FALSE(v.view.reveal_request()) << "arrived";
    const float at = v.view.scroll_offset();
    const auto redraws = v.view.redraws();
    // An unknown path must leave no trace: no movement, no animation and not even a redraw.
    v.view.reveal_file("missing.txt");
    EXPECT_EQ(v.view.scroll_offset(), at);
    EXPECT_FALSE(v.view.animating());
    EXPECT_EQ(v.view.redraws(), redraws);
}

TEST_F(TwoHunks, CollapseAllLowersTheOffsetToTheNewMaximum) {
    RecordingView v;
    v.view.set_viewport(800, 100);
    v.view.set_diff(model(), {}, false);
    scroll_now(v.view, v.view.max_offset());
    const float before = v.view.scroll_offset();
    v.view.collapse_all();
    EXPECT_LT(v.view.scroll_offset(), before);
    // Holds without settling the scroll. The old offset would lie past the end of the shortened
    // diff.
    EXPECT_EQ(v.view.scroll_offset(), v.view.max_offset());
}

TEST(DiffViewScroll, NothingToScrollKeepsEveryScrollAtZero) {
    use_settings();
    RecordingView v;
    auto check = [&](const char* name) {
        SCOPED_TRACE(name);
        v.view.scroll_by(500);
        v.view.settle_scroll();
        EXPECT_EQ(v.view.scroll_offset(), 0);
        scroll_now(v.view, 300);
        EXPECT_EQ(v.view.scroll_offset(), 0);
        v.view.jump(v.view.rows()->file_rows, true);
        EXPECT_EQ(v.view.scroll_target(), 0);
    };
    // Even without a model rows() gives a layout that can be read, with no files in it, and
    // scrolling must cope with that.
    check("no model");
    TempRepo repo;
    repo.commit_file("a.txt", "one\n", "base");
    repo.commit_file("a.txt", "two\n", "change");
    v.view.set_diff(load_head(repo), {}, false);
    // The end of a diff can be scrolled up to the middle of the viewport, so being shorter than
    // the viewport is not enough. Only a diff within half its height cannot scroll.
    ASSERT_LT(v.view.rows()->total_height(), 300);
    check("a diff shorter than half the viewport");
}

TEST(DiffViewExpand, AboveShowsTheTwentyLinesNearestTheRunBelow) {
    use_settings();
    struct Case {
        int lines, changed;
        uint32_t from, to;  // the stretch hidden above the hunk
        std::pair<uint32_t, uint32_t> shown;
    };
    for (const Case& c : std::vector<Case>{{20, 9, 1, 6, {1, 6}}, {70, 54, 1, 51, {31, 51}}}) {
        SCOPED_TRACE(c.changed);
        TempRepo repo;
        repo.commit_file("f.txt", numbered(c.lines), "base");
        repo.commit_file("f.txt", numbered(c.lines, c.changed), "change");
        RecordingView v;
        v.view.set_diff(load_head(repo), {}, false);
        ASSERT_EQ(v.view.rows()->gaps[0].hidden_from, c.from);
        ASSERT_EQ(v.view.rows()->gaps[0].hidden_to, c.to);
        // Drops the event of set_diff, so that the list below holds only what the expansion emits.
        v.events.clear();
        v.view.expand_hidden("f.txt", c.from, c.to, ExpandKind::Above);
        EXPECT_EQ(v.view.expansions().at("f.txt").ranges,
                  (std::vector<std::pair<uint32_t, uint32_t>>{c.shown}));
        EXPECT_EQ(v.drain(), std::vector<size_t>{CONTEXT_WANTED});
        ASSERT_TRUE(v.view.pending_expansion());

        // The whole text arrives: the shown run starts at the first expanded line, its expander stays put.
        v.view.set_diff(load_head(repo, {"f.txt"}), {}, true);
        EXPECT_FALSE(v.view.pending_expansion());
        const auto& rows = *v.view.rows();
        const auto& file = file_of(*v.view.shown_model(), 0);
        // Old and new numbers agree above the only change, so the old number of the first shown
        // line tells where the run starts.
        EXPECT_EQ(file.old_no(rows.gaps[0].start), c.shown.first);
        EXPECT_EQ(rows.gaps[0].hidden_to, c.shown.first > 1 ? c.shown.first : 0);
        EXPECT_EQ(v.drain(), std::vector<size_t>{CONTENT_CHANGED});
    }
}

TEST(DiffViewExpand, WholeFileTwiceDropsTheRangesToo) {
    use_settings();
    TempRepo repo;
    repo.commit_file("f.txt", numbered(60), "base");
    repo.commit_file("f.txt", numbered(60, 30), "change");
    RecordingView v;
    v.view.set_diff(load_head(repo), {}, false);
    v.view.expand_hidden("f.txt", 1, 27, ExpandKind::Below);
    EXPECT_EQ(v.view.expansions().at("f.txt").ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 21}}));
    v.view.toggle_whole_file(0);
    EXPECT_TRUE(v.view.expansions().at("f.txt").whole);
    v.view.toggle_whole_file(0);
    // Turning the whole file off removes the entry altogether, so the earlier range {1, 21} does
    // not come back.
    EXPECT_FALSE(v.view.expansions().contains("f.txt"));
}

TEST(DiffViewExpand, WholeFileKeepsTheChangedLinesWhereTheyWere) {
    use_settings();
    TempRepo repo;
    repo.commit_file("f.txt", numbered(200), "base");
    repo.commit_file("f.txt", numbered(200, 150), "change");
    // At the start of the diff, and scrolled down to the change: the changed line stays on screen at
    // the height it had, once the whole file is there and has put 140-odd lines above it.
    for (bool scrolled : {false, true}) {
        SCOPED_TRACE(scrolled ? "scrolled" : "at the start");
        RecordingView v;
        v.view.set_viewport(800, 400);
        v.view.set_diff(load_head(repo), {}, false);
        auto line = row_of_line(v.view, 0, 150);
        ASSERT_TRUE(line);
        if (scrolled) scroll_now(v.view, v.view.rows()->top(*line) - 60);
        // The line must be visible in both runs, which the two asserts make sure of, since a line
        // off screen has no place to keep.
        const float before = screen_offset(v.view, *line);
        ASSERT_GE(before, 0);
        ASSERT_LT(before, 400);

        v.view.toggle_whole_file(0);
        // The toggle only asks for the text. This load brings it, with 146 lines now above the
        // changed one instead of the three of context.
        v.view.set_diff(load_head(repo, {"f.txt"}), {}, true);
        ASSERT_TRUE(file_of(*v.view.shown_model(), 0).whole);
        line = row_of_line(v.view, 0, 150);
        ASSERT_TRUE(line);
        EXPECT_EQ(screen_offset(v.view, *line), before);
    }
}

TEST(DiffViewEvents, CommentsOutsideTheHunksAskOnceForEachFileInPathOrder) {
    use_settings();
    TempRepo repo;
    repo.commit_file("b.txt", numbered(40), "base");
    repo.commit_file("a.txt", numbered(40), "base");
    repo.write("a.txt", numbered(40, 5));
    repo.write("b.txt", numbered(40, 5));
    repo.git({"commit", "-qam", "change"});
    auto m = load_head(repo);
    ASSERT_EQ(file_of(*m, 0).path, "a.txt");
    // Two comments in b.txt and one in a.txt, on lines no hunk shows; an outdated one asks for nothing.
    auto comments = place(*m, {{"b1", 1, std::nullopt},
                               {"b2", 1, std::nullopt},
                               {"a1", 0, std::nullopt},
                               {"gone", 0, std::nullopt, review::Side::New, review::CommentStatus::Open,
                                std::nullopt, model::AnchorState::NotFound}});
    RecordingView v;
    v.view.set_diff(m, comments, false);
    std::vector<std::string> asked;
    for (auto& e : v.taken<diff_event::ContextWanted>()) asked.push_back(e.path);
    // b.txt has two such comments and comes first in the list, yet it is asked for once and after
    // a.txt.
    EXPECT_EQ(asked, (std::vector<std::string>{"a.txt", "b.txt"}));
    v.events.clear();
    // The same comments again must not repeat the requests, or each refresh would start another
    // load.
    v.view.set_comments(comments);
    EXPECT_EQ(v.drain(), std::vector<size_t>{CONTENT_CHANGED}) << "asked already";
}

TEST(DiffViewEvents, EachOperationEmitsItsEventAtOnceAndNoOther) {
    use_settings();
    TempRepo repo;
    repo.commit_file("f.txt", numbered(60), "base");
    repo.commit_file("new.txt", "x\n", "added");
    repo.write("f.txt", numbered(60, 30));
    repo.git({"commit", "-qam", "change"});
    auto m = load_head(repo);
    ASSERT_EQ(file_of(*m, 0).path, "f.txt");
    RecordingView v;
    // The comma runs the operation first and then drains, so the result holds just the events of
    // that operation.
    EXPECT_EQ((v.view.collapse_all(), v.drain()), std::vector<size_t>{}) << "collapse all without a model";
    EXPECT_EQ((v.view.expand_all(), v.drain()), std::vector<size_t>{COLLAPSE_CHANGED});
    struct Case {
        const char* name;
        std::function<void(DiffView&)> op;
        std::vector<size_t> events;
    };
    const std::vector<Case> cases = {
        {"set_diff", [&](DiffView& d) { d.set_diff(m, {}, true); }, {CONTENT_CHANGED}},
        {"set_comments", [&](DiffView& d) { d.set_comments({}); }, {CONTENT_CHANGED}},
        {"toggle_collapse", [](DiffView& d) { d.toggle_collapse(0); }, {COLLAPSE_CHANGED}},
        {"collapse_all", [](DiffView& d) { d.collapse_all(); }, {COLLAPSE_CHANGED}},
        {"expand_all", [](DiffView& d) { d.expand_all(); }, {COLLAPSE_CHANGED}},
        {"toggle_whole_file", [](DiffView& d) { d.toggle_whole_file(0); }, {CONTEXT_WANTED}},
        {"whole file of an added file", [](DiffView& d) { d.toggle_whole_file(1); }, {}},
        {"expand_hidden",
         [](DiffView& d) { d.expand_hidden("f.txt", 1, 27, ExpandKind::All); },
         {CONTEXT_WANTED}},
        {"scroll_by", [](DiffView& d) { d.scroll_by(40); }, {}},
        {"jump", [](DiffView& d) { d.jump(d.rows()->hunk_rows, true); }, {}},
        {"reveal_file", [](DiffView& d) { d.reveal_file("f.txt"); }, {}},
        {"set_commit_header", [](DiffView& d) { d.set_commit_header(nullptr); }, {}},
    };
    // One view runs through the cases in order: set_diff supplies the model for the rest, and each
    // drain leaves the list empty for the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.op(v.view);
        EXPECT_EQ(v.drain(), c.events);
    }
}

TEST(DiffViewEvents, TheSelectionSurvivesOnlyWhenItsFilesComeBackInARow) {
    use_settings();
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "base");
    repo.write("a.txt", "a2\n");
    repo.write("b.txt", "b\n");
    repo.write("c.txt", "c\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-qm", "three"});
    auto m = load_head(repo);
    const auto& files = m->shared->files;
    ASSERT_EQ(files.size(), 3u);
    // Builds a model with another file list but the same file records. The view recognises files
    // by record, which is why a fresh load of identical content loses the selection.
    auto with = [&](std::vector<model::FileHandle> list) {
        auto shared = std::make_shared<model::DiffShared>(*m->shared);
        shared->files = std::move(list);
        auto out = std::make_shared<model::DiffModel>(*m);
        out->shared = shared;
        return std::shared_ptr<const model::DiffModel>(out);
    };
    struct Case {
        const char* name;
        std::shared_ptr<const model::DiffModel> next;
        std::optional<std::pair<uint32_t, uint32_t>> files;  // the selection's ends afterwards
    };
    const std::vector<Case> cases = {
        {"same model", m, std::pair{1u, 2u}},
        {"a file before them went away", with({files[1], files[2]}), std::pair{0u, 1u}},
        {"one came between them", with({files[0], files[1], files[0], files[2]}), std::nullopt},
        {"their order changed", with({files[2], files[1]}), std::nullopt},
        {"a fresh load: new records", load_head(repo), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingView v;
        v.view.set_diff(m, {}, false);
        // The selection runs from file 1 (b.txt) to file 2 (c.txt). It survives only if these two
        // still follow each other: in {b, c} it becomes 0 to 1, in {a, b, a, c} it is dropped.
        v.view.selection = DiffSelection{1, 0, 0, 2, 0, 1, 2, false};
        v.view.drag.state = SelectionDrag::State::Dragging;
        v.view.drag.anchor_start = v.view.drag.anchor_end = {2, 0, 1};
        v.view.set_diff(c.next, {}, true);
        if (!c.files) {
            EXPECT_FALSE(v.view.selection);
            // A drag without its selection would go on from positions in files that are gone, so
            // it ends too.
            EXPECT_EQ(v.view.drag.state, SelectionDrag::State::Idle);
            continue;
        }
        ASSERT_TRUE(v.view.selection);
        EXPECT_EQ(v.view.selection->anchor_file, c.files->first);
        EXPECT_EQ(v.view.selection->head_file, c.files->second);
        EXPECT_EQ(v.view.drag.anchor_start.file, c.files->second);
        EXPECT_EQ(v.view.drag.anchor_end.file, c.files->second);
    }
}

}  // namespace
}  // namespace tavrine::app::test
