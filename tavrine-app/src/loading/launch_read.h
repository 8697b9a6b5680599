// What a launch reads for the tab it will show first as soon as that folder's repository is found,
// while the window is still being built: on a large work tree the status is the longest of the first
// load's git runs, and the diff of a branch against its base waits for the branch, HEAD and the default
// base. The tab's first metadata load takes them over.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>

#include "error.h"
#include "git/repo.h"
#include "loading/meta.h"
#include "loading/status_read.h"

namespace tavrine::app {

// Begins the reads once `outcome` gives a repository, waiting at most `wait` for it. A later start
// replaces an earlier one that no tab took.
void start_launch_reads(std::shared_future<Result<Repo>> outcome, std::chrono::milliseconds wait);
// The branch, HEAD and the default base the launch read for `repo`, when they are read; none otherwise,
// and none once the status read was taken. Never waits.
[[nodiscard]] std::optional<MetaHead> launch_head(const Repo& repo);
// The launch's status read when it was begun for `repo` and not yet taken, adopted for `generation`;
// none otherwise. The first tab to ask takes the reads, whatever its repository. A read that has not
// begun by then never begins.
[[nodiscard]] std::shared_ptr<SharedStatusRead> take_launch_status_read(const Repo& repo,
                                                                        uint64_t generation);
// Once the launch's tabs began their loads: a tab opened later must not take a read of the past.
void close_launch_reads();

}  // namespace tavrine::app
