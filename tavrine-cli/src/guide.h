// The guide that teaches an agent the `tavrine` commands, and the help texts.
#pragma once

#include <string_view>

namespace tavrine::cli {

// The line that marks the guide in an instructions file, so that it is appended once.
inline constexpr std::string_view GUIDE_MARKER = "<!-- tavrine agent guide -->";

extern const std::string_view AGENT_GUIDE;
extern const std::string_view USAGE;

// The help of one command; the general usage for an unknown one.
[[nodiscard]] std::string_view command_help(std::string_view command);

}  // namespace tavrine::cli
