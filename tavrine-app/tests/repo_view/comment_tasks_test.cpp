/*
 * Runs the review comment actions of a RepoView against a real repository and checks what each one
 * leaves behind. Most tests write a comment straight to the branch's Store, open the view, and
 * then send it a diff event or call send_feedback. That work runs as a queued comment task, so a
 * test calls settle() before it reads the result. The outcome is read in up to four places: the
 * flash text, the event log on disk, the file in the work tree and the list of scope loads. Store,
 * log and repository are read apart from the view, which lets a test check them even after the
 * view is gone.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <unistd.h>

#include <fmt/core.h>

#include <filesystem>

#include "diff_view/diff_view.h"
#include "loading/load_cache.h"
#include "repo_view/comment_tasks.h"
#include "repo_view_test_support.h"
#include "review/comments.h"
#include "review/feedback.h"
#include "review/spool.h"
#include "ui/text_input.h"

namespace tavrine::app::test {
namespace {

using tavrine::testing::read_file;
using tavrine::testing::write_file;

// What a review log holds, one text per event: "status resolved <id>", "reply <id> <body>", "add <id>",
// "edit <id>", "handoff".
std::vector<std::string> described(const std::vector<review::Event>& events) {
    // An event of a kind without a branch below would be left out without a trace, so a comparison
    // of whole lists covers just the kinds named above.
    std::vector<std::string> out;
    for (const auto& event : events) {
        if (auto* s = std::get_if<review::StatusEvent>(&event))
            out.push_back(fmt::format("status {} {}", review::name(s->status), s->id));
        else if (auto* r = std::get_if<review::ReplyEvent>(&event))
            out.push_back(fmt::format("reply {} {}", r->id, r->body));
        else if (auto* a = std::get_if<review::AddEvent>(&event))
            out.push_back("add " + a->id);
        else if (auto* e = std::get_if<review::EditEvent>(&event))
            out.push_back("edit " + e->id);
        else if (std::holds_alternative<review::HandoffEvent>(event))
            out.push_back("handoff");
    }
    return out;
}

// main: code.txt "one two three"; feature changes its second line, and HEAD is on feature.
class CommentTasks : public ::testing::Test {
protected:
    // The cache is global, so it is emptied before the view exists and again after it is gone, to
    // keep loads of one test out of the next. The configured user.name is what a comment sent from
    // the view is later expected to carry as its author.
    void SetUp() override {
        install_settings();
        LoadCache::global().clear();
        repo.git({"config", "user.name", "Pat Reviewer"});
        repo.commit_file("code.txt", "one\ntwo\nthree\n", "root");
        repo.branch("feature");
        repo.checkout("feature");
        repo.commit_file("code.txt", "one\nTWO\nthree\n", "shout");
    }
    void TearDown() override {
        // The fault switch lives outside the fixture, so it is turned off here even when the test
        // that set it stopped early.
        set_resolve_fault(false);
        view.reset();
        LoadCache::global().clear();
    }
    // Waits for both the metadata and the first load. Tests count scope_loads only after this, so
    // the opening load is not taken for a reload.
    void open() {
        view = std::make_unique<RepoView>(repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading; }));
    }
    // Returns once no comment task is running, which includes those queued behind the first. It
    // does not wait for a diff reload that a task started. A timeout fails the test but returns
    // only from this helper, so the lines after the call still run.
    void settle() {
        ASSERT_TRUE(pump_until([&] { return !view->comment_task.running(); }));
    }
    // Makes a new Store from the repository at each call, so the checks do not lean on anything
    // the view holds.
    Store store(const std::string& branch = "feature") const {
        return Store::for_branch(repo.repo(), branch);
    }
    // A comment of the person's on line `line` of code.txt as the work tree has it.
    std::string add(uint32_t line, const std::string& body, std::optional<std::string> suggestion = {},
                    const std::string& branch = "feature") const {
        // Resolving against the work tree means the line number counts in the file as it is on
        // disk now, including uncommitted changes.
        auto resolved = Target(Target::Worktree{}).resolve_with(repo.repo(), std::nullopt);
        EXPECT_TRUE(resolved);
        review::NewComment comment;
        comment.file = "code.txt";
        comment.body = body;
        comment.line = line;
        comment.suggestion = std::move(suggestion);
        auto added = store(branch).add(repo.repo(), *resolved, comment);
        EXPECT_TRUE(added) << added.error().full();
        // On failure the test is already marked as failed, and the empty id makes the checks that
        // follow fail too.
        return added ? added->id : "";
    }
    std::vector<std::string> log(const std::string& branch = "feature") const {
        auto events = store(branch).events();
        EXPECT_TRUE(events);
        return described(*events);
    }
    // Enters through the same handler that takes the diff view's events, so the view's own choice
    // of branch and its queueing are part of what is tested.
    void act(const std::string& id, CommentActionKind action) {
        view->on_diff_event(diff_event::CommentAction{id, action});
    }
    // No flash and an empty flash look the same here.
    [[nodiscard]] std::string flash() const { return view->flash ? view->flash->text : ""; }

    TempRepo repo;
    std::unique_ptr<RepoView> view;
};

TEST_F(CommentTasks, StatusActionsReachTheLogInTheOrderMadeAlsoInACompareScope) {
    struct Case {
        const char* name;
        bool compare;
    };
    // In the second round HEAD is on main while the view compares feature, so the events have to
    // follow the scope and not the checked-out branch.
    for (Case c : {Case{"own branch", false}, Case{"compared from main", true}}) {
        SCOPED_TRACE(c.name);
        // The comment is made while feature is still checked out, because add() resolves the work
        // tree.
        std::string id = add(2, "shouting?");
        if (c.compare) repo.checkout("main");
        open();
        if (c.compare) {
            view->scope = scope::Compare{"feature"};
            // The current branch is main at this point, yet the store picked for the scope is the
            // one of feature.
            EXPECT_EQ(Store::for_target(repo.repo(), view->scope_target(), view->meta.current_branch).branch,
                      "feature");
        }
        act(id, CommentActionKind::Resolve);
        settle();
        EXPECT_EQ(flash(), "Resolved #" + id);
        // Both at once: the second waits for the first.
        act(id, CommentActionKind::Dismiss);
        act(id, CommentActionKind::Reopen);
        // Nothing has pumped the event loop since the two calls, so the tasks are still pending
        // here.
        EXPECT_TRUE(view->comment_task.running());
        settle();
        // The flash shows just the last action; that Dismiss ran before it can be seen only in the
        // log, where "status dismissed" comes before "status open".
        EXPECT_EQ(flash(), "Reopened #" + id);
        EXPECT_EQ(log(), (std::vector<std::string>{"add " + id, "status resolved " + id,
                                                   "status dismissed " + id, "status open " + id}));
        act(id, CommentActionKind::Dismiss);
        settle();
        EXPECT_EQ(flash(), "Dismissed #" + id);
        auto comments = store().load();
        ASSERT_TRUE(comments);
        EXPECT_EQ(comments->front().status, review::CommentStatus::Dismissed);

        // The view goes first, then the review data is deleted so that the next round starts with
        // an empty log, and feature is checked out again for its add().
        view.reset();
        std::filesystem::remove_all(repo.git_dir() + "/tavrine");
        repo.checkout("feature");
    }
}

TEST_F(CommentTasks, ResolveThenDismissAtOnceKeepsTheirOrderInTheLog) {
    std::string id = add(2, "shouting?");
    open();
    act(id, CommentActionKind::Resolve);
    act(id, CommentActionKind::Dismiss);
    settle();
    // Both actions were queued before either could finish, and the later one has the last word.
    EXPECT_EQ(flash(), "Dismissed #" + id);
    EXPECT_EQ(log(),
              (std::vector<std::string>{"add " + id, "status resolved " + id, "status dismissed " + id}));
    // No comment has this id, so the action has to end in an error that names it.
    act("ffffff", CommentActionKind::Resolve);
    settle();
    EXPECT_NE(flash().find("ffffff"), std::string::npos)
        << "an unknown id is flashed as the error: " << flash();
}

TEST_F(CommentTasks, ApplyWritesTheSuggestionResolvesAndReloadsInPlace) {
    std::string id = add(2, "no shouting", "two");
    open();
    // Taken after the opening load, so one more entry means exactly one reload.
    size_t loads = view->scope_loads.size();
    act(id, CommentActionKind::Apply);
    settle();
    EXPECT_EQ(flash(), "Applied suggestion #" + id);
    EXPECT_EQ(repo.read("code.txt"), "one\ntwo\nthree\n");
    // The edit is logged before the status. An apply that fails before writing therefore leaves
    // neither event behind.
    EXPECT_EQ(log(), (std::vector<std::string>{"add " + id, "edit " + id, "status resolved " + id}));
    ASSERT_EQ(view->scope_loads.size(), loads + 1);
    EXPECT_EQ(view->scope_loads.back().in_place, InPlace::Yes);
}

TEST_F(CommentTasks, ASuggestionThatNoLongerMatchesFlashesTheErrorAndChangesNothing) {
    std::string id = add(2, "no shouting", "two");
    repo.write("code.txt", "rewritten\nentirely\nnow\n");
    open();
    size_t loads = view->scope_loads.size();
    act(id, CommentActionKind::Apply);
    settle();
    EXPECT_EQ(flash(),
              "the code comment " + id + " refers to has changed; can't apply its suggestion safely");
    EXPECT_EQ(repo.read("code.txt"), "rewritten\nentirely\nnow\n");
    EXPECT_EQ(log(), (std::vector<std::string>{"add " + id})) << "no status event";
    EXPECT_EQ(view->scope_loads.size(), loads) << "no reload";
}

TEST_F(CommentTasks, AnAppliedSuggestionWhoseResolveFailsSaysSoAndStillReloads) {
    std::string id = add(2, "no shouting", "two");
    open();
    size_t loads = view->scope_loads.size();
    // Makes only the resolving step fail. The file has been written by then, so the flash must
    // report both halves and the diff must still reload.
    set_resolve_fault(true);
    act(id, CommentActionKind::Apply);
    settle();
    EXPECT_EQ(flash(), "Applied suggestion #" + id +
                           ", but marking it resolved failed: can't write the review: the log was closed");
    EXPECT_EQ(repo.read("code.txt"), "one\ntwo\nthree\n");
    ASSERT_EQ(view->scope_loads.size(), loads + 1) << "the file changed: the diff shows it";
    EXPECT_EQ(view->scope_loads.back().in_place, InPlace::Yes);
}

TEST_F(CommentTasks, ApplyInACompareScopeAsksForACheckoutAndWritesNothing) {
    std::string id = add(2, "no shouting", "two");
    repo.checkout("main");
    open();
    view->scope = scope::Compare{"feature"};
    auto before = log();
    act(id, CommentActionKind::Apply);
    // The refusal comes at once, before a task is started, which is why there is no settle() here.
    EXPECT_FALSE(view->comment_task.running());
    EXPECT_EQ(flash(), "Check out feature, or open it in a worktree, to apply its suggestions");
    // The condition is never true, so this just runs the event loop for the whole timeout and
    // gives any unwanted write the time to show up.
    pump_until([] { return false; }, 200);
    EXPECT_EQ(log(), before);
    EXPECT_EQ(repo.read("code.txt"), "one\ntwo\nthree\n") << "main's file, untouched";
}

// An agent's sandbox can only write the spool; what it writes there is read like the log.
TEST_F(CommentTasks, ASuggestionCraftedToPointOutsideTheWorkTreeIsRefused) {
    TempDir elsewhere;
    std::string outside = elsewhere / "outside.txt";
    // The text is the same as code.txt on feature, so the anchor below matches it. That leaves the
    // path as the only ground for a refusal.
    write_file(outside, "one\nTWO\nthree\n");
    std::string relative = std::filesystem::relative(outside, repo.path()).string();
    ASSERT_TRUE(relative.starts_with("../"));
    std::string spool = repo.path() + "/.tavrine/spool/" + review::log_name("feature");
    ASSERT_TRUE(review::ensure_local_dir(spool));
    int n = 0;
    // Tries both ways out of the work tree: a relative path that begins with "../" and an absolute
    // one.
    for (std::string file : {relative, outside}) {
        SCOPED_TRACE(file);
        review::AddEvent add;
        // Gives the ids c0ffe0 and c0ffe1, so the second round acts on its own event and not on
        // the first one.
        add.id = fmt::format("c0ffe{}", n++);
        add.ts = review::now();
        add.author = "agent";
        add.kind = review::Kind::Suggestion;
        add.file = file;
        add.line = 2;
        add.end_line = 2;
        add.body = "lower";
        add.suggestion = "pwned";
        add.anchor.lines = {"TWO"};
        add.anchor.before = {"one"};
        add.anchor.after = {"three"};
        add.via = Via{"agent", std::nullopt};
        std::string line = LoggedEvent{add, review::now_us()}.encode_line();
        // write_file is given the whole content, so the earlier line is read back and the new one
        // put after it. In the first round there is no spool file to read.
        std::string existing = tavrine::testing::exists(spool) ? read_file(spool) : "";
        write_file(spool, existing + line);

        // Opened once, with the first event already in the spool. The second event arrives while
        // the view is open and must be found all the same.
        if (!view) open();
        size_t loads = view->scope_loads.size();
        act(add.id, CommentActionKind::Apply);
        settle();
        EXPECT_TRUE(flash().starts_with("refusing the path \"" + file + "\"")) << flash();
        EXPECT_EQ(read_file(outside), "one\nTWO\nthree\n");
        EXPECT_EQ(view->scope_loads.size(), loads);
        auto events = log();
        // Looks for status events and not for an empty log, because the crafted add events are
        // read along with it.
        EXPECT_EQ(
            std::count_if(events.begin(), events.end(), [](auto& e) { return e.starts_with("status"); }), 0);
    }
}

TEST_F(CommentTasks, ANewCommentBeforeTheDiffHasLoadedKeepsTheComposer) {
    open();
    // Stands for a diff that has not arrived: without a resolved target there is nothing to attach
    // the comment to.
    view->resolved.reset();
    NewTarget where{"code.txt", {2, 2}, review::Side::New};
    // The draft starts out marked as submitting, the state the composer is in once its text has
    // been sent, so the check below can see the mark being cleared.
    view->diff_view->draft = CommentDraft{where, true};
    view->on_diff_event(diff_event::SubmitComment{"hello", where});
    settle();
    EXPECT_EQ(flash(), "The diff is still loading");
    ASSERT_TRUE(view->diff_view->draft);
    EXPECT_FALSE(view->diff_view->draft->submitting) << "it can be sent again";
    EXPECT_EQ(log(), std::vector<std::string>{});
}

TEST_F(CommentTasks, SubmissionsRemoveOnlyTheDraftThatStillTargetsThem) {
    std::string id = add(2, "why?");
    open();
    ASSERT_TRUE(view->resolved);

    // A new comment on the shown diff.
    NewTarget where{"code.txt", {1, 2}, review::Side::New};
    // The draft and the event carry the same target, so finishing the task is expected to close
    // this composer.
    view->diff_view->draft = CommentDraft{where, true};
    view->on_diff_event(diff_event::SubmitComment{"two lines", where});
    settle();
    auto comments = store().load();
    ASSERT_TRUE(comments);
    // One comment from add() and one from the composer; the new one is the last.
    ASSERT_EQ(comments->size(), 2u);
    const auto& added = comments->back();
    EXPECT_EQ(flash(), "Added #" + added.id);
    EXPECT_EQ(added.author, "Pat Reviewer");
    EXPECT_EQ(added.line, 1u);
    EXPECT_EQ(added.end_line, 2u);
    EXPECT_FALSE(view->diff_view->draft);

    // A reply whose composer moved on to another place before it finished.
    view->diff_view->draft = CommentDraft{ReplyTarget{id}, true};
    view->on_diff_event(diff_event::SubmitComment{"because", ReplyTarget{id}});
    NewTarget moved{"code.txt", {3, 3}, review::Side::New};
    // Replaced before the event loop has run again, so when the reply finishes the open draft has
    // another target. It must be kept, since it is a new text in progress, while the reply itself
    // is still logged.
    view->diff_view->draft = CommentDraft{moved, false};
    settle();
    EXPECT_EQ(flash(), "Replied to #" + id);
    ASSERT_TRUE(view->diff_view->draft);
    EXPECT_EQ(view->diff_view->draft->target, DraftTarget(moved));
    EXPECT_EQ(log().back(), "reply " + id + " because");

    // A reply still in its composer.
    view->diff_view->draft = CommentDraft{ReplyTarget{id}, true};
    // The same reply path with the draft left alone: the targets match when it finishes, so the
    // composer closes.
    view->on_diff_event(diff_event::SubmitComment{"again", ReplyTarget{id}});
    settle();
    EXPECT_FALSE(view->diff_view->draft);
}

TEST_F(CommentTasks, ACommentWrittenInTheComposerIsLoggedAndStandsUnderItsLastLine) {
    repo.write("code.txt", "one\nTWO\nthree\nfour\n");
    open();
    DiffView& diff = *view->diff_view;
    NewTarget where{"code.txt", {3, 4}, review::Side::New};
    diff.open_composer(where);
    // The composer's text input has to exist before text can be put into its model.
    ASSERT_TRUE(diff.draft && diff.draft->input());
    diff.draft->input()->model().replace_text(std::nullopt, "Looks off");
    diff.submit_composer();
    settle();
    // settle() covers only the logging. The reload and the removal of the draft follow it, so they
    // are waited for separately.
    ASSERT_TRUE(pump_until([&] { return !view->loading && !diff.draft; }));

    auto events = store().events();
    ASSERT_TRUE(events);
    std::vector<review::AddEvent> adds;
    for (const auto& e : *events)
        if (auto* add = std::get_if<review::AddEvent>(&e)) adds.push_back(*add);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].file, "code.txt");
    EXPECT_EQ(adds[0].side, review::Side::New);
    EXPECT_EQ(adds[0].line, 3u);
    EXPECT_EQ(adds[0].end_line, 4u);
    EXPECT_EQ(adds[0].body, "Looks off");

    // Reloaded, the comment's card comes right after the row of new line 4.
    ASSERT_TRUE(pump_until([&] {
        for (const auto& c : diff.comments())
            if (c.comment.id == adds[0].id) return true;
        return false;
    }));
    // The rows and the model are taken only after the wait above, so that they are the ones with
    // the new card in them.
    const auto& layout = *diff.rows();
    const auto& file = *diff.shown_model()->shared->files.at(0);
    bool under = false;
    // Starts at 1 because each card is compared with the row before it.
    for (size_t r = 1; r < layout.rows.size(); ++r) {
        const auto& row = layout.rows[r];
        // For a card row, `a` is the index into the diff's comments. The kind is tested first, so
        // that index is used for card rows alone.
        if (row.kind != diff_view::RowKind::CommentCard || diff.comments()[row.a].comment.id != adds[0].id)
            continue;
        const auto& above = layout.rows[r - 1];
        under = above.kind == diff_view::RowKind::UnifiedLine && file.new_no(above.b) == 4;
    }
    EXPECT_TRUE(under);
}

TEST_F(CommentTasks, AReplyWhoseTabClosesBeforeItEndsStillReachesTheLog) {
    std::string id = add(2, "why?");
    open();
    // Queued behind a resolve, so that the tab is gone before either has run.
    act(id, CommentActionKind::Resolve);
    view->diff_view->draft = CommentDraft{ReplyTarget{id}, true};
    view->on_diff_event(diff_event::SubmitComment{"closing now", ReplyTarget{id}});
    // The event loop has not run since the two actions were sent, so closing the view must not
    // drop the queued work.
    view.reset();
    // Three events are due: the add, the resolve and the reply.
    ASSERT_TRUE(pump_until([&] { return log().size() == 3; }));
    EXPECT_EQ(log(), (std::vector<std::string>{"add " + id, "status resolved " + id,
                                               "reply " + id + " closing now"}));
    // Runs the event loop a little longer so that a callback still due after the view's end
    // happens within this test.
    pump_until([] { return false; }, 100);
}

// A waiting file as `tavrine wait` leaves it in the shared waiting folder.
void announce(const TempRepo& repo, const std::string& author, const std::string& branch) {
    // The process id is that of the test itself, so the file names a process that is really
    // running.
    Waiting waiting{author, Via{"claude", std::nullopt}, branch, static_cast<uint32_t>(::getpid()),
                    review::now()};
    std::string folder = repo.repo().common_dir + "/tavrine/waiting";
    std::filesystem::create_directories(folder);
    // The name is built from the process id, so a second call in the same run would replace the
    // first file and not add another waiting agent.
    write_file(folder + fmt::format("/claude-{}.json", ::getpid()), waiting.encode());
}

TEST_F(CommentTasks, SendWithoutAWaitingAgentPutsThePromptOnTheClipboard) {
    std::string id = add(2, "why?");
    open();
    // A known text on the clipboard shows that the prompt was put there by this send and was not
    // left over.
    QGuiApplication::clipboard()->setText("before");
    // Set by hand, since the number of unsent items decides whether there is anything to hand off.
    view->handoff.unsent = 1;
    view->send_feedback();
    EXPECT_TRUE(view->handoff.sending);
    view->send_feedback();  // a second click while it runs does nothing
    settle();
    EXPECT_FALSE(view->handoff.sending);
    EXPECT_EQ(flash(), "Sent. No agent is waiting, so a prompt for yours is on the clipboard");
    QString prompt = QGuiApplication::clipboard()->text();
    EXPECT_EQ(prompt.toStdString(), "Address my Tavrine feedback: run `tavrine inbox`.");
    EXPECT_EQ(prompt.size(), 49);
    // One "handoff" for two calls: the second was ignored while the first was still sending.
    EXPECT_EQ(log(), (std::vector<std::string>{"add " + id, "handoff"}));

    // Nothing unsent and nobody waiting: the prompt alone, no hand-off.
    view->handoff.unsent = 0;
    QGuiApplication::clipboard()->setText("before");
    view->send_feedback();
    // With nothing to log no task is started, so the flash and the clipboard are checked straight
    // away.
    EXPECT_FALSE(view->comment_task.running());
    EXPECT_EQ(flash(), "Nothing new to send. A prompt for your agent is on the clipboard");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), std::string(AGENT_PROMPT));
    // Still the add and the one hand-off from before.
    EXPECT_EQ(log().size(), 2u);
}

TEST_F(CommentTasks, SendToAWaitingAgentNamesItSafelyAndReloadsSinceSend) {
    add(2, "why?");
    // The name holds an escape sequence that clears the screen of a terminal. It must reach the
    // flash with the escape character swapped for the visible symbol U+241B.
    announce(repo, "claude\x1b[2J", "feature");
    open();
    view->handoff.waiting = feedback::waiting(repo.repo(), "feature");
    ASSERT_EQ(view->handoff.waiting.size(), 1u);
    // In this scope a send changes what is to be shown, so it starts a new load. That load is not
    // in place, unlike the one after an applied suggestion.
    view->scope = scope::Branch{Changes::SinceSend};
    size_t loads = view->scope_loads.size();
    view->send_feedback();
    settle();
    EXPECT_EQ(flash(), "Sent to claude\u241b[2J") << "the escape is shown, not obeyed";
    ASSERT_EQ(view->scope_loads.size(), loads + 1);
    EXPECT_EQ(view->scope_loads.back().scope, Scope(scope::Branch{Changes::SinceSend}));
    EXPECT_EQ(view->scope_loads.back().in_place, InPlace::No);
}

TEST_F(CommentTasks, AFailedSendFlashesItsErrorAndCanBeSentAgain) {
    add(2, "why?");
    open();
    // Neither the log nor the spool can be made where files stand in for their folders.
    std::string reviews = repo.git_dir() + "/tavrine/reviews";
    // The folder has to go before a file can take its name; with the file there, creating the
    // folder again fails.
    std::filesystem::remove_all(reviews);
    write_file(reviews, "in the way\n");
    std::filesystem::remove_all(repo.path() + "/.tavrine");
    write_file(repo.path() + "/.tavrine", "in the way\n");
    view->handoff.unsent = 1;
    size_t loads = view->scope_loads.size();
    view->send_feedback();
    settle();
    // The flag must be cleared on failure too, or the next send would be ignored as a second
    // click.
    EXPECT_FALSE(view->handoff.sending);
    // The exact error text is left open; it only has to be there and not read like a success.
    EXPECT_FALSE(flash().starts_with("Sent")) << flash();
    EXPECT_FALSE(flash().empty());
    EXPECT_EQ(view->scope_loads.size(), loads);
}

}  // namespace
}  // namespace tavrine::app::test
