/*
 * Checks the compact byte form in which the coloured runs of a text are kept, from both ends.
 * Hand-made event lists play the highlighter's part: runs_from_events cuts them into lines and
 * encodes the lines flagged as shown, and line_highlights decodes one line again. Lookups count
 * lines from 1, while the flags are indexed from 0. An uncoloured line gives an empty list, a line
 * outside the text gives nullopt.
 */
#include "highlight/highlight_runs.h"

#include <gtest/gtest.h>

#include <memory>

#include "model/diff_model.h"
#include "services/theme.h"

namespace tavrine::app {
namespace {

std::string hex(std::string_view bytes) {
    std::string out;
    // The unsigned type matters: a negative char would widen to int and print 0xDF as FFFFFFDF,
    // which does not fit the buffer.
    for (unsigned char c : bytes) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

using Kind = HighlightEvent::Kind;

std::vector<HighlightEvent> colour(std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>> spans,
                                   std::uint32_t length) {
    std::vector<HighlightEvent> events;
    std::uint32_t at = 0;
    // Spans must ascend without overlapping, since `at` only follows their ends; the text between
    // them becomes Source events outside any style, so the events cover the whole length.
    for (auto [s, e, style] : spans) {
        if (at < s) events.push_back({Kind::Source, at, s});
        events.push_back({Kind::Start, style, 0});
        events.push_back({Kind::Source, s, e});
        events.push_back({Kind::End, 0, 0});
        at = e;
    }
    if (at < length) events.push_back({Kind::Source, at, length});
    return events;
}

TEST(HighlightRuns, WorkedExampleEncodesAndDecodes) {
    std::vector<HighlightRun> runs = {{0, 3, 19}, {4, 5, 56}, {6, 7, 32}, {8, 10, 31}, {10, 11, 39}};
    std::string bytes;
    encode_line_runs(runs, bytes);
    // The first byte holds the style in its low six bits and the gap since the previous run in the
    // top two: style 56 after a gap of 1 is 0x38 + 0x40 = 0x78, followed by the length 01.
    EXPECT_EQ(hex(bytes), "13 03 78 01 60 01 5F 02 27 01");

    std::string text = "fn x = 42;";
    text.insert(text.begin() + 2, ' ');  // an 11-byte line
    HighlightRuns from_events =
        runs_from_events(text, std::vector<std::uint8_t>{1},
                         colour({{0, 3, 19}, {4, 5, 56}, {6, 7, 32}, {8, 10, 31}, {10, 11, 39}}, 11));
    EXPECT_EQ(hex(from_events.bytes), "13 03 78 01 60 01 5F 02 27 01");
    EXPECT_EQ(line_highlights(from_events, 1), runs);
}

TEST(HighlightRuns, LongGapsAndLengths) {
    std::string bytes;
    encode_line_runs(std::vector<HighlightRun>{{3, 4, 31}}, bytes);
    // A gap of 3 or more sets both top bits and puts the rest in a varint of its own, here 3 - 3 =
    // 0.
    EXPECT_EQ(hex(bytes), "DF 00 01");
    bytes.clear();
    encode_line_runs(std::vector<HighlightRun>{{200, 500, 31}}, bytes);
    // The gap leaves 200 - 3 = 197, two varint bytes with the low seven bits first (C5 01); the
    // length 300 becomes AC 02.
    EXPECT_EQ(hex(bytes), "DF C5 01 AC 02");
    HighlightRuns runs{bytes, {0, static_cast<std::uint32_t>(bytes.size())}};
    EXPECT_EQ(line_highlights(runs, 1), (std::vector<HighlightRun>{{200, 500, 31}}));
}

TEST(HighlightRuns, SpanOverUnshownLinesKeepsOnlyTheShownOne) {
    std::string text = "a\nb\n/* one\ntwo\nthree */\nc";
    auto start = static_cast<std::uint32_t>(text.find("/*"));
    auto end = static_cast<std::uint32_t>(text.find("*/") + 2);
    auto runs = runs_from_events(text, std::vector<std::uint8_t>{0, 0, 0, 1, 0},
                                 colour({{start, end, 3}}, static_cast<std::uint32_t>(text.size())));
    EXPECT_EQ(line_highlights(runs, 3), std::vector<HighlightRun>{});
    EXPECT_EQ(line_highlights(runs, 4), (std::vector<HighlightRun>{{0, 3, 3}}));
    EXPECT_EQ(line_highlights(runs, 5), std::vector<HighlightRun>{});
    EXPECT_EQ(runs.line_offsets.size(), 7u);  // six lines plus one
}

TEST(HighlightRuns, SameStyleMergesAcrossSpacesOnly) {
    auto kw = static_cast<std::uint8_t>(*highlight_index("keyword"));
    struct Case {
        const char* text;
        std::size_t runs;
    } cases[] = {{"pub fn", 1}, {"pub    fn", 1}, {"pub,fn", 2}};
    for (auto c : cases) {
        std::string_view t = c.text;
        auto second = static_cast<std::uint32_t>(t.find("fn"));
        auto runs = runs_from_events(
            t, std::vector<std::uint8_t>{1},
            colour({{0, 3, kw}, {second, second + 2, kw}}, static_cast<std::uint32_t>(t.size())));
        auto line = line_highlights(runs, 1);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->size(), c.runs) << c.text;
        if (c.runs == 1) {
            // The merged run takes in the spaces between the words: "pub    fn" gives one run from
            // 0 to 9.
            EXPECT_EQ(line->front(), (HighlightRun{0, static_cast<std::uint32_t>(t.size()), kw}));
        }
    }
}

TEST(HighlightRuns, LineLookupsOutsideTheTextAreAbsent) {
    std::string text = "x = 1\ny\n";
    auto runs = runs_from_events(text, std::vector<std::uint8_t>{1, 1, 1}, colour({{4, 5, 31}}, 8));
    EXPECT_EQ(line_highlights(runs, 0), std::nullopt);
    EXPECT_EQ(line_highlights(runs, 2), std::vector<HighlightRun>{});  // shown, uncoloured
    EXPECT_EQ(line_highlights(runs, 3), std::vector<HighlightRun>{});  // the empty last line
    EXPECT_EQ(line_highlights(runs, 4), std::nullopt);

    model::FileModel file;
    EXPECT_EQ(line_highlights(file, true, 1), std::nullopt);
    EXPECT_TRUE(file.highlights.set({nullptr, std::make_shared<const HighlightRuns>(runs)}));
    EXPECT_FALSE(file.highlights.set({}));  // the first value stays
    // The old side was stored as a null pointer, so its lines are absent rather than uncoloured.
    EXPECT_EQ(line_highlights(file, false, 1), std::nullopt);
    EXPECT_EQ(line_highlights(file, true, 1), (std::vector<HighlightRun>{{4, 5, 31}}));
}

}  // namespace
}  // namespace tavrine::app
