// How the diff model asks for one group's diff: the core's one builder of diff command lines, set up with
// the loaders' context, white-space and path options.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "diff/command.h"
#include "error.h"
#include "git/target.h"

namespace tavrine::app::model {

// git's diff of the group's endpoints with "-U<context>", "-w" when asked and one ":(literal)" pathspec per
// path. An error when the endpoints are not a pair git's diff can compare.
[[nodiscard]] Result<diff::Command> diff_command(const Resolved& group, uint32_t context,
                                                 bool ignore_whitespace, std::span<const std::string> paths);

[[nodiscard]] std::vector<std::string> literal_pathspecs(std::span<const std::string> paths);

}  // namespace tavrine::app::model
