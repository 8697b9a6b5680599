// The commit graph beside the history list: a topological order, the lane of each commit and the line
// pieces of each row, and the reachability questions the selection asks. Pure functions over commit
// records; only `id` and `parents` are read. Commits are known by their index in the list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "git/history.h"

namespace tavrine::graph {

// A parent more than this many rows below its child is far: its line is cut and resumed.
inline constexpr size_t FAR_ROWS = 12;

// One line piece of a half row. `from` is the lane at the top of the half, `to` the lane at its bottom;
// equal lanes make a straight vertical line.
struct Edge {
    uint64_t from = 0;
    uint64_t to = 0;
    uint64_t color = 0;
    bool operator==(const Edge&) const = default;
};

// Where a lane is cut (`down`: it leaves toward a parent far below or not listed) or resumes (the row
// right above that parent).
struct Arrow {
    uint64_t lane = 0;
    uint64_t color = 0;
    bool down = false;
    bool operator==(const Arrow&) const = default;
};

// One row per commit, in list order. `above` runs from the row's top edge down to the dot, `below` from
// the dot down to the row's bottom edge. Colour numbers count up as lanes open; with HEAD given, 0 is
// HEAD's lane.
struct Row {
    std::vector<Edge> above;
    std::vector<Edge> below;
    std::vector<Arrow> arrows;
    uint64_t lane = 0;
    uint64_t color = 0;
    bool operator==(const Row&) const = default;
};

struct Layout {
    std::vector<Row> rows;
    // The number of columns the widest row needs.
    uint64_t width = 0;
};

// A set of commit indices, ascending and without repeats.
using Indices = std::vector<size_t>;

// Every commit before its parents, first-parent lines kept together; HEAD's tip (when it is one) first.
// A commit caught in a cycle is left out.
[[nodiscard]] std::vector<CommitSummary> sort(std::vector<CommitSummary> commits,
                                              const std::optional<std::string>& head);

// The first rows of the graph of a history still being read, as they will be once it is whole.
struct FirstRows {
    std::vector<CommitSummary> commits;  // in graph order
    std::vector<Row> rows;
};

// The first `count` rows of `sort` then `layout` over commits read so far in git's order (which lists a
// commit before its parents unless commit dates run backwards), or nothing while more commits could
// still change them. Fewer rows when there are fewer commits, all of whose parents are listed.
[[nodiscard]] std::optional<FirstRows> first_rows(std::span<const CommitSummary> commits,
                                                  const std::optional<std::string>& head, size_t count);

// Lanes and line pieces for commits in graph order. With `head` given, column 0 is kept for HEAD's line.
[[nodiscard]] Layout layout(std::span<const CommitSummary> commits, const std::optional<std::string>& head);

// The commits reachable from `start` through listed parents, `start` included; empty when `start` is
// outside the list.
[[nodiscard]] Indices reachable(std::span<const CommitSummary> commits, size_t start);

// The commits reachable from `newest` and not from the first parent of `oldest` (both ends included), or
// nothing when `oldest` is not reachable from `newest` or either index is outside the list.
[[nodiscard]] std::optional<Indices> range(std::span<const CommitSummary> commits, size_t newest,
                                           size_t oldest);

}  // namespace tavrine::graph
