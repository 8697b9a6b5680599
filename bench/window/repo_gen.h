// Repositories for the whole-window benchmark, generated from a seed through `git fast-import`: the same
// case and seed give the same commits, byte for byte, on every machine. Each has a base branch `main`
// and a checked-out branch `feature` whose commits are what the window shows by default (the branch
// against its base), with a clean work tree (but for the worktree case) and an index that is not racy.
//
//   10k      one commit that changes 10,000 source files in a few places each
//   100k     one commit that rewrites one line in four of 100,000 files (a diff of about 500 MB)
//   huge     one commit with a 30 MB JSON file added, a 5 MB one-line JavaScript file changed and a
//            50,000-line C file changed in 500 places
//   history  100,000 commits on `main` and three topic branches merged back now and then, tags, and a
//            few commits on `feature`
//   worktree 100,000 small files, `feature` one commit ahead, and about 4,400 uncommitted changes in
//            the work tree (edited, staged, deleted and untracked files) beside an ignored build folder
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrine::window_bench {

struct Generated {
    std::string base = "main";       // the base branch
    std::string commit = "feature";  // the branch the window shows
    uint64_t files_changed = 0;      // files the feature commits touch
    uint64_t commits = 0;            // commits in the repository
};

// The cases, in the order they are listed above.
const std::vector<std::string>& repo_cases();

// Writes repository `name` into `dir` (created; it must not exist or be empty). Fails the program on
// an unknown case or when git fails.
Generated generate_repo(const std::string& name, const std::string& dir, uint64_t seed);

}  // namespace tavrine::window_bench
