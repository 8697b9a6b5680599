/*
 * Checks how a list of commits is put in order and drawn as lanes, lines and arrows, and which
 * commits can be reached from a given one. Small hand-written histories pin down exact rows,
 * including the distance at which a long line is cut. Seeded random histories then test rules that
 * must hold in general: children come before parents, and the lines leaving one row enter the
 * next. Sorting comes before layout, and both must be given the same HEAD. The last tests compare
 * the first rows worked out from part of a history with those of the whole.
 */
#include "git/graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace tavrine {
namespace {

using graph::Arrow;
using graph::Edge;
using graph::Row;

// A commit reduced to what the graph needs. The order of the parents matters, since the first one
// carries on its child's line.
struct Node {
    std::string id;
    std::vector<std::string> parents;
};

// The list order is kept, because layout takes it as the row order. The subject is derived from
// the id, so a test can tell whether a whole record moved along with its id.
std::vector<CommitSummary> history(const std::vector<Node>& nodes) {
    std::vector<CommitSummary> out;
    for (const auto& node : nodes) {
        CommitSummary c;
        c.id = node.id;
        c.parents = node.parents;
        c.subject = "commit " + node.id;
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> ids(const std::vector<CommitSummary>& commits) {
    std::vector<std::string> out;
    for (const auto& c : commits) out.push_back(c.id);
    return out;
}

// A chain of `count` commits named prefix1 … prefixN, each the child of the next, the last one's parent
// being `last_parent` (none when empty).
std::vector<Node> chain(const std::string& prefix, size_t count, const std::string& last_parent = "") {
    std::vector<Node> out;
    for (size_t i = 1; i <= count; ++i) {
        // chain("c", 4) gives c1 to c4 with the parents c2, c3, c4 and none. A count of zero gives
        // an empty list, and last_parent is then unused.
        std::string parent = i < count ? prefix + std::to_string(i + 1) : last_parent;
        out.push_back({prefix + std::to_string(i),
                       parent.empty() ? std::vector<std::string>{} : std::vector<std::string>{parent}});
    }
    return out;
}

TEST(GraphLayout, LinearHistoryWithHead) {
    auto commits = history(chain("c", 4));
    auto result = graph::layout(commits, "c1");
    ASSERT_EQ(result.rows.size(), 4u);
    EXPECT_EQ(result.width, 1u);
    EXPECT_TRUE(result.rows[0].above.empty()) << "HEAD's lane is not drawn above HEAD's own row";
    for (size_t r = 0; r < 4; ++r) {
        const Row& row = result.rows[r];
        EXPECT_EQ(row.lane, 0u) << r;
        EXPECT_EQ(row.color, 0u) << r;
        EXPECT_TRUE(row.arrows.empty()) << r;
        if (r > 0) {
            // An edge is written as from-lane, to-lane and colour, so {0, 0, 0} is a straight line
            // in column 0.
            EXPECT_EQ(row.above, (std::vector<Edge>{{0, 0, 0}})) << r;
        }
        if (r < 3) {
            EXPECT_EQ(row.below, (std::vector<Edge>{{0, 0, 0}})) << r;
        }
    }
    EXPECT_TRUE(result.rows[3].below.empty()) << "a root commit has no line below its dot";
}

TEST(GraphLayout, EmptyList) {
    auto result = graph::layout({}, "abc");
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.width, 0u);
}

// A merge whose two parents share one parent: the merge opens a second lane, the branch point joins both
// lanes into its dot.
TEST(GraphLayout, MergeAndBranchPoint) {
    auto commits = history({{"m", {"a", "b"}}, {"a", {"c"}}, {"b", {"c"}}, {"c", {}}});
    auto result = graph::layout(commits, std::nullopt);
    // The rows list above, below, arrows, lane and colour, and the edge order is compared too: a
    // row's own line comes before the lines passing by. Lane 0 already expects c when b is
    // reached, yet b keeps its own lane 1. The two lines meet just at c, through the edge {1, 0,
    // 1}.
    std::vector<Row> want = {
        {{}, {{0, 0, 0}, {0, 1, 1}}, {}, 0, 0},
        {{{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}, {}, 0, 0},
        {{{0, 0, 0}, {1, 1, 1}}, {{1, 1, 1}, {0, 0, 0}}, {}, 1, 1},
        {{{0, 0, 0}, {1, 0, 1}}, {}, {}, 0, 0},
    };
    EXPECT_EQ(result.rows, want);
    EXPECT_EQ(result.width, 2u);
}

TEST(GraphLayout, SecondParentJoinsTheLaneThatExpectsIt) {
    // x (HEAD) and the merge m both lead to y; y is far below m, but HEAD's lane already expects it and
    // carries the line, so nothing is cut and no lane is opened.
    std::vector<Node> nodes = {{"x", {"y"}}, {"m", {"z", "y"}}, {"z", {}}};
    // The twelve extra commits put y at row 15, fourteen rows below m. That is beyond the distance
    // at which a line of its own would be cut.
    for (auto& n : chain("f", 12)) nodes.push_back(n);
    nodes.push_back({"y", {}});
    auto commits = history(nodes);
    auto result = graph::layout(commits, "x");
    const Row& merge = result.rows[1];
    EXPECT_EQ(merge.lane, 1u);
    // The edges are m's line to z, the line to y that slants into column 0 and takes that lane's
    // colour, and HEAD's line passing by.
    EXPECT_EQ(merge.below, (std::vector<Edge>{{1, 1, 1}, {1, 0, 0}, {0, 0, 0}}));
    EXPECT_TRUE(merge.arrows.empty());
    EXPECT_EQ(result.width, 2u);
}

// A first parent `distance` rows below its child, with a chain of other commits between them.
std::vector<CommitSummary> far_parent(size_t distance) {
    // The distance must be at least 1, since distance - 1 is unsigned. With 13, the child is row
    // 0, b1 to b12 fill rows 1 to 12 and the parent is row 13.
    std::vector<Node> nodes = {{"child", {"parent"}}};
    for (auto& n : chain("b", distance - 1)) nodes.push_back(n);
    nodes.push_back({"parent", {}});
    return history(nodes);
}

TEST(GraphLayout, FarFirstParentIsCutAndResumed) {
    auto commits = far_parent(13);
    auto result = graph::layout(commits, std::nullopt);
    ASSERT_EQ(result.rows.size(), 14u);

    const Row& child = result.rows[0];
    // The true value marks an arrow pointing down, where the line is cut. The edge below the child
    // remains as a short stub leading to it.
    EXPECT_EQ(child.arrows, (std::vector<Arrow>{{0, 0, true}}));
    EXPECT_EQ(child.below, (std::vector<Edge>{{0, 0, 0}}));

    // The cut column is kept free for one row, so the next commit does not look like it continues the line.
    EXPECT_EQ(result.rows[1].lane, 1u);
    EXPECT_TRUE(result.rows[1].above.empty());
    // Rows 1 to 11 lie between the two arrows, so no line may leave column 0 there.
    for (size_t r = 1; r < 12; ++r) {
        for (const auto& e : result.rows[r].below) EXPECT_NE(e.from, 0u) << "column 0 blank in row " << r;
    }

    const Row& above_parent = result.rows[12];
    // The false value marks the arrow where the line resumes. It sits one row above the parent, so
    // the stub below it leads straight into the parent's dot.
    EXPECT_EQ(above_parent.arrows, (std::vector<Arrow>{{0, 0, false}}));
    EXPECT_THAT(above_parent.below, ::testing::Contains(Edge{0, 0, 0}));

    const Row& parent = result.rows[13];
    EXPECT_EQ(parent.lane, 0u);
    // The resumed line returns to its old column and colour, so a reader can match its two ends.
    EXPECT_EQ(parent.color, 0u);
    EXPECT_EQ(parent.above, (std::vector<Edge>{{0, 0, 0}}));
    EXPECT_EQ(result.width, 2u);
}

TEST(GraphLayout, ParentTwelveRowsBelowStaysALine) {
    // Twelve rows is the longest distance drawn whole; the test before this one shows that
    // thirteen is cut.
    auto commits = far_parent(12);
    auto result = graph::layout(commits, std::nullopt);
    for (size_t r = 0; r < result.rows.size(); ++r) EXPECT_TRUE(result.rows[r].arrows.empty()) << r;
    for (size_t r = 1; r < 12; ++r) {
        // The chain between child and parent draws its own lines in these rows, so the check asks
        // just that the long line is among them.
        EXPECT_THAT(result.rows[r].above, ::testing::Contains(Edge{0, 0, 0})) << r;
    }
    EXPECT_EQ(result.rows[12].lane, 0u);
}

TEST(GraphLayout, ParentNotListed) {
    auto commits = history({{"a", {"b"}}, {"b", {"gone"}}});

    auto plain = graph::layout(commits, std::nullopt);
    // A parent that is not in the list gets the downward arrow of a cut line, but there is no row
    // at which the line could resume.
    EXPECT_EQ(plain.rows[1].arrows, (std::vector<Arrow>{{0, 0, true}}));
    EXPECT_EQ(plain.rows[1].below, (std::vector<Edge>{{0, 0, 0}}));

    // HEAD's first-parent line is never cut: it just runs on.
    auto with_head = graph::layout(commits, "a");
    // With a as HEAD, b lies on HEAD's first-parent line, so the same missing parent leaves no
    // arrow.
    EXPECT_TRUE(with_head.rows[1].arrows.empty());
    EXPECT_EQ(with_head.rows[1].below, (std::vector<Edge>{{0, 0, 0}}));
}

TEST(GraphLayout, FarSecondParentOpensACutLane) {
    std::vector<Node> nodes = {{"m", {"a", "far"}}, {"a", {}}};
    for (auto& n : chain("f", 12)) nodes.push_back(n);
    nodes.push_back({"far", {}});
    auto commits = history(nodes);
    auto result = graph::layout(commits, std::nullopt);
    // The first parent keeps column 0. The second is at row 14, too far below, so it gets lane 1
    // with a short stub that is cut in the merge's own row.
    EXPECT_EQ(result.rows[0].below, (std::vector<Edge>{{0, 0, 0}, {0, 1, 1}}));
    EXPECT_EQ(result.rows[0].arrows, (std::vector<Arrow>{{1, 1, true}}));
    // There are 15 commits, so this is row 13, directly above the far parent, where the cut line
    // must come back.
    const Row& above_far = result.rows[commits.size() - 2];
    EXPECT_EQ(above_far.arrows, (std::vector<Arrow>{{1, 1, false}}));
    EXPECT_EQ(result.rows.back().color, 1u) << "the resumed lane keeps its colour";
}

TEST(GraphLayout, HeadNotListedKeepsColumnZeroBlank) {
    auto commits = history({{"m", {"a", "b"}}, {"a", {}}, {"b", {}}});
    auto result = graph::layout(commits, "elsewhere");
    EXPECT_EQ(result.rows[0].lane, 1u);
    EXPECT_EQ(result.rows[0].color, 1u) << "colour 0 belongs to HEAD's lane";
    // The edges are checked along with the dots, because a line crossing column 0 would also break
    // the gap reserved for HEAD.
    for (const auto& row : result.rows) {
        EXPECT_NE(row.lane, 0u);
        for (const auto* edges : {&row.above, &row.below}) {
            for (const auto& e : *edges) {
                EXPECT_NE(e.from, 0u);
                EXPECT_NE(e.to, 0u);
            }
        }
    }
    // The width counts the blank column: one for HEAD, and one for each of the merge's two
    // parents.
    EXPECT_EQ(result.width, 3u);
}

TEST(GraphLayout, HeadLaneIsReservedForHeadsLine) {
    // A branch tip listed before HEAD's commit: HEAD's line keeps column 0.
    auto commits = history({{"topic", {"base"}}, {"head", {"base"}}, {"base", {}}});
    auto result = graph::layout(commits, "head");
    EXPECT_EQ(result.rows[0].lane, 1u);
    EXPECT_EQ(result.rows[0].color, 1u);
    EXPECT_EQ(result.rows[1].lane, 0u);
    EXPECT_EQ(result.rows[1].color, 0u);
    EXPECT_EQ(result.rows[1].above, (std::vector<Edge>{{1, 1, 1}}))
        << "the reserved lane is invisible above HEAD";
    // HEAD's line comes straight down in column 0 and the topic branch slants in from column 1,
    // keeping its colour 1 up to the dot.
    EXPECT_EQ(result.rows[2].above, (std::vector<Edge>{{0, 0, 0}, {1, 0, 1}}));
}

TEST(GraphSort, Orders) {
    struct Case {
        const char* name;
        std::vector<Node> nodes;
        std::optional<std::string> head;
        std::vector<std::string> want;
    };
    // A commit is placed once its listed children have been placed. In lowest_tip_first, a comes
    // before x in the input and goes first, b follows, and c has to wait for x, which gives a, b,
    // x, c. In first_parent_line_first, a comes before x although x is listed earlier. In a cycle
    // each commit waits for the other, so neither is placed and the result is shorter than the
    // input.
    const std::vector<Case> cases = {
        {"parents_after_children", {{"c", {}}, {"b", {"c"}}, {"a", {"b"}}}, std::nullopt, {"a", "b", "c"}},
        {"first_parent_line_first",
         {{"m", {"a", "x"}}, {"x", {"b"}}, {"a", {"b"}}, {"b", {}}},
         std::nullopt,
         {"m", "a", "x", "b"}},
        {"lowest_tip_first",
         {{"c", {}}, {"b", {"c"}}, {"a", {"b"}}, {"x", {"c"}}},
         std::nullopt,
         {"a", "b", "x", "c"}},
        {"head_tip_first", {{"c", {}}, {"b", {"c"}}, {"a", {"b"}}, {"x", {"c"}}}, "x", {"x", "a", "b", "c"}},
        {"head_not_a_tip_moves_nothing", {{"a", {"b"}}, {"x", {"b"}}, {"b", {}}}, "b", {"a", "x", "b"}},
        {"unlisted_parents_ignored", {{"a", {"gone"}}, {"b", {"a", "gone2"}}}, std::nullopt, {"b", "a"}},
        {"duplicate_parent_counted_once", {{"a", {"b", "b"}}, {"b", {}}}, std::nullopt, {"a", "b"}},
        {"cycle_left_out", {{"a", {"b"}}, {"b", {"a"}}, {"r", {}}}, std::nullopt, {"r"}},
    };
    for (const auto& c : cases) {
        auto sorted = graph::sort(history(c.nodes), c.head);
        EXPECT_EQ(ids(sorted), c.want) << c.name;
    }
}

TEST(GraphSort, KeepsTheRecordsWhole) {
    auto sorted = graph::sort(history({{"b", {}}, {"a", {"b"}}}), std::nullopt);
    ASSERT_EQ(sorted.size(), 2u);
    // The subjects have to move with their ids; a sort that rebuilt records from ids and parents
    // alone would lose them.
    EXPECT_EQ(sorted[0].subject, "commit a");
    EXPECT_EQ(sorted[1].subject, "commit b");
}

TEST(GraphReach, ReachableAndRange) {
    // 0 m ← merge of a and b; 1 a; 2 b; 3 c (root); 4 lone (unrelated root)
    auto commits = history({{"m", {"a", "b"}}, {"a", {"c"}}, {"b", {"c"}}, {"c", {}}, {"lone", {}}});
    using graph::Indices;
    // Results are positions in the input list, not ids. A start beyond the end, such as 9 here,
    // gives an empty set.
    EXPECT_EQ(graph::reachable(commits, 0), (Indices{0, 1, 2, 3}));
    EXPECT_EQ(graph::reachable(commits, 2), (Indices{2, 3}));
    EXPECT_EQ(graph::reachable(commits, 9), Indices{});

    // The arguments are the newest and the oldest end. The result matches what the newest end
    // reaches less what the oldest end's first parent reaches: m reaches 0 to 3, a reaches 1 and
    // 3, so 0 and 2 remain. A root has no first parent, so nothing is taken away.
    EXPECT_EQ(graph::range(commits, 0, 0), (Indices{0, 2}))
        << "a merge's range holds its other parents' commits";
    EXPECT_EQ(graph::range(commits, 1, 1), (Indices{1}));
    EXPECT_EQ(graph::range(commits, 0, 1), (Indices{0, 1, 2}));
    EXPECT_EQ(graph::range(commits, 0, 3), (Indices{0, 1, 2, 3})) << "a root as the oldest end";
    EXPECT_EQ(graph::range(commits, 1, 2), std::nullopt) << "b is no ancestor of a";
    EXPECT_EQ(graph::range(commits, 0, 4), std::nullopt);
    EXPECT_EQ(graph::range(commits, 9, 0), std::nullopt);
    EXPECT_EQ(graph::range(commits, 0, 9), std::nullopt);
}

TEST(GraphReach, RepeatedIdStandsForItsLastPosition) {
    auto commits = history({{"a", {"b"}}, {"b", {"c"}}, {"c", {}}, {"b", {}}});
    // The parent b leads to position 3, which has no parents. The earlier b at position 1, and c
    // which can be reached just through it, are therefore left out.
    EXPECT_EQ(graph::reachable(commits, 0), (graph::Indices{0, 3}));
}

// Random histories (merges, octopus merges, roots, parents cut off by a limit), shuffled: the sort must put
// every commit before its parents, and the layout's lines must join up from one row to the next.
std::vector<CommitSummary> random_history(uint64_t seed, size_t n, bool shuffled = true,
                                          bool cut_off = true) {
    // The C++ standard fixes the number sequence of this generator, so a seed named in a failure
    // message can be run again. std::shuffle may order things differently in another standard
    // library.
    std::mt19937_64 random(seed);
    std::vector<Node> nodes;
    for (size_t i = 0; i < n; ++i) {
        Node node{"c" + std::to_string(i), {}};
        size_t roll = random() % 100;
        // Out of 100 rolls, 5 give a root, 75 a single parent, 17 a merge and 3 an octopus merge
        // with four parents.
        size_t count = roll < 5 ? 0 : roll < 80 ? 1 : roll < 97 ? 2 : 4;
        for (size_t k = 0; k < count; ++k) {
            // With cut_off false no random number is drawn here, so the same seed then gives a
            // different history altogether.
            if (cut_off && random() % 30 == 0) {
                node.parents.push_back("missing" + std::to_string(random() % 5));
            } else if (i + 1 < n) {
                size_t span = random() % 4 == 0 ? 40 : 6;
                // A parent has a higher number than its child, so there are no cycles and the
                // unshuffled list has children before parents. The cap at n - 1 can name one
                // parent twice: for i = 398 and n = 400 it is always c399.
                node.parents.push_back("c" + std::to_string(std::min(n - 1, i + 1 + random() % span)));
            }
        }
        nodes.push_back(node);
    }
    // Shuffling puts parents ahead of their children, which gives the sort real work to do.
    if (shuffled) std::shuffle(nodes.begin(), nodes.end(), random);
    return history(nodes);
}

TEST(GraphProperties, SortIsTopologicalAndLinesJoinUp) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        auto input = random_history(seed, 400);
        std::optional<std::string> head;
        // Odd seeds take HEAD from anywhere in the shuffled list, so it may or may not be a branch
        // tip. Even seeds run without a HEAD.
        if (seed % 2) head = input[seed % input.size()].id;
        auto sorted = graph::sort(input, head);
        // These histories have no cycles, so the sort must not drop a commit.
        ASSERT_EQ(sorted.size(), input.size()) << seed;

        std::map<std::string, size_t> position;
        for (size_t i = 0; i < sorted.size(); ++i) position[sorted[i].id] = i;
        for (size_t i = 0; i < sorted.size(); ++i) {
            for (const auto& parent : sorted[i].parents) {
                // Parents made up as missing have no position, and there is nothing to compare
                // them with.
                if (position.count(parent)) {
                    EXPECT_GT(position[parent], i) << "seed " << seed;
                }
            }
        }

        auto result = graph::layout(sorted, head);
        ASSERT_EQ(result.rows.size(), sorted.size());
        for (size_t r = 0; r < result.rows.size(); ++r) {
            const Row& row = result.rows[r];
            EXPECT_LT(row.lane, result.width);
            if (r == 0) {
                EXPECT_TRUE(row.above.empty());
                continue;
            }
            // What leaves the row above (less the lanes cut there) is what enters this row, colour for
            // colour.
            std::map<uint64_t, uint64_t> leaving, entering;
            // The key is the lane a line arrives in, so lines that join into one lane count as
            // one.
            for (const Edge& e : result.rows[r - 1].below) leaving[e.to] = e.color;
            for (const Arrow& a : result.rows[r - 1].arrows) {
                // A downward arrow ends its stub in that row, so the line must not appear in the
                // next one. An upward arrow starts a line that does carry on, so its edge stays.
                if (a.down) leaving.erase(a.lane);
            }
            for (const Edge& e : row.above) entering[e.from] = e.color;
            ASSERT_EQ(entering, leaving) << "seed " << seed << " row " << r;
        }
    }
}

// Every prefix of a history in git's order (children before parents) that gives first rows gives those of
// the whole history; the whole history always gives them.
TEST(GraphFirstRows, APrefixGivesTheWholeHistorysFirstRowsOrNothing) {
    constexpr size_t COUNT = 50;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        // The history is left unshuffled because a prefix must be in git's order, and parents are
        // not cut off, so the whole list lacks nothing.
        auto all = random_history(seed, 500, false, false);
        std::optional<std::string> head;
        // Seeds take turns: no HEAD, HEAD as the first commit, and HEAD as the eighth.
        if (seed % 3 != 0) head = all[seed % 3 == 1 ? 0 : 7].id;
        auto sorted = graph::sort(all, head);
        auto rows = graph::layout(sorted, head).rows;
        size_t given = 0;
        // Lengths go up by 1 to 100 and then by 13, ending at 490. The full 500 is never reached
        // here, so the whole history gets its own check after the loop.
        for (size_t length = 1; length <= all.size(); length += length < 100 ? 1 : 13) {
            auto first = graph::first_rows(std::span(all).first(length), head, COUNT);
            if (!first) continue;
            ++given;
            ASSERT_EQ(first->rows.size(), COUNT) << seed << " " << length;
            EXPECT_EQ(ids(first->commits), ids(std::vector(sorted.begin(), sorted.begin() + COUNT)))
                << seed << " " << length;
            // The rows are compared whole, lanes and colours included, so rows already drawn need
            // not change when more history is read.
            EXPECT_TRUE(std::equal(first->rows.begin(), first->rows.end(), rows.begin()))
                << seed << " " << length;
        }
        // A prefix may give nothing, so this makes sure that at least one comparison above really
        // took place.
        EXPECT_GT(given, 0u) << seed;
        auto whole = graph::first_rows(all, head, COUNT);
        ASSERT_TRUE(whole) << seed;
        EXPECT_TRUE(std::equal(whole->rows.begin(), whole->rows.end(), rows.begin())) << seed;
    }
}

TEST(GraphFirstRows, NothingWhileHeadOrAParentOfTheFirstRowsIsUnread) {
    auto line = history(chain("c", 300));
    // HEAD's commit is not read yet: it could come first.
    EXPECT_FALSE(graph::first_rows(std::span(line).first(250), std::string("c260"), 10));
    // The first rows need FAR_ROWS more commits below them, and their parents.
    EXPECT_FALSE(graph::first_rows(std::span(line).first(10 + graph::FAR_ROWS), std::string("c1"), 10));
    // One commit more than in the refused case is enough: it is the parent of the last commit
    // needed below the ten rows. The span must not be longer than the 300 commits in the chain.
    auto enough = graph::first_rows(std::span(line).first(11 + graph::FAR_ROWS), std::string("c1"), 10);
    ASSERT_TRUE(enough);
    EXPECT_EQ(enough->rows.size(), 10u);
    EXPECT_EQ(enough->commits.front().id, "c1");
    // Fewer commits than rows asked: what there is, once nothing is missing.
    auto few = history({{"a", {"b"}}, {"b", {}}});
    // Both commits are present and b is a root, so no later commit could change the picture and
    // two rows are a full answer.
    auto both = graph::first_rows(few, std::nullopt, 10);
    ASSERT_TRUE(both);
    EXPECT_EQ(ids(both->commits), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace tavrine
