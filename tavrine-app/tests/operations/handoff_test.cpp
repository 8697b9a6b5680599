// The hand-off status of a tab's branch and its send control, over a real repository, the real review
// store and waiting files of live and gone processes.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <unistd.h>

#include <fmt/core.h>

#include <filesystem>

#include "diff_view/diff_view.h"
#include "loading/load_cache.h"
#include "operations/handoff.h"
#include "repo_view/layout.h"
#include "repo_view/send_control.h"
#include "repo_view_test_support.h"
#include "review/feedback.h"
#include "review/review.h"
#include "review/spool.h"

namespace tavrine::app::test {
namespace {

using tavrine::testing::write_file;

// The client is "claude" for every author, so a label such as "codex is waiting" must come from
// the author's name. The pid matters just for waiting files; the table below leaves it at 0.
Waiting waiting_of(std::string author, std::string branch, uint32_t pid = 0) {
    return Waiting{std::move(author), Via{"claude", std::nullopt}, std::move(branch), pid, review::now()};
}

// A waiting file as `tavrine wait` leaves it; returns its path.
std::string announce(const TempRepo& repo, const std::string& author, const std::string& branch,
                     uint32_t pid) {
    // Built from the repository's common folder, which all its worktrees share. The pid in the
    // name, as in "claude-4321.json", keeps two waits of the same author apart.
    std::string folder = repo.repo().common_dir + "/tavrine/waiting";
    std::filesystem::create_directories(folder);
    std::string path = folder + fmt::format("/{}-{}.json", author, pid);
    write_file(path, waiting_of(author, branch, pid).encode());
    return path;
}

// Checks the choice of form, label, button and badge as a plain function of status, branch and
// width, with no repository or widget behind it.
TEST(SendControlLook, WhatTheControlShows) {
    struct Case {
        const char* name;
        HandoffStatus status;
        std::optional<std::string> branch;
        bool narrow;
        SendControlLook::Form form;
        std::optional<std::string> label;
        std::string button;
        bool outlined;
        // Empty when no badge is drawn: a count of 0 unsent shows none rather than a zero.
        std::optional<uint64_t> badge;
    };
    using Form = SendControlLook::Form;
    HandoffStatus unsent3;
    unsent3.unsent = 3;
    HandoffStatus waiting;
    waiting.waiting = {waiting_of("claude", "main")};
    HandoffStatus pending;
    pending.pending = true;
    // waiting_on_head is kept apart from waiting: it leads to the way back instead of a send
    // button, and without a branch name to go back to, the control disappears.
    HandoffStatus on_head;
    on_head.waiting_on_head = {waiting_of("codex", "main")};
    const Case cases[] = {
        {"nothing at all", {}, "main", false, Form::None, std::nullopt, "", false, std::nullopt},
        {"three unsent, nobody waiting", unsent3, "main", false, Form::Send, std::nullopt, "Send to agent",
         false, 3},
        {"an agent waits, nothing unsent", waiting, "main", false, Form::Send, "claude is waiting",
         "Send to claude", false, std::nullopt},
        {"narrow drops the waiting badge", waiting, "main", true, Form::Send, std::nullopt, "Send to claude",
         false, std::nullopt},
        {"only pending: outlined", pending, "main", false, Form::Send, std::nullopt, "Send to agent", true,
         std::nullopt},
        {"waiting on the checked-out branch", on_head, "main", false, Form::Back, "codex is waiting on main",
         "Back to main", false, std::nullopt},
        {"narrow back row keeps its button", on_head, "main", true, Form::Back, std::nullopt, "Back to main",
         false, std::nullopt},
        {"detached: no way back", on_head, std::nullopt, false, Form::None, std::nullopt, "", false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto look = send_control_look(c.status, c.branch, c.narrow);
        EXPECT_EQ(look.form, c.form);
        EXPECT_EQ(look.label, c.label);
        EXPECT_EQ(look.button, c.button);
        EXPECT_EQ(look.outlined, c.outlined);
        EXPECT_EQ(look.badge, c.badge);
    }
    EXPECT_EQ(send_control_look(pending, "main", false).tooltip,
              "Sent, but no agent has picked it up yet. Tell yours to run `tavrine inbox`, or to wait with "
              "`tavrine wait`.");
    EXPECT_EQ(send_control_look(on_head, "main", false).tooltip,
              "Its review is main's: go back to reply and send");
}

// main has code.txt; HEAD is on main.
class Handoff : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // The cache is shared by the whole process, so it is emptied before and after each test to
        // keep loads of one repository out of the next.
        LoadCache::global().clear();
        repo.git({"config", "user.name", "Pat Reviewer"});
        repo.commit_file("code.txt", "one\ntwo\nthree\n", "root");
    }
    void TearDown() override {
        view.reset();
        LoadCache::global().clear();
        // Each process is waited for after the kill, so it has been collected before its QProcess
        // is deleted.
        for (auto* p : sleepers) {
            p->kill();
            p->waitForFinished();
            delete p;
        }
    }
    void open() {
        view = std::make_unique<RepoView>(repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading; }));
        // Lets a check started by opening the tab finish first, so that its result isn't taken for
        // one the test asks for later.
        settle_check();
    }
    void settle_check() {
        ASSERT_TRUE(pump_until([&] { return !view->handoff_checking(); }));
    }
    // Starts a check and waits for its result.
    void check() {
        // Read before the check starts. Waiting for the count to pass it proves that a new result
        // was applied, which an idle checker alone would not.
        uint64_t before = view->handoff_checks_applied();
        view->refresh_handoff();
        ASSERT_TRUE(pump_until([&] { return view->handoff_checks_applied() > before; }));
    }
    Store store(const std::string& branch = "main") const { return Store::for_branch(repo.repo(), branch); }
    std::string add(const std::string& body) const {
        auto resolved = Target(Target::Worktree{}).resolve_with(repo.repo(), std::nullopt);
        EXPECT_TRUE(resolved);
        review::NewComment c;
        c.file = "code.txt";
        c.body = body;
        c.line = 2;
        auto added = store().add(repo.repo(), *resolved, c);
        EXPECT_TRUE(added) << added.error().full();
        return added ? added->id : "";
    }
    // A real process, so that its waiting file counts as live. The fixture owns it and ends it in
    // TearDown if the test hasn't.
    uint32_t live_pid() {
        auto* p = new QProcess;
        p->start("sleep", {"60"});
        EXPECT_TRUE(p->waitForStarted());
        sleepers.push_back(p);
        return static_cast<uint32_t>(p->processId());
    }
    TempRepo repo;
    std::unique_ptr<RepoView> view;
    std::vector<QProcess*> sleepers;
};

TEST_F(Handoff, UnsentThreadsCountThePersonsEventsAfterTheLastHandoff) {
    std::string id = add("why?");
    auto head = std::optional<std::optional<std::string>>(std::string("main"));
    auto target = Target(Target::Branch{});
    EXPECT_EQ(check_handoff(repo.repo(), target, head).unsent, 1u);
    ASSERT_TRUE(store().handoff(repo.repo(), std::nullopt, std::nullopt));
    auto after = check_handoff(repo.repo(), target, head);
    EXPECT_EQ(after.unsent, 0u) << "what came before the hand-off counts as sent";
    EXPECT_TRUE(after.pending) << "no agent acknowledged it";
    EXPECT_TRUE(after.has_sent);
    // The count is of threads, not events: five new replies under one comment make 1, not 5.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(store().reply(repo.repo(), id, fmt::format("reply {}", i)));
    EXPECT_EQ(check_handoff(repo.repo(), target, head).unsent, 1u)
        << "five replies to one comment: one thread";

    // Brings the count back to 0, so the agent's reply is the one event after the hand-off and
    // would show if it were counted.
    ASSERT_TRUE(store().handoff(repo.repo(), std::nullopt, std::nullopt));
    Store agent = store();
    agent.via = Via{"claude", std::nullopt};
    ASSERT_TRUE(agent.reply(repo.repo(), id, "done", std::string("claude")));
    EXPECT_EQ(check_handoff(repo.repo(), target, head).unsent, 0u)
        << "an agent client's reply is no feedback";
}

TEST_F(Handoff, SendingThreeUnsentThreadsOnceAndTheBadgeGoes) {
    for (const char* body : {"a?", "b?", "c?"}) add(body);
    open();
    check();
    EXPECT_EQ(view->handoff.unsent, 3u);
    auto* control = view->frame->send_control();
    view->request_redraw();
    EXPECT_EQ(control->look().button, "Send to agent");
    EXPECT_EQ(control->look().badge, 3u);
    EXPECT_FALSE(control->look().outlined);

    // Clicked through the painted button; a second click while it runs does nothing.
    control->resize(control->sizeHint());
    (void)control->grab();
    QPoint at = control->button_rect().center().toPoint();
    QTest::mouseClick(control, Qt::LeftButton, {}, at);
    // Set within the first click, so the second one meets a send already running. The single
    // hand-off in the store shows that it was ignored.
    EXPECT_TRUE(view->handoff.sending);
    QTest::mouseClick(control, Qt::LeftButton, {}, at);
    ASSERT_TRUE(pump_until([&] { return !view->handoff.sending && !view->handoff_checking(); }));
    auto events = store().events();
    ASSERT_TRUE(events);
    EXPECT_EQ(feedback::handoffs(*events).size(), 1u) << "one send";
    ASSERT_TRUE(pump_until([&] { return view->handoff.unsent == 0; }));
    view->request_redraw();
    EXPECT_EQ(control->look().badge, std::nullopt);
}

TEST_F(Handoff, OnlyPendingPutsThePromptOnTheClipboardAndRecordsNothing) {
    add("why?");
    // Sent but not picked up by an agent: pending, with nothing unsent. That is the state in which
    // sending has nothing to record.
    ASSERT_TRUE(store().handoff(repo.repo(), std::nullopt, std::nullopt));
    open();
    check();
    EXPECT_TRUE(view->handoff.pending);
    view->request_redraw();
    EXPECT_TRUE(view->frame->send_control()->look().outlined);
    // A known text, so the prompt found afterwards must have been put there by send_feedback().
    QGuiApplication::clipboard()->setText("before");
    view->send_feedback();
    EXPECT_FALSE(view->comment_task.running());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), std::string(AGENT_PROMPT));
    ASSERT_TRUE(view->flash);
    EXPECT_EQ(view->flash->text, "Nothing new to send. A prompt for your agent is on the clipboard");
    auto events = store().events();
    ASSERT_TRUE(events);
    // Still the one hand-off made at the start of the test.
    EXPECT_EQ(feedback::handoffs(*events).size(), 1u);
}

TEST_F(Handoff, AWaitingAgentIsCheckedAgainUntilItsProcessEnds) {
    uint32_t pid = live_pid();
    announce(repo, "claude", "main", pid);
    std::string dead = announce(repo, "ghost", "main", 999999);
    open();
    // Set before the check, because the result of that check is what starts the timer with this
    // delay.
    view->handoff_recheck_delay = std::chrono::milliseconds(50);
    check();
    ASSERT_EQ(view->handoff.waiting.size(), 1u) << "the gone process's file does not count";
    EXPECT_EQ(view->handoff.waiting.front().author, "claude");
    EXPECT_FALSE(std::filesystem::exists(dead)) << "and is removed";
    view->request_redraw();
    EXPECT_EQ(view->frame->send_control()->look().button, "Send to claude");
    EXPECT_EQ(view->frame->send_control()->look().label, "claude is waiting");
    EXPECT_TRUE(view->handoff_recheck.isActive());

    // The re-check comes by itself on the short timer.
    uint64_t applied = view->handoff_checks_applied();
    ASSERT_TRUE(pump_until([&] { return view->handoff_checks_applied() > applied; }));
    EXPECT_EQ(view->handoff.waiting.size(), 1u);

    // Waiting after the kill collects the process, so its pid is really gone and doesn't linger as
    // a zombie.
    sleepers.front()->kill();
    sleepers.front()->waitForFinished();
    ASSERT_TRUE(pump_until([&] { return view->handoff.waiting.empty(); }));
    EXPECT_FALSE(view->handoff_recheck.isActive()) << "none found: the cycle ends";
    applied = view->handoff_checks_applied();
    // The condition can't come true, so this just runs the event loop for 200 ms, four times the
    // re-check delay. A timer still going would have raised the count.
    pump_until([] { return false; }, 200);
    EXPECT_EQ(view->handoff_checks_applied(), applied);

    // Narrow, the waiting label goes and the button stays.
    announce(repo, "claude", "main", live_pid());
    check();
    view->set_layout_inputs(900, 0, true);
    EXPECT_EQ(view->frame->send_control()->look().label, std::nullopt);
    EXPECT_EQ(view->frame->send_control()->look().button, "Send to claude");
}

TEST_F(Handoff, ANewCheckDropsTheRunningOne) {
    add("why?");
    open();
    uint64_t applied = view->handoff_checks_applied();
    // Nothing runs the event loop between the two calls, so the first result can't be applied
    // before the second check replaces it.
    view->refresh_handoff();
    view->refresh_handoff();
    ASSERT_TRUE(pump_until([&] { return view->handoff_checks_applied() > applied; }));
    // Time for a late result of the dropped check to arrive. The count must stay at one more than
    // before, not two.
    pump_until([] { return false; }, 200);
    EXPECT_EQ(view->handoff_checks_applied(), applied + 1);
}

TEST_F(Handoff, BackToTheBranchAnAgentWaitsOn) {
    // The tab will look at x while main stays checked out, so the agent on main waits on the head
    // and not on the branch being shown.
    repo.branch("x");
    repo.checkout("x");
    repo.commit_file("x.txt", "x\n", "x");
    repo.checkout("main");
    announce(repo, "codex", "main", live_pid());
    open();
    // The way back returns to the changes last shown on the branch, so this value decides the
    // scope expected below.
    view->last_changes = Changes::Uncommitted;
    view->scope = scope::Compare{"x"};
    check();
    EXPECT_EQ(view->handoff.waiting_on_head.size(), 1u);
    EXPECT_TRUE(view->handoff.waiting.empty());
    view->request_redraw();
    auto look = view->frame->send_control()->look();
    EXPECT_EQ(look.form, SendControlLook::Form::Back);
    EXPECT_EQ(look.button, "Back to main");
    // Counts loads so that the return can be seen to start exactly one, and a second call from the
    // same place none.
    size_t loads = view->scope_loads.size();
    view->go_back_to_review();
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::Uncommitted}));
    EXPECT_EQ(view->scope_loads.size(), loads + 1);
    view->go_back_to_review();
    EXPECT_EQ(view->scope_loads.size(), loads + 1) << "already there: nothing changes";
}

}  // namespace
}  // namespace tavrine::app::test
