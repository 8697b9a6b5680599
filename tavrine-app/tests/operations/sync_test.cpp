// Fetch, pull and push from a tab, against a bare remote and two clones over file://: clone A pushes,
// clone B is the tab's repository. The window's prompt is replaced by one that records the question and
// lets the test answer it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <set>
#include <thread>

#include "operations/sync_prompts.h"
#include "repo_view/layout.h"
#include "repo_view/sync_control.h"
#include "repo_view_test_support.h"
#include "services/qstring_utf8.h"

namespace tavrine::app::test {
namespace {

using tavrine::testing::group_still_running;
using tavrine::testing::read_file;
using tavrine::testing::ScopedEnv;
using tavrine::testing::without_newlines;
using tavrine::testing::write_executable_file;

std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// The prompts a view asked, in order, each with its answer still to give.
struct Prompts {
    struct Asked {
        PromptRequest request;
        std::function<void(std::optional<int>)> answer;
    };
    std::vector<Asked> asked;
    void install(RepoView& view) {
        view.sync_prompt = [this](const PromptRequest& request,
                                  std::function<void(std::optional<int>)> answer) {
            asked.push_back({request, std::move(answer)});
        };
    }
    [[nodiscard]] std::vector<std::string> buttons(size_t i = SIZE_MAX) const {
        const auto& r = asked.at(i == SIZE_MAX ? asked.size() - 1 : i).request;
        std::vector<std::string> out;
        for (const auto& b : r.answers) out.push_back(to_utf8(b));
        return out;
    }
    [[nodiscard]] std::string message() const { return to_utf8(asked.back().request.message); }
    [[nodiscard]] std::string detail() const { return to_utf8(asked.back().request.detail); }
    void answer(int index) { asked.back().answer(index); }
};

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        a.commit_file("a.txt", numbered_lines(12), "first");
        bare = std::make_unique<TempRepo>(a.add_bare_remote("origin"));
        b.git({"remote", "add", "origin", bare->url()});
        b.git({"fetch", "-q", "origin"});
        b.git({"checkout", "-q", "-B", "main", "origin/main"});
        b.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
    }
    // A's commit of `content` as a.txt, pushed.
    void a_pushes(const std::string& content, const std::string& message = "theirs") {
        a.commit_file("a.txt", content, message);
        a.git({"push", "-q", "origin", "main"});
    }
    // The tab on B, its first metadata in place.
    std::unique_ptr<RepoView> open_view() {
        auto view = std::make_unique<RepoView>(b.repo());
        prompts.install(*view);
        EXPECT_TRUE(pump_until([&] { return view->meta.meta_loaded; }));
        return view;
    }
    // Waits for the running operation, then for the metadata reload it started.
    static void wait_idle(RepoView& view) {
        ASSERT_TRUE(pump_until([&] { return !view.sync_task.is_live(); }, 20000));
        ASSERT_TRUE(pump_until([&] { return view.meta_applied_generation == view.meta_generation; }));
    }
    static std::string flash_text(const RepoView& view) { return view.flash ? view.flash->text : ""; }
    std::string parents(const std::string& rev) {
        return without_newlines(b.git({"log", "-1", "--format=%P", rev}));
    }

    TempRepo a;
    std::unique_ptr<TempRepo> bare;
    TempRepo b;
    Prompts prompts;
};

// A diverged B (a commit of its own while A pushed one), pull.rebase unset.
class DivergedTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        a_pushes("changed by A\n" + numbered_lines(12));
        b.commit_file("b.txt", "mine\n", "mine");
        a_tip = without_newlines(a.git({"rev-parse", "HEAD"}));
        b_tip = b.head();
    }
    std::string a_tip, b_tip;
};

TEST_F(DivergedTest, TheDivergentQuestionRebasesMergesOrLeavesHeadAlone) {
    auto view = open_view();
    view->pull(PullMode::Default, false);
    EXPECT_EQ(view->activity, "Pulling from origin/main\u2026");
    wait_idle(*view);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.message(), "How should the branches be combined?");
    EXPECT_EQ(prompts.buttons(), (std::vector<std::string>{"Rebase", "Merge", "Cancel"}));
    EXPECT_EQ(prompts.asked.back().request.level, PromptLevel::Info);
    EXPECT_FALSE(view->sync_task.is_live()) << "the question leaves the view idle";

    prompts.answer(2);
    EXPECT_FALSE(view->sync_task.is_live()) << "Cancel starts nothing";
    EXPECT_EQ(b.head(), b_tip);

    prompts.asked.clear();
    view->pull(PullMode::Default, false);
    wait_idle(*view);
    prompts.answer(0);
    EXPECT_TRUE(view->sync_task.is_live());
    wait_idle(*view);
    EXPECT_EQ(flash_text(*view), "Pulled 1 commit from origin/main");
    EXPECT_EQ(parents("HEAD"), a_tip) << "one line: B's commit now sits on A's";
    EXPECT_EQ(without_newlines(b.git({"log", "-1", "--format=%s"})), "mine");
}

TEST_F(DivergedTest, MergeJoinsTheTwoWithAMergeCommit) {
    auto view = open_view();
    view->pull(PullMode::Default, false);
    wait_idle(*view);
    ASSERT_EQ(prompts.asked.size(), 1u);
    prompts.answer(1);
    wait_idle(*view);
    EXPECT_EQ(parents("HEAD"), b_tip + " " + a_tip);
    EXPECT_EQ(flash_text(*view), "Pulled 1 commit from origin/main");
}

TEST_F(DivergedTest, ARefusedPushAsksToPullThenPushesAfterTheRebase) {
    auto view = open_view();
    view->push();
    EXPECT_EQ(view->activity, "Pushing to origin/main\u2026");
    wait_idle(*view);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.message(), "The push was refused");
    EXPECT_EQ(prompts.detail(),
              "origin/main has commits that main doesn't. Pull them first, then push again.");
    EXPECT_EQ(prompts.buttons(), (std::vector<std::string>{"Pull", "Cancel"}));

    prompts.answer(0);
    wait_idle(*view);
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.message(), "How should the branches be combined?");
    prompts.answer(0);
    wait_idle(*view);

    view->push();
    wait_idle(*view);
    EXPECT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(flash_text(*view), "Pushed main to origin/main");
    EXPECT_EQ(without_newlines(bare->git({"rev-parse", "main"})), b.head());
}

TEST_F(SyncTest, AFetchRefusedAsNonFastForwardIsToldNotAskedAbout) {
    // Without "+" in the refspec a rewritten remote branch is refused by the fetch itself.
    b.git({"config", "remote.origin.fetch", "refs/heads/*:refs/remotes/origin/*"});
    a.git({"commit", "-q", "--amend", "-m", "rewritten"});
    a.git({"push", "-q", "--force", "origin", "main"});
    auto view = open_view();
    view->fetch();
    wait_idle(*view);
    EXPECT_TRUE(prompts.asked.empty()) << "a pull could not mend it";
    ASSERT_TRUE(view->sync_notice);
    EXPECT_NE(view->sync_notice->find("non-fast-forward"), std::string::npos) << *view->sync_notice;
}

TEST_F(SyncTest, DirtyTreeStashPullRestore) {
    struct Case {
        const char* name;
        std::string local;  // B's uncommitted a.txt
        bool clash;
    };
    std::string theirs = "changed by A\n" + numbered_lines(12).substr(7);
    std::string local_apart = numbered_lines(11) + "mine\n";
    std::string local_over = "mine\n" + numbered_lines(12).substr(7);
    for (const Case& c : {Case{"apart", local_apart, false}, Case{"overlapping", local_over, true}}) {
        SCOPED_TRACE(c.name);
        // Each case on repositories of its own.
        TempRepo up, bare_repo(TempRepo::Kind::Bare), mine;
        up.commit_file("a.txt", numbered_lines(12), "first");
        up.git({"remote", "add", "origin", bare_repo.url()});
        up.git({"push", "-q", "origin", "main"});
        mine.git({"remote", "add", "origin", bare_repo.url()});
        mine.git({"fetch", "-q", "origin"});
        mine.git({"checkout", "-q", "-B", "main", "origin/main"});
        mine.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
        up.commit_file("a.txt", theirs, "theirs");
        up.git({"push", "-q", "origin", "main"});
        mine.write("a.txt", c.local);

        Prompts asked;
        RepoView view(mine.repo());
        asked.install(view);
        ASSERT_TRUE(pump_until([&] { return view.meta.meta_loaded; }));
        view.pull(PullMode::Default, false);
        wait_idle(view);
        ASSERT_EQ(asked.asked.size(), 1u);
        EXPECT_EQ(asked.asked.back().request.level, PromptLevel::Warning);
        EXPECT_EQ(asked.message(), "Your uncommitted changes are in the way");
        std::string detail = asked.detail();
        EXPECT_NE(detail.find("would be overwritten by merge"), std::string::npos) << detail;
        EXPECT_TRUE(detail.ends_with("\n\nTavrine can stash them, pull, and put them back.")) << detail;
        EXPECT_EQ(asked.buttons(), (std::vector<std::string>{"Stash, Pull and Restore", "Cancel"}));

        asked.answer(0);
        wait_idle(view);
        std::string stashes = mine.git({"stash", "list"});
        if (!c.clash) {
            EXPECT_EQ(flash_text(view), "Pulled 1 commit from origin/main");
            EXPECT_EQ(mine.read("a.txt"), "changed by A\n" + numbered_lines(11).substr(7) + "mine\n");
            EXPECT_EQ(stashes, "") << "the stash went back and is gone";
            EXPECT_FALSE(view.sync_notice);
        } else {
            ASSERT_TRUE(view.sync_notice);
            const std::string& notice = *view.sync_notice;
            EXPECT_TRUE(
                notice.starts_with("Pulled 1 commit from origin/main, but your uncommitted changes clash"))
                << notice;
            std::string details = notice.substr(notice.find("\n\n") + 2);
            EXPECT_TRUE(details.starts_with("CONFLICT")) << details;
            EXPECT_EQ(details.find("\n"), std::string::npos) << "only the CONFLICT line: " << details;
            EXPECT_NE(stashes.find("Left here by Tavrine while pulling"), std::string::npos) << stashes;
        }
    }
}

TEST_F(SyncTest, APullThatStopsWithConflictsSaysHowToGoOnAndWhereTheChangesAre) {
    a_pushes("A's line\n" + numbered_lines(12).substr(7));
    std::string mine = b.commit_file("a.txt", "B's line\n" + numbered_lines(12).substr(7), "ours");
    struct Case {
        PullMode mode;
        bool stash;
        const char* abort;
        std::string notice;
    };
    const Case cases[] = {
        {PullMode::Merge, false, "merge",
         "The pull stopped with conflicts. Resolve them, then commit the merge in a terminal."},
        {PullMode::Rebase, true, "rebase",
         "The pull stopped with conflicts. Resolve them, then run git rebase --continue in a terminal. "
         "Your uncommitted changes are in a stash, shown in the sidebar, to restore afterwards."},
    };
    auto view = open_view();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abort);
        b.write("notes.txt", "uncommitted\n");
        view->pull(c.mode, c.stash);
        wait_idle(*view);
        ASSERT_TRUE(view->sync_notice);
        EXPECT_EQ(*view->sync_notice, c.notice);
        std::string stashes = b.git({"stash", "list"});
        EXPECT_EQ(stashes.find("Left here by Tavrine while pulling") != std::string::npos, c.stash)
            << stashes;
        b.git({c.abort, "--abort"});
        b.git({"reset", "-q", "--hard", mine});
        ASSERT_TRUE(pump_until([&] { return view->meta_applied_generation == view->meta_generation; }));
        view->refresh_meta(false);
        ASSERT_TRUE(pump_until([&] { return view->meta_applied_generation == view->meta_generation; }));
    }
}

TEST_F(SyncTest, AStashedPullWithNothingToStashGoesOnAsAPlainOne) {
    a_pushes("changed by A\n");
    auto view = open_view();
    view->pull(PullMode::Default, true);
    wait_idle(*view);
    EXPECT_FALSE(view->sync_notice) << view->sync_notice.value_or("");
    EXPECT_EQ(flash_text(*view), "Pulled 1 commit from origin/main");
    EXPECT_EQ(b.read("a.txt"), "changed by A\n");
}

TEST_F(SyncTest, APullIntoAnUnbornBranchSaysWhereFrom) {
    a_pushes("changed by A\n");
    TempRepo empty;
    empty.git({"remote", "add", "origin", bare->url()});
    empty.git({"fetch", "-q", "origin"});
    empty.git({"config", "branch.main.remote", "origin"});
    empty.git({"config", "branch.main.merge", "refs/heads/main"});
    RepoView view(empty.repo());
    ASSERT_TRUE(pump_until([&] { return view.meta.meta_loaded; }));
    // What counts here is the outcome; the metadata of an unborn branch may not name its upstream.
    view.meta.upstream = "origin/main";
    view.meta.upstream_gone = false;
    view.pull(PullMode::Default, false);
    wait_idle(view);
    EXPECT_EQ(flash_text(view), "Pulled from origin/main");
    EXPECT_EQ(empty.read("a.txt"), "changed by A\n");
}

// A branch "x" that nothing says where to publish: no upstream, several remotes, no push remote.
class PublishTest : public SyncTest {
protected:
    void add_remotes(int n) {
        for (int i = 1; i < n; ++i) {
            extra.emplace_back(std::make_unique<TempRepo>(TempRepo::Kind::Bare));
            b.git({"remote", "add", "r" + std::to_string(i), extra.back()->url()});
        }
        b.git({"checkout", "-q", "-b", "x"});
        b.commit_file("x.txt", "x\n", "x");
    }
    std::vector<std::unique_ptr<TempRepo>> extra;
};

TEST_F(PublishTest, TwoRemotesAreOfferedAndThePickedOneBecomesTheUpstream) {
    add_remotes(2);
    auto view = open_view();
    ASSERT_FALSE(view->meta.remotes.push_remote);
    view->push();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_FALSE(view->sync_task.is_live()) << "the question leaves the view idle";
    EXPECT_EQ(prompts.message(), "Publish x to which remote?");
    EXPECT_EQ(prompts.buttons(), (std::vector<std::string>{"origin", "r1", "Cancel"}));
    prompts.answer(1);
    EXPECT_EQ(view->activity, "Publishing x to r1\u2026");
    wait_idle(*view);
    EXPECT_EQ(flash_text(*view), "Published x");
    EXPECT_EQ(b.git({"rev-parse", "--abbrev-ref", "x@{upstream}"}), "r1/x\n");
}

TEST_F(PublishTest, SixRemotesOfferFourAndCancelDoesNothing) {
    add_remotes(6);
    auto view = open_view();
    view->push();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.buttons(), (std::vector<std::string>{"origin", "r1", "r2", "r3", "Cancel"}));
    prompts.answer(4);
    EXPECT_FALSE(view->sync_task.is_live());
    EXPECT_FALSE(view->activity);
}

TEST_F(PublishTest, ThePullRequestLinkTheRemotePrintedIsOfferedFor15Seconds) {
    bare->write_executable("hooks/post-receive", "#!/bin/sh\necho 'https://example.test/o/r/pull/new/x'\n");
    b.git({"checkout", "-q", "-b", "x"});
    b.commit_file("x.txt", "x\n", "x");
    auto view = open_view();
    ASSERT_EQ(view->meta.remotes.push_remote, "origin") << "one remote: published there without asking";
    std::vector<QUrl> opened;
    view->open_link = [&](const QUrl& url) { opened.push_back(url); };
    ManualClock clock;
    set_view_clock(&clock);
    view->push();
    EXPECT_EQ(view->activity, "Publishing x to origin\u2026");
    ASSERT_TRUE(pump_until([&] { return !view->sync_task.is_live(); }, 20000));
    EXPECT_EQ(flash_text(*view), "Published x \u00b7 Create a pull request \u2197");
    EXPECT_EQ(view->flash_link, "https://example.test/o/r/pull/new/x");
    view->open_flash_link();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), "https://example.test/o/r/pull/new/x");

    clock.advance(std::chrono::seconds(14));
    EXPECT_TRUE(view->flash) << "longer than a plain flash";
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(view->flash);
    EXPECT_FALSE(view->flash_link);
    set_view_clock(nullptr);
}

TEST(SyncLinks, LabelByKindOfPage) {
    struct Case {
        const char* address;
        const char* label;
    };
    for (const Case& c : {Case{"https://h/o/r/pull/new/x", "Create a pull request \u2197"},
                          Case{"https://h/o/r/-/merge_requests/new?x=1", "Create a pull request \u2197"},
                          Case{"https://h/o/r/compare/main...x", "Create a pull request \u2197"},
                          Case{"https://h/o/r/actions", "Open link \u2197"}}) {
        EXPECT_EQ(link_label(c.address), c.label) << c.address;
    }
}

// A remote whose upload-pack is a script that records its process group and then sleeps.
class SlowRemoteTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        std::string script = dir / "upload-pack";
        write_executable_file(script, "#!/bin/sh\ncut -d' ' -f5 /proc/$$/stat > '" + (dir / "pgid") +
                                          "'\necho $$ > '" + (dir / "pid") + "'\nexec sleep 30\n");
        b.git({"config", "remote.origin.uploadpack", script});
    }
    pid_t read_number(const char* name) {
        pid_t value = -1;
        EXPECT_TRUE(pump_until([&] {
            std::string text = read_file(dir / name);
            if (text.empty() || text.back() != '\n') return false;
            value = static_cast<pid_t>(std::stol(text));
            return true;
        }));
        return value;
    }
    TempDir dir;
};

TEST_F(SlowRemoteTest, ACancelledFetchEndsAtOnceWithNothingLeftRunning) {
    auto view = open_view();
    view->fetch();
    EXPECT_EQ(view->activity, "Fetching\u2026");
    auto model = sync_control(*view, unix_now());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->busy, "Fetching\u2026");
    EXPECT_TRUE(model->cancel);
    pid_t group = read_number("pgid");
    ASSERT_GT(group, 0);

    // Another request meanwhile is told, not dropped.
    view->push();
    EXPECT_EQ(flash_text(*view), "Another operation is running; try again soon");

    view->cancel_sync();
    EXPECT_EQ(view->activity, "Canceling\u2026");
    EXPECT_FALSE(sync_control(*view, unix_now())->cancel) << "pressed once, the cancel button goes";
    ASSERT_TRUE(pump_until([&] { return !view->sync_task.is_live(); }, 3000)) << "still running";
    EXPECT_EQ(flash_text(*view), "Canceled");
    EXPECT_FALSE(view->activity);
    EXPECT_FALSE(group_still_running(group));
}

TEST_F(SlowRemoteTest, APullCannotBeCancelled) {
    a_pushes("changed by A\n");
    auto view = open_view();
    view->pull(PullMode::Default, false);
    auto model = sync_control(*view, unix_now());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->busy, "Pulling\u2026");
    EXPECT_FALSE(model->cancel);
    EXPECT_FALSE(view->sync_cancel);
    view->cancel_sync();
    EXPECT_EQ(view->activity, "Pulling from origin/main\u2026");
    pid_t sleeper = read_number("pid");
    ASSERT_GT(sleeper, 0);
    ::kill(sleeper, SIGTERM);
    wait_idle(*view);
    EXPECT_TRUE(view->sync_notice) << "the remote hung up: told as it is";
}

// Progress faster than the frames: one repaint a frame at most, each new text shown after the label.
TEST_F(SyncTest, ProgressFloodRepaintsAtMostOnceAFrame) {
    // 400 lines in about a second, each text four times over.
    std::string script = b / ".git/noisy-upload-pack";
    write_executable_file(script,
                          "#!/bin/sh\ni=0\nwhile [ $i -lt 400 ]; do\n"
                          "  printf 'Receiving objects: %3d%% (%d/400)\\r' $((i / 4)) $i >&2\n"
                          "  i=$((i + 1))\n  [ $((i % 20)) -eq 0 ] && sleep 0.05\ndone\nexit 1\n");
    b.git({"config", "remote.origin.uploadpack", script});
    auto view = open_view();
    // Only the fetch's own repaints are counted: the first load and the hand-off check land before.
    ASSERT_TRUE(pump_until([&] { return !view->loading && !view->handoff_checking(); }));
    pump_until([] { return false; }, 100);
    ManualClock clock;
    set_view_clock(&clock);
    view->fetch();
    std::set<std::string> shown;
    uint64_t worst = 0;
    // Bounded, so a fetch that never ends fails the test instead of hanging it.
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 20000) {
        uint64_t before = view->redraws();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!view->sync_task.is_live()) break;
        clock.advance(SYNC_PROGRESS_FRAME);
        worst = std::max(worst, view->redraws() - before);
        if (view->activity) shown.insert(*view->activity);
    }
    set_view_clock(nullptr);
    ASSERT_FALSE(view->sync_task.is_live());
    EXPECT_LE(worst, 1u);
    EXPECT_GT(shown.size(), 2u) << "progress was shown as it came";
    for (const auto& text : shown) {
        if (text == "Fetching\u2026") continue;
        EXPECT_TRUE(text.starts_with("Fetching \u00b7 Receiving objects ")) << text;
        EXPECT_TRUE(text.ends_with("%")) << text;
    }
}

// A web remote that asks for credentials: every request is answered 401.
class AskingServer {
public:
    AskingServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] {
            // A few requests at most; the test ends it by closing the socket.
            for (int served = 0; served < 16 && !stop_; ++served) {
                int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                char buffer[4096];
                (void)::read(client, buffer, sizeof buffer);
                const char reply[] =
                    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"t\"\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n";
                (void)::write(client, reply, sizeof reply - 1);
                ::close(client);
            }
        });
    }
    ~AskingServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    [[nodiscard]] int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(SyncTest, ARemoteAskingForCredentialsGetsTheSignInAdviceWithoutTheSecret) {
    AskingServer server;
    b.git({"remote", "set-url", "origin",
           "http://me:hunter2@127.0.0.1:" + std::to_string(server.port()) + "/r.git"});
    ScopedEnv no_askpass("GIT_ASKPASS", std::nullopt), no_ssh_askpass("SSH_ASKPASS", std::nullopt);
    ScopedEnv direct("no_proxy", "127.0.0.1");
    auto view = open_view();
    view->fetch();
    wait_idle(*view);
    ASSERT_TRUE(view->sync_notice);
    const std::string& notice = *view->sync_notice;
    EXPECT_NE(notice.find("Authentication failed"), std::string::npos) << notice;
    EXPECT_NE(notice.find("\n\nTavrine can't ask for passwords."), std::string::npos) << notice;
    EXPECT_NE(notice.find("add your SSH key to ssh-agent (ssh-add)."), std::string::npos) << notice;
    EXPECT_EQ(notice.find("hunter2"), std::string::npos) << notice;
}

}  // namespace
}  // namespace tavrine::app::test
