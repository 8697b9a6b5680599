// The line grammar of git's unified diff: a state machine fed one output line at a time that builds
// FileDiff values and hands each on when it ends, plus the helpers that read file headers, quoted paths
// and hunk headers. Used by the diff stream and by the file history, each with its own reader.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "diff/model.h"

namespace tavrine::diff {

struct HunkHeader {
    uint32_t old_start = 0;
    uint32_t old_count = 1;
    uint32_t new_start = 0;
    uint32_t new_count = 1;
    std::string section;

    bool operator==(const HunkHeader&) const = default;
};

// The old and new paths of what follows "diff --git ", without their "a/" and "b/" prefixes.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> split_git_header_paths(
    std::string_view text);
// Decodes one C-quoted path ("\"a\\tb\""); any other text is returned as it stands.
[[nodiscard]] std::string unquote(std::string_view text);
// The path of a "--- " or "+++ " line without `prefix`; absent for /dev/null.
[[nodiscard]] std::optional<std::string> parse_side_path(std::string_view text, std::string_view prefix);
// What follows "@@ ": the two ranges and the section text.
[[nodiscard]] std::optional<HunkHeader> parse_hunk_header(std::string_view text);
// text::is_utf8 with a fast path over ASCII, for whole files and every diff line.
[[nodiscard]] bool valid_utf8(std::string_view bytes);
// Each byte becomes the character with the same code (U+0000 to U+00FF).
[[nodiscard]] std::string decode_latin1(std::string_view bytes);
// Completes a file whose last line has been read: a mode change with hunks is a modification, the kind
// by name, Git LFS pointer pairs.
[[nodiscard]] FileDiff finish_file(FileDiff file);

// Feeds git's diff output line by line; every file that ends (at the next file header or at `end`) goes
// through finish_file and then to `on_finished`.
class Grammar {
public:
    explicit Grammar(std::function<void(FileDiff)> on_finished) : on_finished_(std::move(on_finished)) {}

    // One line of output without its line feed.
    void line(std::string_view bytes);
    // The output ended: the current file, if any, is finished.
    void end();
    // The output broke off: the current file is dropped unfinished.
    void drop_current();
    // Whether the current hunk still expects lines: the next line is then a hunk line, whatever it holds.
    [[nodiscard]] bool in_hunk() const { return current_ && (old_remaining_ || new_remaining_); }
    // How many more lines the current hunk's header promises on its longer side (0 outside a hunk).
    [[nodiscard]] size_t lines_ahead() const {
        return current_ ? std::max(old_remaining_, new_remaining_) : 0;
    }
    // The path of the file being read (empty when none is).
    [[nodiscard]] std::string_view current_path() const {
        return current_ ? current_->path() : std::string_view();
    }

    // Once a file being read holds `lines` lines, `wanted` is asked whether its first part is of use, and
    // when it is, `take` gets a copy of the file so far (its last hunk cut where the reading is, the
    // header's counts kept): a caller can show the start of a very large file while the rest is read.
    // At most once a file; the file itself still ends as usual.
    void set_partial(size_t lines, std::function<bool()> wanted, std::function<void(FileDiff)> take);

private:
    void hunk_line(std::string_view bytes);
    void header_line(std::string_view bytes);
    void start_hunk(std::string_view rest);
    void finish_current();
    void hand_partial();

    // The lines of the current file's last hunk: they are gathered in `open_lines_`, whose room is reused
    // from hunk to hunk, and handed to the hunk when it ends, in one block of exactly their size.
    [[nodiscard]] DiffLines* last_lines();
    void finish_hunk();

    std::function<void(FileDiff)> on_finished_;
    std::optional<FileDiff> current_;
    uint32_t old_counter_ = 0, new_counter_ = 0;
    uint32_t old_remaining_ = 0, new_remaining_ = 0;
    DiffLines open_lines_;
    bool hunk_open_ = false;
    size_t last_hunk_count_ = 0;  // hunks of the file finished last
    // The partial hand-over: lines read of the current file, and at how many it happens (0: never).
    size_t file_lines_ = 0, partial_lines_ = 0;
    std::function<bool()> partial_wanted_;
    std::function<void(FileDiff)> partial_take_;
};

}  // namespace tavrine::diff
