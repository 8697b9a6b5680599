// Comment anchors: how a file is cut into lines for anchoring, and how a comment's lines are found again
// after the file changed (lines inserted above, the lines themselves re-indented).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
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

// How much of each line an anchor keeps. A comment's lines are found again by their texts, and a few
// kilobytes of a line already tell it from every other line of any file people review; but a minified
// bundle, or a file of NUL bytes, can hold a line of hundreds of megabytes, which would make the
// comment's log line too long for any reader to take back. So each text of an anchor is cut to
// LINE_BYTES (at a character boundary), and the texts of an anchor of many lines share ANCHOR_BYTES
// between them, each cut shorter still: a comment on a thousand lines keeps their first 64 bytes. Lines
// are then compared cut the same way, by a budget worked out from the anchor's own number of texts, so
// anchors taken before there was a cut (whole lines) are found as they were.
inline constexpr size_t LINE_BYTES = 4096;
inline constexpr size_t ANCHOR_BYTES = 64 * 1024;

// The bytes each text of an anchor of `texts` texts (lines, before and after together) keeps.
[[nodiscard]] inline size_t line_budget(size_t texts) {
    return texts == 0 ? LINE_BYTES : std::min(LINE_BYTES, ANCHOR_BYTES / texts);
}
[[nodiscard]] size_t line_budget(const Anchor& anchor);
// The line's first `budget` bytes at most, never ending inside a UTF-8 sequence. Inline: every line
// comparison of a search cuts both sides.
[[nodiscard]] inline std::string_view cut(std::string_view line, size_t budget) {
    if (line.size() <= budget) return line;
    size_t end = budget;
    // Back to the start of the character the cut would split (at most three continuation bytes).
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80; ++back)
        --end;
    return line.substr(0, end);
}

// A file's lines prepared for placing many comments on it: for each budget an anchor compares with,
// the squashed forms of the cut lines and the index of where each cut line stands are worked out once,
// on first need, so a search visits only the starts whose first line matches instead of every line.
class Lines {
public:
    explicit Lines(std::span<const std::string_view> lines) : raw_(lines) {}
    // Not copied: the remembered entry would be the other's.
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    [[nodiscard]] size_t size() const { return raw_.size(); }
    [[nodiscard]] std::string_view raw(size_t i) const { return raw_[i]; }
    // Line i cut to the budget, and its squashed form.
    [[nodiscard]] std::string_view line(size_t i, size_t budget) const { return cut(raw_[i], budget); }
    [[nodiscard]] std::string_view squashed(size_t i, size_t budget) const;
    // The 0-based lines whose cut form equals `cut_text`, ascending: byte for byte, or in squashed form.
    [[nodiscard]] std::span<const uint32_t> exact_starts(std::string_view cut_text, size_t budget) const;
    [[nodiscard]] std::span<const uint32_t> squashed_starts(std::string_view squashed_text,
                                                            size_t budget) const;

private:
    using Index = std::unordered_map<std::string_view, std::vector<uint32_t>>;
    struct Cut {
        std::vector<std::string> squashed;
        std::vector<bool> squashed_done;
        std::optional<Index> exact_index, squashed_index;
    };
    Cut& cut_for(size_t budget) const;
    std::span<const std::string_view> raw_;
    mutable std::map<size_t, Cut> cuts_;
    // The budget asked last and its entry (entries of a map never move): nearly every search uses one.
    mutable size_t last_budget_ = SIZE_MAX;
    mutable Cut* last_cut_ = nullptr;
};

}  // namespace tavrine::anchor
