// A file shown through its history: its uncommitted changes, then each commit that touched it, every
// one under its own heading.
#pragma once

#include <optional>
#include <string>

#include "loading/model_load.h"

namespace tavrine::app::model {

// At most this many revisions are shown.
inline constexpr uint64_t HISTORY_LIMIT = 200;

// `rev`: start the history there, without the uncommitted part. `branch`: whose review store the model
// names ("detached" when absent).
[[nodiscard]] Result<DiffModel> load_history_diff(const Repo& repo, const std::string& path,
                                                  const std::optional<std::string>& rev,
                                                  const std::optional<std::string>& branch,
                                                  const LoadOptions& options);

}  // namespace tavrine::app::model
