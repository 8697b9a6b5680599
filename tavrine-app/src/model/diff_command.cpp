/*
 * Builds the command for one group's diff; a pair of endpoints the builder refuses comes back as
 * its error before any option is set.
 */
#include "model/diff_command.h"

namespace tavrine::app::model {

std::vector<std::string> literal_pathspecs(std::span<const std::string> paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    // Without the prefix git would read a name such as a[1].txt as a pattern.
    for (const auto& path : paths) out.push_back(":(literal)" + path);
    return out;
}

Result<diff::Command> diff_command(const Resolved& group, uint32_t context, bool ignore_whitespace,
                                   std::span<const std::string> paths) {
    auto command = TRY(diff::Command::between(group));
    command.context(context).ignore_whitespace(ignore_whitespace).paths(paths);
    return command;
}

}  // namespace tavrine::app::model
