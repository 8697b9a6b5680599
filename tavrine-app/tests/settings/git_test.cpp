/*
 * Drives the git path field of the settings panel with small shell scripts that answer more or
 * less like git. A test opens the panel through a SettingsSlot, fills the field by typing,
 * choosing or set_git_text, waits until the status is no longer Checking, and then compares the
 * status with the stored git_path. Checks run off the main thread, so their results arrive only
 * while the event loop runs, which wait_settled takes care of. Typed text first waits for a pause
 * on the FakeTimer, which passes only when the test fires it; chosen or directly set text skips
 * the pause.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <string>

#include "process/program.h"
#include "services/i18n.h"
#include "settings/git_row.h"
#include "settings/settings_panel.h"
#include "settings/settings_slot.h"
#include "settings_test_support.h"
#include "ui/text_input.h"

using namespace settings_test;
using tavrine::testing::TempDir;
using tavrine::testing::write_executable_file;
using tavrine::testing::write_file;
namespace program = tavrine::program;

namespace {

// Answers like git, and not to --exec-path, so the checked program is the script itself.
std::string git_script(const std::string& version, const std::string& before = "") {
    // The text in before runs ahead of the case, whatever the argument is, so a test can make the
    // script slow or let it hang.
    return "#!/bin/sh\n" + before + "case \"$1\" in\n  --version) echo 'git version " + version +
           "';;\n  *) exit 1;;\nesac\n";
}

class GitProgramField : public ::testing::Test {
protected:
    void SetUp() override {
        Global<Settings>::set(Settings{});
        good_ = dir_ / "good-git";
        write_executable_file(good_, git_script("2.99.1"));
        host_.resize(700, 900);
        host_.show();
    }

    // The panel over the host, with the test's timer and a counted check.
    SettingsPanel* open(PanelHooks hooks = {}) {
        // Fills in only the hooks a test left empty, so it can replace one and keep the rest. The
        // probe gives a fixed answer, which keeps the results independent of the git installed on
        // the machine.
        if (!hooks.timer) hooks.timer = timer_;
        if (!hooks.check_program) {
            hooks.check_program = [this](const std::string& path) {
                ++checks_;
                // A slow program would freeze the window if it were checked on the main thread, so
                // such calls are counted and the tests expect none.
                if (QThread::currentThread() == qApp->thread()) ++main_thread_checks_;
                return program::check_program(path);
            };
        }
        if (!hooks.probe_default) {
            hooks.probe_default = [] {
                return program::ProbeResult(program::FoundGit{"/opt/git/bin/git", "2.40.0"});
            };
        }
        slot_ = std::make_unique<SettingsSlot>(
            &host_, [] {}, std::move(hooks));
        slot_->open();
        return slot_->panel();
    }
    GitRow* row() { return slot_->panel()->git_row(); }
    std::string status() { return row()->status_label()->text().toStdString(); }
    // A problem counts as settled too, so callers still have to compare the status itself.
    bool settled() { return !std::holds_alternative<settings::Checking>(row()->status()); }
    void wait_settled(int ms = 5000) {
        // Runs the event loop while it waits. On a timeout the assertion leaves only this helper,
        // and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, ms)) << status();
    }
    // Sends real key presses, which start the pause, unlike set_git_text.
    void type(const QString& keys) {
        row()->input()->focus();
        QTest::keyClicks(row()->input(), keys);
    }

    TempDir dir_;
    std::string good_;
    QWidget host_;
    std::shared_ptr<FakeTimer> timer_ = std::make_shared<FakeTimer>();
    // Declared after host_, so the slot is destroyed before the widget it was given.
    std::unique_ptr<SettingsSlot> slot_;
    // Atomic, because the check hook raises these counters on another thread while the test reads
    // them.
    std::atomic<int> checks_{0};
    std::atomic<int> main_thread_checks_{0};
};

}  // namespace

TEST_F(GitProgramField, TypingChecksOnceAfterThePause) {
    open();
    wait_settled();
    EXPECT_EQ(row()->status(), GitPathStatus(Default{"/opt/git/bin/git", "2.40.0"}));
    // Leaves off the last five characters, "d-git", so the path ends in "goo" until the keys below
    // complete it.
    type(QString::fromStdString(good_.substr(0, good_.size() - 5)));
    EXPECT_EQ(status(), t("settings-git-checking"));
    QTest::keyClicks(row()->input(), "d-git");  // five quick keys more, each restarting the pause
    ASSERT_FALSE(timer_->pending.empty());
    // The fake timer records the delay it was asked for, so the 350 ms can be checked without
    // waiting for them.
    for (const auto& p : timer_->pending) EXPECT_EQ(p.delay, std::chrono::milliseconds(350));
    // Real time passes here, but the fake timer hasn't fired, so no check may start.
    QTest::qWait(50);
    EXPECT_EQ(checks_, 0);
    EXPECT_EQ(status(), t("settings-git-checking"));
    timer_->fire_all();
    wait_settled();
    // Many keys restarted the pause, yet only the last one may lead to a check.
    EXPECT_EQ(checks_, 1);
    EXPECT_EQ(main_thread_checks_, 0);
    EXPECT_EQ(row()->status(), GitPathStatus(Runs{good_, "2.99.1"}));
    EXPECT_EQ(status(), "git 2.99.1, running " + good_);
    EXPECT_EQ(Settings::global().git_path, good_);
}

TEST_F(GitProgramField, ClosingWithinThePauseStoresNothing) {
    open();
    wait_settled();
    type(QString::fromStdString(good_));
    // The panel closes while the typed path still waits for its pause. Firing the timer afterwards
    // must neither start a check nor store the path.
    slot_->toggle();
    EXPECT_FALSE(slot_->is_open());
    timer_->fire_all();
    QTest::qWait(100);
    EXPECT_EQ(checks_, 0);
    EXPECT_EQ(Settings::global().git_path, std::nullopt);
}

TEST_F(GitProgramField, StoresTheTypedPathWithoutBlanksOrQuotes) {
    open();
    wait_settled();
    // The blanks outside the quotes and the quotes themselves both have to go before the path is
    // checked and stored.
    type(QString::fromStdString("  \"" + good_ + "\" "));
    timer_->fire_all();
    wait_settled();
    EXPECT_EQ(row()->status(), GitPathStatus(Runs{good_, "2.99.1"}));
    EXPECT_EQ(Settings::global().git_path, good_);
}

TEST_F(GitProgramField, ProblemsShowAndLeaveTheSettingAlone) {
    write_file(dir_ / "plain", git_script("2.0"));  // no exec bit
    // Runs without an error, but its answer carries no version number, so it counts as NotGit and
    // not as WontRun.
    write_executable_file(dir_ / "half", "#!/bin/sh\necho 'git version'\n");
    std::filesystem::create_directory(dir_ / "folder");
    struct Case {
        std::string text;
        program::ProblemKind kind;
        std::string message;
    };
    const Case cases[] = {
        {"git", program::ProblemKind::NotFullPath, "Give the full path to git"},
        {dir_ / "folder", program::ProblemKind::Folder, "That's a folder. Choose the git program in it."},
        {dir_ / "nothing", program::ProblemKind::Missing, "There's no file there"},
        {dir_ / "plain", program::ProblemKind::WontRun, "It won't run: "},
        {dir_ / "half", program::ProblemKind::NotGit, "That program doesn't answer like git"},
    };
    Settings saved;
    // A working path is stored first, so that each case can show that a problem leaves it in
    // place.
    saved.git_path = good_;
    Global<Settings>::set(saved);
    open();
    wait_settled();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        row()->set_git_text(c.text);
        EXPECT_TRUE(timer_->pending.empty());  // at once, not after the pause
        wait_settled();
        // Points into the status held by the row, so it is used up before the next case sets
        // another text.
        auto* invalid = std::get_if<Invalid>(&row()->status());
        ASSERT_NE(invalid, nullptr) << status();
        EXPECT_EQ(invalid->error.kind, c.kind);
        EXPECT_TRUE(status().starts_with(c.message)) << status();
        // Here the message is only the beginning and the system's error text follows it. That
        // wording depends on the platform, so the status is compared with the reported error and
        // not with a literal.
        if (c.kind == program::ProblemKind::WontRun) {
            EXPECT_NE(invalid->error.os_error, "");
            EXPECT_EQ(status(), c.message + invalid->error.os_error);
        }
        EXPECT_EQ(Settings::global().git_path, good_);
    }
}

TEST_F(GitProgramField, SavedPathsOnOpening) {
    Settings saved;
    std::string gone = dir_ / "removed-git";
    saved.git_path = gone;
    Global<Settings>::set(saved);
    int replaced = 0;
    QObject context;
    Global<Settings>::observe(&context, [&](const Settings&) { ++replaced; });
    open();
    EXPECT_EQ(row()->input()->text(), gone);
    wait_settled();
    EXPECT_EQ(row()->status(), GitPathStatus(Gone{gone}));
    EXPECT_EQ(status(), gone + " is gone, so Tavrine is running git from PATH.");
    // Opening only reports the missing program; the saved path stays as it was.
    EXPECT_EQ(Settings::global().git_path, gone);

    // Another spelling of the saved path that still runs: shown as running, nothing written.
    slot_->close();
    std::string spelled = dir_.path() + "//good-git";
    saved.git_path = spelled;
    Global<Settings>::set(saved);
    // Storing the settings just above also reaches the observer, so the count starts again before
    // the panel opens.
    replaced = 0;
    open();
    wait_settled();
    EXPECT_EQ(row()->status(), GitPathStatus(Runs{spelled, "2.99.1"}));
    EXPECT_EQ(replaced, 0);
}

TEST_F(GitProgramField, UseDefaultEmptiesTheFieldAndForgetsThePath) {
    // Both rounds start from the same saved path and differ only in the probe's answer: the path
    // is forgotten even when no default git is found.
    for (bool found : {true, false}) {
        SCOPED_TRACE(found ? "default git found" : "no git on PATH");
        Settings saved;
        saved.git_path = good_;
        // Stored anew in each round, because the round before ended with the path removed.
        Global<Settings>::set(saved);
        PanelHooks hooks;
        hooks.probe_default = [found] {
            if (found) return program::ProbeResult(program::FoundGit{"/opt/git/bin/git", "2.40.0"});
            return program::ProbeResult(
                program::ProgramProblem{program::ProblemKind::WontRun, "No such file"});
        };
        open(std::move(hooks));
        wait_settled();
        ASSERT_TRUE(row()->default_button()->active());
        click(row()->default_button());
        EXPECT_EQ(row()->input()->text(), "");
        wait_settled();
        if (found)
            EXPECT_EQ(row()->status(), GitPathStatus(Default{"/opt/git/bin/git", "2.40.0"}));
        else
            EXPECT_EQ(row()->status(), GitPathStatus(NotFound{}));
        EXPECT_EQ(Settings::global().git_path, std::nullopt);
        EXPECT_FALSE(row()->default_button()->active());
        // The placeholder shows the default git's path once its probe answered.
        EXPECT_EQ(row()->input()->model().placeholder(), found ? "/opt/git/bin/git" : "git on PATH");
        slot_->close();
    }
}

TEST_F(GitProgramField, ChooseChecksAChosenFileAtOnceAndIgnoresACancel) {
    std::optional<QString> answer;
    int asked = 0;
    QString prompt;
    PanelHooks hooks;
    // Replies at once instead of showing a dialog. It reads answer by reference, so the same hook
    // first gives an empty reply, a cancel, and later a path.
    hooks.choose_file = [&](QWidget*, const QString& p, std::function<void(std::optional<QString>)> reply) {
        ++asked;
        prompt = p;
        reply(answer);
    };
    open(std::move(hooks));
    wait_settled();
    // A copy, so that a change of the row's status after the cancel would show in the comparison.
    const GitPathStatus before = row()->status();
    click(row()->choose_button());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(prompt, "Choose git");
    EXPECT_EQ(row()->input()->text(), "");
    EXPECT_EQ(row()->status(), before);
    EXPECT_EQ(Settings::global().git_path, std::nullopt);

    answer = QString::fromStdString(good_);
    click(row()->choose_button());
    EXPECT_EQ(row()->input()->text(), good_);
    EXPECT_TRUE(timer_->pending.empty());
    wait_settled();
    EXPECT_EQ(Settings::global().git_path, good_);
}

TEST_F(GitProgramField, AStaleSlowCheckNeverApplies) {
    std::string slow = dir_ / "slow-git";
    write_executable_file(slow, git_script("1.0.0", "sleep 1\n"));
    open();
    wait_settled();
    row()->set_git_text(slow);
    // The first check sleeps for a second, so this text arrives before it has answered. Its late
    // result must be dropped and not replace the newer one.
    row()->set_git_text(good_);
    wait_settled();
    EXPECT_EQ(row()->status(), GitPathStatus(Runs{good_, "2.99.1"}));
    QTest::qWait(1500);  // the slow one has answered by now
    EXPECT_EQ(row()->status(), GitPathStatus(Runs{good_, "2.99.1"}));
    EXPECT_EQ(Settings::global().git_path, good_);
}

// A program that never answers: the check ends at its time limit while the window keeps running.
TEST_F(GitProgramField, AProgramThatHangsEndsAsNotGit) {
    std::string hangs = dir_ / "hangs";
    // Only --version hangs. With exec the shell becomes the sleep itself, so ending that one
    // process leaves no child behind.
    write_executable_file(hangs, git_script("1.0", "[ \"$1\" = --version ] && exec sleep 1000\n"));
    open();
    wait_settled();
    row()->set_git_text(hangs);
    EXPECT_EQ(row()->status(), GitPathStatus(settings::Checking{}));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // Ticks only while the main thread's event loop is free, so a check that blocked the window
    // would keep the count low.
    ticker.start(50);
    // Allows more than the usual five seconds, since the check ends only at its own time limit.
    wait_settled(15000);
    EXPECT_GT(ticks, 10);  // the event loop ran all along
    auto* invalid = std::get_if<Invalid>(&row()->status());
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->error.kind, program::ProblemKind::NotGit);
    EXPECT_EQ(main_thread_checks_, 0);
}
