// Comment anchors: how a file is cut into lines for anchoring, and how a comment's lines are found again
// after the file changed (lines inserted above, the lines themselves re-indented).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "review.h"

namespace tavrine::anchor {

enum class Outcome { InPlace, Relocated, Lost };

struct Placement {
    uint32_t line = 0;  // 1-based
    uint32_t end_line = 0;
    Outcome outcome = Outcome::Lost;
    bool operator==(const Placement&) const = default;
};

// The lines of a text without their breaks: "\n", then one "\r" before it and one more "\r" at the end of
// the line. An empty text has no lines; a final "\n" starts no empty line.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);
// The text cut at runs of Unicode white space, empty pieces dropped, joined with single spaces.
[[nodiscard]] std::string squash_whitespace(std::string_view text);

// A file's lines with their squashed forms, worked out once for every comment placed on the file.
class Lines {
public:
    explicit Lines(std::span<const std::string_view> lines);
    [[nodiscard]] size_t size() const { return raw_.size(); }
    [[nodiscard]] std::string_view raw(size_t i) const { return raw_[i]; }
    [[nodiscard]] std::string_view squashed(size_t i) const { return squashed_[i]; }

private:
    std::span<const std::string_view> raw_;
    std::vector<std::string> squashed_;
};

}  // namespace tavrine::anchor
