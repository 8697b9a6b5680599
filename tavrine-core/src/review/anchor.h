// Comment anchors: how a file is cut into lines for anchoring, and how a comment's lines are found again
// after the file changed (lines inserted above, the lines themselves re-indented).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "review/review.h"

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

// A file's lines prepared for placing many comments on it: the squashed forms and the index of where
// each line text stands are worked out once, on first need, so a search visits only the starts whose
// first line matches instead of every line of the file.
class Lines {
public:
    explicit Lines(std::span<const std::string_view> lines) : raw_(lines) {}
    [[nodiscard]] size_t size() const { return raw_.size(); }
    [[nodiscard]] std::string_view raw(size_t i) const { return raw_[i]; }
    [[nodiscard]] std::string_view squashed(size_t i) const;
    // The 0-based lines that equal `text`, ascending: byte for byte, or in squashed form.
    [[nodiscard]] std::span<const uint32_t> exact_starts(std::string_view text) const;
    [[nodiscard]] std::span<const uint32_t> squashed_starts(std::string_view squashed_text) const;

private:
    using Index = std::unordered_map<std::string_view, std::vector<uint32_t>>;
    std::span<const std::string_view> raw_;
    mutable std::vector<std::string> squashed_;
    mutable std::vector<bool> squashed_done_;
    mutable std::optional<Index> exact_index_, squashed_index_;
};

}  // namespace tavrine::anchor
