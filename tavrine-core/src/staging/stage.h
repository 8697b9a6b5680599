// Folder staging/: partial patches, staging, commit and undo commit, discard with backups and its undo,
// conflicts.
// It may include text/, process/, git/, diff/.
//
// Staging picked lines: the one-file partial patch that line staging, unstaging and discarding hand to
// `git apply`, built from git's own diff of the file with only the picked changes kept. Bytes throughout,
// so files that are not UTF-8 survive a round trip unchanged. Below them, the operations that stage and
// unstage lines and whole paths.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff/model.h"
#include "error.h"
#include "forward.h"

namespace tavrine::stage {

// One line the user picked in the diff view.
struct PickedLine {
    std::string text;   // as shown: without marker, line end and trailing CR, decoded as diff lines are
    uint32_t line = 0;  // 1-based, on the line's own side: new side for Added, old side for Removed
    LineKind kind = LineKind::Context;  // picked context lines are allowed and ignored

    bool operator==(const PickedLine&) const = default;
};

// One line of a raw hunk and of the finished patch; `text` points into git's output.
struct Line {
    std::string_view text;    // after the marker byte, without the LF; a trailing CR stays
    uint8_t kind = ' ';       // the marker itself: ' ', '+' or '-'
    bool no_newline = false;  // git's "\ No newline at end of file" follows the line

    bool operator==(const Line&) const = default;
};

// A hunk as git printed it, or a hunk of the finished patch with its recounted numbers.
struct RawHunk {
    uint32_t old_start = 0;
    uint32_t old_count = 0;
    uint32_t new_start = 0;
    uint32_t new_count = 0;
    std::vector<Line> lines;
};

// Which way the patch will be applied: Forward unchanged to the old side of git's diff (staging), Reverse
// with -R to its new side (unstaging, discarding).
enum class Direction : bool { Forward, Reverse };

struct Range {
    uint32_t start = 0;
    uint32_t count = 1;
    bool operator==(const Range&) const = default;
};

// "start" or "start,count" (count 1 when absent); each an unsigned 32-bit decimal with an optional '+'.
[[nodiscard]] std::optional<Range> parse_range(std::string_view word);
// A range that must begin with `sign` ('-' old side, '+' new side).
[[nodiscard]] std::optional<Range> parse_signed_range(std::string_view word, char sign);
// The path of the first header line beginning with `prefix` ("+++ " or "--- "), one trailing TAB and a
// leading `side_prefix` ("b/" or "a/") removed; nothing when there is none or it is /dev/null.
[[nodiscard]] std::optional<std::string> header_path(std::span<const std::string_view> header_lines,
                                                     std::string_view prefix, std::string_view side_prefix);

// Git's diff of one file (raw_file_diff) cut down to the picked changes, ready for `git apply --recount`
// (with -R in Reverse). Nothing when no picked line is a change; an error when the file cannot be split
// (conflict, binary, unreadable diff) or the picking no longer matches git's diff.
[[nodiscard]] Result<std::optional<std::string>> partial_patch(std::string_view raw,
                                                               std::span<const PickedLine> picked,
                                                               Direction direction);

inline constexpr std::string_view FILE_CHANGED = "The file changed since it was shown; try again";
inline constexpr std::string_view NO_CHANGES_PICKED = "None of the picked lines are changes";
inline constexpr std::string_view CONVERTED_LINES =
    "This file is shown through its text conversion, whose lines aren't the file's; stage it whole";

// The picks made in `shown`, git's diff of a file through its text conversion, as picks of `raw`, the
// same diff without it: where both have the same hunks with the same kinds of lines in the same places,
// each picked change found in `shown` with its text takes the text of its line in `raw`. CONVERTED_LINES
// where the two differ in shape. A pick that `shown` does not hold as it was picked stays as it is, for
// partial_patch to judge (the view falls back to the unconverted diff when the conversion fails).
[[nodiscard]] Result<std::vector<PickedLine>> unconverted_picks(std::string_view shown, std::string_view raw,
                                                                std::span<const PickedLine> picked);

// The lines of a file, each with its own line feed (the last may have none); none for no bytes.
[[nodiscard]] std::vector<std::string_view> lines_with_ends(std::string_view bytes);
// The picked added lines of a whole file (one git does not track, so it has no diff), checked against
// its `lines` (lines_with_ends): their numbers ascending, each once. FILE_CHANGED when one is out of
// range or its text differs, NO_CHANGES_PICKED when none is an added line.
[[nodiscard]] Result<std::vector<uint32_t>> picked_file_lines(std::span<const std::string_view> lines,
                                                              std::span<const PickedLine> picked);
// The pieces between NUL bytes, empty ones skipped, each decoded as lossy UTF-8.
[[nodiscard]] std::vector<std::string> split_nul(std::string_view bytes);
// The path as git spells it ("./a", "a//b", "a/" become "a", "a/b", "a"); an absolute path, or one with
// nothing left, stays as given, for the checked join to refuse.
[[nodiscard]] std::string git_spelling(const std::string& path);
// The paths not in `excluded`, in their first order, each once.
[[nodiscard]] std::vector<std::string> paths_except(std::span<const std::string> paths,
                                                    std::span<const std::string> excluded);

// Stages or unstages the picked lines of one file; an untracked file gets an index entry holding
// only its picked lines.
[[nodiscard]] Status stage_lines(const Repo& repo, std::string_view path, stage::Untracked untracked,
                                 std::span<const stage::PickedLine> picked, stage::Unstage unstage);
// `git apply --cached` of a patch read from standard input (Reverse adds -R).
[[nodiscard]] Status apply_cached(const Repo& repo, std::string patch, stage::Direction direction);
// git's plain diff of one file (no renames, no text conversion, a/ and b/ prefixes, three lines of
// context), the bytes unchanged.
[[nodiscard]] Result<std::string> raw_file_diff(const Repo& repo, std::string_view path,
                                                stage::Changes changes);
// The picks as lines of `raw` (raw_file_diff of the same path and changes): unchanged unless a
// textconv driver applies to the path, whose converted lines the view showed (unconverted_picks).
[[nodiscard]] Result<std::vector<stage::PickedLine>> raw_picks(const Repo& repo, std::string_view path,
                                                               stage::Changes changes, std::string_view raw,
                                                               std::span<const stage::PickedLine> picked);
// An empty list stages nothing.
[[nodiscard]] Status stage_paths(const Repo& repo, std::span<const std::string> paths);
// A resolved conflict gets its conflict back; other paths get HEAD's version (no entry before the
// first commit).
[[nodiscard]] Status unstage_paths(const Repo& repo, std::span<const std::string> paths);
// Everything but conflicted files, which stay unmerged.
[[nodiscard]] Status stage_all(const Repo& repo);
// Everything staged; during a merge-like operation conflicted entries stay and resolved ones get
// their conflicts back.
[[nodiscard]] Status unstage_all(const Repo& repo);
// `git <first> <second> -- <literal paths>` in as many runs as the command-line limit needs.
[[nodiscard]] Status run_in_batches(const Repo& repo, std::string_view first, std::string_view second,
                                    std::span<const std::string> paths);
// Puts resolved paths back in conflict: from git's resolve-undo records where it has them (a side that
// deleted the file included), otherwise `update-index --unresolve`. Only the index changes.
[[nodiscard]] Status unresolve(const Repo& repo, std::span<const std::string> paths);

}  // namespace tavrine::stage
