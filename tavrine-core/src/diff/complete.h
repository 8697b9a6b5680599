// Completing parsed diffs with what git's diff text does not tell: binary files found by their content,
// kinds from magic bytes, blob sizes, and added-file entries for untracked files and nested repositories.
// Nothing here fails: where git or the work tree cannot answer, the information is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diff/model.h"
#include "forward.h"

namespace tavrine::diff {

// The text that stands for an untracked folder that is a repository of its own.
inline constexpr std::string_view NESTED_REPO_TEXT = "Nested git repository (not a submodule)\n";

// Binary by head: a NUL byte in the first HEAD_LIMIT bytes.
[[nodiscard]] bool binary_head(std::string_view content);
// Whether the head holds an invalid UTF-8 sequence before its end (a character cut off by the head limit
// does not count).
[[nodiscard]] bool invalid_utf8_head(std::string_view head);

// Per file, in order: whether a file diffed as text is binary after all (one text-conversion query and
// one object batch for all files).
[[nodiscard]] std::vector<bool> binary_after_all(const Repo& repo, NewSide new_side,
                                                 std::span<const FileDiff> files, Textconv textconv);
// Fills `file_type` from the first bytes where they name a kind (one object batch for all files).
void enrich_file_types(const Repo& repo, NewSide new_side, std::vector<std::pair<size_t, FileDiff>>& files);

// Whether git printed a rename or copy without any change of content: no hunks and no "index" line
// (and so no "Binary files" line either).
[[nodiscard]] bool unchanged_rename(const FileDiff& file);
// Completes such files from their content, which is the same on both sides: both get the blob's id,
// `binary` when its head holds a NUL (git's own rule, which `git diff --numstat` follows), and a binary
// one without a kind gets it from its first bytes. The blob is looked up on the new side (`<id>:<path>`
// for a commit, `:0:<path>` for the index) or, for the work tree, on the old side, whose head is then
// read from the work-tree file.
void complete_unchanged_renames(const Repo& repo, const target::Endpoint& from, const target::Endpoint& to,
                                std::span<FileDiff> files);

// An added-file entry for an untracked regular file (links followed); nothing when it cannot be read.
[[nodiscard]] std::optional<FileDiff> untracked_file(const Repo& repo, std::string path);
// The one-line entry of an untracked folder that holds ".git"; nothing for any other folder.
[[nodiscard]] std::optional<FileDiff> untracked_nested_repo(const Repo& repo, std::string path);
// An untracked added file with `content` as its lines (no hunks when empty or binary).
[[nodiscard]] FileDiff synthesize_added(std::string path, std::string_view content);

struct SizeQuery {
    std::optional<std::string> old_id;
    std::optional<std::string> new_id;
    std::optional<std::string> path;  // the work-tree path, for a work-tree new side
};
using SizePair = std::pair<std::optional<uint64_t>, std::optional<uint64_t>>;
// Old and new sizes per item; a work-tree new side takes the entry's own size (links not followed).
[[nodiscard]] std::vector<SizePair> blob_sizes(const Repo& repo, NewSide new_side,
                                               std::span<const SizeQuery> items);

// The bytes as text: unchanged when valid UTF-8 (moved, not copied), else each line that is not valid
// UTF-8 read as Latin-1.
[[nodiscard]] std::string decode_text(std::string bytes);

}  // namespace tavrine::diff
