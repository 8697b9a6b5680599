/*
 * Drives the diff view by keyboard and checks what each key leaves behind. A fixture builds a
 * small git repository, load_head turns its last commit into a model, and an InputScreen shows
 * that model and sends it keys. The tests then read the view's state: scroll target, expansions,
 * collapsed files, selection, layout and status messages. Key scrolling is animated, so the scroll
 * tests look at the target rather than at the offset. Two tests use a real active window, because
 * a menu item and a text field depend on which widget has the focus.
 */
#include <QMenuBar>

#include "diff_view_input_support.h"
#include "services/folders.h"
#include "ui/menus.h"
#include "ui/text_input.h"
#include "workspace/workspace.h"

namespace tavrine::app::test {
namespace {

namespace d = ui::actions::diff;
using Outcome = ui::KeyDispatcher::Outcome;

// Four long files, each with two changes far apart.
struct FourFiles : ::testing::Test {
    TempRepo repo;
    // The settings come first, so that they are in place before a test creates a screen. The files
    // must be added by name for the base commit; the second commit can use -a because they are
    // tracked by then.
    FourFiles() {
        use_settings();
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) repo.write(name, numbered(300));
        repo.git({"add", "."});
        repo.git({"commit", "-qm", "base"});
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            repo.write(name, numbered(300, 40, 200));
        repo.git({"commit", "-qam", "change"});
    }
    std::shared_ptr<const model::DiffModel> model() { return load_head(repo); }
};

TEST_F(FourFiles, ScrollKeysMoveTheTargetByLinesPagesAndEnds) {
    // At font 13 one j moves 60 px, so three give 180, which needs each press to add to the target
    // left by the one before and not to the offset the animation has reached. A page is 0.85 * 600
    // = 510 px, so pageup from 600 lands on 90, while shift-space at 0 would go negative and is
    // held at 0.
    struct Case {
        const char* name;
        float start;
        std::vector<const char*> keys;
        float target;  // < 0: the largest offset
    } cases[] = {
        {"j three times at font 13", 0, {"j", "j", "j"}, 180},
        {"down and up cancel", 100, {"down", "up"}, 100},
        {"space is 0.85 of a 600 px viewport", 0, {"space"}, 510},
        {"shift-space at the top stays", 0, {"shift-space"}, 0},
        {"pageup from 600", 600, {"pageup"}, 90},
        {"shift-g", 0, {"shift-g"}, -1},
        {"g from below", 700, {"g"}, 0},
        {"end then home", 0, {"end", "home"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own screen, so no scroll target or running animation carries over
        // from the case before.
        InputScreen s;
        s.show(model());
        s.view->jump_to(c.start);
        for (const char* key : c.keys) EXPECT_EQ(s.key(key), Outcome::Handled) << key;
        // The 300 is half of the 600 px viewport: the end of the diff may rise as far as the
        // middle of the view.
        const float want = c.target < 0 ? s.view->rows()->total_height() - 300 : c.target;
        // This holds even where the target equals the start, as in the cases that cancel out or
        // are already at the top.
        EXPECT_TRUE(s.view->animating());
        EXPECT_FLOAT_EQ(s.view->scroll_target(), want);
    }
}

TEST(DiffKeys, BottomIsTheTotalLessHalfTheViewportAndNeverBelowZero) {
    use_settings();
    TempRepo repo;
    repo.commit_file("a.txt", numbered(300), "base");
    repo.commit_file("a.txt", numbered(300, 100), "change");
    TempRepo small;
    small.commit_file("a.txt", "one\n", "base");
    small.commit_file("a.txt", "two\n", "change");
    for (TempRepo* r : {&repo, &small}) {
        // Half of this 800 px viewport is the 400 in the expected value. The one-line change is
        // shorter than that, so total - 400 is negative and the target has to stop at 0.
        InputScreen s({800, 800});
        s.show(load_head(*r));
        const float total = s.view->rows()->total_height();
        s.key("shift-g");
        EXPECT_FLOAT_EQ(s.view->scroll_target(), std::max(total - 400, 0.f)) << total;
        if (r == &small) {
            EXPECT_LT(total, 400);
            EXPECT_EQ(s.view->scroll_target(), 0);
        }
    }
}

TEST_F(FourFiles, FileJumpsPutTheHeaderAtTheTopAndSkipOneWithinAPixel) {
    InputScreen s;
    s.show(model());
    const auto& layout = *s.view->rows();
    ASSERT_EQ(layout.file_rows.size(), 4u);
    // The result is in the coordinates of the whole diff, the same as a scroll offset, so
    // scrolling to it puts the header at the very top of the view.
    auto header = [&](size_t f) { return layout.top(layout.file_rows[f]); };
    struct Case {
        const char* name;
        // The starts lie just above a header to find where a header counts as already reached: at
        // 0.5 and 1 px away the jump passes over it to the following file, at 2 px it stops there.
        // Going back from 50 px inside a file stops at that file's own header, not at the one
        // before.
        float start;
        const char* key;
        std::optional<float> target;  // none: nothing moves
    } cases[] = {
        {"next header 0.5 px below is skipped", header(1) - 0.5f, "]", header(2)},
        {"next header 1 px below is skipped", header(1) - 1, "]", header(2)},
        {"next header 2 px below is taken", header(1) - 2, "]", header(1)},
        {"previous file", header(2) + 50, "[", header(2)},
        {"above the first file", 0, "[", std::nullopt},
        {"on the last file", header(3), "]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one screen, so this jump must also end the animation of the case before;
        // otherwise the cases without a target would find the view still animating.
        s.view->jump_to(c.start);
        // Fails if the jump was clamped, since the distances of a pixel or less would then mean
        // nothing.
        ASSERT_EQ(s.view->scroll_offset(), c.start);
        const float before = s.view->scroll_offset();
        s.key(c.key);
        if (!c.target) {
            EXPECT_FALSE(s.view->animating());
            EXPECT_EQ(s.view->scroll_offset(), before);
            continue;
        }
        EXPECT_TRUE(s.view->animating());
        EXPECT_FLOAT_EQ(s.view->scroll_target(), std::min(*c.target, s.view->max_offset()));
    }
}

TEST_F(FourFiles, MoreContextTakesTheGapNearestTheMiddleAndSkipsPendingOnes) {
    InputScreen s({800, 600});
    s.show(model());
    const auto& layout = *s.view->rows();
    // Two expandable gaps of file b: its first hunk's and the one between its hunks.
    std::vector<size_t> gaps;
    // The rows between two file headers belong to the first of the two files. A hunk header counts
    // here when its gap_above is set, that is when it has hidden lines to offer.
    for (size_t r = layout.file_rows[1]; r < layout.file_rows[2]; ++r) {
        const auto& row = layout.rows[r];
        if ((row.kind == diff_view::RowKind::HunkHeader ||
             row.kind == diff_view::RowKind::TrailingExpander) &&
            layout.gaps[row.a].gap_above)
            gaps.push_back(r);
    }
    ASSERT_GE(gaps.size(), 2u);
    const float t1 = layout.top(gaps[0]), t2 = layout.top(gaps[1]);
    // Both gaps must fit into one 600 px view, or the choice between them would not depend on
    // distance alone.
    ASSERT_LT(t2 - t1, 580);
    struct Case {
        const char* name;
        // Pixels by which the middle of the view lies beyond the point halfway between the gaps.
        // At 1 the later gap is 2 px nearer than the earlier one.
        float middle_past_halfway;
        size_t chosen;
    } cases[] = {{"a tie keeps the earlier", 0, 0}, {"one pixel nearer the later", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputScreen fresh;
        fresh.show(model());
        const float middle = (t1 + t2) / 2 + c.middle_past_halfway;
        // As the gaps are less than 580 px apart, middle lies less than 291 px below t1, so middle
        // - 300 is above t1 and min keeps it. The later gap then lies less than 590 px down the
        // view, so both are on screen. The assertion that follows catches an offset that was
        // clamped.
        fresh.view->jump_to(std::min(middle - 300, t1));
        ASSERT_FLOAT_EQ(fresh.view->scroll_offset() + 300, middle);
        // Copied before the key press, so that the check below compares with the gap as it was
        // before it was expanded. The row numbers found on the first screen serve here because
        // both screens show the same unexpanded diff.
        const auto gap = fresh.view->rows()->gaps[fresh.view->rows()->rows[gaps[c.chosen]].a];
        fresh.key("m");
        const auto& expansions = fresh.view->expansions();
        ASSERT_EQ(expansions.size(), 1u);
        ASSERT_TRUE(expansions.contains("b.txt"));
        ASSERT_FALSE(expansions.at("b.txt").ranges.empty());
        // Each range must overlap the chosen gap, with the ends exclusive: a range that merely
        // touches the gap does not count. This is what tells the two gaps of the same file apart.
        for (auto [from, to] : expansions.at("b.txt").ranges)
            EXPECT_TRUE(from < gap.hidden_to && gap.hidden_from < to) << from << "-" << to;
    }
    // Its whole text is now on its way: its gaps wait, and with no other gap on screen there is none.
    InputScreen only;
    TempRepo one;
    one.commit_file("a.txt", numbered(100), "base");
    one.commit_file("a.txt", numbered(100, 50), "change");
    only.show(load_head(one));
    only.key("m");
    EXPECT_TRUE(only.statuses().empty());
    only.key("m");
    EXPECT_EQ(only.statuses(), std::vector<std::string>{"No hidden lines on screen"});
}

TEST_F(FourFiles, ToggleFileCollapsesTheFileAtTheTopAndMovesToItsHeader) {
    InputScreen s;
    s.show(model());
    const float header = s.view->rows()->top(s.view->rows()->file_rows[1]);
    // Starts 200 px inside the second file, so collapsing it must also move the view, or the
    // offset would be left pointing past the header into what follows.
    s.view->jump_to(header + 200);
    (void)s.step();
    s.key("x");
    EXPECT_TRUE(s.view->collapsed().contains("b.txt"));
    EXPECT_EQ(s.view->scroll_offset(), header);
    // The header is now at the top, so the same key finds the same file again and opens it.
    s.key("x");
    EXPECT_FALSE(s.view->collapsed().contains("b.txt"));
}

// A deleted file, an added file, a modified one whose last line has no newline, and another.
struct Kinds : ::testing::Test {
    TempRepo repo;
    Kinds() {
        use_settings(Layout::Split);
        repo.write("a_gone.txt", "one\ntwo\n");
        repo.write("c_mod.txt", "x\ny\nz");
        repo.git({"add", "."});
        repo.git({"commit", "-qm", "base"});
        repo.git({"rm", "-q", "a_gone.txt"});
        repo.write("b_new.txt", "fresh\nlines\n");
        repo.write("c_mod.txt", "x\nY\nz");
        repo.git({"add", "."});
        repo.git({"commit", "-qm", "change"});
    }
};

TEST_F(Kinds, SelectAllTakesTheCurrentFilesSideAndLines) {
    struct Case {
        const char* name;
        Layout layout;
        uint32_t file;
        bool collapse;
        std::optional<DiffSelection> want;
    } cases[] = {
        {"deleted file in split: old side", Layout::Split, 0, false,
         DiffSelection{0, 0, 0, 0, 1, 3, 1, true}},
        {"added file in split: new side", Layout::Split, 1, false, DiffSelection{1, 0, 0, 1, 1, 5, 0, true}},
        // x, y-, Y+, z: the new side skips nothing at the ends; z has no newline at the end.
        {"no newline at the end", Layout::Split, 2, false, DiffSelection{2, 0, 0, 2, 3, 1, 0, false}},
        {"unified", Layout::Unified, 0, false, DiffSelection{0, 0, 0, 0, 1, 3, 2, true}},
        {"collapsed file", Layout::Split, 1, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_settings(c.layout);
        // The diff is short, so the view is 100 px high to let a later file's header be scrolled
        // to the top.
        InputScreen s({800, 100});
        s.show(load_head(repo));
        if (c.collapse) s.view->toggle_collapse(c.file);
        s.view->jump_to(s.view->rows()->top(s.view->rows()->file_rows[c.file]));
        // The key counts as handled even for the collapsed file, where nothing gets selected.
        EXPECT_EQ(s.key("ctrl-a"), Outcome::Handled);
        EXPECT_EQ(s.view->selection, c.want);
        // Copying leaves out the removed y although the selection spans it, because the selection
        // is on the new side, and it adds no newline after z.
        if (c.want && !c.want->line_mode) {
            s.key("ctrl-c");
            EXPECT_EQ(clipboard(), "x\nY\nz");
        }
    }
}

TEST_F(FourFiles, EscapeAndUndoReachOuterHandlersWhenTheDiffLeavesThem) {
    InputScreen s;
    s.show(model());
    int outer_escapes = 0, undos = 0;
    // Handlers on the window get an action when the diff leaves it alone. The first escape finds
    // no selection and reaches this one; the second has a selection to clear and stops at the
    // diff.
    ui::on_action(&s.window, d::ClearSelection, [&] { ++outer_escapes; });
    ui::on_action(&s.window, ui::actions::tavrine::UndoDiscard, [&] { ++undos; });
    s.key("escape");
    EXPECT_EQ(outer_escapes, 1);
    s.view->selection = DiffSelection{0, 1, 0, 0, 1, 2, 2, false};
    s.key("escape");
    EXPECT_EQ(outer_escapes, 1);
    EXPECT_FALSE(s.view->selection);
    EXPECT_EQ(s.key("ctrl-z"), Outcome::Handled);
    EXPECT_EQ(undos, 1);
}

TEST_F(FourFiles, ToggleLayoutTwiceComesBackAndSavesTheStateFileEachTime) {
    testing::TempDir config;
    // Must be set before the workspace exists and outlive it, so that the state file is written to
    // the temporary directory. Destruction in reverse order of declaration sees to the latter.
    testing::ScopedEnv env{"TAVRINE_CONFIG_DIR", config.path()};
    Workspace workspace(AppState{});
    InputScreen s;
    s.show(model());
    // Reads the file from disk on every call. A lambda that returns a value cannot use
    // ASSERT_TRUE, so a failed read is reported by EXPECT_TRUE and a default is returned to avoid
    // dereferencing an empty result.
    auto saved_layout = [&] {
        auto state = read_state_file(config / "state.json");
        EXPECT_TRUE(state);
        return state ? state->settings.layout : Layout::Unified;
    };
    s.key("u");
    EXPECT_EQ(s.view->layout(), Layout::Split);
    EXPECT_EQ(saved_layout(), Layout::Split);
    s.key("u");
    EXPECT_EQ(s.view->layout(), Layout::Unified);
    EXPECT_EQ(Settings::global().layout, Layout::Unified);
    EXPECT_EQ(saved_layout(), Layout::Unified);
}

TEST_F(FourFiles, MenuItemsActOnTheFocusedDiff) {
    InputScreen s;
    auto* bar = new QMenuBar(&s.window);
    auto menus = ui::build_menus();
    ui::install_menus(*bar, menus, s.keymap);
    s.window.show();
    // A menu action goes to the focused widget, and a widget has the focus in practice once its
    // window is active, hence the wait before setFocus.
    s.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
    s.show(model());
    s.view->setFocus();
    QAction* next_file = nullptr;
    for (QAction* a : bar->findChildren<QAction*>())
        if (a->text().startsWith("Next File")) next_file = a;
    ASSERT_TRUE(next_file);
    next_file->trigger();
    EXPECT_TRUE(s.view->animating());
    EXPECT_FLOAT_EQ(s.view->scroll_target(), s.view->rows()->top(s.view->rows()->file_rows[1]));
}

TEST_F(FourFiles, ATextFieldInTheComposerKeepsPlainKeysAndUndo) {
    InputScreen s;
    // The composer is a child of the view, so a key the field does not take could travel up to the
    // diff's own handlers.
    auto* composer = new QWidget(s.view);
    ui::set_key_context(composer, {"Composer"});
    auto* field = new TextInput("Comment", Lines::Multi, 3, 12, composer);
    s.window.show();
    s.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
    s.show(model());
    // Gives any key that acts on a selection something to act on, so a leaked one would show.
    s.view->selection = DiffSelection{0, 1, 0, 0, 2, 0, 2, true};
    int undos = 0;
    ui::on_action(&s.window, ui::actions::tavrine::UndoDiscard, [&] { ++undos; });
    field->focus();
    // Of these, j and g scroll the diff when it has the focus; the checks on animation and offset
    // below would catch them.
    QTest::keyClicks(field, "sdjg");
    EXPECT_EQ(field->text(), "sdjg");
    // The field has typed text to undo, so it must take the key itself and leave the window's
    // handler uncalled.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 0);
    EXPECT_FALSE(s.view->animating());
    EXPECT_EQ(s.view->scroll_offset(), 0);
    EXPECT_TRUE(s.view->selection);
    for (const auto& e : s.events) EXPECT_FALSE(std::holds_alternative<diff_event::StagingRequested>(e));
}

}  // namespace
}  // namespace tavrine::app::test
