// One request to change the index or the work tree, as the diff view and the window build it and the
// repository view runs it as one background job.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "staging/discard.h"
#include "staging/stage.h"

namespace tavrine::app {

// One file's share of a line request; `lines` go unchanged to the core.
struct FileLines {
    std::string path;  // repository-relative
    std::vector<stage::PickedLine> lines;
    bool untracked = false;  // not in the index yet
    bool operator==(const FileLines&) const = default;
};

enum class ConflictSide : uint8_t { Ours = 0, Theirs = 1 };

// Which discard of whole paths a request is: it decides only what the flash says afterwards.
enum class DiscardWhat : uint8_t { Files, WholeGroup };

namespace staging_op {
struct Paths {
    bool unstage = false;
    std::vector<std::string> paths;
    bool operator==(const Paths&) const = default;
};
struct All {
    bool unstage = false;
    bool operator==(const All&) const = default;
};
struct Lines {
    bool unstage = false;
    std::vector<FileLines> files;
    bool operator==(const Lines&) const = default;
};
struct DiscardPaths {
    std::vector<std::string> paths;
    DiscardWhat what = DiscardWhat::Files;
    // How many files the paths stand for (a rename is two paths of one file); 0: one per path.
    size_t files = 0;
    [[nodiscard]] size_t file_count() const { return files ? files : paths.size(); }
    bool operator==(const DiscardPaths&) const = default;
};
struct DiscardLines {
    std::vector<FileLines> files;
    bool operator==(const DiscardLines&) const = default;
};
// Shared with the view that keeps it, never copied: the record is what the undo puts back.
struct UndoDiscard {
    std::shared_ptr<const discard::Undo> record;
    // Set when the record is a discard an ended process left unfinished: its record and ref go once
    // the undo has run.
    std::shared_ptr<const discard::Leftover> leftover{};
    bool operator==(const UndoDiscard&) const = default;
};
struct TakeSide {
    std::string path;
    ConflictSide side = ConflictSide::Ours;
    bool operator==(const TakeSide&) const = default;
};
struct RedoConflict {
    std::string path;
    bool operator==(const RedoConflict&) const = default;
};
}  // namespace staging_op

// Numbered 0 to 7 in this order.
using StagingOp = std::variant<staging_op::Paths, staging_op::All, staging_op::Lines,
                               staging_op::DiscardPaths, staging_op::DiscardLines, staging_op::UndoDiscard,
                               staging_op::TakeSide, staging_op::RedoConflict>;

}  // namespace tavrine::app
