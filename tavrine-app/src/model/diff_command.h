// The one place the diff model builds git's diff command line, with the options its parser relies on,
// so that a user's git configuration (prefixes, external diff, colour) never changes what is parsed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "error.h"
#include "git/target.h"

namespace tavrine::app::model {

// "diff", the fixed options, "-U<context>", "-w" when asked, the group's endpoint arguments, "--" and one
// ":(literal)" pathspec per path. An error when the endpoints are not a pair git's diff can compare.
[[nodiscard]] Result<std::vector<std::string>> diff_command(const Resolved& group, uint32_t context,
                                                            bool ignore_whitespace,
                                                            std::span<const std::string> paths);

[[nodiscard]] std::vector<std::string> literal_pathspecs(std::span<const std::string> paths);

}  // namespace tavrine::app::model
