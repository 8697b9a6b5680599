#include "diff_rows/row_list.h"
#include "diff_rows/rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tavrine::app::test {
namespace {

using diff_view::Row;
using diff_view::RowKind;
using diff_view::RowList;
using diff_view::TopList;

constexpr uint32_t NONE = 0xFFFFFFFF;

std::vector<Row> unified(uint32_t file, uint32_t from, uint32_t to) {
    std::vector<Row> out;
    for (uint32_t i = from; i < to; ++i) out.push_back({RowKind::UnifiedLine, file, i, 0});
    return out;
}

struct RowCase {
    const char* name;
    std::vector<Row> rows;
};

std::vector<RowCase> row_cases() {
    std::vector<RowCase> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"one row", {{RowKind::FileHeader, 3, 0, 0}}});
    {
        // Header, a hunk of lines, a comment card splitting them, the rest, a gap; then the next file,
        // whose lines go on with the same numbers.
        std::vector<Row> r = {{RowKind::FileHeader, 0, 0, 0}, {RowKind::HunkHeader, 0, 0, 0}};
        for (Row x : unified(0, 0, 50)) r.push_back(x);
        r.push_back({RowKind::CommentCard, 7, 0, 0});
        for (Row x : unified(0, 50, 60)) r.push_back(x);
        r.push_back({RowKind::Gap, 0, 0, 0});
        r.push_back({RowKind::FileHeader, 1, 0, 0});
        for (Row x : unified(1, 60, 70)) r.push_back(x);
        cases.push_back({"unified lines between other rows", r});
    }
    {
        // Context rows (both sides count up), a change block of 3 removed and 1 added line (the new
        // side absent after the first row), one of 1 removed and 2 added, then context again.
        std::vector<Row> r;
        for (uint32_t i = 0; i < 4; ++i) r.push_back({RowKind::SplitLine, 0, i, i});
        r.push_back({RowKind::SplitLine, 0, 4, 7});
        r.push_back({RowKind::SplitLine, 0, 5, NONE});
        r.push_back({RowKind::SplitLine, 0, 6, NONE});
        r.push_back({RowKind::SplitLine, 0, 8, 9});
        r.push_back({RowKind::SplitLine, 0, NONE, 10});
        for (uint32_t i = 11; i < 15; ++i) r.push_back({RowKind::SplitLine, 0, i, i});
        cases.push_back({"split pairs and absent sides", r});
    }
    {
        // An absent side followed by line 0 and 1: counting up from the absent word wraps to 0.
        std::vector<Row> r = {{RowKind::SplitLine, 2, NONE, NONE},
                              {RowKind::SplitLine, 2, 0, 0},
                              {RowKind::SplitLine, 2, 1, 1},
                              {RowKind::SplitLine, 2, NONE, 2},
                              {RowKind::SplitLine, 2, NONE, 3}};
        cases.push_back({"the absent word next to line 0", r});
    }
    {
        // Rows that differ only in their kind, their file or by a step other than 0 or 1.
        std::vector<Row> r = {
            {RowKind::UnifiedLine, 0, 0, 0}, {RowKind::UnifiedLine, 0, 1, 0}, {RowKind::SplitLine, 0, 2, 0},
            {RowKind::SplitLine, 1, 3, 0},   {RowKind::SplitLine, 1, 5, 0},   {RowKind::SplitLine, 1, 4, 0},
            {RowKind::Gap, 0, 0, 0},         {RowKind::Gap, 0, 0, 0},         {RowKind::Gap, 0, 0, 0}};
        cases.push_back({"neighbours that break a run", r});
    }
    {
        std::mt19937 random(7);
        std::vector<Row> r;
        for (int i = 0; i < 3000; ++i) {
            const Row last = r.empty() ? Row{} : r.back();
            switch (random() % 4) {
            case 0: r.push_back({RowKind::UnifiedLine, last.a, last.b + 1, 0}); break;
            case 1: r.push_back({RowKind::SplitLine, last.a, last.b + 1, last.c + 1}); break;
            case 2: r.push_back({RowKind::SplitLine, last.a, last.b + 1, NONE}); break;
            default: r.push_back({RowKind(random() % 13), uint32_t(random() % 3), uint32_t(random() % 3), 0});
            }
        }
        cases.push_back({"a random mix", r});
    }
    return cases;
}

TEST(RowList, ReadsBackEveryRowInOrderAndAtRandom) {
    for (const RowCase& c : row_cases()) {
        SCOPED_TRACE(c.name);
        RowList list;
        for (const Row& r : c.rows) list.push_back(r);
        ASSERT_EQ(list.size(), c.rows.size());
        EXPECT_TRUE(list == c.rows);
        std::vector<Row> walked(list.begin(), list.end());
        EXPECT_EQ(walked, c.rows);
        std::mt19937 random(3);
        for (size_t k = 0; k < c.rows.size(); ++k) {
            size_t i = random() % c.rows.size();
            ASSERT_EQ(list[i], c.rows[i]) << "row " << i;
        }
        for (size_t i = c.rows.size(); i-- > 0;) ASSERT_EQ(list[i], c.rows[i]) << "row " << i;
    }
}

// A list that lets every run but its last go, as one kept only to count runs does, makes the runs the
// whole list makes and goes on with its last one as the whole list does.
TEST(RowList, ACountingListMakesTheRunsOfTheWholeList) {
    for (const RowCase& c : row_cases()) {
        SCOPED_TRACE(c.name);
        for (size_t every : {1, 2, 5}) {
            RowList whole, counting;
            TopList whole_tops, counting_tops;
            size_t let_go = 0, tops_let_go = 0;
            double y = 0;
            for (size_t i = 0; i < c.rows.size(); ++i) {
                whole.push_back(c.rows[i]);
                counting.push_back(c.rows[i]);
                whole_tops.push(y);
                counting_tops.push(y);
                y += c.rows[i].kind == RowKind::FileHeader ? 38 : 20;
                if (i % every == 0) {
                    let_go += counting.runs() - 1;
                    counting.keep_last_run();
                    tops_let_go += counting_tops.runs() - 1;
                    counting_tops.keep_last_run();
                }
            }
            EXPECT_EQ(let_go + counting.runs(), whole.runs()) << every;
            EXPECT_EQ(tops_let_go + counting_tops.runs(), whole_tops.runs()) << every;
            ASSERT_EQ(counting.size(), whole.size());
            if (!c.rows.empty()) {
                EXPECT_EQ(counting.back(), whole.back());
                EXPECT_EQ(counting_tops.back(), whole_tops.back());
            }
        }
    }
}

TEST(RowList, ListsPutTogetherHoldTheRowsOfBoth) {
    for (const RowCase& c : row_cases()) {
        SCOPED_TRACE(c.name);
        // Cut anywhere, also inside a run, the two halves appended hold the same rows.
        for (size_t cut : {size_t{0}, c.rows.size() / 3, c.rows.size() / 2 + 1, c.rows.size()}) {
            cut = std::min(cut, c.rows.size());
            RowList head, tail, whole;
            for (size_t i = 0; i < cut; ++i) head.push_back(c.rows[i]);
            for (size_t i = cut; i < c.rows.size(); ++i) tail.push_back(c.rows[i]);
            whole.append(head);
            whole.append(tail);
            EXPECT_TRUE(whole == c.rows) << "cut at " << cut;
            RowList more = whole;
            more.push_back({RowKind::Gap, 0, 0, 0});
            EXPECT_EQ(more.size(), c.rows.size() + 1);
            EXPECT_EQ(more.back(), (Row{RowKind::Gap, 0, 0, 0}));
        }
    }
}

TEST(RowList, AStretchOfLinesIsOneRun) {
    RowList list;
    list.push_back({RowKind::HunkHeader, 0, 0, 0});
    for (Row r : unified(0, 0, 100'000)) list.push_back(r);
    EXPECT_EQ(list.runs(), 2u);
    EXPECT_EQ(list[77'777], (Row{RowKind::UnifiedLine, 0, 77'776, 0}));
}

// Tops summed in double as a layout sums its heights, stored as floats.
struct TopCase {
    const char* name;
    std::vector<double> heights;
};

std::vector<double> repeated(double h, size_t n) { return std::vector<double>(n, h); }

TEST(TopList, HoldsTheFloatOfEachSumAndFindsRowsAsASearchOfThePlainListWould) {
    std::vector<TopCase> cases = {
        {"empty", {}},
        {"one", {38}},
        {"lines between headers and cards of any height",
         [] {
             std::vector<double> h = {38, 4};
             for (double x : repeated(20, 500)) h.push_back(x);
             h.push_back(123.456f);
             for (double x : repeated(20, 40)) h.push_back(x);
             h.push_back(0);
             h.push_back(0);
             h.push_back(14);
             return h;
         }()},
        // Past 2^24 pixels a float no longer holds every sum; each top is still the sum's own float.
        {"a diff taller than a float counts", [] {
             std::vector<double> h = {38};
             for (double x : repeated(20, 2'000'000)) h.push_back(x);
             h.push_back(0.3f);
             for (double x : repeated(17, 1'000)) h.push_back(x);
             return h;
         }()}};
    for (const TopCase& c : cases) {
        SCOPED_TRACE(c.name);
        TopList list;
        std::vector<float> plain;
        double y = 0;
        for (double h : c.heights) {
            list.push(y);
            plain.push_back(static_cast<float>(y));
            y += h;
        }
        list.push(y);
        plain.push_back(static_cast<float>(y));
        ASSERT_EQ(list.size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(list[i], plain[i]) << "top " << i;
        EXPECT_EQ(std::vector<float>(list.begin(), list.end()), plain);

        const size_t rows = plain.size() - 1;
        std::vector<float> probes = {-1, 0, 1, 37.9f, 38, 42, plain.back(), plain.back() + 1};
        std::mt19937 random(5);
        for (int k = 0; k < 200 && rows > 0; ++k) {
            float at = plain[random() % plain.size()];
            probes.push_back(at);
            probes.push_back(std::nextafter(at, -1e30f));
            probes.push_back(std::nextafter(at, 1e30f));
        }
        for (float p : probes) {
            auto expected = std::upper_bound(plain.begin(), plain.begin() + std::ptrdiff_t(rows), p);
            ASSERT_EQ(list.upper_bound(rows, p), size_t(expected - plain.begin())) << "at " << p;
        }

        // Put together from two halves, cut inside a run, the list holds the same values.
        for (size_t cut : {size_t{0}, plain.size() / 2 + 1, plain.size()}) {
            TopList head, tail, whole;
            double s = 0;
            for (size_t i = 0; i < plain.size(); ++i) {
                (i < cut ? head : tail).push(s);
                if (i < c.heights.size()) s += c.heights[i];
            }
            whole.append(head);
            whole.append(tail);
            ASSERT_EQ(whole.size(), plain.size());
            EXPECT_TRUE(whole == list) << "cut at " << cut;
        }
    }
}

// A stretch appended at once holds what appending its rows and tops one by one holds, run for run
// alike in what reads back, whatever the list ended in before it: a run it goes on with or not, a run
// of one, tops off the 1/256 grid or past where sums stay exact.
TEST(RowList, StretchesAppendedAtOnceHoldWhatOneByOneHolds) {
    struct Case {
        const char* name;
        std::vector<Row> before;
        Row first;
        uint8_t step_b, step_c;
        uint64_t n;
    } cases[] = {
        {"on an empty list", {}, {RowKind::UnifiedLine, 0, 5, 0}, 1, 0, 1000},
        {"going on with a run", unified(0, 0, 10), {RowKind::UnifiedLine, 0, 10, 0}, 1, 0, 500},
        {"after a run it does not go on with", unified(0, 0, 10), {RowKind::UnifiedLine, 0, 20, 0}, 1, 0, 50},
        {"after a run of one", {{RowKind::HunkHeader, 3, 0, 0}}, {RowKind::SplitLine, 0, 7, 9}, 1, 1, 300},
        {"one side absent",
         {{RowKind::SplitLine, 0, 1, 2}},
         {RowKind::SplitLine, 0, 2, 0xFFFFFFFF},
         1,
         0,
         40},
        {"two rows", {{RowKind::Gap, 0, 0, 0}}, {RowKind::UnifiedLine, 1, 0, 0}, 1, 0, 2},
        {"one row", {}, {RowKind::UnifiedLine, 1, 0, 0}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowList at_once, one_by_one;
        for (Row r : c.before) at_once.push_back(r), one_by_one.push_back(r);
        at_once.push_stretch(c.first, c.step_b, c.step_c, c.n);
        for (uint64_t k = 0; k < c.n; ++k)
            one_by_one.push_back({c.first.kind, c.first.a, c.first.b + static_cast<uint32_t>(k * c.step_b),
                                  c.first.c + static_cast<uint32_t>(k * c.step_c)});
        EXPECT_TRUE(at_once == one_by_one);
        EXPECT_EQ(at_once.runs(), one_by_one.runs());
    }

    struct TopStretch {
        const char* name;
        std::vector<double> before;  // heights summed before the stretch starts
        double step;
        uint64_t n;
    } tops[] = {
        {"from the top", {}, 20, 100'000},
        {"going on with a run of lines", {38, 4, 20, 20, 20}, 20, 5000},
        {"after a run of one", {38}, 20, 7},
        {"after a card off the grid", {38, 4, 123.456f}, 20, 5000},
        {"lines off the grid", {38, 4}, 20.1, 5000},
        {"a step unlike the run's", {20, 20, 20}, 14, 3000},
        {"past where sums stay exact", {17592186044400.0}, 20, 10},
    };
    for (const TopStretch& c : tops) {
        SCOPED_TRACE(c.name);
        TopList at_once, one_by_one;
        double y = 0;
        for (double h : c.before) {
            at_once.push(y);
            one_by_one.push(y);
            y += h;
        }
        at_once.push_steps(y, c.step, c.n);
        for (uint64_t k = 0; k < c.n; ++k) {
            one_by_one.push(y);
            y += c.step;
        }
        at_once.push(y);
        one_by_one.push(y);
        ASSERT_EQ(at_once.size(), one_by_one.size());
        EXPECT_TRUE(at_once == one_by_one);
    }
}

}  // namespace
}  // namespace tavrine::app::test

namespace tavrine::app::test {
namespace {

using diff_view::MarkerList;
using diff_view::MarkerRun;

TEST(MarkerList, HoldsRunsOfAnyLengthAsTheyWereSet) {
    // A run longer than the packed length holds, one just below it, and short ones around them.
    const std::vector<MarkerRun> runs = {{0, 1, diff_view::MARK_ADDED},
                                         {1, 3, diff_view::MARK_REMOVED},
                                         {3, 3 + 0xFFFFFE, diff_view::MARK_ADDED},
                                         {20'000'000, 20'000'000 + 0xFFFFFF, diff_view::MARK_REMOVED},
                                         {40'000'000, 0xFFFFFFFF, 3},
                                         {0xFFFFFFFE, 0xFFFFFFFF, diff_view::MARK_NO_SEVERITY}};
    MarkerList pushed;
    for (const MarkerRun& r : runs) pushed.push_back(r);
    EXPECT_TRUE(pushed == runs);
    EXPECT_EQ(std::vector<MarkerRun>(pushed.begin(), pushed.end()), runs);

    // Set out of order into room made first, and grown past the packed length one row at a time.
    MarkerList set;
    set.resize(runs.size());
    for (size_t i = runs.size(); i-- > 0;) set.set(i, runs[i]);
    EXPECT_TRUE(set == pushed);
    MarkerRun grown = {5, 5 + 0xFFFFFE, diff_view::MARK_ADDED};
    set.set(1, grown);
    ++grown.end;
    set.set(1, grown);
    EXPECT_EQ(set[1], grown);
    --grown.end;
    set.set(1, grown);
    EXPECT_EQ(set[1], grown);
    MarkerList copy = set;
    EXPECT_TRUE(copy == set);
}

// Runs whose first rows cross 65,536-row boundaries inside a block of them, short and long ones, of every
// kind and of one no code stands for, read back as they were set: appended, or set by several threads in
// turn over neighbouring elements, in any order.
TEST(MarkerList, RunsAcrossRowBoundariesReadAsSetFromAnyThread) {
    std::mt19937 rng(7);
    const uint8_t kinds[] = {
        0, 1, 2, 3, diff_view::MARK_ADDED, diff_view::MARK_REMOVED, diff_view::MARK_NO_SEVERITY, 9};
    std::vector<MarkerRun> runs;
    uint32_t row = 65'000;
    for (size_t i = 0; i < 20'000; ++i) {
        const uint32_t roll = rng() % 100;
        const uint32_t gap = roll < 2 ? 70'000 + rng() % 200'000 : roll < 10 ? rng() % 3'000 : rng() % 4;
        const uint32_t length = roll == 50 ? 8'190 + rng() % 4 : roll == 51 ? 100'000 : 1 + rng() % 12;
        row += gap;
        runs.push_back({row, row + length, kinds[rng() % std::size(kinds)]});
        row += length;
    }
    MarkerList pushed;
    for (const MarkerRun& r : runs) pushed.push_back(r);
    EXPECT_TRUE(pushed == runs);

    for (size_t threads : {2, 7}) {
        MarkerList set;
        set.resize(runs.size());
        std::vector<std::thread> team;
        for (size_t t = 0; t < threads; ++t)
            team.emplace_back([&, t] {
                for (size_t i = runs.size() - 1 - t; i < runs.size(); i -= threads) set.set(i, runs[i]);
            });
        for (std::thread& member : team) member.join();
        EXPECT_TRUE(set == runs) << threads;
        for (size_t i = 0; i < runs.size(); i += 997) EXPECT_EQ(set[i], runs[i]) << i;
    }
}

}  // namespace
}  // namespace tavrine::app::test
