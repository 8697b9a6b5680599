// Commit drafts: the commit box's text kept per repository and branch in the process-wide drafts (and
// so in the state file), saved half a second after the last edit, brought back when the tab shows that
// branch again, and git's prepared message in a box the user has not written in. The RepoView methods
// that save and load them live in the .cpp beside these.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tavrine::app {

// A burst of typing saves once, this long after its last keystroke.
inline constexpr std::chrono::milliseconds DRAFT_SAVE_DELAY{500};

// The key of a draft: the repository's common git folder as the tab opened it, "#", and the branch
// ("HEAD" while HEAD is detached).
[[nodiscard]] std::string draft_key_for(const std::string& common_dir,
                                        const std::optional<std::string>& branch);

// A message as the box would give it back once put into its fields, so that the program's own texts
// compare equal to what the box then holds.
[[nodiscard]] std::string box_form(const std::string& message);

}  // namespace tavrine::app
