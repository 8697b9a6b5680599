// The row cards inside the painted diff: their regions take clicks and presses, which reach the view and
// its events, over a real work tree with a staged and an unstaged file.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include "diff_view/diff_widget.h"
#include "diff_view_test_support.h"
#include "services/theme.h"
#include "ui/tooltip.h"

#include "diff_widget_screen.h"

namespace tavrine::app::test {
namespace {

// A painted diff at a fixed size whose regions are addressed by id, as the user would reach them
// with the mouse.
struct Screen : DiffScreen {
    Screen() : DiffScreen({900, 600}) {}
    // Paints a frame first, because the regions belong to the last frame and move when a file
    // collapses or expands. An unknown id is recorded as a failure and gives the point (0, 0), so
    // the test goes on.
    QPoint centre(std::string_view id) {
        (void)frame();
        const ui::Hit* hit = widget->hits().find(id);
        EXPECT_TRUE(hit) << id;
        return hit ? hit->rect.center().toPoint() : QPoint();
    }
    // The click goes to the viewport, the child widget that receives the mouse, in the same
    // coordinates as the painted regions.
    void click(std::string_view id, Qt::KeyboardModifiers keys = {}) {
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, keys, centre(id));
    }
};

struct Grouped : ::testing::Test {
    TempRepo repo;
    std::shared_ptr<const model::DiffModel> model;
    Grouped() {
        use_settings();
        repo.write("a.txt", numbered(60));
        repo.write("b.txt", numbered(60));
        repo.commit("base");
        repo.write("a.txt", numbered(60, 5));
        repo.git({"add", "a.txt"});
        repo.write("b.txt", numbered(60, 30, 59));
        model = load(repo, Target(Target::Worktree{}));
    }
    // The index of the file with `path`.
    uint64_t index(const std::string& path) const {
        for (size_t i = 0; i < model->shared->files.size(); ++i)
            if (model->shared->files[i]->path == path) return i;
        // Reached only when no file has the path. The failure is recorded and 0 returned so that
        // the caller can carry on.
        ADD_FAILURE() << path;
        return 0;
    }
};

TEST_F(Grouped, ButtonsAskForStagingAndDiscardWaitsForTheUsersYes) {
    Screen s;
    s.view->set_diff(model, {}, false);
    const std::string b = std::to_string(index("b.txt")), a = std::to_string(index("a.txt"));
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    // Saved for looking at; the test does not compare the picture with anything.
    s.frame().save(QString::fromStdString(std::string(TAVRINE_APP_TEST_OUTPUT) + "/diff_cards.png"));

    // The same kind of button works in both directions: for the unstaged b.txt it asks to stage,
    // for the staged a.txt to unstage.
    s.click("stage-file-" + b);
    s.click("stage-file-" + a);
    auto staged = s.taken<diff_event::StagingRequested>();
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(staged[0].op, StagingOp(staging_op::Paths{false, {"b.txt"}}));
    ASSERT_TRUE(std::holds_alternative<staging_op::Paths>(staged[1].op));
    EXPECT_TRUE(std::get<staging_op::Paths>(staged[1].op).unstage);
    EXPECT_TRUE(s.view->collapsed().empty());  // the buttons never collapse their file

    // A discard goes to the question first, and out only once it is answered.
    std::vector<PromptRequest> prompted;
    // Records the question and never answers it, so no discard may be emitted.
    s.view->prompt = [&](QWidget*, PromptRequest request, PromptAnswer) { prompted.push_back(request); };
    s.click("discard-file-" + b);
    // taken() does not remove events, so the two requests from before are still counted and a
    // third would be the discard.
    EXPECT_EQ(s.taken<diff_event::StagingRequested>().size(), 2u);
    ASSERT_EQ(prompted.size(), 1u);
    EXPECT_EQ(prompted[0].message, "Discard changes to b.txt?");
    std::vector<StagingOp> asked;
    // Takes the place of the widget's own question and receives the complete operation. The
    // unstaged group holds only b.txt.
    s.widget->confirm_discard = [&](StagingOp op) { asked.push_back(std::move(op)); };
    s.click("discard-group");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], StagingOp(staging_op::DiscardPaths{{"b.txt"}, DiscardWhat::WholeGroup, 1}));
}

TEST_F(Grouped, BusyButtonsAreInertWhileTheCardMenuAndExpandersStillWork) {
    Screen s;
    s.view->set_diff(model, {}, false);
    s.view->staging_pending = true;
    const uint64_t b = index("b.txt");
    const std::string n = std::to_string(b);
    s.click("stage-file-" + n);
    s.click("stage-group-Unstaged");
    EXPECT_TRUE(s.taken<diff_event::StagingRequested>().empty());
    EXPECT_TRUE(s.view->collapsed().empty());  // a faded button still covers the card

    // "⋯" opens the menu on the press and does not collapse.
    s.click("file-more-" + n);
    auto menus = s.taken<diff_event::FileMenuRequested>();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].file_index, b);
    EXPECT_TRUE(s.view->collapsed().empty());
    // A right press anywhere on the card opens it too.
    QTest::mousePress(s.widget->viewport(), Qt::RightButton, {}, s.centre("file-path-" + n));
    EXPECT_EQ(s.taken<diff_event::FileMenuRequested>().size(), 2u);

    // Shift-click on a step expander shows the whole gap.
    const auto& layout = *s.view->rows();
    std::optional<uint32_t> gap;
    for (uint32_t g = 0; g < layout.gaps.size(); ++g)
        if (layout.gaps[g].file == b && layout.gaps[g].gap_above && !layout.gaps[g].is_first &&
            layout.gaps[g].hidden_to - layout.gaps[g].hidden_from > 20)
            gap = g;
    ASSERT_TRUE(gap);
    // Copied before the click, since expanding may replace the layout the gap is read from.
    const uint32_t hidden = layout.gaps[*gap].hidden_to - layout.gaps[*gap].hidden_from;
    s.click("expand-" + std::to_string(*gap) + "-0", Qt::ShiftModifier);
    const auto& expanded = s.view->expansions().at("b.txt");
    ASSERT_EQ(expanded.ranges.size(), 1u);
    EXPECT_EQ(expanded.ranges[0].second - expanded.ranges[0].first, hidden);

    // The card itself still collapses.
    s.click("file-path-" + n);
    EXPECT_TRUE(s.view->collapsed().contains("b.txt"));
}

TEST_F(Grouped, TooltipsCarryTheirKeyHintsAlsoOnFadedButtons) {
    Screen s;
    s.view->set_diff(model, {}, false);
    s.view->staging_pending = true;
    // Sends the tooltip event directly, without waiting for the mouse to rest. sendEvent returns
    // after the event was handled, so the tooltip can be read right away.
    auto tip_at = [&](std::string_view id) {
        QPoint at = s.centre(id);
        QHelpEvent help(QEvent::ToolTip, at, s.widget->viewport()->mapToGlobal(at));
        QApplication::sendEvent(s.widget->viewport(), &help);
        return ui::shown_tooltip();
    };
    const auto& layout = *s.view->rows();
    // A gap that is stageable carries the button of its hunk. The loop keeps the last one in
    // b.txt.
    std::optional<uint32_t> hunk;
    for (uint32_t g = 0; g < layout.gaps.size(); ++g)
        if (layout.gaps[g].file == index("b.txt") && layout.gaps[g].stageable) hunk = g;
    ASSERT_TRUE(hunk);
    ui::Tooltip* tip = tip_at("stage-hunk-" + std::to_string(*hunk));
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text(), "Stage this hunk");
    EXPECT_EQ(tip->shortcut(), QString("S"));
    tip = tip_at("whole-file-" + std::to_string(index("b.txt")));
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text(), "Show whole file");
    EXPECT_EQ(tip->shortcut(), QString("W"));
    // The tooltip is not part of the Screen, so it is closed here and cannot reach into the next
    // test.
    ui::hide_tooltip();
}

std::string png(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is filled before it is encoded.
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

TEST(PreviewRows, AChangedImageShowsBeforeAndAfterPanes) {
    use_settings();
    TempRepo repo;
    repo.write("logo.png", png(4, 4));
    repo.commit("logo");
    repo.write("logo.png", png(8, 6));
    repo.commit("bigger logo");
    Screen s;
    s.view->set_diff(load_head(repo), {}, false);
    (void)s.frame();
    // The panes come from the last painted frame, so the frame() call before this is required.
    const auto& panes = s.widget->last_frame().panes;
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0].second.caption.substr(0, 6), "Before");
    EXPECT_EQ(panes[1].second.caption.substr(0, 5), "After");
    // Both panes share what is left after 12 px, rounded down to a whole pixel: a viewport 900 px
    // wide gives 444 each.
    EXPECT_EQ(panes[0].first.pane.width(), std::floor((s.widget->viewport()->width() - 12) / 2.0));
}

}  // namespace
}  // namespace tavrine::app::test
