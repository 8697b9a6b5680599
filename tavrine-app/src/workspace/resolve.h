// Turning a folder into the repository a tab shows: where its work tree, git folder and common git
// folder are, or why the folder cannot be opened. Blocking; runs on a worker thread.
#pragma once

#include <string>

#include "error.h"
#include "git/repo.h"

namespace tavrine::app {

// The repository whose work tree holds `folder`. Errors name the folder as typed: "{F} doesn't exist or
// isn't a folder", "failed to run git (is it installed and on PATH?)" (the system's error as cause),
// "{F} is a bare repository; open one of its worktrees instead", "{F} isn't a git repository", "{F} is
// not inside a git working tree: {git's error}", "git rev-parse: missing toplevel" / "missing git dir" /
// "missing common dir".
[[nodiscard]] Result<Repo> resolve_repository(const std::string& folder);

}  // namespace tavrine::app
