// What a tab shows when a fetch, pull or push ends: a flash, a flash with a link to open, a lasting
// notice, or one of the four questions whose answer starts the next operation. The texts are built by
// pure functions here so that they can be read without a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "operations/sync_jobs.h"
#include "ui/prompt.h"

namespace tavrine::app {

// A flash that carries a link stays this long.
inline constexpr std::chrono::seconds FLASH_LINK_TIME{15};
// The most remotes the publish question offers.
inline constexpr size_t PUBLISH_CHOICES = 4;
// What the sign-in advice names for adding a key to the agent.
inline constexpr const char* SSH_ADD_COMMAND = "ssh-add";

// The label of a link a push printed: a pull-request page, or any other page.
[[nodiscard]] std::string link_label(const std::string& address);
// The lines of a failed restore that tell of conflicts, or all of it when none do.
[[nodiscard]] std::string conflict_lines(const std::string& restore_error);
// The notice of a pull that stopped with conflicts.
[[nodiscard]] std::string conflicts_notice(PullMode mode, bool stashed);

// The four questions of the sync flow, with their window prompts.
[[nodiscard]] PromptRequest divergent_prompt(const std::string& branch, const std::string& upstream);
[[nodiscard]] PromptRequest dirty_prompt(const std::string& git_message);
[[nodiscard]] PromptRequest rejected_prompt(const std::string& branch, const std::string& upstream);
// Offers the first PUBLISH_CHOICES remotes, then Cancel.
[[nodiscard]] PromptRequest publish_prompt(const std::string& branch,
                                           const std::vector<std::string>& remotes);

}  // namespace tavrine::app
