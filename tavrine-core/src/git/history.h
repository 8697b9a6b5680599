// The commit records read from git: history lists, the full details of chosen commits, the files one
// commit changes, and the signature check of one commit. CommitSummary and the record helpers live in
// records.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/records.h"

namespace tavrine {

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

}  // namespace tavrine
