// Waiting files: an agent that waits for feedback on a branch announces itself with one small JSON file,
// written by the `tavrine` command-line program. This module reads one such file and tells whether the
// process it names still exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "review/event.h"

namespace tavrine {

struct Waiting {
    std::string author;  // the agent's name
    std::optional<Via> via;
    std::string branch;  // the file counts only for this branch
    uint32_t pid = 0;    // the waiting program's process
    int64_t since = 0;   // when it began waiting, as the writer put it; handed on unread

    // One JSON object with the keys "author", "via", "branch", "pid" and "since" in any order (other keys
    // ignored, none twice), only white space around it; nothing when the bytes break any rule.
    [[nodiscard]] static std::optional<Waiting> parse(std::string_view bytes);
    // The file's bytes: one compact JSON object, keys in field order, "via" left out when absent.
    [[nodiscard]] std::string encode() const;

    bool operator==(const Waiting&) const = default;
};

}  // namespace tavrine
