/*
 * Checks how a label's highlights become text runs, how text too wide for its room is cut around
 * an ellipsis, and how the shaped lines are cached. The path under test goes from a label to the
 * whole shaped line, through shorten(), which cuts the text and moves the highlights, to a second
 * shaping of the shortened text. The first tests use a shaper with a fixed advance, so cuts and
 * shaping calls can be worked out by hand. The later ones repeat the rules with real fonts, then
 * compare painted pixels and squeeze the widget in a layout. Offsets and run lengths are in UTF-8
 * bytes throughout.
 */
#include "ui/truncated_label.h"
#include "services/qstring_utf8.h"

#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>

#include <unicode/utf8.h>

#include "services/fonts.h"

namespace tavrine::app::ui {
namespace {

// Every code point advances `advance` px; glyph edges at every code point. Remembers what it shaped.
class FixedShaper final : public Shaper {
public:
    // With the default advance of 10 px, a width is ten times the number of code points.
    explicit FixedShaper(float advance = 10) : advance_(advance) {}

    // Ignores the width it is offered, so the result is one row however long the text. The runs
    // are only recorded; they do not change the measurements.
    ShapedLine shape(std::string_view text, std::span<const TextRun> runs,
                     std::optional<float>) const override {
        ++calls;
        // Copied, because the span is only borrowed from the caller and the tests read the runs
        // after the call has returned.
        last_runs.assign(runs.begin(), runs.end());
        std::vector<GlyphEdge> glyphs;
        float x = 0;
        for (int32_t i = 0, n = int32_t(text.size()); i < n;) {
            // Stored before U8_NEXT moves i, so the edge pairs the first byte of a code point with
            // its left side. For "é/" the edges are (0, 0) and (2, 10), and x ends at 20.
            glyphs.push_back({std::size_t(i), x});
            UChar32 c;
            U8_NEXT(text.data(), i, n, c);
            x += advance_;
        }
        return ShapedLine(std::string(text), {LineRow{0, x}}, std::move(glyphs));
    }

    // Mutable because shape() is const. The count is how the cache tests tell a hit from a new
    // shaping.
    mutable int calls = 0;
    mutable std::vector<TextRun> last_runs;

private:
    float advance_;
};

QColor rgba(float r, float g, float b, float a) { return QColor::fromRgbF(r, g, b, a); }

LabelStyle base_style() {
    LabelStyle style;
    style.font = QFont("DejaVu Sans");
    style.font.setPixelSize(12);
    // Opaque black, so a blend over it is just the highlight colour times its alpha.
    style.color = rgba(0, 0, 0, 1);
    style.line_height = 16;
    return style;
}

// Sets the colour alone; the other style fields stay unset, so they cannot affect a run.
HighlightRange colored(std::size_t start, std::size_t end, QColor color) {
    HighlightRange range{start, end, {}};
    range.style.color = color;
    return range;
}

// The tolerance of 0.005 is a little more than one step of an 8-bit channel (1/255, about 0.004),
// enough for rounding in the blend.
void expect_color_near(const QColor& actual, const QColor& expected, const char* what) {
    EXPECT_NEAR(actual.redF(), expected.redF(), 0.005) << what;
    EXPECT_NEAR(actual.greenF(), expected.greenF(), 0.005) << what;
    EXPECT_NEAR(actual.blueF(), expected.blueF(), 0.005) << what;
    EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 0.005) << what;
}

TEST(HighlightRuns, OverlappingColoursBlendOverEachOtherThenTheBase) {
    LabelStyle base = base_style();
    std::vector<HighlightRange> highlights{colored(0, 6, rgba(1, 0, 0, 0.5f)),
                                           colored(3, 9, rgba(0, 0, 1, 0.5f))};
    // The range edges 0, 3, 6 and 9 and the text end 12 cut the text into four runs of 3 bytes.
    std::vector<TextRun> runs = split_highlight_runs(base, 12, highlights);
    ASSERT_EQ(runs.size(), 4u);
    for (const TextRun& run : runs) EXPECT_EQ(run.length, 3u);
    expect_color_near(runs[0].color, rgba(0.5f, 0, 0, 1), "covered by the first");
    // Blue over red is (0.5, 0, 0.5) at red's alpha 0.5; that over black is half of it.
    expect_color_near(runs[1].color, rgba(0.25f, 0, 0.25f, 1), "the overlap");
    expect_color_near(runs[2].color, rgba(0, 0, 0.5f, 1), "covered by the second");
    // Compared exactly, because no highlight covers bytes 9 to 12 and the base colour must come
    // through unblended.
    EXPECT_EQ(runs[3].color, base.color);

    // Opaque colours: the overlap shows the later one.
    highlights = {colored(0, 6, rgba(1, 0, 0, 1)), colored(3, 9, rgba(0, 0, 1, 1))};
    runs = split_highlight_runs(base, 12, highlights);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].color, rgba(1, 0, 0, 1));
    EXPECT_EQ(runs[1].color, rgba(0, 0, 1, 1));
    EXPECT_EQ(runs[2].color, rgba(0, 0, 1, 1));
}

TEST(HighlightRuns, StylesMergeInOrderAndFadeOutThinsTheColour) {
    LabelStyle base = base_style();
    HighlightRange bold{0, 4, {}};
    bold.style.weight = 700;
    bold.style.background = rgba(1, 1, 0, 1);
    bold.style.fade_out = 0.5f;
    HighlightRange italic{2, 6, {}};
    italic.style.slant = QFont::StyleItalic;
    italic.style.underline = Underline{rgba(1, 0, 0, 1), true};
    italic.style.strikethrough = true;
    italic.style.fade_out = 0.2f;

    // Edges at 0, 2, 4, 6 and 8 give four runs of 2 bytes: bold alone, both, italic alone, and
    // plain.
    std::vector<TextRun> runs = split_highlight_runs(base, 8, std::vector{bold, italic});
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].font.weight(), 700);
    EXPECT_EQ(runs[0].font.style(), QFont::StyleNormal);
    EXPECT_EQ(runs[0].background, rgba(1, 1, 0, 1));
    // A fade-out is the share of alpha taken away: 0.5 leaves 0.5 here, and 0.2 leaves 0.8 in the
    // third run.
    EXPECT_NEAR(runs[0].color.alphaF(), 0.5, 0.005);
    EXPECT_FALSE(runs[0].underline);

    // Both: the fade-outs combine as clamp((0.2 + 1) * 0.5) = 0.6, leaving 0.4 of the alpha.
    EXPECT_EQ(runs[1].font.weight(), 700);
    EXPECT_EQ(runs[1].font.style(), QFont::StyleItalic);
    EXPECT_EQ(runs[1].underline, (Underline{rgba(1, 0, 0, 1), true}));
    EXPECT_TRUE(runs[1].strikethrough);
    EXPECT_NEAR(runs[1].color.alphaF(), 0.4, 0.005);

    EXPECT_EQ(runs[2].font.weight(), base.font.weight());
    EXPECT_EQ(runs[2].font.style(), QFont::StyleItalic);
    // The background belongs to the bold range, which ends at byte 4, so it must not carry over
    // into this run.
    EXPECT_FALSE(runs[2].background);
    EXPECT_NEAR(runs[2].color.alphaF(), 0.8, 0.005);
    EXPECT_EQ(runs[3], (TextRun{2, base.font, base.color, {}, {}, false}));
}

TEST(HighlightRuns, RangesAreClippedToTheText) {
    LabelStyle base = base_style();
    QColor red = rgba(1, 0, 0, 1);
    // Range edges split the text even where nothing is coloured. The empty range 2..2 in 6 bytes
    // gives runs of 2 and 4, and the inverted 4..2 splits at both 2 and 4. Edges past the end do
    // not lengthen the text: 5..100 in 8 bytes gives 5 plain and 3 red.
    struct Case {
        const char* name;
        std::size_t length;
        std::vector<HighlightRange> highlights;
        std::vector<std::pair<std::size_t, bool>> runs;  // length, highlighted
    } cases[] = {
        {"past the end is cut at the end", 8, {colored(5, 100, red)}, {{5, false}, {3, true}}},
        {"wholly past the end is dropped", 8, {colored(10, 20, red)}, {{8, false}}},
        {"empty text gives no run", 0, {colored(0, 4, red)}, {}},
        {"an empty range keeps the plain pieces apart", 6, {colored(2, 2, red)}, {{2, false}, {4, false}}},
        {"an inverted range covers nothing", 6, {colored(4, 2, red)}, {{2, false}, {2, false}, {2, false}}},
    };
    for (const Case& c : cases) {
        std::vector<TextRun> runs = split_highlight_runs(base, c.length, c.highlights);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.name;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].length, c.runs[i].first) << c.name << " run " << i;
            // Equality is enough to detect a highlight: opaque red hides the black base
            // completely.
            EXPECT_EQ(runs[i].color == red, c.runs[i].second) << c.name << " run " << i;
        }
    }
}

// "feature/login-page": 18 characters of 10 px, the ellipsis 10 px.
constexpr std::string_view BRANCH = "feature/login-page";

// Runs shorten() on a line measured by the fixed shaper. An empty result means the text fits and
// is drawn whole.
std::optional<Shortened> shorten_fixed(std::string_view text, Truncation truncation, float room,
                                       std::vector<HighlightRange> highlights = {}) {
    FixedShaper shaper;
    ShapedLine whole = shaper.shape(text, {}, std::nullopt);
    // shorten() receives no shaper, so it has to place the cut from the glyph edges in the whole
    // line. The last argument is the width of the ellipsis.
    return shorten(text, highlights, truncation, whole, room, 10);
}

TEST(Truncation, EndStartAndMiddleForms) {
    // At room 100 the ellipsis leaves 90 px. End and start keep 9 characters. Middle gives the
    // head at most half of that, 45 px, so 4 characters, and the tail the remaining 50 px, so 5.
    // The ellipsis is kept even when it is wider than the room. An overflow of up to 0.5 px counts
    // as fitting: 180 in 179.5 stays whole, while 179.4 leaves 169.4 px and so 16 characters.
    struct Case {
        const char* name;
        std::string_view text;
        Truncation truncation;
        float room;
        std::optional<std::string> shown;  // none: drawn whole
    } cases[] = {
        {"end keeps the head", BRANCH, Truncation::End, 100, "feature/l…"},
        {"start keeps the tail", BRANCH, Truncation::Start, 100, "…ogin-page"},
        {"middle keeps half the room of head", BRANCH, Truncation::Middle, 100, "feat…-page"},
        {"end, narrower than the ellipsis", BRANCH, Truncation::End, 5, "…"},
        {"start, narrower than the ellipsis", BRANCH, Truncation::Start, 5, "…"},
        {"middle, narrower than the ellipsis", BRANCH, Truncation::Middle, 5, "…"},
        {"exactly the ellipsis", BRANCH, Truncation::End, 10, "…"},
        {"fits", BRANCH, Truncation::End, 180, std::nullopt},
        {"overflow of half a pixel", BRANCH, Truncation::Middle, 179.5f, std::nullopt},
        {"overflow of more than half a pixel", BRANCH, Truncation::End, 179.4f, "feature/login-pa…"},
        {"empty text", "", Truncation::End, 0, std::nullopt},
        // Two-byte characters: the cut falls between characters, by byte offset.
        {"multi-byte end", "ébène/ünïcode", Truncation::End, 60, "ébène…"},
        {"multi-byte start", "ébène/ünïcode", Truncation::Start, 60, "…ïcode"},
        {"multi-byte middle", "ébène/ünïcode", Truncation::Middle, 60, "éb…ode"},
    };
    for (const Case& c : cases) {
        std::optional<Shortened> cut = shorten_fixed(c.text, c.truncation, c.room);
        // Has to stop the test on a mismatch, because the comparison below dereferences the
        // expected text whenever there is a cut.
        ASSERT_EQ(cut.has_value(), c.shown.has_value()) << c.name;
        if (cut) {
            EXPECT_EQ(cut->text, *c.shown) << c.name;
        }
    }
}

TEST(Truncation, HighlightsFollowTheCut) {
    HighlightStyle red;
    red.color = rgba(1, 0, 0, 1);
    auto range = [&](std::size_t s, std::size_t e) { return HighlightRange{s, e, red}; };
    // The ellipsis takes 3 bytes, so a kept tail moves by head length + 3 - old start. For middle
    // that is 4 + 3 - 13 = -6, which takes 14..16 to 8..10; for start it is 0 + 3 - 9, also -6,
    // which takes 13..18 to 7..12. A range that lies wholly in the removed bytes is dropped and
    // does not colour the ellipsis.
    struct Case {
        const char* name;
        Truncation truncation;
        std::vector<HighlightRange> highlights;
        std::string shown;
        std::vector<HighlightRange> moved;
    } cases[] = {
        // End at room 100 keeps "feature/l" (9 bytes) and puts the ellipsis at bytes 9..12.
        {"spanning the cut colours the ellipsis",
         Truncation::End,
         {range(5, 12)},
         "feature/l…",
         {range(5, 9), range(9, 12)}},
        {"inside the removed part is dropped", Truncation::End, {range(11, 14)}, "feature/l…", {}},
        {"in the head stays", Truncation::End, {range(0, 7)}, "feature/l…", {range(0, 7)}},
        // Middle keeps "feat" (0..4) and the tail from byte 13 ("-page"), which now starts at byte 7.
        {"in the tail moves with it", Truncation::Middle, {range(14, 16)}, "feat…-page", {range(8, 10)}},
        {"removed between head and tail is dropped", Truncation::Middle, {range(6, 10)}, "feat…-page", {}},
        {"across both cuts keeps head, ellipsis and tail",
         Truncation::Middle,
         {range(2, 15)},
         "feat…-page",
         {range(2, 4), range(4, 7), range(7, 9)}},
        // Start keeps the tail from byte 9 ("ogin-page") after the ellipsis.
        {"start shifts the tail", Truncation::Start, {range(13, 18)}, "…ogin-page", {range(7, 12)}},
    };
    for (const Case& c : cases) {
        std::optional<Shortened> cut = shorten_fixed(BRANCH, c.truncation, 100, c.highlights);
        ASSERT_TRUE(cut) << c.name;
        EXPECT_EQ(cut->text, c.shown) << c.name;
        // The pieces are compared as separate ranges: 5..12 becomes 5..9 and 9..12, not one merged
        // 5..12.
        EXPECT_EQ(cut->highlights, c.moved) << c.name;
    }
}

TEST(Truncation, TheCachedLineIsShapedWithTheMovedHighlights) {
    FixedShaper shaper;
    // The cache shapes through the shaper above, which is declared first and so outlives it.
    LineCache cache(shaper);
    LabelStyle style = base_style();
    TruncatedLabel label{std::string(BRANCH), {colored(5, 12, rgba(1, 0, 0, 1))}, Truncation::End};

    std::shared_ptr<const LabelLine> line = cache.line(label, style, 100);
    EXPECT_TRUE(line->shortened);
    EXPECT_EQ(line->line.text(), "feature/l…");
    // The last shaping was the shortened text: plain "featu", red "re/l", the red ellipsis.
    std::vector<TextRun> runs = shaper.last_runs;
    // The three lengths, 5 + 4 + 3, add up to the 12 bytes of the shortened text, not the 18 of
    // the original.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].length, 5u);
    EXPECT_EQ(runs[0].color, style.color);
    EXPECT_EQ(runs[1].length, 4u);
    EXPECT_EQ(runs[1].color, rgba(1, 0, 0, 1));
    EXPECT_EQ(runs[2].length, ELLIPSIS.size());
    EXPECT_EQ(runs[2].color, rgba(1, 0, 0, 1));
}

TEST(Truncation, NaturalSizeRoundsToDevicePixels) {
    FixedShaper shaper(10.02f);  // ten characters: 100.2 px
    LineCache cache(shaper);
    LabelStyle style = base_style();
    style.line_height = 16.5f;
    TruncatedLabel label{"0123456789", {}, Truncation::End};
    // The width is rounded up on the device pixel grid. At scale 2, 100.2 px is 200.4 device
    // pixels, which becomes 201, or 100.5 px. At scale 1 it becomes 101, where rounding to the
    // nearest would give 100.
    EXPECT_FLOAT_EQ(cache.natural_size(label, style, 2).width(), 100.5f);
    EXPECT_FLOAT_EQ(cache.natural_size(label, style, 1).width(), 101);
    EXPECT_FLOAT_EQ(cache.natural_size(label, style, 2).height(), 17);  // halves away from zero
    style.line_height = 16.4f;
    // The height goes to the nearest whole logical pixel even at scale 2: 16.4 gives 16, although
    // 32.8 device pixels would round to 16.5.
    EXPECT_FLOAT_EQ(cache.natural_size(label, style, 2).height(), 16);
}

TEST(Truncation, ShapesOncePerTextStyleHighlightsAndWidth) {
    FixedShaper shaper;
    LineCache cache(shaper);
    LabelStyle style = base_style();
    TruncatedLabel label{std::string(BRANCH), {colored(0, 3, rgba(1, 0, 0, 1))}, Truncation::Middle};

    (void)cache.line(label, style, 100);
    int first = shaper.calls;  // the whole line, the ellipsis, the shortened line
    EXPECT_EQ(first, 3);
    (void)cache.line(label, style, 100);
    (void)cache.natural_size(label, style, 1);
    // The repeated line and the natural size both reuse earlier results; the size needs only the
    // whole line, which is already measured.
    EXPECT_EQ(shaper.calls, first) << "served from the cache";

    struct Change {
        const char* name;
        TruncatedLabel label;
        LabelStyle style;
        float width;
    };
    LabelStyle other_color = style;
    // A colour does not change any width, but it is part of the shaped runs, so a line cached with
    // the old colour must not be returned.
    other_color.color = rgba(0, 1, 0, 1);
    TruncatedLabel other_highlight = label;
    other_highlight.highlights[0].end = 4;
    TruncatedLabel other_text = label;
    other_text.text += "x";
    TruncatedLabel other_cut = label;
    other_cut.truncation = Truncation::Start;
    // Each entry differs from the first call in exactly one part of the key, so a part left out of
    // the lookup shows up under its own name.
    Change changes[] = {
        {"width", label, style, 90},
        {"style", label, other_color, 100},
        {"highlights", other_highlight, style, 100},
        {"text", other_text, style, 100},
        {"truncation", other_cut, style, 100},
    };
    for (const Change& c : changes) {
        int before = shaper.calls;
        (void)cache.line(c.label, c.style, c.width);
        // Asks for more calls but not for a fixed number, so a change may still reuse part of the
        // earlier work.
        EXPECT_GT(shaper.calls, before) << c.name;
        int again = shaper.calls;
        (void)cache.line(c.label, c.style, c.width);
        // The second identical request must not shape at all, which proves that the new result was
        // stored.
        EXPECT_EQ(shaper.calls, again) << c.name;
    }
}

TEST(Truncation, OldEntriesGoAfterTwoGenerations) {
    FixedShaper shaper;
    // The limit of 4 applies to one generation. Two are held at a time, hence the bound of 8
    // entries below.
    LineCache cache(shaper, 4);
    LabelStyle style = base_style();
    auto label = [](int i) { return TruncatedLabel{"label " + std::to_string(i), {}, Truncation::End}; };
    // The room of 1000 px is far more than the 80 px of the longest label, so nothing is shortened
    // and only the eviction is exercised.
    for (int i = 0; i < 100; ++i) (void)cache.line(label(i), style, 1000);
    EXPECT_LE(cache.size(), 8u);
    int before = shaper.calls;
    (void)cache.line(label(99), style, 1000);  // recent: still there
    EXPECT_EQ(shaper.calls, before);
    (void)cache.line(label(0), style, 1000);  // long gone: shaped again
    EXPECT_GT(shaper.calls, before);
}

// -- the real font

float width_of(const LabelStyle& style, const std::string& text) {
    return shape_label(font_shaper(), style, text, {}).width();
}

TEST(Truncation, RealFontFitsTheRoomAndKeepsAsMuchAsFits) {
    // Comes before the fonts are built and measured. Qt replaces a family it does not know with a
    // fallback, whose widths would differ.
    register_fonts();
    const std::string text = "feature/very-long-branch-name-for-the-tests";
    QFont mono = mono_font();
    mono.setPixelSize(12);
    QFont sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    sans.setPixelSize(13);
    for (const QFont& font : {mono, sans}) {
        LabelStyle style = base_style();
        style.font = font;
        // A new cache for each font, using the default shaper instead of the counting one.
        LineCache cache;
        TruncatedLabel label{text, {}, Truncation::End};
        float whole = cache.whole(label, style)->line.width();
        float advance = whole / float(text.size());
        // The average advance is only a guide where letters differ in width. With 7 px per
        // character the room would be round(73.5) = 74 px.
        float room = std::round(advance * 10.5f);  // about ten characters and the ellipsis
        for (Truncation truncation : {Truncation::End, Truncation::Start, Truncation::Middle}) {
            label.truncation = truncation;
            std::string shown = cache.line(label, style, room)->line.text();
            SCOPED_TRACE(to_utf8(font.family()) + " " + std::to_string(int(truncation)) + " " + shown);
            // Allows the same half pixel of overflow as the fixed-width cases.
            EXPECT_LE(width_of(style, shown), room + 0.5f);
            std::size_t cut = shown.find(ELLIPSIS);
            ASSERT_NE(cut, std::string::npos);
            // The source text has no ellipsis of its own, so the first one found marks the cut. It
            // is also plain ASCII, so in the checks below one byte is one character.
            std::string head = shown.substr(0, cut), tail = shown.substr(cut + ELLIPSIS.size());
            EXPECT_EQ(text.substr(0, head.size()), head);
            EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
            // Without a lower bound, a bare ellipsis would pass the checks on the width and on the
            // matching head and tail. Seven of about ten characters leaves slack for uneven letter
            // widths.
            EXPECT_GE(head.size() + tail.size(), 7u);
            switch (truncation) {
            case Truncation::End: {
                EXPECT_TRUE(tail.empty());
                // One more character would not fit.
                std::string longer = text.substr(0, head.size() + 1) + std::string(ELLIPSIS);
                EXPECT_GT(width_of(style, longer), room);
                break;
            }
            case Truncation::Start: {
                EXPECT_TRUE(head.empty());
                // Takes one more character at the front of the tail, the mirror of the check for
                // the end form.
                std::string longer = std::string(ELLIPSIS) + text.substr(text.size() - tail.size() - 1);
                EXPECT_GT(width_of(style, longer), room);
                break;
            }
            case Truncation::Middle:
                EXPECT_FALSE(head.empty());
                EXPECT_FALSE(tail.empty());
                // The head takes at most half the room.
                EXPECT_LE(shape_label(font_shaper(), style, head, {}).width(), room / 2);
                break;
            }
        }
        label.truncation = Truncation::Middle;
        // 3 px is less than the ellipsis needs, yet it is still returned rather than an empty
        // string.
        EXPECT_EQ(cache.line(label, style, 3)->line.text(), "…");
        // Exactly half a pixel of spare room, so the text must come back whole and without an
        // ellipsis.
        EXPECT_EQ(cache.line(label, style, whole + 0.5f)->line.text(), text);
    }
}

TEST(Truncation, RealFontCutsBetweenCharactersOfAnyWidth) {
    register_fonts();
    LabelStyle style = base_style();
    style.font = mono_font();
    style.font.setPixelSize(12);
    // Two-byte letters, a four-byte emoji and a letter with a combining accent.
    const std::string text = "ünïcödé-😀-e\u0301-branch-ünïcödé";
    LineCache cache;
    TruncatedLabel label{text, {colored(0, 4, rgba(1, 0, 0, 1))}, Truncation::End};
    float whole = cache.whole(label, style)->line.width();
    // Steps of 3 px move the cut through the text, so it falls near the accented letters, the
    // emoji and the combining accent at some widths.
    for (float room = 8; room < whole; room += 3) {
        for (Truncation truncation : {Truncation::End, Truncation::Start, Truncation::Middle}) {
            label.truncation = truncation;
            std::string shown = cache.line(label, style, room)->line.text();
            SCOPED_TRACE(std::to_string(room) + " " + shown);
            int32_t i = 0, n = int32_t(shown.size());
            UChar32 c = 0;
            while (i < n) {
                // U8_NEXT moves i and sets c to a negative value on malformed UTF-8. A cut through
                // "ü" would leave one of its two bytes alone and be caught here.
                U8_NEXT(shown.data(), i, n, c);
                ASSERT_GE(c, 0) << "cut inside a character";
            }
            std::size_t cut = shown.find(ELLIPSIS);
            ASSERT_NE(cut, std::string::npos);
            // Never between a letter and its combining accent.
            EXPECT_NE(shown.substr(cut + ELLIPSIS.size(), 2), "\u0301");
        }
    }
}

// Paints on a fresh white image with a cache of its own, so two results differ only through the
// label and style passed in.
QImage paint_alone(const TruncatedLabel& label, const LabelStyle& style) {
    QImage image(300, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    LineCache cache;
    paint_label(painter, QRectF(0, 0, 300, 24), label, style, cache);
    return image;
}

TEST(Truncation, DecorationsStayUnderTheirOwnCharacters) {
    register_fonts();
    LabelStyle style = base_style();
    style.font = mono_font();
    style.font.setPixelSize(14);
    const std::string text = "plain marked plain";  // the mark covers bytes 6..12
    // Measured from the text before the mark and the text up to its end, which are bytes 0..6 and
    // 0..12. The label is painted from x = 0, so these widths are also image coordinates.
    float left = shape_label(font_shaper(), style, "plain ", {}).width();
    float right = shape_label(font_shaper(), style, "plain marked", {}).width();
    QImage plain = paint_alone(TruncatedLabel{text, {}, Truncation::End}, style);

    // The marks leave the text colour unset, so the letters themselves are drawn alike and a
    // differing pixel comes from the decoration.
    struct Case {
        const char* name;
        HighlightStyle mark;
    } cases[3];
    cases[0].name = "background";
    cases[0].mark.background = rgba(1, 0.8f, 0, 1);
    cases[1].name = "underline";
    cases[1].mark.underline = Underline{rgba(1, 0, 0, 1), false};
    cases[2].name = "strikethrough";
    cases[2].mark.strikethrough = true;
    for (const Case& c : cases) {
        QImage marked =
            paint_alone(TruncatedLabel{text, {HighlightRange{6, 12, c.mark}}, Truncation::End}, style);
        int changed = 0, outside = 0;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (plain.pixel(x, y) == marked.pixel(x, y)) continue;
                ++changed;
                // One pixel of slack on each side, beyond rounding outward, allows for antialiased
                // edges.
                if (x < std::floor(left) - 1 || x > std::ceil(right) + 1) ++outside;
            }
        }
        // Without this, a decoration that is not drawn at all would pass the check below.
        EXPECT_GT(changed, 4) << c.name;
        EXPECT_EQ(outside, 0) << c.name << ": drawn beyond the marked characters";
    }
}

TEST(TruncatedLabelView, AsksForItsTextAndShortensWhenSqueezed) {
    register_fonts();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // Without margins the view is as wide as the window, which the exact width of 60 further down
    // relies on.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new TruncatedLabelView(TruncatedLabel{"a-rather-long-label-text", {}, Truncation::Middle});
    LabelStyle style = base_style();
    style.font = mono_font();
    style.font.setPixelSize(12);
    view->set_style(style);
    // The view is created without a parent; adding it to the window's layout makes it a child of
    // the window, which then deletes it.
    layout->addWidget(view);

    QSize natural = view->sizeHint();
    EXPECT_GT(natural.width(), 100);
    // The height comes from the style's line height of 16, not from the font's own metrics.
    EXPECT_EQ(natural.height(), 16);
    // A minimum width of 0 lets the layout squeeze the view below its text; a larger one would
    // keep the window from shrinking to 60 px.
    EXPECT_EQ(view->minimumSizeHint().width(), 0);

    window.resize(natural.width(), 20);
    window.show();
    // Applies the layout now, since no event loop runs here to do it before shown_text() is read.
    layout->activate();
    EXPECT_EQ(view->shown_text(), "a-rather-long-label-text");

    window.resize(60, 20);
    layout->activate();
    EXPECT_EQ(view->width(), 60);
    std::string shown = view->shown_text();
    EXPECT_NE(shown.find(ELLIPSIS), std::string::npos) << shown;
    // Two characters at each end show that the middle form is used, without depending on the exact
    // width of the font.
    EXPECT_EQ(shown.substr(0, 2), "a-");
    EXPECT_EQ(shown.substr(shown.size() - 2), "xt");

    // It paints inside its bounds only.
    QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency, a pixel with any alpha must have been painted.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        // The image is 200 px wide but the label gets only 60, so text running past its room would
        // land on pixels the loop examines.
        paint_label(painter, QRectF(0, 0, 60, 20), view->label(), style);
    }
    int painted_inside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 0) continue;
            ASSERT_LT(x, 60) << "painted outside at " << x;
            ++painted_inside;
        }
    }
    // An empty image would pass the bounds check, so some paint is required.
    EXPECT_GT(painted_inside, 0);
}

}  // namespace
}  // namespace tavrine::app::ui
