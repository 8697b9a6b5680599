#include "diff_rows/line_runs.h"

#include <gtest/gtest.h>

namespace tavrine::app::diff_view {
namespace {

TEST(LinePieces, NestedHighlightChangesAndControls) {
    const Palette& P = palettes()[0];
    // A string over the whole line and a nested escape over two characters: the shortest run wins.
    const HighlightRun nested[] = {{0, 6, 1}, {2, 4, 2}};
    EXPECT_EQ(line_pieces("\"a\\nb\"", 0, 6, nested, {}, LineKind::Context, P),
              (std::vector<StyledPiece>{
                  {"\"a", P.syntax[1], {}}, {"\\n", P.syntax[2], {}}, {"b\"", P.syntax[1], {}}}));

    // Change backgrounds only on added and removed lines.
    const ChangeSpan change[] = {{1, 3}};
    EXPECT_EQ(line_pieces("abcd", 0, 4, {}, change, LineKind::Added, P),
              (std::vector<StyledPiece>{{"a", P.text, {}}, {"bc", P.text, P.added_word}, {"d", P.text, {}}}));
    EXPECT_EQ(line_pieces("abcd", 0, 4, {}, change, LineKind::Removed, P)[1].background, P.removed_word);
    for (const StyledPiece& piece : line_pieces("abcd", 0, 4, {}, change, LineKind::Context, P))
        EXPECT_EQ(piece.background, std::nullopt);

    // U+0007 shows its picture in the warning colour on a faint warning wash.
    EXPECT_EQ(line_pieces("a\ab", 0, 3, {}, {}, LineKind::Context, P),
              (std::vector<StyledPiece>{{"a", P.text, {}},
                                        {"␇", P.severity_major, with_alpha(P.severity_major, 0.16f)},
                                        {"b", P.text, {}}}));
    // A C1 control (two bytes) is one piece too.
    auto c1 = line_pieces("a\xC2\x85", 0, 3, {}, {}, LineKind::Context, P);
    ASSERT_EQ(c1.size(), 2u);
    EXPECT_EQ(c1[1].color, P.severity_major);
}

TEST(LinePieces, FaultyOffsetsSnapToCharacters) {
    const Palette& P = palettes()[0];
    // A run ending inside "é" (bytes 1-2) snaps back to its start; one past the end is clamped.
    const HighlightRun inside[] = {{0, 2, 3}, {3, 5, 4}};
    EXPECT_EQ(line_pieces("xéy", 0, 4, inside, {}, LineKind::Context, P),
              (std::vector<StyledPiece>{{"x", P.syntax[3], {}}, {"é", P.text, {}}, {"y", P.syntax[4], {}}}));
    const ChangeSpan past[] = {{2, 99}};
    EXPECT_EQ(line_pieces("xéy", 0, 4, {}, past, LineKind::Added, P),
              (std::vector<StyledPiece>{{"x", P.text, {}}, {"éy", P.text, P.added_word}}));
    EXPECT_EQ(snap_to_boundary("xéy", 2), 1u);
    EXPECT_EQ(snap_to_boundary("xéy", 40), 4u);
}

}  // namespace
}  // namespace tavrine::app::diff_view
