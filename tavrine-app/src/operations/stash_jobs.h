// Restoring and discarding a stash from the History pane's stash rows. Both name the stash by its
// commit id and run with the repository's mutation gate held, so the stash they act on is looked up
// again only once no other job of the repository can add or drop one; the RepoView methods that start
// and finish them live in the .cpp beside these.
#pragma once

#include <chrono>
#include <string>

#include "error.h"
#include "git/repo.h"

namespace tavrine::app {

// Blocking: applies the stash and drops it.
[[nodiscard]] Status run_stash_restore(const Repo& repo, const std::string& id);
// Blocking: waits up to `wait` for a running operation of the repository, then drops the stash that
// still has commit `id`.
[[nodiscard]] Status run_stash_drop(const Repo& repo, const std::string& id, std::chrono::milliseconds wait,
                                    const std::string& busy_text);

}  // namespace tavrine::app
