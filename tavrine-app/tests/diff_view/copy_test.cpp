/*
 * Checks what the copy actions put on the clipboard and which status message they raise. Each test
 * builds a real repository whose last commit changes four small files, loads that commit into a
 * view, sets the selection directly and then copies, either through the action or by calling the
 * view. The expected text depends on the side the selection was made on, on collapsed files and on
 * folded context. The last test follows the action outwards to a parent widget when the view has
 * nothing to copy.
 */
#include "diff_view_input_support.h"

namespace tavrine::app::test {
namespace {

namespace d = ui::actions::diff;

// t.txt: a TAB-indented line and one changed line; u.txt and v.txt: one changed line each; w.txt: a
// change in the middle of 30 lines, so that context is folded away on both sides of it.
struct Texts : ::testing::Test {
    TempRepo repo;
    Texts() {
        use_settings();
        repo.write("t.txt", "alpha one\n\tbeta two\ngamma three\ndelta\n");
        repo.write("u.txt", "u old\n");
        repo.write("v.txt", "v old\n");
        repo.write("w.txt", numbered(30));
        repo.git({"add", "."});
        repo.git({"commit", "-qm", "base"});
        // These edits go into a second commit, so the head commit that load_head shows holds just
        // the changes and not the creation of the files.
        repo.write("t.txt", "alpha one\n\tbeta two\nGAMMA three\ndelta\n");
        repo.write("u.txt", "u new\n");
        repo.write("v.txt", "v new\n");
        repo.write("w.txt", numbered(30, 15));
        repo.git({"commit", "-qam", "change"});
    }
};

TEST_F(Texts, CopiesTakeTheSelectedTextOfShownLinesOnTheSelectionsSide) {
    // t.txt lines: 0 "alpha one", 1 "    beta two", 2 -"gamma three", 3 +"GAMMA three", 4 "delta".
    struct Case {
        const char* name;
        DiffSelection selection;
        bool new_side_only;
        std::string copied;  // empty: nothing copied
        const char* status;
        std::vector<std::string> collapsed = {};
    } cases[] = {
        {"middle of a line to the middle of the next",
         {0, 3, 6, 0, 4, 2, 2, false},
         false,
         "three\nde",
         "Copied 2 lines"},
        {"made backwards", {0, 4, 2, 0, 3, 6, 2, false}, false, "three\nde", "Copied 2 lines"},
        {"a TAB comes back as a TAB", {0, 1, 0, 0, 1, 12, 2, true}, false, "\tbeta two\n", "Copied 1 line"},
        {"unified takes removed and added lines",
         {0, 2, 0, 0, 3, 11, 2, true},
         false,
         "gamma three\nGAMMA three\n",
         "Copied 2 lines"},
        {"unified new side only drops the removed",
         {0, 2, 0, 0, 3, 11, 2, true},
         true,
         "GAMMA three\n",
         "Copied 1 line"},
        {"old split side takes context and removed",
         {0, 1, 4, 0, 4, 5, 1, false},
         false,
         "beta two\ngamma three\ndelta",
         "Copied 3 lines"},
        {"old split side, new side only, over removed lines",
         {0, 2, 0, 0, 2, 11, 1, true},
         true,
         "",
         "Nothing to copy"},
        {"new split side skips removed lines", {0, 2, 0, 0, 3, 5, 0, false}, false, "GAMMA", "Copied 1 line"},
        {"ending at byte 0 of the next line", {0, 0, 6, 0, 1, 0, 2, false}, false, "one\n", "Copied 1 line"},
        {"a collapsed file gives nothing",
         {0, 4, 0, 2, 1, 5, 2, true},
         false,
         "delta\nv old\nv new\n",
         "Copied 3 lines",
         {"u.txt"}},
        {"past the file's last line",
         {1, 0, 0, 1, 99, 0, 2, true},
         false,
         "u old\nu new\n",
         "Copied 2 lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingView v;
        v.view.set_diff(load_head(repo), {}, false);
        if (!c.collapsed.empty()) v.view.toggle_collapse(1);  // u.txt
        // A known text in the clipboard tells "nothing was copied" apart from "an empty text was
        // copied".
        set_clipboard("before");
        v.events.clear();
        v.view.selection = c.selection;
        // The action counts as handled even when the chosen lines give no text; the user then gets
        // the "Nothing to copy" message.
        EXPECT_TRUE(ui::dispatch_action(&v.view, c.new_side_only ? d::CopyNewSide : d::Copy));
        EXPECT_EQ(clipboard(), c.copied.empty() ? "before" : c.copied);
        auto statuses = v.taken<diff_event::StatusMessage>();
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0].text, c.status);
    }
}

TEST_F(Texts, FoldedContextOfAWholeFileIsNeverCopied) {
    RecordingView v;
    v.view.set_diff(load_head(repo, {"w.txt"}), {}, false);
    const auto& w = file_of(*v.view.shown_model(), 3);
    // The model holds all lines of the file, not just the hunk, so the folded lines lie inside the
    // selection and the copy itself has to leave them out.
    ASSERT_TRUE(w.whole);
    ASSERT_GT(w.lines.size(), 30u);
    const uint32_t last = uint32_t(w.lines.size() - 1);
    v.view.selection = DiffSelection{3, 0, 0, 3, last, 7, 2, true};
    EXPECT_TRUE(v.view.copy_selection(false));
    EXPECT_EQ(clipboard(), "line 12\nline 13\nline 14\nline 15\nchanged 15\nline 16\nline 17\nline 18\n");
    EXPECT_EQ(v.taken<diff_event::StatusMessage>().at(0).text, "Copied 8 lines");
}

TEST_F(Texts, WithNothingSelectedTheCopyGoesOn) {
    QWidget outer;
    auto* view = new DiffView(&outer);
    view->set_diff(load_head(repo), {}, false);
    int outer_copies = 0;
    ui::on_action(&outer, d::Copy, [&] { ++outer_copies; });
    // A selection whose two ends are the same point counts as no selection, so both rounds must
    // reach the outer widget.
    for (auto selection :
         {std::optional<DiffSelection>{}, std::optional(DiffSelection{0, 1, 3, 0, 1, 3, 2, false})}) {
        view->selection = selection;
        EXPECT_TRUE(ui::dispatch_action(view, d::Copy));
    }
    EXPECT_EQ(outer_copies, 2);
    EXPECT_FALSE(ui::dispatch_action(view, d::CopyNewSide));  // nobody further out takes it
}

}  // namespace
}  // namespace tavrine::app::test
