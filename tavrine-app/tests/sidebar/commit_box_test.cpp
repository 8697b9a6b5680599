// The commit box: the message between one text and its two fields, the counter and the long-line
// warning, the button's label and what blocks a commit, as one table each; then the box in the Files
// pane of a real repository: the keys, the switches, the fold header, and a picture of it.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QTest>

#include <string>
#include <vector>

#include "diff_view/diff_view.h"
#include "repo_view_test_support.h"
#include "sidebar/commit_box.h"
#include "sidebar/commit_box_model.h"
#include "sidebar/sidebar.h"
#include "ui/dispatch.h"
#include "ui/key_bindings.h"
#include "ui/keymap.h"
#include "ui/text_input.h"

namespace tavrine::app::test {
namespace {

// split_message and commit_message are each checked against fixed texts, then against each other.
TEST(CommitMessage, FieldsToTextAndBack) {
    struct Case {
        const char* name;
        std::string message;
        MessageFields fields;
    };
    // The first line with text becomes the summary and the rest the description, without the blank
    // lines between them. In "a  \n\n  body\n  more \n\n" the summary loses its trailing spaces,
    // but the two spaces before "body" stay, as indentation may carry meaning.
    const std::vector<Case> cases = {
        {"summary alone", "Fix it", {"Fix it", ""}},
        {"blank lines between are one", "a\n\n\nb", {"a", "b"}},
        {"line feeds before the first word go", "\n\na\nb", {"a", "b"}},
        {"trailing white space goes, leading spaces of the body stay",
         "a  \n\n  body\n  more \n\n",
         {"a", "  body\n  more"}},
        {"empty", "", {"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_message(c.message), c.fields) << c.name;

    EXPECT_EQ(commit_message("  a  ", "\n\nfirst\nsecond  \n"), "a\n\nfirst\nsecond")
        << "summary trimmed, one blank line, the description from its first non-empty line";
    EXPECT_EQ(commit_message("a", " \n\t\n"), "a") << "a blank description adds nothing";
    // An empty summary still leaves its place before the blank line. Such a text does not survive
    // a round trip: by the rule about leading line feeds above, splitting it would make "body" the
    // summary.
    EXPECT_EQ(commit_message("", "body"), "\n\nbody");
    for (std::string message : {"Fix it", "Fix it\n\nBody line\n  indented"})
        EXPECT_EQ(commit_message(split_message(message).summary, split_message(message).description), message)
            << "a normalised message comes back as it went in";
}

// The counter appears only above 50 characters, and a description line is long only above 72. Each
// limit is tried at its exact value and one past it, with a two-byte character to catch a count of
// bytes.
TEST(CommitMessage, CounterAndLongLineCountCharactersNotBytes) {
    std::string fifty(50, 'x');
    EXPECT_EQ(summary_counter(fifty), std::nullopt);
    EXPECT_EQ(summary_counter(fifty + "y"), 51u);
    // 49 + 1 is 50 characters but 51 bytes in UTF-8, so a count of bytes would show the counter
    // here.
    EXPECT_EQ(summary_counter(std::string(49, 'x') + "\u00e9"), std::nullopt) << "é counts 1";
    EXPECT_EQ(summary_counter(std::string(50, 'x') + "\u00e9"), 51u);
    EXPECT_EQ(summary_counter(std::string(51, ' ')), 51u) << "spaces count as typed";

    std::string long_line(73, 'z');
    std::string ok(72, 'o');
    // Lines are numbered from 1. The lines are 72, 73, 1, 1 and 73 characters long, so both 2 and
    // 5 are too long and 2 is the answer.
    EXPECT_EQ(first_long_line(ok + "\n" + long_line + "\nx\ny\n" + long_line), 2u)
        << "only the first is named";
    // With its carriage return each line would be 73 long and would wrongly be reported.
    EXPECT_EQ(first_long_line(ok + "\r\n" + ok + "\r\n"), std::nullopt)
        << "a carriage return is no character";
    EXPECT_EQ(first_long_line(std::string(72, 'a') + "\u00e9"), 1u);
    EXPECT_EQ(first_long_line(""), std::nullopt);
}

// The rules of the commit button without any widget: facts about the repository and the switches
// go in, and the reason for refusing, the label and the smaller yes or no answers come out.
TEST(CommitBoxFacts, BlockersAndLabels) {
    using F = CommitBoxFacts;
    // The base for each case is a repository with a commit, one uncommitted change and nothing
    // staged, for which the label is "Commit all". A case changes only the facts it is about.
    auto with = [](auto change) {
        F f;
        f.has_head = true;
        f.uncommitted_count = 1;
        change(f);
        return f;
    };
    struct Case {
        const char* name;
        F facts;
        std::string summary;
        std::optional<std::string> blocker;
        std::string label;
    };
    // The order of the reasons shows where two apply: a rebase is named before its conflict, and a
    // conflict blocks amending as well. Having nothing to commit is no obstacle to an amend, which
    // may change just the message, nor is having nothing staged one to a merge. A running commit
    // gives no reason here; it shows in the label alone.
    const std::vector<Case> cases = {
        {"a rebase stopped on a conflict", with([](F& f) {
             f.rebasing = true;
             f.conflicted = 1;
         }),
         "s", "A rebase is in progress; finish it in a terminal", "Commit all"},
        {"unmerged paths", with([](F& f) {
             f.merging = true;
             f.conflicted = 2;
         }),
         "s", "Resolve and stage the conflicted files first", "Commit merge"},
        {"unmerged paths, amend on", with([](F& f) {
             f.conflicted = 1;
             f.amend = true;
         }),
         "s", "Resolve and stage the conflicted files first", "Amend last commit"},
        {"a blank summary", with([](F&) {}), " \t ", "Write a summary first", "Commit all"},
        {"clean tree, amend off", with([](F& f) { f.uncommitted_count = 0; }), "s",
         "There's nothing to commit", "Commit"},
        {"clean tree, amend on", with([](F& f) {
             f.uncommitted_count = 0;
             f.amend = true;
         }),
         "s", std::nullopt, "Amend last commit"},
        {"a merge with nothing staged", with([](F& f) { f.merging = true; }), "s", std::nullopt,
         "Commit merge"},
        {"something staged", with([](F& f) { f.has_staged = true; }), "s", std::nullopt, "Commit"},
        {"committing", with([](F& f) {
             f.has_staged = true;
             f.committing = true;
         }),
         "s", std::nullopt, "Committing…"},
        {"amending", with([](F& f) {
             f.amend = true;
             f.committing = true;
         }),
         "s", std::nullopt, "Amending…"},
    };
    // The label does not depend on the blocker: a blocked commit still says what the button would
    // do.
    for (const auto& c : cases) {
        EXPECT_EQ(commit_blocker(c.facts, c.summary), c.blocker) << c.name;
        EXPECT_EQ(commit_button_label(c.facts), c.label) << c.name;
    }
    EXPECT_FALSE(amend_enabled(with([](F& f) { f.merging = true; }))) << "no amend during a merge";
    EXPECT_FALSE(amend_enabled(with([](F& f) { f.has_head = false; }))) << "nor without a commit";
    EXPECT_TRUE(amend_enabled(with([](F&) {})));
    EXPECT_TRUE(commits_everything(with([](F&) {}))) << "nothing staged: everything is staged first";
    EXPECT_FALSE(commits_everything(with([](F& f) { f.merging = true; }))) << "a merge commits as it stands";
    EXPECT_FALSE(commits_everything(with([](F& f) { f.amend = true; }))) << "amend stages nothing";
}

// Types `text` at the field's cursor, as an input method commits it.
void type(TextInput& field, const std::string& text) {
    // The event goes straight to the field, so neither keyboard focus nor an active window is
    // needed, unlike with QTest::keyClicks.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromStdString(text));
    QCoreApplication::sendEvent(&field, &commit);
}

void click(QWidget* widget, QRectF rect) {
    // An empty rectangle means the element is not on show, and its centre would be a click
    // somewhere else. The ASSERT leaves only this helper, so the calling test goes on with a
    // recorded failure.
    ASSERT_FALSE(rect.isEmpty());
    QPoint at = rect.center().toPoint();
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

QString output_dir() { return QStringLiteral(TAVRINE_APP_TEST_OUTPUT); }

// Opens the commit box in a real view over a repository with one commit and one changed file. box
// belongs to the view's sidebar and is no longer valid once TearDown has dropped the view.
class CommitBoxPane : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // Drafts are global to the process; without this, text typed in one test could turn up in
        // the next.
        Global<CommitDrafts>::set({});
        // The summary and body are what the amend test expects to find in the fields, and the
        // change to a.txt written next is what gives the box something to commit.
        repo.commit_file("a.txt", "a\n", "Root commit\n\nWith a body");
        repo.write("a.txt", "a changed\n");
        view = std::make_unique<RepoView>(repo.repo());
        view->resize(900, 600);
        view->show();
        // The sidebar is part of the condition because the box is fetched through it right after.
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading && view->sidebar; }));
        view->open_commit_box();
        box = view->sidebar->commit_box();
        // Painting once lets a test ask for the rectangles of the box's elements straight away.
        ASSERT_TRUE(box);
        (void)box->grab();
    }
    void TearDown() override { view.reset(); }

    TempRepo repo;
    ui::Keymap keymap;  // outlives the view that reads it
    std::unique_ptr<RepoView> view;
    CommitBox* box = nullptr;
};

TEST_F(CommitBoxPane, EnterMovesOnOnlyFromTheSummaryAndCtrlEnterCommitsFromEither) {
    ui::Keymap keymap;
    ASSERT_TRUE(ui::bind_keys(keymap));
    ui::KeyDispatcher dispatcher(keymap);
    // SetUp opened the box before the window was known to be active, and a widget has focus only
    // in an active window. Folding and opening it again lets the test see where the open button
    // puts the cursor.
    view->fold_commit_box();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->open_commit_box();
    ASSERT_TRUE(view->commit_summary->isVisible());
    EXPECT_TRUE(view->commit_summary->hasFocus()) << "the open button puts the cursor in the summary";
    view->commit_summary->focus();
    QTest::keyClicks(view->commit_summary, "Fix");
    QTest::keyClick(view->commit_summary, Qt::Key_Return);
    EXPECT_TRUE(view->commit_description->hasFocus()) << "enter in the summary moves on";
    EXPECT_EQ(view->commit_summary->text(), "Fix");
    QTest::keyClicks(view->commit_description, "one");
    QTest::keyClick(view->commit_description, Qt::Key_Return);
    QTest::keyClicks(view->commit_description, "two");
    EXPECT_EQ(view->commit_description->text(), "one\ntwo") << "enter in the description makes a line";

    // Ctrl+Enter asks for a commit from either field: the first one asks to commit everything.
    int asked = 0;
    // Stands in for the dialog and answers at once, within the call, so no window opens and the
    // count is already right when keyClick returns.
    view->prompt = [&](QWidget*, PromptRequest, PromptAnswer answer) {
        ++asked;
        answer(1);
    };
    QTest::keyClick(view->commit_description, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(view->commit_description->text(), "one\ntwo") << "no line added";
    // Both fields must ask, so the same keys are tried again from the summary, and the first
    // answer must not keep the second prompt from coming.
    view->commit_summary->focus();
    QTest::keyClick(view->commit_summary, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(asked, 2);
}

TEST_F(CommitBoxPane, TheSwitchesTheCounterTheWarningsAndTheFoldHeader) {
    // The file is changed but not staged, hence "Commit all"; the blank summary is the only thing
    // in the way, so the button is off and its tooltip says why.
    EXPECT_EQ(box->button_label(), "Commit all");
    EXPECT_FALSE(box->button_enabled());
    EXPECT_EQ(box->button_tooltip(), "Write a summary first");

    // The hint on the button is read from the view's keymap, so the keys have to be bound and the
    // keymap set before the redraw below.
    ASSERT_TRUE(ui::bind_keys(keymap));
    view->keymap = &keymap;
    type(*view->commit_summary, std::string(51, 's'));
    type(*view->commit_description, "ok\n" + std::string(80, 'd'));
    view->request_redraw();
    EXPECT_EQ(box->state().commit_hint, "Ctrl+Enter");
    QDir().mkpath(output_dir());
    EXPECT_TRUE(view->sidebar->grab().toImage().save(output_dir() + "/commit-box-warnings.png"));
    EXPECT_EQ(box->counter_text(), "51");
    EXPECT_EQ(box->long_line_warning(), "Line 2 of the description is over 72 characters");
    EXPECT_TRUE(box->button_enabled());
    EXPECT_FALSE(box->element_rect("summary-len").isEmpty());

    // Amend on keeps the box's text and shows the last commit's; off gives the text back trimmed.
    type(*view->commit_description, "   ");
    // Kept as a whole message rather than as two fields, because the three spaces just typed are
    // trimmed from the message, and it is this trimmed text that comes back when amend goes off.
    std::string kept = view->commit_message();
    click(box, box->element_rect("amend"));
    EXPECT_TRUE(view->amend);
    EXPECT_EQ(view->commit_summary->text(), "Root commit");
    EXPECT_EQ(view->commit_description->text(), "With a body");
    EXPECT_EQ(view->commit_description->model().cursor_offset(), 0u) << "the description opens at its top";
    EXPECT_EQ(box->button_label(), "Amend last commit");
    click(box, box->element_rect("amend"));
    EXPECT_FALSE(view->amend);
    EXPECT_EQ(view->commit_message(), kept);

    click(box, box->element_rect("no-verify"));
    EXPECT_TRUE(view->skip_hooks);
    EXPECT_TRUE(box->state().facts.skip_hooks);

    // A pushed HEAD only warns in the box.
    view->meta.head_pushed = true;
    // The warning needs both a pushed HEAD and amend on, and the switch itself still works.
    click(box, box->element_rect("amend"));
    EXPECT_TRUE(box->shows_pushed_warning());
    EXPECT_TRUE(view->sidebar->grab().toImage().save(output_dir() + "/commit-box.png"));
    click(box, box->element_rect("amend"));

    click(box, box->element_rect("close-composer"));
    EXPECT_FALSE(view->commit_box_open);
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(view->sidebar->open_button_text().empty()) << "the open button is back";
    EXPECT_EQ(view->commit_summary->text(), std::string(51, 's')) << "folding keeps the text";
}

// While the diff shows commits instead of the working tree, the box gives way to the open button
// and the commit keys must do nothing, whether they reach the summary or the view.
TEST_F(CommitBoxPane, ARangeOfCommitsShowsTheOpenButtonNotTheBoxAndCtrlEnterCommitsNothing) {
    ui::Keymap keymap;
    ASSERT_TRUE(ui::bind_keys(keymap));
    ui::KeyDispatcher dispatcher(keymap);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->commit_summary->focus();
    QTest::keyClicks(view->commit_summary, "A message kept from an undone commit");
    // These two make the later silence mean something: right now a commit would be possible, so if
    // no prompt comes after the change of scope, the scope is the cause and not a blocker.
    ASSERT_EQ(box->button_label(), "Commit all");
    ASSERT_TRUE(box->button_enabled());

    const std::string head = repo.head();
    // The scope is set directly and only redrawn, without loading the commit, as the box's
    // visibility follows the scope alone.
    view->scope = scope::Commits{head, head};
    view->request_redraw();
    EXPECT_FALSE(box->isVisible()) << "the box beside a diff that does not show what it would commit";
    EXPECT_EQ(view->sidebar->open_button_text(), "Commit 1 changed file");
    int asked = 0;
    // Answers 0 where the other test answers 1, but neither key press should get this far.
    view->prompt = [&](QWidget*, PromptRequest, PromptAnswer answer) {
        ++asked;
        answer(0);
    };
    QTest::keyClick(view->commit_summary, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    // No prompt, no commit under way and an unmoved HEAD together rule out a commit that skipped
    // the question.
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(view->committing);
    EXPECT_EQ(repo.head(), head);
}

TEST_F(CommitBoxPane, AmendIsDisabledDuringAMerge) {
    OperationState merge;
    merge.operation = Operation::Merge;
    // The merge exists only in the view's metadata; the repository is left alone. The redraw
    // carries it into the box, and the grab paints the switch before it is clicked.
    view->meta.operation = merge;
    view->request_redraw();
    (void)box->grab();
    click(box, box->element_rect("amend"));
    EXPECT_FALSE(view->amend) << "a disabled switch takes no click";
    // The rule must hold in the view too, not just in the switch, since toggle_amend can be called
    // without a click.
    view->toggle_amend();
    EXPECT_FALSE(view->amend);
    EXPECT_EQ(box->button_label(), "Commit merge");
}

}  // namespace
}  // namespace tavrine::app::test
