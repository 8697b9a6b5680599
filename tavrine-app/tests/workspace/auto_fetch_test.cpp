// The background fetch loop over real repositories with bare remotes over file://, its timers stepped by
// hand: which repositories are fetched in a pass, how often, and what each kind of failure leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "git/remote.h"
#include "repo_view_test_support.h"
#include "workspace/auto_fetch.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::install_settings;
using test::pump_until;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScriptGitScope;
using testing::TempDir;
using testing::TempRepo;
using testing::write_executable_file;

struct Loop {
    TempDir config;
    ScopedEnv config_env{"TAVRINE_CONFIG_DIR", config.path()};
    TempDir logs;
    std::unique_ptr<ScriptGitScope> git;
    ManualClock clock;
    int64_t unix_start = 0;
    std::unique_ptr<Workspace> workspace;
    std::vector<std::string> lines;

    Loop() {
        Settings settings;
        settings.fetch_interval = 5;
        install_settings(settings);
        // Every fetch leaves its folder in the log, then the real git runs.
        git = std::make_unique<ScriptGitScope>("for a in \"$@\"; do [ \"$a\" = fetch ] && { pwd >> '" +
                                               (fs::path(logs.path()) / "log").string() +
                                               "'; break; }; done\nexec git \"$@\"\n");
        unix_start = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    }
    void open(const std::vector<std::string>& repos) {
        AppState state;
        state.repos = repos;
        workspace = std::make_unique<Workspace>(state);
        workspace->restore(spawn_discovery(repos), {});
        ASSERT_TRUE(pump_until([&] {
            for (RepoView* view : workspace->tabs)
                if (!view->meta.meta_loaded) return false;
            return true;
        }));
        workspace->start_auto_fetch(&clock);
        AutoFetch& loop = *workspace->auto_fetch();
        // The wall clock moves with the loop's clock, so that "fetched an hour ago" stays true.
        loop.unix_now = [this] {
            auto moved = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start_).count();
            return unix_start + 3600 + moved;
        };
        loop.report = [this](const std::string& line) { lines.push_back(line); };
        start_ = clock.now();
    }
    // Steps the clock and waits until the pass it started has fetched everything it took.
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        ASSERT_TRUE(pump_until([&] { return !workspace->auto_fetch()->busy(); }));
    }
    std::vector<std::string> fetched() const {
        std::vector<std::string> out;
        if (!fs::exists(fs::path(logs.path()) / "log")) return out;
        std::string text = read_file(fs::path(logs.path()) / "log");
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }

private:
    MonoTime start_{};
};

std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

TEST(AutoFetch, RepositoriesAreFetchedInTabOrderOncePerInterval) {
    Loop loop;
    TempRepo a, b;
    a.commit_file("a.txt", "a\n", "root");
    b.commit_file("b.txt", "b\n", "root");
    TempRepo origin_a = a.add_bare_remote(), origin_b = b.add_bare_remote();
    loop.open({a.path(), b.path()});

    loop.advance(4s);
    EXPECT_TRUE(loop.fetched().empty()) << "nothing before the first 5 s";
    loop.advance(1s);
    EXPECT_EQ(loop.fetched(), (std::vector<std::string>{canonical(a.path()), canonical(b.path())}));
    for (int pass = 0; pass < 9; ++pass) loop.advance(30s);
    EXPECT_EQ(loop.fetched().size(), 2u) << "none again within 5 minutes";
    loop.advance(30s);
    EXPECT_EQ(loop.fetched().size(), 4u) << "both again once 5 minutes passed";
    EXPECT_TRUE(loop.lines.empty());
}

TEST(AutoFetch, RepositoryFetchedByHandIsLeftAloneForTheInterval) {
    Loop loop;
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    TempRepo origin = repo.add_bare_remote();
    loop.open({repo.path()});
    RepoView& tab = *loop.workspace->tabs[0];
    // Fetched by hand outside the loop; the tab learns the time from its next metadata load.
    repo.git({"fetch", "-q", "origin"});
    const uint64_t before = tab.meta_applied_generation;
    tab.refresh_meta(false);
    ASSERT_TRUE(pump_until([&] { return tab.meta_applied_generation > before && tab.meta.fetched_at; }));
    const int64_t by_hand = *tab.meta.fetched_at;
    MonoTime start = loop.clock.now();
    loop.workspace->auto_fetch()->unix_now = [&] {
        // Two minutes after the fetch by hand when the loop first looks.
        return by_hand + 115 +
               std::chrono::duration_cast<std::chrono::seconds>(loop.clock.now() - start).count();
    };
    const size_t manual = loop.fetched().size();
    loop.advance(5s);
    for (int pass = 0; pass < 5; ++pass) loop.advance(30s);
    EXPECT_EQ(loop.fetched().size(), manual) << "still within 5 minutes of the fetch by hand";
    for (int pass = 0; pass < 2; ++pass) loop.advance(30s);
    EXPECT_EQ(loop.fetched().size(), manual + 1);
}

TEST(AutoFetch, TwoWorktreesOfOneRepositoryFetchOnceAndBothReload) {
    Loop loop;
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    TempRepo origin = repo.add_bare_remote();
    TempDir worktrees;
    repo.git({"worktree", "add", "-q", "-b", "side", fs::path(worktrees.path()) / "side"});
    loop.open({repo.path(), fs::path(worktrees.path()) / "side"});
    ASSERT_EQ(loop.workspace->tabs.size(), 2u);
    const uint64_t first = loop.workspace->tabs[0]->meta_generation;
    const uint64_t second = loop.workspace->tabs[1]->meta_generation;

    loop.advance(5s);
    EXPECT_EQ(loop.fetched().size(), 1u);
    EXPECT_GT(loop.workspace->tabs[0]->meta_generation, first);
    EXPECT_GT(loop.workspace->tabs[1]->meta_generation, second);
}

TEST(AutoFetch, RepositoryWithoutRemotesIsNeverFetched) {
    Loop loop;
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    loop.open({repo.path()});
    loop.advance(5s);
    for (int pass = 0; pass < 12; ++pass) loop.advance(30s);
    EXPECT_TRUE(loop.fetched().empty());
    EXPECT_TRUE(loop.lines.empty());
}

TEST(AutoFetch, RefusedKeyIsSilentAndWaitsForASuccessfulFetch) {
    Loop loop;
    TempDir bin;
    write_executable_file(bin / "ssh",
                          "#!/bin/sh\necho 'git@host: Permission denied (publickey).' >&2\nexit 255\n");
    ScopedEnv ssh("GIT_SSH_COMMAND", bin / "ssh");
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    repo.git({"remote", "add", "origin", "ssh://git@example.invalid/repo.git"});
    loop.open({repo.path()});
    loop.advance(5s);
    EXPECT_EQ(loop.fetched().size(), 1u);
    EXPECT_TRUE(loop.lines.empty()) << loop.lines.front();
    const std::string dir = fetch_key(loop.workspace->tabs[0]->repo.common_dir);
    EXPECT_TRUE(loop.workspace->fetch_auth_failed.contains(dir));

    loop.advance(6min);
    for (int pass = 0; pass < 12; ++pass) loop.advance(30s);
    EXPECT_EQ(loop.fetched().size(), 1u) << "no retry while the login is refused";

    emit loop.workspace->tabs[0]->raised(repo_event::FetchSucceeded{});
    EXPECT_FALSE(loop.workspace->fetch_auth_failed.contains(dir));
    loop.advance(30s);
    EXPECT_EQ(loop.fetched().size(), 2u);
}

TEST(AutoFetch, UnreachableRemoteLeavesOneLinePerIntervalWithoutCredentials) {
    Loop loop;
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    repo.git({"remote", "add", "origin", "https://user:token@127.0.0.1:9/repo.git"});
    loop.open({repo.path()});
    loop.advance(5s);
    ASSERT_EQ(loop.lines.size(), 1u);
    const std::string& line = loop.lines[0];
    const std::string dir = loop.workspace->tabs[0]->repo.common_dir;
    EXPECT_TRUE(line.starts_with("tavrine: background fetch of " + dir + " failed: ")) << line;
    EXPECT_TRUE(line.ends_with("\n"));
    EXPECT_EQ(line.find("token"), std::string::npos) << line;
    for (int pass = 0; pass < 9; ++pass) loop.advance(30s);
    EXPECT_EQ(loop.lines.size(), 1u);
    loop.advance(30s);
    EXPECT_EQ(loop.lines.size(), 2u);
}

TEST(AutoFetch, HeldNetworkLockIsTriedAgainInTheNextPass) {
    Loop loop;
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    TempRepo origin = repo.add_bare_remote();
    loop.open({repo.path()});
    {
        auto mutex = remote::network_lock_for(loop.workspace->tabs[0]->repo.common_dir);
        std::lock_guard held(*mutex);
        loop.advance(5s);
    }
    EXPECT_TRUE(loop.fetched().empty()) << "git never ran";
    EXPECT_TRUE(loop.lines.empty());
    loop.advance(30s);
    EXPECT_EQ(loop.fetched().size(), 1u);
}

TEST(AutoFetch, SwitchedOffFetchesNothingUntilSwitchedOn) {
    Loop loop;
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    TempRepo origin = repo.add_bare_remote();
    Settings off = Global<Settings>::get();
    off.auto_fetch = false;
    Global<Settings>::set(off);
    loop.open({repo.path()});
    loop.advance(5s);
    loop.advance(30s);
    EXPECT_TRUE(loop.fetched().empty());
    Settings on = Global<Settings>::get();
    on.auto_fetch = true;
    Global<Settings>::set(on);
    loop.advance(30s);
    EXPECT_EQ(loop.fetched().size(), 1u);
}

}  // namespace
}  // namespace tavrine::app
