#include "git/remote.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "git/repo.h"
#include "process/program.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::TempDir;
using testing::TempRepo;

TEST(NetworkProgress, Reports) {
    struct Case {
        const char* segment;
        std::optional<std::string> report;
    };
    const Case cases[] = {
        {"Receiving objects:  45% (450/1000), 1.20 MiB | 2.00 MiB/s", "Receiving objects 45%"},
        {"Counting objects: 5, done.", std::nullopt},
        {"remote: Counting objects: 50% (1/2)", "Counting objects 50%"},
        {"remote:Counting objects: 50%", std::nullopt},
        {"Writing objects: 7", "Writing objects 7%"},
        {"Writing objects: +12%", "Writing objects 12%"},
        {"Writing objects: -12%", std::nullopt},
        {"Writing objects: %", std::nullopt},
        {"Writing objects: 4294967296%", std::nullopt},
        {"Total 3 (delta 0): 10%", std::nullopt},
        {"  Resolving deltas: 100% (3/3), done.", "Resolving deltas 100%"},
        {"Unknown phase: 10%", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(remote::progress_report(c.segment), c.report) << c.segment;
}

TEST(NetworkProgress, ProgressLines) {
    EXPECT_TRUE(remote::is_progress_line("Receiving objects:  10% (1/10)"));
    EXPECT_TRUE(remote::is_progress_line("remote: Enumerating objects: 5, done."));
    EXPECT_TRUE(remote::is_progress_line("Total 3 (delta 0), reused 0 (delta 0)"));
    EXPECT_TRUE(remote::is_progress_line("Delta compression using up to 8 threads"));
    EXPECT_FALSE(remote::is_progress_line("error: failed to push some refs"));
    EXPECT_FALSE(remote::is_progress_line("Totally"));
}

TEST(SyncErrors, Classification) {
    struct Case {
        std::string err;
        SyncErrorKind kind;
    };
    const Case cases[] = {
        {"fatal: Authentication failed for 'https://host/x'", SyncErrorKind::Auth},
        {"git@host: Permission denied (publickey).", SyncErrorKind::Auth},
        {"fatal: could not read Username for 'https://host': terminal prompts disabled", SyncErrorKind::Auth},
        {"Authentication failed\n ! [rejected] main -> main (non-fast-forward)", SyncErrorKind::Auth},
        {" ! [rejected]        main -> main (fetch first)", SyncErrorKind::Rejected},
        {"hint: You have divergent branches and need to specify how to reconcile divergent branches.",
         SyncErrorKind::Divergent},
        {"fatal: Not possible to fast-forward, aborting.", SyncErrorKind::Divergent},
        {"error: Your local changes to the following files would be overwritten by merge:",
         SyncErrorKind::Dirty},
        {"error: cannot pull with rebase: You have unstaged changes.", SyncErrorKind::Dirty},
        {"fatal: repository not found", SyncErrorKind::Other},
    };
    for (auto& c : cases) {
        NetworkOutput out{"", c.err, false};
        EXPECT_EQ(remote::classify_sync_error(out).kind, c.kind) << c.err;
    }
    NetworkOutput out{"", "error: one\nhint: two", false};
    EXPECT_EQ(remote::classify_sync_error(out).message, "one");
}

TEST(SyncErrors, CredentialsInUrlsAreRemoved) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"fatal: unable to access 'https://me:s3cret@host/x.git/': 403",
         "fatal: unable to access 'https://***@host/x.git/': 403"},
        {"https://token@host", "https://***@host"},
        {"ssh://git@host:22/x and https://host/y", "ssh://***@host:22/x and https://host/y"},
        {"no url at all: a@b", "no url at all: a@b"},
        {"https://host/path@not-userinfo", "https://host/path@not-userinfo"},
    };
    for (auto& c : cases) EXPECT_EQ(remote::redact_urls(c.in), c.out);
}

TEST(SyncErrors, LinksFromRemoteLines) {
    auto links = remote::remote_links(
        "remote: Create a pull request:\r\nremote:   https://host/pr/1  \nremote: https://host/pr/1\n"
        "note remote: https://host/other\nremote: http://plain/x ftp://no\n");
    EXPECT_EQ(links, (std::vector<std::string>{"https://host/pr/1", "http://plain/x"}));
}

// A script standing in for ssh: it records its pid, optionally prints, then sleeps or exits.
std::string write_ssh(const TempDir& dir, const std::string& body) {
    std::string path = dir / "fake-ssh";
    testing::write_file(path, "#!/bin/sh\necho $$ > " + (dir / "ssh.pid") + "\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

bool process_gone(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

pid_t read_pid(const TempDir& dir) {
    for (int i = 0; i < 500; ++i) {
        auto text = testing::read_file(dir / "ssh.pid");
        if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

struct SshRemote {
    TempRepo repo;
    TempDir dir;
    std::optional<testing::ScopedEnv> ssh;
    SshRemote(const std::string& ssh_body) {
        repo.commit_file("a", "a\n", "first");
        repo.git({"remote", "add", "origin", "ssh://example.invalid/x.git"});
        ssh.emplace("GIT_SSH_COMMAND", write_ssh(dir, ssh_body));
    }
};

TEST(NetworkRunner, CancelKillsTheWholeGroup) {
    SshRemote remote("sleep 30");
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto repo = remote.repo.repo();
    auto result = std::async(std::launch::async, [&] {
        return remote::fetch(repo, {cancel, false}, nullptr);
    });
    pid_t ssh = read_pid(remote.dir);
    ASSERT_GT(ssh, 0);
    cancel->store(true);
    auto status = result.wait_for(std::chrono::seconds(5));
    ASSERT_EQ(status, std::future_status::ready);
    auto out = result.get();
    ASSERT_FALSE(out);
    EXPECT_EQ(remote::sync_error(out.error()).kind, SyncErrorKind::Canceled);
    EXPECT_EQ(out.error().message(), "Canceled");
    EXPECT_TRUE(process_gone(ssh));
}

// A git that cannot start: the sync error is Other, shown with what failed, and the cause stays attached.
TEST(NetworkRunner, FailureToStartKeepsItsCause) {
    testing::TempDir dir;
    std::string gone = dir / "gone";
    auto out = remote::fetch(Repo(gone, gone + "/.git", gone + "/.git"), {nullptr, true}, nullptr);
    ASSERT_FALSE(out);
    auto sync = remote::sync_error(out.error());
    EXPECT_EQ(sync.kind, SyncErrorKind::Other);
    EXPECT_TRUE(sync.message.starts_with("failed to run git: ")) << sync.message;
    EXPECT_NE(out.error().cause(), nullptr);
    EXPECT_EQ(sync.message, out.error().full());
}

TEST(NetworkRunner, BackgroundRunGivesUpAfterItsLimit) {
    SshRemote remote("sleep 30");
    remote::set_background_time_limit(std::chrono::milliseconds(300));
    auto out = remote::fetch(remote.repo.repo(), {nullptr, true}, nullptr);
    ASSERT_FALSE(out);
    EXPECT_EQ(remote::sync_error(out.error()).kind, SyncErrorKind::TimedOut);
    EXPECT_EQ(out.error().message(), "The remote didn't answer in time");
    EXPECT_TRUE(process_gone(read_pid(remote.dir)));
}

TEST(NetworkRunner, PublickeyRefusalIsAuth) {
    SshRemote remote("echo 'git@example.invalid: Permission denied (publickey).' >&2; exit 255");
    auto out = remote::fetch(remote.repo.repo(), {nullptr, true}, nullptr);
    ASSERT_FALSE(out);
    EXPECT_EQ(remote::sync_error(out.error()).kind, SyncErrorKind::Auth);
}

TEST(NetworkRunner, BackgroundRunIsBusyWhileAnotherHoldsTheLock) {
    TempRepo repo;
    auto held = remote::acquire_network_lock(remote::network_lock_for(repo.git_dir()), {}, nullptr);
    ASSERT_TRUE(held);
    auto out = remote::fetch(repo.repo(), {nullptr, true}, nullptr);
    ASSERT_FALSE(out);
    EXPECT_EQ(remote::sync_error(out.error()).kind, SyncErrorKind::Busy);
    EXPECT_EQ(out.error().message(), "Another fetch, pull or push is running");
}

TEST(NetworkRunner, InteractiveRunWaitsThenCancels) {
    TempRepo repo;
    auto held = remote::acquire_network_lock(remote::network_lock_for(repo.git_dir()), {}, nullptr);
    ASSERT_TRUE(held);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> texts;
    auto result = std::async(std::launch::async, [&] {
        return remote::fetch(repo.repo(), {cancel, false}, [&](const std::string& t) { texts.push_back(t); });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel->store(true);
    auto out = result.get();
    ASSERT_FALSE(out);
    EXPECT_EQ(remote::sync_error(out.error()).kind, SyncErrorKind::Canceled);
    EXPECT_EQ(texts, std::vector<std::string>{"Waiting for another fetch to finish"});
}

TEST(NetworkRunner, OneLockForOneRepositoryThroughASymlink) {
    TempRepo repo;
    TempDir links;
    std::filesystem::create_symlink(repo.path(), links / "alias");
    EXPECT_EQ(remote::network_lock_for(repo.git_dir()), remote::network_lock_for(links / "alias/.git"));
    EXPECT_EQ(remote::network_lock_for(repo.git_dir()), remote::network_lock_for(repo.git_dir() + "/"));
    TempRepo other;
    EXPECT_NE(remote::network_lock_for(repo.git_dir()), remote::network_lock_for(other.git_dir()));
}

TEST(NetworkRunner, ErrorOutputSegmentsAndRedaction) {
    TempRepo repo;
    TempDir dir;
    testing::write_file(dir / "err",
                        "Receiving objects:  10% (1/10)\rReceiving objects: 100% (10/10), done.\n"
                        "fatal: unable to access 'https://me:tok@host/x/'\nabc\r\nlast");
    testing::ScopedEnv stderr_file("FAKE_GIT_STDERR", dir / "err");
    testing::FakeGitScope fake("", 1);
    std::vector<std::string> texts;
    auto out =
        remote::run_network(repo.repo(), {"fetch"}, {}, [&](const std::string& t) { texts.push_back(t); });
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->success);
    EXPECT_EQ(out->stderr_text, "fatal: unable to access 'https://***@host/x/'\n\nlast");
    EXPECT_EQ(texts, (std::vector<std::string>{"Receiving objects 10%", "Receiving objects 100%"}));
    auto error = remote::classify_sync_error(*out);
    EXPECT_EQ(error.message.find("tok"), std::string::npos);
}

// A remote with history, and a clone of it whose main tracks origin/main.
class SyncFixture : public ::testing::Test {
protected:
    void SetUp() override {
        upstream.commit_file("a.txt", "one\ntwo\nthree\n", "first");
        bare_ = std::make_unique<TempRepo>(upstream.add_bare_remote());
        clone.git({"remote", "add", "origin", bare_->url()});
        clone.git({"fetch", "-q", "origin"});
        clone.git({"checkout", "-q", "-B", "main", "origin/main"});
        clone.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
    }
    void upstream_commits(int n) {
        for (int i = 0; i < n; ++i) upstream.commit_file("u" + std::to_string(i), std::to_string(i), "up");
        upstream.git({"push", "-q", "origin", "main"});
    }
    TempRepo upstream;
    std::unique_ptr<TempRepo> bare_;
    TempRepo clone;
};

TEST_F(SyncFixture, FetchReportsProgress) {
    for (int i = 0; i < 40; ++i) upstream.write("f" + std::to_string(i), std::string(2000, 'a' + i % 26));
    upstream.commit("many");
    upstream.git({"push", "-q", "origin", "main"});
    std::vector<std::string> texts;
    auto out = remote::fetch(clone.repo(), {}, [&](const std::string& t) { texts.push_back(t); });
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_FALSE(texts.empty());
    for (auto& t : texts) EXPECT_TRUE(t.ends_with('%')) << t;
}

TEST_F(SyncFixture, PullCountsNewCommits) {
    upstream_commits(3);
    auto out = remote::pull(clone.repo(), PullMode::Default, {}, nullptr);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, 3u);
}

TEST_F(SyncFixture, NonFastForwardPushIsRejected) {
    upstream_commits(1);
    clone.commit_file("mine", "x", "mine");
    auto out = remote::push(clone.repo(), "main", std::nullopt, {}, nullptr);
    ASSERT_FALSE(out);
    EXPECT_EQ(remote::sync_error(out.error()).kind, SyncErrorKind::Rejected);
}

TEST_F(SyncFixture, DivergentPullWithoutConfigIsDivergent) {
    upstream_commits(1);
    clone.commit_file("mine", "x", "mine");
    auto out = remote::pull(clone.repo(), PullMode::Default, {}, nullptr);
    ASSERT_FALSE(out);
    EXPECT_EQ(remote::sync_error(out.error()).kind, SyncErrorKind::Divergent);
}

TEST_F(SyncFixture, ConflictingMergePullIsConflicts) {
    upstream.commit_file("a.txt", "one\nTHEIRS\nthree\n", "theirs");
    upstream.git({"push", "-q", "origin", "main"});
    clone.commit_file("a.txt", "one\nOURS\nthree\n", "ours");
    auto out = remote::pull(clone.repo(), PullMode::Merge, {}, nullptr);
    ASSERT_FALSE(out);
    EXPECT_EQ(remote::sync_error(out.error()).kind, SyncErrorKind::Conflicts);
}

TEST_F(SyncFixture, DirtyFileInTheWayIsDirty) {
    upstream.commit_file("a.txt", "changed upstream\n", "theirs");
    upstream.git({"push", "-q", "origin", "main"});
    clone.write("a.txt", "local edit\n");
    auto out = remote::pull(clone.repo(), PullMode::Merge, {}, nullptr);
    ASSERT_FALSE(out);
    EXPECT_EQ(remote::sync_error(out.error()).kind, SyncErrorKind::Dirty);
}

TEST_F(SyncFixture, PushLinksEchoedTwiceComeBackOnce) {
    bare_->write_executable("hooks/post-receive",
                            "#!/bin/sh\necho 'Open a pull request: https://example.com/pr/1'\n"
                            "echo 'https://example.com/pr/1'\n");
    clone.git({"checkout", "-q", "-b", "feature/x"});
    clone.commit_file("new", "n", "feature");
    auto out = remote::push(clone.repo(), "feature/x", std::string("origin"), {}, nullptr);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, std::vector<std::string>{"https://example.com/pr/1"});
    EXPECT_EQ(clone.git({"rev-parse", "--abbrev-ref", "feature/x@{upstream}"}), "origin/feature/x\n");
}

TEST(RemoteQueries, FetchedAtReadsTheCommonFolderInALinkedWorktree) {
    TempRepo repo;
    repo.commit_file("a", "a", "first");
    EXPECT_EQ(remote::fetched_at(repo.repo()), std::nullopt);
    TempDir wt;
    repo.git({"worktree", "add", "-q", "-b", "side", wt / "side"});
    testing::write_file(repo.git_dir() + "/FETCH_HEAD", "");
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimensat(AT_FDCWD, (repo.git_dir() + "/FETCH_HEAD").c_str(), times, 0);
    Repo linked(wt / "side", repo.git_dir() + "/worktrees/side", repo.git_dir());
    EXPECT_EQ(remote::fetched_at(linked), 1700000000);
}

TEST(RemoteQueries, PushRemoteChoice) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> config;
        std::optional<std::string> branch;
        std::vector<std::string> remotes;
        std::optional<std::string> push_remote;
    };
    const Case cases[] = {
        {"two_remotes_no_settings",
         {{"remote.origin.url", "u1"}, {"remote.fork.url", "u2"}},
         "main",
         {"origin", "fork"},
         std::nullopt},
        {"one_remote", {{"remote.origin.url", "u1"}}, "main", {"origin"}, "origin"},
        {"dot_remote_falls_back",
         {{"remote.origin.url", "u1"}, {"branch.main.remote", "."}},
         "main",
         {"origin"},
         "origin"},
        {"pushremote_wins",
         {{"remote.origin.url", "u1"},
          {"remote.fork.url", "u2"},
          {"remote.pushdefault", "origin"},
          {"branch.main.pushremote", "fork"}},
         "main",
         {"origin", "fork"},
         "fork"},
        {"pushdefault_over_remote",
         {{"remote.origin.url", "u1"},
          {"remote.fork.url", "u2"},
          {"branch.main.remote", "origin"},
          {"remote.pushdefault", "fork"}},
         "main",
         {"origin", "fork"},
         "fork"},
        {"no_branch_ignores_branch_keys",
         {{"remote.origin.url", "u1"}, {"remote.fork.url", "u2"}, {"branch.main.pushremote", "fork"}},
         std::nullopt,
         {"origin", "fork"},
         std::nullopt},
    };
    for (auto& c : cases) {
        TempRepo repo;
        for (auto& [key, value] : c.config) repo.git({"config", key, value});
        auto config = remote::remote_config(repo.repo(), c.branch);
        EXPECT_EQ(config.remotes, c.remotes) << c.name;
        EXPECT_EQ(config.push_remote, c.push_remote) << c.name;
    }
}

}  // namespace
}  // namespace tavrine
