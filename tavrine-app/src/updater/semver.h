// Semantic versions as the update check compares them: the running build against the released one.
// Parsing is strict (three numbers without leading zeros, dot-separated identifiers), so a version that
// a release process mistyped never counts as newer.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::app::updater {

struct SemVer {
    uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // pre-release identifiers; empty for a release
    std::string build;             // build metadata, kept for display only

    // Precedence as semantic versioning defines it. Build metadata takes no part: two builds of one
    // version are the same version, so a build that carries none is not offered itself for ever.
    [[nodiscard]] std::strong_ordering operator<=>(const SemVer& other) const;
    [[nodiscard]] bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// Nothing unless `text` is exactly MAJOR.MINOR.PATCH[-PRE][+BUILD].
[[nodiscard]] std::optional<SemVer> parse_semver(std::string_view text);

// Whether `candidate` is strictly newer than `running`; false when either does not parse.
[[nodiscard]] bool is_newer(std::string_view candidate, std::string_view running);

}  // namespace tavrine::app::updater
