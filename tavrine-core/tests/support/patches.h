// A catalogue of small named patches in git's own diff format, shared by the parser, staging and discard
// tests. Where a patch is a plain content change, `before` and `after` hold the file's content on both
// sides, so a test can write `before`, apply `text` and expect `after` (the catalogue's own test does).
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "diff/model.h"

namespace tavrine::testing::patches {

struct Patch {
    std::string_view name;
    std::string_view path;  // the file it changes (the new path of a rename)
    std::string_view text;
    std::optional<std::string_view> before;  // absent where the patch is not a plain content change
    std::optional<std::string_view> after;
};

// The old file lacks a final line feed, the new one gains a line and keeps the lack.
extern const Patch MISSING_FINAL_NEWLINE;
// Neither side ends with a line feed; the last line changes.
extern const Patch NO_NEWLINE_BOTH_SIDES;
// Lines ending in CR LF.
extern const Patch CRLF;
extern const Patch ADDED_FILE;
extern const Patch DELETED_FILE;
// An added file without content: a header and no hunks.
extern const Patch EMPTY_FILE;
// A rename without changes (similarity 100).
extern const Patch RENAME;
// Only the executable bit changes.
extern const Patch MODE_CHANGE;
extern const Patch BINARY;
// Two hunks in one file.
extern const Patch TWO_HUNKS;
// Paths git C-quotes: a TAB and "é" given as octal escapes.
extern const Patch QUOTED_PATHS;
// A line in Latin-1 (the byte E9) beside UTF-8 lines.
extern const Patch LATIN1_LINE;
// Both sides are Git LFS pointers (sizes 1500 and 1000).
extern const Patch LFS_POINTER;
extern const Patch SUBMODULE;
extern const Patch SYMLINK;
// Two files, the second cut off inside its hunk.
extern const Patch CUT_OFF;
// A hunk that still expects lines when a "diff --git" line comes: it is read as a context line.
extern const Patch HEADER_INSIDE_HUNK;
// Text that is not a diff at all.
extern const Patch NOT_A_PATCH;

[[nodiscard]] std::span<const Patch* const> all();

// The files of a diff text as the line grammar gives them (no git run, no content checks).
[[nodiscard]] std::vector<FileDiff> parse(std::string_view text);

}  // namespace tavrine::testing::patches

namespace tavrine {
// Readable failure output for whole-value comparisons.
void PrintTo(const FileDiff& file, std::ostream* out);
void PrintTo(const DiffLine& line, std::ostream* out);
}  // namespace tavrine
