#include "model/diff_command.h"

#include <fmt/format.h>

namespace tavrine::app::model {

std::vector<std::string> literal_pathspecs(std::span<const std::string> paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& path : paths) out.push_back(":(literal)" + path);
    return out;
}

Result<std::vector<std::string>> diff_command(const Resolved& group, uint32_t context, bool ignore_whitespace,
                                              std::span<const std::string> paths) {
    auto endpoints = TRY(group.diff_args());
    std::vector<std::string> args = {"diff",
                                     "--no-color",
                                     "--no-ext-diff",
                                     "--src-prefix=a/",
                                     "--dst-prefix=b/",
                                     "--find-renames",
                                     "--full-index",
                                     fmt::format("-U{}", context)};
    if (ignore_whitespace) args.emplace_back("-w");
    args.insert(args.end(), endpoints.begin(), endpoints.end());
    args.emplace_back("--");
    for (auto& spec : literal_pathspecs(paths)) args.push_back(std::move(spec));
    return args;
}

}  // namespace tavrine::app::model
