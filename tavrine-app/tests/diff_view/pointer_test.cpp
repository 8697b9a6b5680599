/*
 * Sends mouse and wheel events to the diff view and checks the selection, clipboard and scroll
 * offsets that result. A test finds a line's index by its text, asks the screen for the slot where
 * that line is drawn, and aims at a column or at the gutter of that slot. Slots describe what is
 * on screen, so the line must be visible, and positions taken from the layout need the scroll
 * offset subtracted. Expected selections run from anchor to head, so a drag upwards has its head
 * before its anchor.
 */
#include <QWheelEvent>

#include "diff_rows/text_metrics.h"
#include "diff_view_input_support.h"

namespace tavrine::app::test {
namespace {

using diff_view::RowKind;

// src/a.txt: line 10 became a call and line 20 mixed-width text; src/b.txt: a long line and many more.
struct Lines : ::testing::Test {
    TempRepo repo;
    Lines() {
        use_settings();
        repo.write("src/a.txt", numbered(30));
        repo.write("src/b.txt", numbered(10));
        repo.git({"add", "."});
        repo.git({"commit", "-qm", "base"});
        std::string a = numbered(30);
        a.replace(a.find("line 10\n"), 8, "    foo_bar(x);\n");
        a.replace(a.find("line 20\n"), 8, "a日b\n");
        repo.write("src/a.txt", a);
        // The 400 characters give the view something to scroll sideways to, and the 200 lines
        // after them leave room to scroll down from this file's header.
        std::string b = numbered(10) + std::string(400, 'x') + "\n";
        for (int i = 0; i < 200; ++i) b += "more " + std::to_string(i) + "\n";
        repo.write("src/b.txt", b);
        repo.git({"commit", "-qam", "change"});
    }
    const model::FileModel& file(const InputScreen& s, size_t i) {
        return file_of(*s.view->shown_model(), i);
    }
};

TEST_F(Lines, ClicksSelectCharactersWordsAndLines) {
    InputScreen s;
    s.show(load_head(repo));
    const uint32_t call = line_with(file(s, 0), "    foo_bar(x);");
    const auto slot = s.slot(0, call);
    ASSERT_TRUE(slot);
    // Four spaces and "foo_" fill columns 0 to 7, so b is column 8, and 0.25 keeps the pointer in
    // the left part of its cell.
    const QPointF on_b = s.at_column(*slot, 8.25);  // the b of foo_bar

    s.click(on_b, {}, 2);
    // The word runs from byte 4 to byte 11: the underscore belongs to it and the bracket does not.
    EXPECT_EQ(s.view->selection, (DiffSelection{0, call, 4, 0, call, 11, 2, false}));

    // A new screen, so that neither the selection nor the clicks of the double click carry over
    // into the triple click.
    InputScreen t;
    t.show(load_head(repo));
    t.click(on_b, {}, 3);
    // A line selection runs from byte 0 to the end of the line, 4 + 7 + 4 = 15 bytes. The newline
    // is not counted in the head, yet copying whole lines adds it.
    EXPECT_EQ(t.view->selection, (DiffSelection{0, call, 0, 0, call, 15, 2, true}));
    t.key("ctrl-c");
    EXPECT_EQ(clipboard(), "    foo_bar(x);\n");
    EXPECT_EQ(t.statuses(), std::vector<std::string>{"Copied 1 line"});

    // Shift after a line selection extends it by whole lines, either way.
    const uint32_t twelve = line_with(file(t, 0), "line 12"), eight = line_with(file(t, 0), "line 8");
    t.click(t.at_column(*t.slot(0, twelve), 2), Qt::ShiftModifier);
    EXPECT_EQ(t.view->selection, (DiffSelection{0, call, 0, 0, twelve, 7, 2, true}));
    t.click(t.at_column(*t.slot(0, eight), 2), Qt::ShiftModifier);
    EXPECT_EQ(t.view->selection, (DiffSelection{0, twelve, 7, 0, eight, 0, 2, true}));
}

TEST_F(Lines, APressPlacesTheOffsetAtTheNearestCellBoundary) {
    InputScreen s;
    s.show(load_head(repo));
    // The widths come from the frame that was painted, so the expected boundaries follow the font
    // in use and are not fixed pixel counts.
    const float cw = s.widget->last_frame().metrics.char_width;
    const float wide = s.widget->last_frame().metrics.wide_cell_width;
    const uint32_t plain = line_with(file(s, 0), "line 11");
    const uint32_t mixed = line_with(file(s, 0), "a日b");
    struct Case {
        const char* name;
        uint32_t line;
        float x;  // from the text's left edge
        // Offsets count UTF-8 bytes. The wide character takes three, so its boundaries are 1 and
        // 4, and a press on its cell must give one of these and not an offset inside the
        // character. In "a日b" the end is therefore 5.
        uint32_t byte;
    } cases[] = {
        {"halfway across an ASCII character is after it", plain, 2.5f * cw, 3},
        {"just before halfway is before it", plain, 2.5f * cw - 0.05f, 2},
        {"past the end is the end", plain, 40 * cw, 7},
        {"before the middle of a", mixed, cw / 2 - 0.05f, 0},
        {"the middle of a", mixed, cw / 2, 1},
        {"before the middle of the wide cell", mixed, cw + wide / 2 - 0.05f, 1},
        {"the middle of the wide cell", mixed, cw + wide / 2, 4},
        {"the middle of b", mixed, cw + wide + cw / 2, 5},
        // Each boundary's own x comes back to it.
        {"boundary after a", mixed, diff_view::mono_width("a", cw, wide), 1},
        {"boundary after 日", mixed, diff_view::mono_width("a日", cw, wide), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto slot = s.slot(0, c.line);
        ASSERT_TRUE(slot);
        s.click({slot->text_x + c.x, slot->rect.center().y()});
        ASSERT_TRUE(s.view->selection);
        EXPECT_EQ(s.view->selection->head(), (TextPos{0, c.line, c.byte}));
        // A plain click leaves a selection that is present but empty, with anchor and head in the
        // same place; a later shift-click can extend from it.
        EXPECT_TRUE(s.view->selection->empty());
    }
}

TEST_F(Lines, DraggingOverAHeaderStopsAtTheLinesAroundIt) {
    InputScreen s;
    s.show(load_head(repo));
    const auto& layout = *s.view->rows();
    // Turns the header's position in the diff into one in the view, 10 px below the header's top
    // edge so that the pointer is well inside it.
    const float header_y = layout.top(layout.file_rows[1]) + 10 - s.view->scroll_offset();
    const uint32_t a_line = line_with(file(s, 0), "line 21");
    const uint32_t a_last = uint32_t(file(s, 0).lines.size() - 1);
    const auto from = s.slot(0, a_line);
    ASSERT_TRUE(from);
    s.drag(s.at_column(*from, 2), {200, header_y});
    EXPECT_EQ(s.view->selection, (DiffSelection{0, a_line, 2, 0, a_last, 7, 2, false}));

    const auto b_third = s.slot(1, 2);
    ASSERT_TRUE(b_third);
    s.drag(s.at_column(*b_third, 3), {200, header_y});
    // Coming from below, it stops at the start of the first line under the header, so the
    // selection does not cross into the other file.
    EXPECT_EQ(s.view->selection, (DiffSelection{1, 2, 3, 1, 0, 0, 2, false}));
    EXPECT_EQ(s.view->drag.state, SelectionDrag::State::Idle);
}

TEST_F(Lines, ThePressOnNothingClearsAndTheWheelAndTrackScroll) {
    InputScreen s;
    s.show(load_head(repo));
    s.view->selection = DiffSelection{0, 1, 0, 0, 2, 0, 2, true};
    s.click({200, 10});  // the first file's header
    EXPECT_FALSE(s.view->selection);

    // Shift turns a vertical wheel sideways; it stops at 0.
    auto wheel = [&](int notches, Qt::KeyboardModifiers mods) {
        QPointF at(300, 300);
        QWheelEvent event(at, s.widget->viewport()->mapToGlobal(at), {}, QPoint(0, 120 * notches),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.widget->viewport(), &event);
        (void)s.step();
    };
    // A notch moves by the system's number of wheel lines at 20 px each, so the expected value is
    // computed and holds on any desktop setting.
    const float step = float(QApplication::wheelScrollLines()) * 20;
    // The long line is in the second file, so the view goes there before it is scrolled sideways.
    s.view->jump_to(s.view->rows()->top(s.view->rows()->file_rows[1]));
    (void)s.step();
    const float y = s.view->scroll_offset();
    wheel(-1, Qt::ShiftModifier);
    EXPECT_EQ(s.view->scroll_x(), step);
    EXPECT_EQ(s.view->scroll_offset(), y);
    // Two notches back after one forward would end at -step, so this checks the stop at 0.
    wheel(2, Qt::ShiftModifier);
    EXPECT_EQ(s.view->scroll_x(), 0);
    wheel(-1, {});
    EXPECT_EQ(s.view->scroll_offset(), y + step);
    // The wheel moves the offset at once, unlike the scroll keys, which animate towards a target.
    EXPECT_FALSE(s.view->animating());

    // A press on the track below the thumb puts the thumb's middle under the pointer.
    s.view->jump_to(0);
    const auto& bar = *s.step().bar;
    // 150 px under the thumb's lower edge, so the press lands on the track and not on the thumb.
    const QPointF below(bar.track.center().x(), bar.thumb.bottom() + 150);
    s.mouse(QEvent::MouseButtonPress, below);
    const auto& after = *s.step().bar;
    EXPECT_NEAR(after.thumb.center().y(), below.y(), 1);
    s.mouse(QEvent::MouseButtonRelease, below, {}, 10);
}

TEST_F(Lines, SplitDragsAndShiftClicksStayOnTheirSide) {
    use_settings(Layout::Split);
    InputScreen s;
    s.show(load_head(repo));
    const uint32_t nine = line_with(file(s, 0), "line 9"), twelve = line_with(file(s, 0), "line 12");
    const auto old_nine = s.slot(0, nine, 1);
    const auto new_twelve = s.slot(0, twelve, 0);
    ASSERT_TRUE(old_nine && new_twelve);
    s.drag(s.at_column(*old_nine, 2), s.at_column(*new_twelve, 3));
    EXPECT_EQ(s.view->selection, (DiffSelection{0, nine, 2, 0, twelve, 7, 1, false}));

    // Shift on the other side starts a new selection there.
    s.click(s.at_column(*new_twelve, 3), Qt::ShiftModifier);
    EXPECT_EQ(s.view->selection, (DiffSelection{0, twelve, 3, 0, twelve, 3, 0, false}));
    // On the same side it extends from the anchor.
    const auto new_nine = s.slot(0, nine, 0);
    ASSERT_TRUE(new_nine);
    s.click(s.at_column(*new_nine, 1), Qt::ShiftModifier);
    // A character selection keeps its anchor when it is extended upwards, in contrast to the
    // whole-line case.
    EXPECT_EQ(s.view->selection, (DiffSelection{0, twelve, 3, 0, nine, 1, 0, false}));
}

TEST_F(Lines, ADragPastTheBottomEdgeScrollsAndKeepsExtending) {
    InputScreen s;
    s.show(load_head(repo));
    const auto from = s.slot(0, line_with(file(s, 0), "line 11"));
    ASSERT_TRUE(from);
    s.mouse(QEvent::MouseButtonPress, s.at_column(*from, 1));
    (void)s.step();
    // One move to y = 900, below the 600 px view, is all the input there is. The scrolling and the
    // growing selection in the loop must come from the frames themselves.
    s.mouse(QEvent::MouseMove, {300, 900}, {}, 10);
    uint32_t last_head = 0;
    for (int frame = 0; frame < 5; ++frame) {
        const float before = s.view->scroll_offset();
        (void)s.step();
        EXPECT_GT(s.view->scroll_offset(), before);
        ASSERT_TRUE(s.view->selection);
        // Line indices start again in each file, so comparing head_line between frames makes sense
        // because the head is in the second file throughout.
        EXPECT_EQ(s.view->selection->head_file, 1u);
        EXPECT_GT(s.view->selection->head_line, last_head);
        last_head = s.view->selection->head_line;
    }
    s.mouse(QEvent::MouseButtonRelease, {300, 900}, {}, 10);
    EXPECT_EQ(s.view->drag.state, SelectionDrag::State::Idle);
}

// old/a.txt renamed to src/a.txt with its line 9 changed.
struct Renamed : ::testing::Test {
    TempRepo repo;
    Renamed() {
        use_settings();
        repo.commit_file("old/a.txt", numbered(40), "base");
        repo.git({"rm", "-q", "old/a.txt"});
        // One changed line in 40 leaves the files similar enough for git to report a rename and
        // not a deletion and an addition; the tests' paths depend on that.
        repo.write("src/a.txt", numbered(40, 9));
        repo.git({"add", "-A"});
        repo.git({"commit", "-qm", "move"});
    }
};

TEST_F(Renamed, AClickOnALineNumberCopiesItsLocationOnRelease) {
    struct Case {
        const char* name;
        Layout layout;
        const char* text;
        // Passed to line_with to tell lines apart by kind as well as by text: 0 for the context
        // lines here and 2 for the removed one.
        int kind;
        uint8_t side;
        const char* copied;
    } cases[] = {
        {"new line 12", Layout::Unified, "line 12", 0, 2, "src/a.txt:12"},
        {"a removed line keeps its old path and number", Layout::Unified, "line 9", 2, 2,
         "old/a.txt:9 (old)"},
        {"a context line on the old side", Layout::Split, "line 10", 0, 1, "old/a.txt:10 (old)"},
        {"the same line on the new side", Layout::Split, "line 10", 0, 0, "src/a.txt:10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_settings(c.layout);
        InputScreen s;
        s.show(load_head(repo));
        const auto& f = file_of(*s.view->shown_model(), 0);
        // Checks that the rename was detected, since without it no old path could appear in what
        // is copied.
        ASSERT_EQ(f.old_path(), std::optional<std::string>("old/a.txt"));
        const auto slot = s.slot(0, line_with(f, c.text, c.kind), c.side);
        ASSERT_TRUE(slot);
        // Overwrites what the case before copied, so a click that copies nothing cannot pass on a
        // leftover value.
        set_clipboard("before");
        s.click(s.in_gutter(*slot));
        EXPECT_EQ(clipboard(), c.copied);
        EXPECT_EQ(s.statuses(), std::vector<std::string>{std::string("Copied ") + c.copied});
        EXPECT_FALSE(s.view->selection);
    }
}

TEST_F(Renamed, AGutterDragSelectsWholeLinesAndCopiesNothing) {
    InputScreen s;
    s.show(load_head(repo));
    const auto& f = file_of(*s.view->shown_model(), 0);
    const uint32_t eleven = line_with(f, "line 11"), twelve = line_with(f, "line 12");
    set_clipboard("before");
    // Press and release are both on line numbers, as in a click, but on different lines, so this
    // has to count as a drag and leave the clipboard as it was.
    s.drag(s.in_gutter(*s.slot(0, eleven)), s.in_gutter(*s.slot(0, twelve)));
    EXPECT_EQ(s.view->selection, (DiffSelection{0, eleven, 0, 0, twelve, 7, 2, true}));
    EXPECT_EQ(clipboard(), "before");
    EXPECT_TRUE(s.statuses().empty());
}

}  // namespace
}  // namespace tavrine::app::test
