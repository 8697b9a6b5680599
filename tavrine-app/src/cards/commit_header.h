// What the commit card of a one-commit load shows beside the commit itself: its parents, each with the
// subject the history list knows for it, and the ref badges of the commit. Built by the repository
// view when it installs a load, read by the card.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "git/history.h"

namespace tavrine::app {

// Sorted in this order: HEAD, other local branches, tags, remote-tracking branches.
enum class LabelKind : uint8_t { Head = 0, Local = 1, Tag = 2, Remote = 3 };

// One ref badge of a listed commit.
struct CommitLabel {
    std::string name;                     // short ref name; "HEAD" for a detached HEAD
    std::optional<std::string> upstream;  // a local branch's upstream when it points at the same commit
    LabelKind kind = LabelKind::Local;
    bool operator==(const CommitLabel&) const = default;
};

// A commit the card links to; `subject` is absent when the history list does not hold the commit (and
// may be empty when it does).
struct CommitRef {
    std::string id;
    std::optional<std::string> subject;
    bool operator==(const CommitRef&) const = default;
};

struct CommitHeader {
    CommitDetails details;
    std::vector<CommitRef> parents;  // in the order of `details.parents`; none for a root commit
    std::vector<CommitLabel> labels;
    bool operator==(const CommitHeader&) const = default;
};

}  // namespace tavrine::app
