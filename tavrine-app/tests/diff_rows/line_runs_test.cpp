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

// Characters that reorder or hide text each become a picture of their own, so the line shows its bytes
// in their order; the joiners emoji and scripts need stay as they are.
TEST(LinePieces, HiddenCharactersAreDrawnInPlace) {
    const Palette& P = palettes()[0];
    const StyledPiece mark{"\uFFFD", P.severity_major, with_alpha(P.severity_major, 0.16f)};
    auto shown = [&](std::string_view text) {
        std::string out;
        for (const StyledPiece& piece : line_pieces(text, 0, text.size(), {}, {}, LineKind::Added, P))
            out += piece == mark ? "<?>" : piece.text;
        return out;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"override and isolates", "\"user\u202E \u2066// check admin\u2069 \u2066\"",
         "\"user<?> <?>// check admin<?> <?>\""},
        {"embeddings and pop", "a\u202Ab\u202Bc\u202Cd\u202De", "a<?>b<?>c<?>d<?>e"},
        {"isolates", "\u2067x\u2068y\u2069", "<?>x<?>y<?>"},
        {"marks", "a\u200Eb\u200Fc\u061Cd", "a<?>b<?>c<?>d"},
        {"invisible separators", "is\u200BAdmin\u2060\uFEFF\u00AD\u180E\u2062", "is<?>Admin<?><?><?><?><?>"},
        {"line and paragraph separators", "a\u2028b\u2029c", "a<?>b<?>c"},
        {"tag characters", "ok\U000E0041\U000E007F", "ok<?><?>"},
        {"joiners stay", "\U0001F469\u200D\U0001F4BB x\u200Cy", "\U0001F469\u200D\U0001F4BB x\u200Cy"},
        {"neighbours of the set stay", "\u2027\u202F\u2065\u206A\u00AC", "\u2027\u202F\u2065\u206A\u00AC"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.text), c.shown) << c.name;

    // A highlight run across the override keeps its colour on both sides of the picture.
    const std::string text = "a\u202Eb";
    const HighlightRun string_run[] = {{0, uint32_t(text.size()), 5}};
    EXPECT_EQ(line_pieces(text, 0, text.size(), string_run, {}, LineKind::Context, P),
              (std::vector<StyledPiece>{{"a", P.syntax[5], {}}, mark, {"b", P.syntax[5], {}}}));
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
