// What the commit box shows and allows, computed from plain facts so tests read it without a window:
// the message made of the two fields and the way back, the summary's counter, the first description
// line that runs long, the button's label, the switches' states and what blocks a commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrine::app {

// Summaries read best up to this many characters; the counter shows from one more.
inline constexpr size_t SUMMARY_LIMIT = 50;
// Description lines past this many characters get a warning.
inline constexpr size_t DESCRIPTION_LINE_LIMIT = 72;

// Unicode scalar values, not bytes (the text is UTF-8).
[[nodiscard]] size_t char_count(std::string_view text);

// The count the summary's counter shows: none up to SUMMARY_LIMIT characters, counted as typed.
[[nodiscard]] std::optional<size_t> summary_counter(std::string_view summary);
// The 1-based number of the first description line longer than DESCRIPTION_LINE_LIMIT; lines end at
// line feeds, a carriage return before one is not part of the line.
[[nodiscard]] std::optional<size_t> first_long_line(std::string_view description);

// The message the two fields make: the trimmed summary, and when the description holds more than white
// space, a blank line and the description without its leading line feeds and trailing white space.
[[nodiscard]] std::string commit_message(std::string_view summary, std::string_view description);

// A message split back into the two fields.
struct MessageFields {
    std::string summary, description;
    bool operator==(const MessageFields&) const = default;
};
[[nodiscard]] MessageFields split_message(std::string_view message);

// The repository's side of the box, as the last refreshes left it, with the box's own switches.
struct CommitBoxFacts {
    bool rebasing = false;
    bool merging = false;
    size_t conflicted = 0;
    bool has_staged = false;
    uint64_t uncommitted_count = 0;
    bool has_head = false;
    bool head_pushed = false;
    bool amend = false;
    bool skip_hooks = false;
    bool committing = false;
    bool operator==(const CommitBoxFacts&) const = default;
};

// What the box is drawn from besides its two fields.
struct CommitBoxState {
    CommitBoxFacts facts;
    std::string commit_hint;  // the live binding of a commit, shown on the button
    bool operator==(const CommitBoxState&) const = default;
};

// Why no commit can start with this summary, in the interface's words; none when one can.
[[nodiscard]] std::optional<std::string> commit_blocker(const CommitBoxFacts& facts,
                                                        std::string_view summary);
[[nodiscard]] std::string commit_button_label(const CommitBoxFacts& facts);
// The amend switch takes clicks only with a commit to amend and no merge in progress.
[[nodiscard]] bool amend_enabled(const CommitBoxFacts& facts);
// Committing would stage every change first: amend off, no merge, nothing staged.
[[nodiscard]] bool commits_everything(const CommitBoxFacts& facts);

}  // namespace tavrine::app
