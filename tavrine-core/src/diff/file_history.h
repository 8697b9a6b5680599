// The history of one file: every commit that changed it, newest first and across renames, each with that
// commit's diff of the file parsed and completed. One `git log --follow --patch` run whose output
// interleaves a header record per commit with the commit's diff, retried without text conversion when
// it fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diff/model.h"
#include "forward.h"
#include "git/history.h"

namespace tavrine {

struct HistoryOptions {
    std::optional<std::string> rev;  // where to start; absent means HEAD
    uint64_t limit = 200;            // revisions wanted; 0 counts as 1
    uint32_t context = 3;            // lines of context around each change
    bool ignore_whitespace = false;
};

// One commit of a file's history: the commit's record and its diff of the file (at least one file; older
// revisions carry the file's old path, and a rename shows as Renamed).
struct FileRevision : CommitSummary {
    std::vector<FileDiff> files;

    // The revision as a comparison: its first parent (the empty tree for a root commit) against it.
    [[nodiscard]] Resolved resolved() const;

    bool operator==(const FileRevision&) const = default;
};

struct FileHistory {
    std::vector<FileRevision> revisions;  // newest first, at most the limit asked for
    bool has_more = false;                // older commits exist that are not in the list
};

namespace file_history {

// Every commit that changed `path` (following renames), newest first, each with its parsed diff of
// the file; empty for a repository without commits. A failed run is retried without text conversion.
[[nodiscard]] Result<FileHistory> file_history(const Repo& repo, std::string_view path,
                                               const HistoryOptions& options);
// The history of `followed` as it is named at the start (no look-up of HEAD or of a staged rename
// first: what `file_history` asks before it runs this): one run, retried without text conversion.
[[nodiscard]] Result<FileHistory> followed_history(const Repo& repo, std::string_view followed,
                                                   const HistoryOptions& options);
// One run of `git <args>`: a log with patches and header records, parsed into at most `limit` revisions.
[[nodiscard]] Result<FileHistory> history_attempt(const Repo& repo, const Args& args, uint64_t limit,
                                                  diff::Textconv textconv);

}  // namespace file_history

}  // namespace tavrine
