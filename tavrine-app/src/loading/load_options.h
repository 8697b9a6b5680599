// What a tab's diff loads are made with; part of every load cache key.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace tavrine::app {

struct RepoLoadOptions {
    uint64_t tab_width = 4;
    std::set<std::string> expanded;  // keys of the files shown whole
    uint32_t context_lines = 3;
    bool ignore_whitespace = false;
    bool operator==(const RepoLoadOptions&) const = default;
};

}  // namespace tavrine::app
