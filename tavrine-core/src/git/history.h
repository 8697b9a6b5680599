// The commit records read from git: history lists, the full details of chosen commits, the files one
// commit changes, and the signature check of one commit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "forward.h"
#include "text/records.h"

namespace tavrine {

// One commit of a history list, fields in the order of the log format that fills them.
struct CommitSummary {
    std::string id;
    std::vector<std::string> parents;  // first parent first; empty for a root commit
    std::string author_name;
    std::string author_email;
    int64_t author_time = 0;  // seconds since the epoch; 0 when git's field does not parse
    std::string author_date;  // "%ai": date, time and zone offset
    std::string subject;

    bool operator==(const CommitSummary&) const = default;
};

// A CommitSummary from the seven fields of "%H %P %an %ae %at %ai %s" (extra fields are ignored);
// nothing when fewer than seven are given.
[[nodiscard]] std::optional<CommitSummary> commit_summary_from_fields(
    std::span<const std::string_view> fields);

struct CommitDetails {
    std::string id;
    std::vector<std::string> parents;
    std::string author_name;
    std::string author_email;
    int64_t author_time = 0;
    std::string author_date;
    std::string committer_name;
    std::string committer_email;
    std::string committer_date;
    std::string subject;  // the first paragraph's lines, trimmed, joined with blanks
    std::string body;     // what follows the first blank line; empty when there is none
    bool operator==(const CommitDetails&) const = default;
};

struct CommitFile {
    char32_t status = 'M';  // A, C, D, M, R, T (git may also print U or X); similarity scores dropped
    std::string path;       // the new path of a rename or copy
    bool operator==(const CommitFile&) const = default;
};

// The letters are those of git's "%G?".
enum class SignatureStatus : uint8_t {
    Good = 0,        // G
    Untrusted = 1,   // U: good, key of unknown or no trust
    Expired = 2,     // X
    KeyExpired = 3,  // Y
    KeyRevoked = 4,  // R
    Bad = 5,         // B
    Unverified = 6,  // E, or a signature header git reported nothing for
};

struct Signature {
    std::string signer;
    std::string key;
    std::string detail;  // git's verification message, or its error for a signature it could not check
    SignatureStatus status = SignatureStatus::Unverified;
    bool operator==(const Signature&) const = default;
};

// Subject and body of a raw commit message: the first paragraph's lines trimmed and joined with blanks;
// the rest without leading line feeds and trailing white space.
struct MessageParts {
    std::string subject;
    std::string body;
};
[[nodiscard]] MessageParts split_message(std::string_view message);

// Sees the commits read so far; true when it needs no more.
using HistoryProgress = std::function<bool(std::span<const CommitSummary>)>;

namespace history {

// Commits of `revs` (revisions or rev-list options such as "--branches"), at most `max_count`,
// parsed while git prints them. `progress`, when given, sees the records read so far each time their
// number has doubled (from 256 on) until it returns true, so the first rows of a long history can be
// shown before git ends.
[[nodiscard]] Result<std::vector<CommitSummary>> history(const Repo& repo, std::span<const std::string> revs,
                                                         uint64_t max_count,
                                                         const HistoryProgress& progress = {});
// Every commit reachable from HEAD, a branch, a remote-tracking branch or a tag.
[[nodiscard]] Result<std::vector<CommitSummary>> all_history(const Repo& repo, uint64_t max_count,
                                                             const HistoryProgress& progress = {});
// The commits in the order of `ids`, with whole messages; one git run for all.
[[nodiscard]] Result<std::vector<CommitDetails>> commit_details(const Repo& repo,
                                                                std::span<const std::string> ids);
// The files the commit changes against `parent` (else its first parent, or the empty tree for a root).
[[nodiscard]] Result<std::vector<CommitFile>> commit_files(const Repo& repo, std::string_view commit,
                                                           const std::optional<std::string>& parent);
// Absent for an unsigned commit.
[[nodiscard]] Result<std::optional<Signature>> signature(const Repo& repo, std::string_view commit);

}  // namespace history

}  // namespace tavrine
