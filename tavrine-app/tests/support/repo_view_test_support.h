// Shared by the repository view's tests: the fixture repository (main, feature, an origin with
// origin/HEAD, tags and a linked worktree), the settings a view needs, and waiting on the event loop.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <string>

#include "repo_view/repo_view.h"
#include "services/global.h"
#include "services/state.h"
#include "temp_repo.h"

namespace tavrine::app::test {

using tavrine::testing::TempDir;
using tavrine::testing::TempRepo;

// Pumps the event loop until `done` holds (a few seconds at most, so a fault fails instead of hanging).
template <typename F>
bool pump_until(F done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void install_settings(Settings settings = {}) {
    Global<Settings>::set(settings);
    Global<OneBranchRepos>::set({});
}

// feature: 2 commits of its own; main: 3 more since feature left it, pushed to origin (its upstream,
// origin/HEAD pointing at it); tags v1 (light, on the root) and v2 (annotated, on main); a linked
// worktree on branch "side". HEAD is on feature.
struct RepoFixture {
    TempRepo repo;
    TempDir worktrees;
    std::string root, main_tip;
    std::vector<std::string> feature;  // oldest first
    TempRepo origin;

    RepoFixture() : origin(make()) {}

    TempRepo make() {
        root = repo.commit_file("a.txt", "a\n", "root");
        TempRepo bare = repo.add_bare_remote("origin");
        repo.branch("feature");
        repo.checkout("feature");
        feature.push_back(repo.commit_file("f.txt", "1\n", "feature one"));
        feature.push_back(repo.commit_file("f.txt", "2\n", "feature two"));
        repo.checkout("main");
        for (int i = 0; i < 3; ++i)
            main_tip = repo.commit_file("m.txt", std::to_string(i) + "\n", "main " + std::to_string(i));
        repo.git({"push", "-q", "origin", "main"});
        repo.git({"remote", "set-head", "origin", "main"});
        repo.git({"tag", "v1", root});
        repo.git({"tag", "-a", "v2", "-m", "two", main_tip});
        repo.git({"worktree", "add", "-q", "-b", "side", worktrees / "side", root});
        repo.checkout("feature");
        return bare;
    }
};

inline MetaInput full_input(const Repo& repo, RepoMeta previous = {}) {
    return MetaInput{std::move(previous), repo, std::nullopt, false, false, {}};
}

}  // namespace tavrine::app::test
