// The history fixture shared by the commit-row and History-pane tests: branch x merged into main, tag
// v1 on the root, three branches on one commit, main pushed and in step with origin/main, and the
// checked-out branch "work" with three commits not pushed (the newest without a message).
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "repo_view_test_support.h"

namespace tavrine::app::test {

struct HistoryRepo {
    TempRepo repo;
    std::string root, on_x, on_main, merge, work_one, work_two, no_message;
    TempRepo origin;  // made last: making it fills the ids above

    HistoryRepo() : origin(make()) {}

    TempRepo make() {
        root = repo.commit_file("a.txt", "a\n", "root");
        TempRepo bare = repo.add_bare_remote("origin");
        repo.branch("x");
        repo.checkout("x");
        on_x = repo.commit_file("x.txt", "x\n", "on x");
        repo.checkout("main");
        on_main = repo.commit_file("m.txt", "m\n", "on main");
        repo.git({"merge", "-q", "--no-ff", "--no-edit", "x"});
        merge = repo.head();
        repo.git({"tag", "v1", root});
        for (const char* name : {"topic-aaaaaa", "topic-bbbbbb", "topic-cccccc"})
            repo.git({"branch", name, on_main});
        repo.git({"push", "-q", "-u", "origin", "main"});
        repo.branch("work");
        repo.checkout("work");
        repo.git({"push", "-q", "-u", "origin", "work"});
        work_one = repo.commit_file("w.txt", "w\n", "work one");
        work_two = repo.commit_file("w.txt", "w2\n", "work two");
        repo.git({"commit", "-q", "--allow-empty", "--allow-empty-message", "-m", ""});
        no_message = repo.head();
        return bare;
    }
};

// A view of the fixture with its metadata loaded.
inline std::unique_ptr<RepoView> loaded_view(const TempRepo& repo) {
    auto view = std::make_unique<RepoView>(repo.repo());
    EXPECT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading; }));
    return view;
}

inline size_t row_of(const RepoView& view, const std::string& id) {
    const auto& commits = *view.meta.commits;
    auto it = std::find_if(commits.begin(), commits.end(), [&](auto& c) { return c.id == id; });
    EXPECT_NE(it, commits.end());
    return static_cast<size_t>(it - commits.begin());
}

}  // namespace tavrine::app::test
