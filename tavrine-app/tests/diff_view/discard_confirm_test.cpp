// The question before a discard: its texts and answers over real work trees, what each answer sends,
// and the window's own message box answering by the button clicked.
#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>

#include "diff_view/discard_confirm.h"
#include "diff_view_input_support.h"

namespace tavrine::app::test {
namespace {

using diff_view::discard_question;
using diff_view::DiscardQuestion;

// Expected at the end of each detail text below; its key is the label that the tests pass to
// discard_question.
constexpr std::string_view UNDO_HINT = "You can undo it (Ctrl+Z) until you discard something else.";

// A work tree whose unstaged changes are `tracked` edited files and `untracked` new ones.
std::shared_ptr<const model::DiffModel> worktree(TempRepo& repo, const std::vector<std::string>& tracked,
                                                 const std::vector<std::string>& untracked) {
    // Committed in each work tree, so that there is something to commit even when `tracked` is
    // empty.
    repo.write("base.txt", "base\n");
    for (const auto& path : tracked) repo.write(path, "one\n");
    repo.commit("base");
    // Written after the commit and not staged, which makes these unstaged changes; the `untracked`
    // files below are new to the repository.
    for (const auto& path : tracked) repo.write(path, "two\n");
    for (const auto& path : untracked) repo.write(path, "new\n");
    return load(repo, Target(Target::Worktree{}));
}

// The request for discarding everything the model shows. The file count is kept in step with the
// paths, since the expected requests are compared as a whole.
staging_op::DiscardPaths all_paths(const model::DiffModel& model) {
    staging_op::DiscardPaths op{{}, DiscardWhat::WholeGroup, 0};
    for (const auto& file : model.shared->files) {
        op.paths.push_back(file->path);
        ++op.files;
    }
    return op;
}

// Makes folder + "f0.txt", "f1.txt" and so on; the folder has to bring its own trailing slash, and
// "" puts the files at the top.
std::vector<std::string> names(int count, const std::string& folder) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(folder + "f" + std::to_string(i) + ".txt");
    return out;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The title depends on what was asked for, the detail on how many files lose edits and how many
// are deleted. Only a mix of both offers to keep the untracked files. A folder is named when it
// holds many of the untracked files: 20 of 25 in build/out/ do, though build/ as a whole has 22,
// while 19 in one folder or 10 in each of three do not.
TEST(DiscardQuestion, PathsAskByWhatWouldBeLostAndDeleted) {
    use_settings();
    struct Case {
        const char* name;
        std::vector<std::string> tracked, untracked;
        std::string title, detail;
        std::vector<std::string> answers;
    } cases[] = {
        {"one untracked file is deleted",
         {},
         {"a.txt"},
         "Delete a.txt?",
         "It's untracked, so discarding it deletes it.",
         {"Delete", "Cancel"}},
        {"one tracked file, named without its folder",
         {"src/b.txt"},
         {},
         "Discard changes to b.txt?",
         "Its unstaged changes will be lost; anything staged stays.",
         {"Discard", "Cancel"}},
        {"tracked files only",
         {"a.txt", "b.txt"},
         {},
         "Discard all unstaged changes?",
         "Unstaged changes to 2 files will be lost.",
         {"Discard", "Cancel"}},
        {"untracked files only",
         {},
         {"a.txt", "b.txt"},
         "Discard all unstaged changes?",
         "2 untracked files will be deleted.",
         {"Discard", "Cancel"}},
        {"3 of 5 untracked",
         {"a.txt", "b.txt"},
         {"c.txt", "d.txt", "e.txt"},
         "Discard all unstaged changes?",
         "Unstaged changes to 2 files will be lost, and 3 untracked files deleted.",
         {"Discard", "Keep untracked files", "Cancel"}},
        {"one of each, in the singular",
         {"a.txt"},
         {"b.txt"},
         "Discard all unstaged changes?",
         "Unstaged changes to 1 file will be lost, and 1 untracked file deleted.",
         {"Discard", "Keep untracked files", "Cancel"}},
        {"25 untracked, 20 under build/out/ and 22 under build/",
         {},
         joined({names(20, "build/out/"), names(2, "build/"), names(3, "")}),
         "Discard all unstaged changes?",
         "25 untracked files will be deleted. 20 of them are in build/out/.",
         {"Discard", "Cancel"}},
        {"19 untracked are too few to name a folder",
         {},
         names(19, "build/out/"),
         "Discard all unstaged changes?",
         "19 untracked files will be deleted.",
         {"Discard", "Cancel"}},
        {"30 untracked spread over 3 folders",
         {},
         joined({names(10, "x/"), names(10, "y/"), names(10, "z/")}),
         "Discard all unstaged changes?",
         "30 untracked files will be deleted.",
         {"Discard", "Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRepo repo;
        auto model = worktree(repo, c.tracked, c.untracked);
        staging_op::DiscardPaths op = all_paths(*model);
        // A single path is asked about as a chosen file rather than as the whole group, which is
        // what puts the file's name in the title.
        if (op.paths.size() == 1) op = {op.paths, DiscardWhat::Files, 1};
        auto q = discard_question(model.get(), op, "Ctrl+Z");
        ASSERT_TRUE(q);
        EXPECT_EQ(q->title, c.title);
        EXPECT_EQ(q->detail, c.detail + " " + std::string(UNDO_HINT));
        EXPECT_EQ(q->answers, c.answers);
        // The question carries the request unchanged, so agreeing sends exactly what was asked
        // about.
        EXPECT_EQ(q->op, StagingOp(op));
        // The narrower request exists just when there is a middle button to send it, which makes
        // three answers instead of two.
        EXPECT_EQ(q->keep_untracked.has_value(), c.answers.size() == 3);
    }
}

TEST(DiscardQuestion, KeepUntrackedSendsTheTrackedPathsAsFilesNotAsAll) {
    use_settings();
    TempRepo repo;
    auto model = worktree(repo, {"a.txt", "b.txt"}, {"c.txt", "d.txt", "e.txt"});
    auto q = discard_question(model.get(), all_paths(*model), "Ctrl+Z");
    ASSERT_TRUE(q);
    // The flash after it must not say that all unstaged changes went.
    const StagingOp kept = staging_op::DiscardPaths{{"a.txt", "b.txt"}, DiscardWhat::Files, 2};
    // Answers are indexes into the question's list: 0 is the full request, 1 the one without the
    // untracked files, 2 is Cancel. Closing the box gives no index and counts like Cancel.
    EXPECT_EQ(diff_view::discard_answer(*q, 0), StagingOp(all_paths(*model)));
    EXPECT_EQ(diff_view::discard_answer(*q, 1), kept);
    EXPECT_EQ(diff_view::discard_answer(*q, 2), std::nullopt);
    EXPECT_EQ(diff_view::discard_answer(*q, std::nullopt), std::nullopt);
}

TEST(DiscardQuestion, LinesAndConflictMarkersAndNamesMadeVisible) {
    use_settings();
    auto lines = [](std::vector<std::pair<std::string, size_t>> files) {
        staging_op::DiscardLines op;
        for (auto& [path, n] : files)
            op.files.push_back(
                {path, std::vector<stage::PickedLine>(n, {"x", 1, tavrine::LineKind::Added}), false});
        return op;
    };
    struct Case {
        const char* name;
        StagingOp op;
        std::string title, detail, verb;
    } cases[] = {
        {"one line", lines({{"src/a.txt", 1}}), "Discard 1 changed line?",
         "They'll be taken out of a.txt, at line 1.", "Discard"},
        {"a hunk names its file and where its lines lie",
         staging_op::DiscardLines{{{"src/b.c",
                                    {{"old", 12, tavrine::LineKind::Removed},
                                     {"new", 12, tavrine::LineKind::Added},
                                     {"more", 14, tavrine::LineKind::Added}},
                                    false}}},
         "Discard 3 changed lines?", "They'll be taken out of b.c, lines 12–14.", "Discard"},
        {"lines of two files", lines({{"a.txt", 2}, {"b.txt", 3}}), "Discard 5 changed lines?",
         "They'll be taken out of 2 files.", "Discard"},
        {"a control character in the name", lines({{"dir/bad\x01name.txt", 1}}), "Discard 1 changed line?",
         "They'll be taken out of bad\u2401name.txt, at line 1.", "Discard"},
        {"conflict markers", staging_op::RedoConflict{"src/app.c"}, "Restore the conflict markers in app.c?",
         "Your edits to it will be lost, and its markers made afresh from both sides.", "Restore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No model is needed here: these texts come from the request alone, unlike those for
        // paths, which depend on which files are untracked.
        auto q = discard_question(nullptr, c.op, "Ctrl+Z");
        ASSERT_TRUE(q);
        EXPECT_EQ(q->title, c.title);
        EXPECT_EQ(q->detail, c.detail + " " + std::string(UNDO_HINT));
        EXPECT_EQ(q->answers, (std::vector<std::string>{c.verb, "Cancel"}));
    }
    // Nothing to ask about: no lines, or a request that loses nothing.
    EXPECT_FALSE(discard_question(nullptr, staging_op::DiscardLines{}, "Ctrl+Z"));
    EXPECT_FALSE(discard_question(nullptr, staging_op::Paths{false, {"a.txt"}}, "Ctrl+Z"));
}

struct Confirming : ::testing::Test {
    TempRepo repo;
    std::shared_ptr<const model::DiffModel> model;
    // Two edited and three untracked files, so a question about all of them has three answers.
    Confirming() {
        use_settings();
        model = worktree(repo, {"a.txt", "b.txt"}, {"c.txt", "d.txt", "e.txt"});
    }
};

TEST_F(Confirming, TheAnswerSendsWhatWasAskedAboutAndCancelKeepsTheSelection) {
    InputScreen s;
    s.show(model);
    std::vector<PromptRequest> asked;
    PromptAnswer pending;
    // Keeps the question open by storing its callback instead of answering, so the test can look
    // at the view in between and then answer as it likes.
    s.view->prompt = [&](QWidget*, PromptRequest request, PromptAnswer answer) {
        asked.push_back(std::move(request));
        pending = std::move(answer);
    };
    const DiffSelection selected{0, 0, 0, 0, 1, 0, 2, true};
    const StagingOp lines =
        staging_op::DiscardLines{{{"a.txt", {{"one", 1, tavrine::LineKind::Removed}}, false}}};
    // This question has two answers, so Cancel is index 1 here, not 2 as in a question that also
    // offers to keep the untracked files.
    struct Case {
        const char* name;
        std::optional<int> answer;
        bool sent;
    } cases[] = {
        {"cancel", 1, false}, {"closed without an answer", std::nullopt, false}, {"discard", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `taken` leaves the events in the list, so each round has to start from an empty one for
        // its count to be right.
        s.events.clear();
        s.view->selection = selected;
        s.view->confirm_discard(lines);
        ASSERT_TRUE(pending);
        EXPECT_EQ(asked.back().level, PromptLevel::Warning);
        EXPECT_EQ(asked.back().message, "Discard 1 changed line?");
        // The selection stays on screen while the question waits.
        EXPECT_EQ(s.view->selection, selected);
        pending(c.answer);
        auto sent = s.taken<diff_event::StagingRequested>();
        EXPECT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(sent[0].op, lines);
        }
        // The selection goes only once the request is sent; after a cancel the user still has the
        // same lines selected and can go on from there.
        EXPECT_EQ(s.view->selection.has_value(), !c.sent);
    }
    // The view closed before the answer came: nothing is sent anywhere.
    auto view = std::make_unique<DiffView>();
    bool raised = false;
    QObject::connect(view.get(), &DiffView::raised, [&](const DiffViewEvent&) { raised = true; });
    // The copied prompt still writes to the same `pending`, so the callback outlives the view that
    // is destroyed before the answer. Calling it must then do nothing rather than reach for that
    // view.
    view->prompt = s.view->prompt;
    view->confirm_discard(lines);
    view.reset();
    pending(0);
    EXPECT_FALSE(raised);
}

TEST_F(Confirming, TheUndoHintNamesTheLiveKey) {
    RecordingView r;
    r.view.set_diff(model, {}, false);
    ui::Keymap keymap;
    // The hint is made from the view's keymap when the question is asked, so a binding of
    // "ctrl-shift-u" is shown as "Ctrl+Shift+U" instead of a fixed key.
    ASSERT_TRUE(keymap.add(
        std::vector<ui::KeyBinding>{{"ctrl-shift-u", ui::actions::tavrine::UndoDiscard, "DiffView"}}));
    r.view.keymap = &keymap;
    QString detail;
    // The answer callback is dropped, as only the text matters here; without an answer nothing is
    // sent.
    r.view.prompt = [&](QWidget*, PromptRequest request, PromptAnswer) { detail = request.detail; };
    r.view.confirm_discard(staging_op::RedoConflict{"a.txt"});
    EXPECT_TRUE(detail.endsWith("You can undo it (Ctrl+Shift+U) until you discard something else."))
        << detail.toStdString();
}

TEST_F(Confirming, PathsNoUnstagedFileHasAnyMoreAreToldNotDropped) {
    RecordingView r;
    r.view.set_diff(model, {}, false);
    bool asked = false;
    r.view.prompt = [&](QWidget*, PromptRequest, PromptAnswer) { asked = true; };
    // The model has no such file, as when a refresh has removed it between the click and the
    // question. There is nothing to ask, but the user is told so instead of seeing no reaction.
    r.view.confirm_discard(staging_op::DiscardPaths{{"gone.txt"}, DiscardWhat::Files, 1});
    EXPECT_FALSE(asked);
    auto told = r.taken<diff_event::StatusMessage>();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, "Nothing to discard");
    EXPECT_TRUE(r.taken<diff_event::StagingRequested>().empty());
}

// The real message box on the window: modal to it, a warning, the answers in order, each mapped back
// from the button clicked (button boxes lay them out by role, not in our order); Escape answers nothing.
TEST_F(Confirming, TheWindowsMessageBoxAnswersByTheButtonClicked) {
    InputScreen s;
    s.window.show();
    s.show(model);
    // No prompt is set on this view, so confirm_discard opens its own box, found as a child of the
    // window by its object name. The check in here is an EXPECT because a fatal assertion can't be
    // used in a function that returns a value; callers assert on the result themselves.
    auto open_box = [&] {
        s.view->confirm_discard(all_paths(*model));
        auto* box = s.window.findChild<QMessageBox*>("discard-prompt");
        EXPECT_TRUE(box);
        return box;
    };
    QMessageBox* box = open_box();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), "Discard all unstaged changes?");
    EXPECT_EQ(
        box->informativeText().toStdString(),
        "Unstaged changes to 2 files will be lost, and 3 untracked files deleted. " + std::string(UNDO_HINT));
    std::vector<std::string> labels;
    // The buttons are looked up by the answer index in their object names, because their place in
    // the box differs between platforms.
    for (int i = 0; i < 3; ++i) {
        auto* button = box->findChild<QAbstractButton*>(QString("prompt-answer-%1").arg(i));
        ASSERT_TRUE(button);
        labels.push_back(button->text().toStdString());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Discard", "Keep untracked files", "Cancel"}));
    box->findChild<QAbstractButton*>("prompt-answer-1")->click();
    auto sent = s.taken<diff_event::StagingRequested>();
    ASSERT_EQ(sent.size(), 1u);
    // The click on answer 1 sends the two tracked paths as chosen files; the three untracked ones
    // are left out.
    EXPECT_EQ(sent[0].op, StagingOp(staging_op::DiscardPaths{{"a.txt", "b.txt"}, DiscardWhat::Files, 2}));
    // The closed box is deleted through a posted event. Handling that event now keeps the next
    // findChild from returning the old box instead of the new one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    box = open_box();
    ASSERT_TRUE(box);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes straight to the box, so the test doesn't depend on which window has the focus.
    QApplication::sendEvent(box, &escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(s.window.findChild<QMessageBox*>("discard-prompt"));
    box = open_box();
    ASSERT_TRUE(box);
    box->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(s.window.findChild<QMessageBox*>("discard-prompt"));
    // Still the one request from the click: neither Escape nor closing the box added another.
    EXPECT_EQ(s.taken<diff_event::StagingRequested>().size(), 1u);
}

}  // namespace
}  // namespace tavrine::app::test
