// The stage and comment bars under a line selection, on the painted diff of a real work tree: when they
// show, where, what their buttons say and send, and that a press on them leaves the selection alone.
#include <QDir>

#include "diff_view/selection_bar.h"
#include "diff_view_input_support.h"

namespace tavrine::app::test {
namespace {

using diff_view::BarButton;
using diff_view::SelectionBar;
using K = tavrine::LineKind;

std::string with_changes(int count, std::initializer_list<int> changed) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        bool c = std::find(changed.begin(), changed.end(), i) != changed.end();
        out += (c ? "changed " : "line ") + std::to_string(i) + "\n";
    }
    return out;
}

// a.txt: lines 5 to 7 changed and staged; b.txt: the same lines changed, unstaged; c.txt: 100 new
// lines, untracked.
struct Bars : ::testing::Test {
    TempRepo repo;
    std::shared_ptr<const model::DiffModel> model;
    Bars() {
        use_settings();
        repo.write("a.txt", numbered(20));
        repo.write("b.txt", numbered(20));
        repo.commit("base");
        repo.write("a.txt", with_changes(20, {5, 6, 7}));
        // The add runs before b.txt and c.txt are written, so a.txt's edit alone reaches the index
        // and the work tree holds a staged, an unstaged and an untracked file at once.
        repo.git({"add", "a.txt"});
        repo.write("b.txt", with_changes(20, {5, 6, 7}));
        repo.write("c.txt", numbered(100));
        model = load(repo, Target(Target::Worktree{}));
    }
    uint32_t index(const std::string& path) const {
        for (size_t i = 0; i < model->shared->files.size(); ++i)
            if (model->shared->files[i]->path == path) return uint32_t(i);
        // An unknown path fails the test but doesn't stop it; the 0 returned lets the caller go on
        // with the first file.
        ADD_FAILURE() << path;
        return 0;
    }
    // The kind is part of the lookup, so a position names the removed or the added side of an edit
    // as well as its text. `byte` is the offset within that line and matters only outside line
    // mode.
    TextPos at(const std::string& path, std::string_view text, K kind, uint32_t byte = 0) const {
        const uint32_t f = index(path);
        return {f, line_with(*model->shared->files[f], text, int(kind)), byte};
    }
    // Whole lines from `from` to `to`, shown with the last of them on screen.
    const SelectionBar& select(InputScreen& s, TextPos from, TextPos to, bool line_mode = true) {
        // The selection is set directly, without a mouse drag; the bar exists only once step() has
        // produced a frame for it, so setting and stepping belong together.
        s.view->selection = DiffSelection::between(from, to, 2, line_mode);
        return s.step().action_bar;
    }
};

struct Looks {
    std::string id, label, hint;
};

void expect_buttons(const SelectionBar& bar, const std::vector<Looks>& want) {
    // The assert leaves this function on a wrong count, which keeps the loop from indexing past
    // either list. Buttons are compared by position, so `want` has to follow the bar's own order.
    ASSERT_EQ(bar.buttons.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(bar.buttons[i].id, want[i].id);
        EXPECT_EQ(bar.buttons[i].label, want[i].label);
        EXPECT_EQ(bar.buttons[i].key_hint, want[i].hint);
    }
}

TEST_F(Bars, UnstagedLinesGetStageDiscardAndCommentStagedOnesOnlyUnstage) {
    InputScreen s;
    s.show(model);
    // 772, the right edge that the stage bar and its last button share. It lies 16 px inside a
    // content width of 788, the width that the viewport test passes in by hand.
    const float right = 800 - 12 - 16;
    // The bars need the selected lines on screen, so b.txt is scrolled into view before anything
    // in it is selected.
    s.view->jump_to(s.view->rows()->top(s.view->rows()->file_rows[index("b.txt")]));

    // Three unstaged removed lines.
    const SelectionBar& unstaged =
        select(s, at("b.txt", "line 5", K::Removed), at("b.txt", "line 7", K::Removed));
    ASSERT_TRUE(unstaged.stage_bar);
    // The bar spans x 522 to 772. Its top is compared with itself here because its true value is
    // checked further down, against the selection's last line.
    EXPECT_EQ(*unstaged.stage_bar, QRectF(right - 250, unstaged.stage_bar->top(), 250, 28));
    expect_buttons(unstaged, {{"discard-lines-button", "Discard", "D"},
                              {"stage-lines-button", "Stage 3 lines", "S"},
                              {"comment-lines-button", "Comment", ""}});
    EXPECT_FLOAT_EQ(float(unstaged.buttons[1].rect.right()), right);
    EXPECT_LT(unstaged.buttons[0].rect.right(), unstaged.buttons[1].rect.left());
    ASSERT_TRUE(unstaged.comment_bar);
    // The comment bar sits 8 px left of the stage bar: 772 - 250 - 8 puts its right edge at 514,
    // and its width of 110 puts its left edge at 404.
    EXPECT_FLOAT_EQ(float(unstaged.comment_bar->right()), right - 250 - 8);
    EXPECT_FLOAT_EQ(float(unstaged.comment_bar->width()), 110);
    // 4 px under the selection's last line.
    auto last = s.slot(index("b.txt"), at("b.txt", "line 7", K::Removed).line);
    ASSERT_TRUE(last);
    EXPECT_FLOAT_EQ(float(unstaged.stage_bar->top()), float(last->rect.bottom()) + 4);
    // Removed lines only: the comment goes on the old side, on their old numbers.
    ASSERT_TRUE(unstaged.requests && unstaged.requests->comment);
    EXPECT_EQ(*unstaged.requests->comment, (NewTarget{"b.txt", {5, 7}, review::Side::Old}));

    // Mixed removed and added lines comment on the new side.
    const SelectionBar& mixed =
        select(s, at("b.txt", "line 7", K::Removed), at("b.txt", "changed 6", K::Added));
    ASSERT_TRUE(mixed.requests && mixed.requests->comment);
    // The diff lists removed 5, 6, 7 and then added 5, 6, 7. From removed 7 to added 6 the
    // selection covers three lines: removed 7, added 5 and added 6. All three count for staging,
    // but the comment takes only the new side's numbers, 5 to 6.
    EXPECT_EQ(*mixed.requests->comment, (NewTarget{"b.txt", {5, 6}, review::Side::New}));
    EXPECT_EQ(mixed.find("stage-lines-button")->label, "Stage 3 lines");

    // Three staged lines: unstage alone, narrow, and no comment on the index's side.
    s.view->jump_to(0);
    const SelectionBar& staged =
        select(s, at("a.txt", "changed 5", K::Added), at("a.txt", "changed 7", K::Added));
    ASSERT_TRUE(staged.stage_bar);
    EXPECT_EQ(staged.stage_bar->width(), 150);
    expect_buttons(staged, {{"stage-lines-button", "Unstage 3 lines", "Shift+S"}});
    EXPECT_FALSE(staged.comment_bar);

    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    s.view->jump_to(s.view->rows()->top(s.view->rows()->file_rows[index("b.txt")]));
    // The staged case replaced the selection, so the unstaged one is made again, and stepped, to
    // have both bars in the saved picture.
    select(s, at("b.txt", "line 5", K::Removed), at("b.txt", "line 7", K::Removed));
    s.widget->grab().save(
        QString::fromStdString(std::string(TAVRINE_APP_TEST_OUTPUT) + "/selection_bar.png"));
}

TEST_F(Bars, NothingShowsWithoutOneGroupsLinesOnScreen) {
    InputScreen s;
    s.show(model);
    s.view->jump_to(s.view->rows()->top(s.view->rows()->file_rows[index("b.txt")]));
    struct Case {
        const char* name;
        TextPos from, to;
        bool line_mode;
    } cases[] = {
        {"a caret", at("b.txt", "line 5", K::Removed, 2), at("b.txt", "line 5", K::Removed, 2), false},
        {"a staged and an unstaged file", at("a.txt", "changed 7", K::Added),
         at("b.txt", "line 5", K::Removed), true},
        {"context lines of one file give no stage bar and a comment bar", at("b.txt", "line 3", K::Context),
         at("b.txt", "line 4", K::Context), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SelectionBar& bar = select(s, c.from, c.to, c.line_mode);
        EXPECT_FALSE(bar.stage_bar);
        // The expected comment bar is read from the case's name: only a name starting with
        // "context" expects one. Renaming a case can therefore change what it checks.
        EXPECT_EQ(bar.comment_bar.has_value(), std::string_view(c.name).starts_with("context"));
    }
    // Scrolled away from the selection: nothing.
    s.view->selection =
        DiffSelection::between(at("a.txt", "line 5", K::Removed), at("a.txt", "line 5", K::Removed), 2, true);
    s.view->jump_to(s.view->rows()->total_height());
    EXPECT_TRUE(s.step().action_bar.buttons.empty());
}

TEST_F(Bars, TheBarsStayInsideTheViewport) {
    RecordingView r;
    r.view.set_diff(model, {}, false);
    // The bar function is called directly here with hand-made inputs, which lets the viewport be
    // any height without a window of that size.
    const uint32_t c = index("c.txt");
    const auto& rows = *r.view.rows();
    float first_line = 0;
    for (size_t i = 0; i < rows.rows.size(); ++i)
        if (rows.rows[i].kind == diff_view::RowKind::UnifiedLine && rows.rows[i].a == c &&
            rows.rows[i].b == 0)
            first_line = rows.top(i);
    // The whole of c.txt selected, its first line at the top: the end lies far below.
    const std::optional<DiffSelection> selection = DiffSelection{c, 0, 0, c, 99, 0, 2, true};
    // `top` is measured from the viewport's own top. With a bar 28 px high, the three cases end at
    // 588 of 600, at 54 of 60, and past the end of the 20 px viewport, where the top edge wins.
    struct Case {
        const char* name;
        float height;
        float top;
    } cases[] = {
        {"the end below the viewport: 40 px above its bottom", 600, 560},
        {"a 60 px viewport: at its bottom margin", 60, 26},
        {"a viewport shorter than both margins: at its top", 20, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        diff_view::BarInputs in;
        in.selection = &selection;
        in.model = model;
        in.rows = r.view.rows();
        in.scroll_offset = first_line;
        in.viewport_height = k.height;
        // The viewport starts at y = 100, so a bar placed without adding the bounds' top would
        // miss the expected value.
        in.bounds = QRectF(0, 100, 800, k.height);
        in.content_width = 788;
        // A new cache for each case keeps a result worked out for one viewport from serving the
        // next.
        diff_view::BarCache cache;
        SelectionBar bar = diff_view::selection_action_bar(in, cache);
        ASSERT_TRUE(bar.stage_bar);
        EXPECT_EQ(bar.stage_bar->top(), 100 + k.top);
        EXPECT_EQ(bar.comment_bar->top(), 100 + k.top);
    }
}

TEST_F(Bars, ButtonsSendTheirRequestsAndAPressOnABarSelectsNothing) {
    InputScreen s;
    s.show(model);
    s.view->jump_to(s.view->rows()->top(s.view->rows()->file_rows[index("b.txt")]));
    std::vector<DraftTarget> composers;
    QObject::connect(s.view, &DiffView::open_composer_requested,
                     [&](const DraftTarget& target) { composers.push_back(target); });
    std::vector<PromptRequest> asked;
    PromptAnswer answer;
    s.view->prompt = [&](QWidget*, PromptRequest request, PromptAnswer a) {
        asked.push_back(std::move(request));
        answer = std::move(a);
    };
    const TextPos from = at("b.txt", "line 5", K::Removed), to = at("b.txt", "line 7", K::Removed);
    auto centre = [&](std::string_view id) {
        // Positions come from the last frame painted, so the button has to be in that frame; call
        // this only after a select() or a step that shows it.
        return s.widget->last_frame().action_bar.find(id)->rect.center();
    };
    const std::vector<FileLines> lines = {
        {"b.txt", {{"line 5", 5, K::Removed}, {"line 6", 6, K::Removed}, {"line 7", 7, K::Removed}}, false}};

    // Busy: stage and discard fade and take no click; the comment button still works.
    s.view->staging_pending = true;
    const SelectionBar& busy = select(s, from, to);
    EXPECT_TRUE(busy.find("stage-lines-button")->disabled);
    EXPECT_TRUE(busy.find("discard-lines-button")->disabled);
    EXPECT_FALSE(busy.find("comment-lines-button")->disabled);
    // The two dead clicks come first: the comment click after them still finds its lines, which
    // shows they left the selection in place.
    s.click(centre("stage-lines-button"));
    s.click(centre("discard-lines-button"));
    s.click(centre("comment-lines-button"));
    EXPECT_TRUE(s.taken<diff_event::StagingRequested>().empty());
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(composers.size(), 1u);
    EXPECT_EQ(composers[0], DraftTarget(NewTarget{"b.txt", {5, 7}, review::Side::Old}));
    ASSERT_TRUE(s.view->draft) << "the composer opens on the selected lines";
    EXPECT_FALSE(s.view->selection) << "and takes the selection's place";
    // The composer is closed and staging released before the next select(), so the new frame has
    // live buttons and the selection back.
    s.view->cancel_composer();
    s.view->staging_pending = false;
    (void)select(s, from, to);

    // A press on the bar beside its buttons keeps the selection as it was.
    const QRectF stage_bar = *s.widget->last_frame().action_bar.stage_bar;
    // Two pixels in from the left edge is on the bar but still short of its first button.
    s.click({stage_bar.left() + 2, stage_bar.center().y()});
    EXPECT_EQ(s.view->selection, DiffSelection::between(from, to, 2, true));

    // Discard asks first; the selection goes once the user agreed.
    s.click(centre("discard-lines-button"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Discard 3 changed lines?");
    EXPECT_TRUE(s.view->selection);
    // Choice 0 is the one that agrees to the discard; nothing is sent before it.
    answer(0);
    auto sent = s.taken<diff_event::StagingRequested>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].op, StagingOp(staging_op::DiscardLines{lines}));
    EXPECT_FALSE(s.view->selection);

    // Stage sends at once and clears the selection.
    select(s, from, to);
    s.click(centre("stage-lines-button"));
    sent = s.taken<diff_event::StagingRequested>();
    // The earlier discard is still in the list, since reading the events doesn't remove them; the
    // new request is therefore the second one.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].op, StagingOp(staging_op::Lines{false, lines}));
    EXPECT_FALSE(s.view->selection);
    EXPECT_TRUE(s.step().action_bar.buttons.empty());
}

TEST_F(Bars, WhatTheButtonsSendIsWorkedOutOncePerSelectionAndLayout) {
    InputScreen s;
    s.show(model);
    s.view->jump_to(s.view->rows()->top(s.view->rows()->file_rows[index("c.txt")]));
    (void)s.step();
    s.key("ctrl-a");
    // Read after the key and before the next steps: three frames with the same selection and rows
    // may add one computation between them.
    const uint64_t before = s.widget->bar_computations();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.step().action_bar.find("stage-lines-button")->label, "Stage 100 lines");
    EXPECT_EQ(s.widget->bar_computations(), before + 1);
    // New rows under an unchanged selection make the stored result stale, so the next step has to
    // work it out once more.
    s.view->rebuild_rows();
    (void)s.step();
    EXPECT_EQ(s.widget->bar_computations(), before + 2);
}

}  // namespace
}  // namespace tavrine::app::test
