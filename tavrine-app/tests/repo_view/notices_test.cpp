/*
 * Checks the cards laid over the diff column: a failed commit, a sync notice and a load error. The
 * tests write a field of the view, ask for a redraw and then read the card's text, geometry and
 * buttons, so the fields are the state and the cards follow from them. Clicks go the other way,
 * with a button emptying the field behind its card. A failure comes from a real git hook in one
 * place and from hand-made values elsewhere.
 */
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QWheelEvent>

#include "repo_view/layout.h"
#include "repo_view/notices.h"
#include "repo_view_test_support.h"
#include "services/theme.h"
#include "staging/commit.h"

namespace tavrine::app::test {
namespace {

std::vector<std::string> ids_of(const std::vector<FrameItem*>& items) {
    std::vector<std::string> ids;
    for (FrameItem* it : items) ids.push_back(it->element().id);
    return ids;
}

class NoticesTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        repo.commit_file("a.txt", "a\n", "root");
        view = std::make_unique<RepoView>(repo.repo());
        view->sidebar_hidden = true;  // the diff column is the whole width
        view->resize(1000, 700);
        view->show();
        // A failed ASSERT in SetUp makes googletest skip the test body, so no geometry is read
        // from a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->request_redraw();
    }
    DiffColumn* column() const { return view->frame->diff_column(); }
    // A commit stopped by a pre-commit hook that prints a line, an empty line, a line and a newline.
    CommitFailure hook_failure() {
        // The doubled backslashes leave \n for the shell's printf to turn into newlines. The exit
        // status of 1 is what makes git give up the commit.
        repo.write_executable(".git/hooks/pre-commit", "#!/bin/sh\nprintf 'line1\\n\\nline2\\n'\nexit 1\n");
        repo.write("a.txt", "b\n");
        repo.git({"add", "a.txt"});
        auto outcome = commit::commit(repo.repo(), "change", Amend::No, SkipHooks::No);
        EXPECT_FALSE(outcome);
        // EXPECT_FALSE doesn't leave the function, so error() is read only if the commit did fail.
        // One that went through gives an empty CommitFailure, and the checks below report it.
        CommitFailure failure = outcome ? CommitFailure{} : commit::failure(outcome.error());
        EXPECT_TRUE(failure.hooks);
        EXPECT_NE(failure.message.find("line1"), std::string::npos) << failure.message;
        return failure;
    }
    // Declared before the view, hence destroyed after it: the view is built from this repository.
    TempRepo repo;
    std::unique_ptr<RepoView> view;
};

TEST_F(NoticesTest, AHookFailureShowsGitsOutputLineByLineAndOffersCommittingWithoutHooks) {
    view->commit_failure = hook_failure();
    view->request_redraw();
    CommitFailureCard* card = column()->commit_failure();
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(card->title(), "A commit hook stopped the commit");
    const auto& rows = card->output()->rows();
    ASSERT_GE(rows.size(), 3u);
    // Only the first three rows are compared, as the message comes through git and may go on after
    // them. The size check above keeps begin() + 3 inside the vector.
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
              (std::vector<std::string>{"line1", " ", "line2"}));
    // Exactly what the hook printed: a line, an empty line, a line, and the final newline's empty row.
    view->commit_failure = CommitFailure{"line1\n\nline2\n", true};
    // Three newlines cut this text into four pieces, the second and fourth of them empty; an empty
    // piece becomes a row holding one space.
    view->request_redraw();
    EXPECT_EQ(card->output()->rows(), (std::vector<std::string>{"line1", " ", "line2", " "}));
    auto buttons = card->buttons();
    EXPECT_EQ(ids_of(buttons), (std::vector<std::string>{"commit-no-hooks", "commit-failure-close"}));
    EXPECT_EQ(buttons[0]->text(), "Commit without hooks");
    EXPECT_EQ(buttons[0]->element().background, Role::Accent) << "primary";
    EXPECT_EQ(buttons[1]->text(), "Close");
    EXPECT_EQ(buttons[1]->element().background, Role::None);
    EXPECT_EQ(buttons[1]->element().border, Role::BorderStrong);
    EXPECT_LT(buttons[0]->geometry().right(), buttons[1]->x());
    EXPECT_EQ(buttons[1]->geometry().right(), card->box().right() - 14) << "aligned to the right edge";

    int asked = 0;
    // The handler just counts, so it starts no second commit. The click itself must clear the
    // failure and hide the card, because the test asks for no redraw after it.
    QObject::connect(view.get(), &RepoView::commit_without_hooks_requested, [&] { ++asked; });
    QTest::mouseClick(buttons[0], Qt::LeftButton, {}, buttons[0]->rect().center());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(view->commit_failure);
    EXPECT_FALSE(card->isVisible());
}

TEST_F(NoticesTest, AFailureWithoutAHookOffersOnlyClosingAndShowsItsOutputLiterally) {
    view->commit_failure = CommitFailure{"<b>x</b>", false};
    view->request_redraw();
    CommitFailureCard* card = column()->commit_failure();
    EXPECT_EQ(card->title(), "The commit failed");
    EXPECT_EQ(card->output()->rows(), (std::vector<std::string>{"<b>x</b>"}));
    auto buttons = card->buttons();
    ASSERT_EQ(ids_of(buttons), (std::vector<std::string>{"commit-failure-close"}));
    EXPECT_EQ(buttons[0]->element().background, Role::Accent) << "Close is the primary button now";
    // The hook button still exists as a child but is hidden, and buttons() leaves it out.
    EXPECT_FALSE(card->findChild<FrameItem*>("commit-no-hooks")->isVisible());
    // No Qt text widget anywhere in the tab could read outside text as markup.
    EXPECT_TRUE(view->findChildren<QLabel*>().isEmpty());
    QTest::mouseClick(buttons[0], Qt::LeftButton, {}, buttons[0]->rect().center());
    EXPECT_FALSE(view->commit_failure);

    // A long output scrolls inside a box of at most 420 px, and the card stays within 85 % of the column.
    std::string many;
    // 200 lines and the empty row after the last newline make 201 rows, which in 420 px would
    // leave about 2 px each, so the box has to scroll.
    for (int i = 0; i < 200; ++i) many += "output line " + std::to_string(i) + "\n";
    view->commit_failure = CommitFailure{many, false};
    view->request_redraw();
    EXPECT_LE(card->output()->height(), OutputBox::MAX_HEIGHT);
    EXPECT_GE(card->output()->height(), OutputBox::MIN_HEIGHT);
    EXPECT_LE(card->box().height(), column()->height() * 0.85 + 1);
    // An angle delta of -120 is one wheel notch downwards. sendEvent delivers it before returning,
    // so the offset can be read at once.
    QWheelEvent wheel(QPointF(20, 20), card->output()->mapToGlobal(QPointF(20, 20)), QPoint(0, 0),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(card->output(), &wheel);
    EXPECT_GT(card->output()->scroll(), 0);
}

TEST_F(NoticesTest, ALongSyncNoticeWrapsInsideItsCardWithTheCloseButtonInPlace) {
    std::string text;
    // 30 sentences of 67 characters come to 2010. The address after them has no space, so wrapping
    // between words alone would push it out of the card.
    for (int i = 0; i < 30; ++i)
        text += "The push was rejected because the remote has work you do not have. ";
    text +=
        "https://example.com/a/very/long/address/without/any/spaces/that/must/still/wrap/somewhere/inside";
    view->sync_notice = text;
    view->request_redraw();
    SyncNoticeCard* card = column()->sync_notice();
    ASSERT_TRUE(card->isVisible());
    QRect box = card->box().translated(card->pos());
    EXPECT_EQ(box.width(), SyncNoticeCard::MAX_WIDTH);
    EXPECT_EQ(box.top(), 16);
    // QRect::right() is left + width - 1, hence the extra 1: a 1000 px column with a 16 px margin
    // ends the box at 983.
    EXPECT_EQ(box.right(), column()->width() - 16 - 1);
    EXPECT_GT(box.height(), 200) << "wrapped onto many lines";
    FrameItem* close = card->close_button();
    EXPECT_EQ(close->objectName(), "notice-close");
    EXPECT_EQ(close->size(), QSize(18, 18));
    EXPECT_TRUE(card->box().contains(close->geometry()));
    EXPECT_LT(card->text_rect().right(), close->x());

    // A narrow column: 90 % of it.
    view->resize(400, 700);
    QTest::qWait(10);
    EXPECT_EQ(card->box().width(), static_cast<int>(column()->width() * 0.9));
    EXPECT_TRUE(card->box().contains(card->close_button()->geometry()));

    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_FALSE(view->sync_notice);
    EXPECT_FALSE(card->isVisible());
}

TEST_F(NoticesTest, TheLoadErrorCardSpansTheTopAndHasNoCloseButton) {
    view->load_error = "loading the diff failed: <i>fatal</i>";
    view->request_redraw();
    LoadErrorCard* card = column()->load_error();
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(card->text(), "loading the diff failed: <i>fatal</i>");
    QRect box = card->box().translated(card->pos());
    EXPECT_EQ(box.topLeft(), QPoint(24, 24));
    EXPECT_EQ(box.right(), column()->width() - 24 - 1);
    EXPECT_TRUE(card->findChildren<FrameItem*>().isEmpty());
    // Its own line breaks start new lines.
    int one_line = card->card_height(600);
    view->load_error = "loading the diff failed:\nfatal: bad object";
    view->request_redraw();
    EXPECT_GT(card->card_height(600), one_line);
    // With no button to close it, the card goes away when the field is emptied.
    view->load_error.reset();
    view->request_redraw();
    EXPECT_FALSE(card->isVisible());
}

// Pictures of a failed commit over the diff, in both palettes, for a person to look at.
TEST_F(NoticesTest, ScreenshotsOfAFailedCommit) {
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    // The palette is global to the process, so it is put back at the end. The loop uses EXPECT
    // rather than ASSERT, since an early return would leave another palette active for later
    // tests.
    uint8_t before = ACTIVE_PALETTE.load();
    CommitFailure failure{
        "Running the linter…\n\nsrc/parser.cpp:12: missing include <vector>\nsrc/parser.cpp:40: trailing "
        "whitespace\n\n2 problems found; commit stopped\n",
        true};
    view->commit_failure = failure;
    view->sync_notice = "Pull stopped: your branch and origin/main have diverged. Rebase or merge to go on.";
    for (auto [palette_index, name] : {std::pair{DARK_PALETTE, "dark"}, std::pair{LIGHT_PALETTE, "light"}}) {
        ACTIVE_PALETTE = palette_index;
        // The order matters: the first picture has both the failure and the notice set, and the
        // second drops the failure so that the notice stands alone. With two palettes that makes
        // four files, from notice_commit_failure_dark.png to notice_sync_light.png.
        for (const char* shot : {"commit_failure", "sync"}) {
            if (shot == std::string_view("sync")) view->commit_failure.reset();
            view->request_redraw();
            QTest::qWait(20);
            auto path = QString("%1/notice_%2_%3.png").arg(TAVRINE_APP_TEST_OUTPUT, shot, name);
            EXPECT_TRUE(view->grab().save(path)) << path.toStdString();
        }
        view->commit_failure = failure;
    }
    ACTIVE_PALETTE = before;
}

}  // namespace
}  // namespace tavrine::app::test
