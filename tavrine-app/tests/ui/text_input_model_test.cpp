/*
 * Tests the field's logic without a widget: grapheme, word and line boundaries, the index between
 * bytes and UTF-16 units, and the model that edits, selects, composes and answers input methods.
 * Offsets in the model are bytes, while input method ranges are UTF-16 units. Vertical motion and
 * mouse hits read geometry from the model's layout state, which `lay_out` fills with 10 px columns
 * in place of a painted frame. It has to run after the text is set, because the layout is a
 * snapshot that later edits do not refresh.
 */
#include "ui/text_input_model.h"
#include "ui/text_boundaries.h"
#include "ui/utf16_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tavrine::app {
namespace {

// A monospace layout: every byte is one 10 px wide column, and a line wraps every `columns` bytes.
// Tests that use it keep to ASCII where geometry matters.
constexpr float COLUMN = 10;

// Builds rows and glyph edges by hand, with each glyph's x counted from the start of its own row.
// Ten bytes at four columns give rows starting at 0, 4 and 8, of widths 40, 40 and 20.
std::shared_ptr<const ShapedLine> fixed_line(std::string_view text, std::size_t columns) {
    std::vector<ui::LineRow> rows;
    std::vector<ui::GlyphEdge> glyphs;
    // The test for `start == 0` lets an empty text through once, so it still gets one row of zero
    // width.
    for (std::size_t start = 0; start == 0 || start < text.size(); start += columns) {
        const std::size_t length = std::min(columns, text.size() - start);
        rows.push_back({start, static_cast<float>(length) * COLUMN});
        for (std::size_t i = 0; i < length; ++i)
            glyphs.push_back({start + i, static_cast<float>(i) * COLUMN});
    }
    return std::make_shared<const ShapedLine>(std::string(text), std::move(rows), std::move(glyphs));
}

// What the element does at a frame: lays out the displayed text at `columns` per row, in `bounds`.
void lay_out(TextInputModel& model, std::size_t columns = 1000, RectF bounds = {0, 0, 400, 64}) {
    // An empty field lays out its placeholder, so the rows can describe more characters than the
    // text has.
    const std::string& shown = model.text().empty() ? model.placeholder() : model.text();
    LayoutState& layout = model.layout();
    layout.line_layouts.clear();
    std::size_t start = 0;
    while (true) {
        std::size_t nl = shown.find('\n', start);
        // `substr` takes npos as "to the end". When the text ends in a line feed, `start` equals
        // its size here, which is still valid and yields the empty last line.
        std::string_view line =
            std::string_view(shown).substr(start, nl == std::string::npos ? nl : nl - start);
        layout.line_layouts.push_back({start, fixed_line(line, columns)});
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    // The whole text, line feeds included, as one row: the column count is far beyond the length
    // of these texts.
    layout.last_line_layout = fixed_line(shown, 1u << 30);
    layout.last_bounds = bounds;
}

// `set_text` leaves the cursor at the end of the text, and tests that move straight away rely on
// that.
TextInputModel single(std::string_view text) {
    TextInputModel model("Filter", Lines::Single);
    model.set_text(text);
    return model;
}

TextInputModel multi(std::string_view text, unsigned min_lines = 3, unsigned max_lines = 12) {
    TextInputModel model("Description", Lines::Multi, min_lines, max_lines);
    model.set_text(text);
    return model;
}

// Counts the field's events.
struct Events {
    // The callback captures `this`, so the counter must stay where it is for as long as the model
    // is edited. Create it after the setup, or the setup's own edits may be counted.
    explicit Events(TextInputModel& model) {
        model.on_text_changed = [this] { ++count; };
    }
    int count = 0;
};

const std::string E_ACUTE = "e\xCC\x81";  // e + combining acute
const std::string FAMILY =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes
const std::string FLAG = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";                     // regional F + R

TEST(TextBoundaries, GraphemeMotionStepsOverWholeClusters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t from;
        std::size_t next;
        std::size_t prev;
    };
    // The clusters of `mixed` start at bytes 0, 1, 4, 22 and 30, and the text ends at 31. At
    // either end of a text the motion stays where it is.
    const std::string mixed = "a" + E_ACUTE + FAMILY + FLAG + "z";
    // In the flag pair the regional letters pair up from the start of the text, so from 8 the
    // steps go to 16 and 0 and not to a single letter at 4 or 12.
    const Case cases[] = {
        {"combining mark", E_ACUTE, 0, 3, 0},      {"combining mark from its end", E_ACUTE, 3, 3, 0},
        {"zwj family", FAMILY, 0, 18, 0},          {"flag", FLAG, 0, 8, 0},
        {"flag pair", FLAG + FLAG, 8, 16, 0},      {"after the accent", mixed, 1, 4, 0},
        {"family in the middle", mixed, 4, 22, 1}, {"flag before the end", mixed, 22, 30, 4},
        {"end of text", mixed, 31, 31, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(next_grapheme_boundary(c.text, c.from), c.next) << c.name;
        EXPECT_EQ(prev_grapheme_boundary(c.text, c.from), c.prev) << c.name;
    }
}

TEST(TextBoundaries, ActionsMoveAndDeleteByGrapheme) {
    // The clusters start at 0, 1, 4 and 22, and the cursor begins at the end, 30.
    auto model = single("a" + E_ACUTE + FAMILY + FLAG);
    model.left();
    EXPECT_EQ(model.cursor_offset(), 22u);
    model.left();
    EXPECT_EQ(model.cursor_offset(), 4u);
    model.right();
    EXPECT_EQ(model.cursor_offset(), 22u);
    // Removes the 18 bytes of the family before the cursor in one step, which puts the cursor at
    // 4.
    model.backspace();
    EXPECT_EQ(model.text(), "a" + E_ACUTE + FLAG);
    model.left();
    model.delete_forward();
    EXPECT_EQ(model.text(), "a" + FLAG);
    model.select_right();
    EXPECT_EQ(model.selected_range(), (ByteRange{1, 9}));
}

TEST(TextBoundaries, WordsAndLines) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t from;
        std::size_t prev_start;
        std::size_t next_end;
    };
    // Both searches skip what is not a word on their way. In "a.b  (c)" from 5, going back passes
    // the spaces to "b" at 2, and going forward passes the bracket and ends after "c" at 7.
    const Case cases[] = {
        {"inside a word", "one two three", 5, 4, 7},
        {"at a word's start", "one two three", 4, 0, 7},
        {"underscore and digits", "x = foo_bar2 + 1", 8, 4, 12},
        {"punctuation and spaces", "a.b  (c)", 5, 2, 7},
        {"ends of text", "word", 0, 0, 4},
        {"accent outside the word class stays in its cluster", "caf" + E_ACUTE + " x", 0, 0, 6},
        {"accented word from its end", "x caf" + E_ACUTE, 8, 2, 8},
        {"non-latin letters", "\xD0\xB4\xD0\xB0 \xD0\xBD\xD0\xB5\xD1\x82", 5, 0, 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prev_word_start(c.text, c.from), c.prev_start) << c.name;
        EXPECT_EQ(next_word_end(c.text, c.from), c.next_end) << c.name;
    }
    EXPECT_EQ(line_start("ab\ncd\nef", 4), 3u);
    EXPECT_EQ(line_start("ab\ncd\nef", 3), 3u);
    // An offset on a line feed belongs to the line that the line feed ends, so 2 goes back to 0
    // while 3 is already the next line's start.
    EXPECT_EQ(line_start("ab\ncd", 2), 0u);
    EXPECT_EQ(line_end("ab\ncd\nef", 4), 5u);
    EXPECT_EQ(line_end("ab\ncd\nef", 5), 5u);
    EXPECT_EQ(line_end("ab\ncd\nef", 7), 8u);

    EXPECT_EQ(char_class(U'a'), CharClass::Word);
    EXPECT_EQ(char_class(U'_'), CharClass::Word);
    EXPECT_EQ(char_class(U'\u0664'), CharClass::Word);  // Arabic-Indic four
    EXPECT_EQ(char_class(U'\u00A0'), CharClass::Whitespace);
    EXPECT_EQ(char_class(U'\t'), CharClass::Whitespace);
    EXPECT_EQ(char_class(U'-'), CharClass::Other);
    // Taken alone a combining mark is no word character, so word motion has to class the whole
    // cluster by its base letter, or "café" written with a combining accent would end early.
    EXPECT_EQ(char_class(U'\u0301'), CharClass::Other);
}

TEST(TextInputModel, MotionWithASelection) {
    auto model = single("one two three");
    model.move_cursor_to(4);
    model.extend_selection_to(7);  // "two", made rightwards
    // With a selection, a plain move collapses it to the edge on that side and goes no further:
    // left gives 4 and right gives 7.
    model.left();
    EXPECT_EQ(model.selected_range(), (ByteRange{4, 4}));

    model.extend_selection_to(7);
    model.right();
    EXPECT_EQ(model.selected_range(), (ByteRange{7, 7}));

    // Word motion starts from the cursor end of a rightwards selection, not from its start.
    model.move_cursor_to(4);
    model.extend_selection_to(7);
    // From the cursor at 7 the word starts at 4; counting from the selection's start would have
    // given 0.
    model.word_left();
    EXPECT_EQ(model.cursor_offset(), 4u);
    model.move_cursor_to(7);
    model.extend_selection_to(4);  // leftwards: the cursor is the start
    EXPECT_TRUE(model.selection_reversed());
    model.word_left();
    EXPECT_EQ(model.cursor_offset(), 0u);

    // Extending across the anchor flips the direction and keeps the anchor.
    model.move_cursor_to(4);
    // The anchor stays at 4 while the cursor goes to 7, back to 4, and then to 0.
    model.select_word_right();
    model.select_word_left();
    model.select_word_left();
    EXPECT_EQ(model.selected_range(), (ByteRange{0, 4}));
    EXPECT_TRUE(model.selection_reversed());
    model.select_all();
    EXPECT_EQ(model.selected_range(), (ByteRange{0, 13}));
    EXPECT_FALSE(model.selection_reversed());
    // Selecting all puts the anchor at 0 and the cursor at 13, so extending to the line's start
    // brings the cursor onto the anchor and leaves an empty range.
    model.select_home();
    EXPECT_EQ(model.selected_range(), (ByteRange{0, 0}));
}

TEST(TextInputModel, EditsAndTheirEvents) {
    struct Case {
        const char* name;
        std::string text;
        ByteRange selection;
        // A plain function pointer, so the lambdas in the table cannot capture; each works on the
        // model it is handed.
        void (*edit)(TextInputModel&);
        std::string after;
        std::size_t cursor;
        int events;
    };
    // Backspace and delete report an event even when there is nothing to remove, while a cut
    // without a selection, a copy and `set_text` report none.
    const Case cases[] = {
        {"backspace at the start", "abc", {0, 0}, [](TextInputModel& m) { m.backspace(); }, "abc", 0, 1},
        {"delete at the end", "abc", {3, 3}, [](TextInputModel& m) { m.delete_forward(); }, "abc", 3, 1},
        {"backspace a selection", "abcd", {1, 3}, [](TextInputModel& m) { m.backspace(); }, "ad", 1, 1},
        {"delete word left",
         "one two",
         {7, 7},
         [](TextInputModel& m) { m.delete_word_left(); },
         "one ",
         4,
         1},
        {"delete to the start of the whole text",
         "ab\ncd\nefg",
         {8, 8},
         [](TextInputModel& m) { m.delete_to_start(); },
         "g",
         0,
         1},
        {"newline replaces the selection", "ab", {1, 2}, [](TextInputModel& m) { m.newline(); }, "a\n", 2, 1},
        {"cut without a selection", "abc", {1, 1}, [](TextInputModel& m) { (void)m.cut(); }, "abc", 1, 0},
        {"cut a selection", "abc", {1, 2}, [](TextInputModel& m) { EXPECT_EQ(m.cut(), "b"); }, "ac", 1, 1},
        {"copy", "abc", {0, 2}, [](TextInputModel& m) { EXPECT_EQ(m.copy(), "ab"); }, "abc", 2, 0},
        {"set text sends nothing", "abc", {0, 0}, [](TextInputModel& m) { m.set_text("xy"); }, "xy", 2, 0},
        {"replace a utf-16 range",
         "a\xE2\x82\xAC"
         "b",
         {0, 0},
         [](TextInputModel& m) {
             // Unit 1 is the euro sign, one unit but three bytes, so bytes 1 to 4 are replaced and
             // the cursor lands after the dash at 2.
             m.replace_text(Utf16Range{1, 2}, "-");
         },
         "a-b",
         2,
         1},
    };
    for (const Case& c : cases) {
        auto model = multi(c.text);
        // Moving and then extending makes a rightwards selection with the cursor at its end; equal
        // offsets leave a bare cursor.
        model.move_cursor_to(c.selection.start);
        model.extend_selection_to(c.selection.end);
        // Attached after the cursor is placed, so the count covers the edit alone.
        Events events(model);
        c.edit(model);
        EXPECT_EQ(model.text(), c.after) << c.name;
        EXPECT_EQ(model.cursor_offset(), c.cursor) << c.name;
        EXPECT_EQ(events.count, c.events) << c.name;
    }
}

TEST(TextInputModel, PasteNormalisesLineBreaksForTheKindOfField) {
    struct Case {
        std::string clipboard;
        std::string single;
        std::string multi;
    };
    // A single-line field drops the line breaks at the end and turns each remaining carriage
    // return or line feed into a space, so "\r\n" in the middle becomes two. A multi-line field
    // keeps every break as one "\n".
    const Case cases[] = {
        {"a\r\nb\n", "a  b", "a\nb\n"},
        {"a\rb", "a b", "a\nb"},
        {"line\r\n\r\n", "line", "line\n\n"},
        {"\n\nx", "  x", "\n\nx"},
    };
    for (const Case& c : cases) {
        auto one = single("");
        one.paste(c.clipboard);
        EXPECT_EQ(one.text(), c.single);
        auto many = multi("");
        many.paste(c.clipboard);
        EXPECT_EQ(many.text(), c.multi);
    }
}

TEST(TextInputModel, Utf16OffsetsMapToCharacterBoundaries) {
    // "a", U+1F600 (two units, four bytes), "b".
    auto model = single(
        "a\xF0\x9F\x98\x80"
        "b");
    struct Case {
        std::size_t utf16;
        std::size_t byte;
    };
    // Unit 2 falls between the two halves of the emoji and rounds up to its end, byte 5. Unit 9 is
    // past the text and clamps to 6.
    const Case to_bytes[] = {{0, 0}, {1, 1}, {2, 5}, {3, 5}, {4, 6}, {9, 6}};
    for (const Case& c : to_bytes)
        EXPECT_EQ(model.utf16_range_to_bytes({c.utf16, c.utf16}).start, c.byte) << c.utf16;
    // Byte 3 is inside the emoji and rounds up to unit 3, the same as its end at byte 5. Byte 7 is
    // past the text and clamps to 4 units.
    const Case to_utf16[] = {{0, 0}, {1, 1}, {3, 3}, {3, 5}, {4, 6}, {4, 7}};
    for (const Case& c : to_utf16)
        EXPECT_EQ(model.byte_range_to_utf16({c.byte, c.byte}).start, c.utf16) << c.byte;

    auto empty = single("");
    EXPECT_EQ(empty.utf16_range_to_bytes({3, 5}), (ByteRange{0, 0}));
}

// The index shifts its checkpoints on every edit; after any series of edits it answers what one built
// afresh answers.
TEST(Utf16Index, EditsAgreeWithARebuild) {
    // Characters of one to four bytes, a line feed and an empty piece, so the edits shift byte and
    // unit counts by different amounts.
    const std::vector<std::string> pieces = {"a", "bc\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                             "",  "xyz"};
    // A fixed seed makes the sequence the same on every run, so the round number in a failure
    // message is enough to reproduce it.
    std::mt19937 random(7);
    std::string text;
    for (int i = 0; i < 400; ++i) text += pieces[random() % pieces.size()];
    Utf16Index index(text);
    // Steps forward over continuation bytes (10xxxxxx) to the next character start, so no edit
    // cuts a character and the text stays valid UTF-8.
    auto boundary = [&](std::size_t at) {
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        return at;
    };
    for (int round = 0; round < 300; ++round) {
        std::size_t start = boundary(random() % (text.size() + 1));
        std::size_t end = boundary(start + random() % 40);
        std::string inserted;
        // Every fiftieth round can insert up to 399 pieces, the others at most three, so both long
        // and short shifts of the index are tried.
        for (int n = random() % (round % 50 == 0 ? 400 : 4); n > 0; --n)
            inserted += pieces[random() % pieces.size()];
        // The units of the removed part must be counted before the replacement, since the index is
        // then handed the text as it is after the edit.
        std::size_t removed = Utf16Index::utf16_length(std::string_view(text).substr(start, end - start));
        text.replace(start, end - start, inserted);
        index.edit(text, start, end, inserted, removed);

        Utf16Index fresh(text);
        ASSERT_EQ(index.utf16_length(), fresh.utf16_length()) << round;
        // Uneven steps land inside characters as well as on their edges, and the bound lets a
        // probe go one past the end, so rounding and clamping must agree too.
        for (std::size_t at = 0; at <= text.size() + 1; at += 1 + random() % 23) {
            ASSERT_EQ(index.to_utf16(text, at), fresh.to_utf16(text, at)) << round << " byte " << at;
            ASSERT_EQ(index.to_byte(text, at), fresh.to_byte(text, at)) << round << " unit " << at;
        }
    }
    // Walked from the start as a reference, for a text with every width of character.
    std::size_t units = 0;
    // The width of a character comes from its lead byte. Only four-byte characters take two UTF-16
    // units, so an emoji moves the byte count by 4 and the unit count by 2.
    for (std::size_t at = 0; at < text.size();) {
        ASSERT_EQ(index.to_utf16(text, at), units);
        ASSERT_EQ(index.to_byte(text, units), at);
        unsigned char lead = static_cast<unsigned char>(text[at]);
        std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        units += n == 4 ? 2 : 1;
        at += n;
    }
}

TEST(TextInputModel, HomeAndEndGoToTheLogicalLine) {
    auto model = multi("first\nabc def ghi\nlast");
    lay_out(model, 4);  // the middle line wraps into three rows
    model.move_cursor_to(15);
    // The wrapped rows start at 6, 10 and 14. The cursor at 15 is in the third, yet home goes to
    // 6, the start of the logical line, and end to 17, its line feed.
    model.home();
    EXPECT_EQ(model.cursor_offset(), 6u);
    model.end();
    EXPECT_EQ(model.cursor_offset(), 17u);
}

TEST(TextInputModel, VerticalMotionKeepsItsColumn) {
    auto model = multi("abcdefgh\nab\nabcdefgh");
    lay_out(model);
    // Column 6 is x 60, which the model keeps as its goal while the motion stays vertical. The
    // lines start at 0, 9 and 12, so returning to that column on the third gives 18.
    model.move_cursor_to(6);
    model.down();
    EXPECT_EQ(model.cursor_offset(), 11u);  // the short row's end
    model.down();
    EXPECT_EQ(model.cursor_offset(), 18u);  // column 6 again
    model.up();
    model.up();
    EXPECT_EQ(model.cursor_offset(), 6u);
    model.up();
    EXPECT_EQ(model.cursor_offset(), 0u);  // above the first row
    model.move_cursor_to(14);
    model.down();
    EXPECT_EQ(model.cursor_offset(), 20u);  // below the last row
    model.left();
    EXPECT_FALSE(model.goal_x());  // a horizontal move forgets the column
    // Left put the cursor at 19, column 7 of the last line. The short line above has no such
    // column, so the cursor goes to its end, 11, with the anchor still at 19.
    model.select_up();
    EXPECT_EQ(model.selected_range(), (ByteRange{11, 19}));
    EXPECT_TRUE(model.selection_reversed());

    // Rows of one wrapped line are rows too.
    auto wrapped = multi("abcdefghij");
    lay_out(wrapped, 4);
    // Rows start at 0, 4 and 8, so column 1 is met again at 5 and 9.
    wrapped.move_cursor_to(1);
    wrapped.down();
    EXPECT_EQ(wrapped.cursor_offset(), 5u);
    wrapped.down();
    EXPECT_EQ(wrapped.cursor_offset(), 9u);

    // An empty field with a placeholder of several rows keeps its offsets inside the empty text.
    TextInputModel empty("a long placeholder", Lines::Multi, 3, 12);
    lay_out(empty, 4);
    empty.down();
    EXPECT_EQ(empty.cursor_offset(), 0u);
}

TEST(TextInputModel, MouseSelectsCharactersWordsAndAll) {
    auto model = single("one two  three");
    lay_out(model);
    model.mouse_down({42, 5}, 2, false);  // on the "t" of "two"
    EXPECT_EQ(model.selected_range(), (ByteRange{4, 7}));
    EXPECT_FALSE(model.is_selecting());
    // The point is nearest offset 8, between the two spaces, and the selection reaches from the
    // start of the word before to the end of the word after.
    model.mouse_down({82, 5}, 2, false);  // between "two" and "three"
    EXPECT_EQ(model.selected_range(), (ByteRange{4, 14}));
    model.mouse_down({20, 5}, 3, false);
    EXPECT_EQ(model.selected_range(), (ByteRange{0, 14}));
    model.mouse_down({20, 5}, 4, false);
    EXPECT_EQ(model.selected_range(), (ByteRange{0, 14}));
    EXPECT_FALSE(model.is_selecting());

    // A press starts a drag that follows the pointer over the field only, until any release.
    model.mouse_down({40, 5}, 1, false);
    EXPECT_TRUE(model.is_selecting());
    model.mouse_move({70, 5}, true);
    EXPECT_EQ(model.selected_range(), (ByteRange{4, 7}));
    // The second argument says whether the pointer is over the field. Outside it the move is
    // ignored, but the drag goes on until the release.
    model.mouse_move({500, 5}, false);
    EXPECT_EQ(model.selected_range(), (ByteRange{4, 7}));
    model.mouse_up();
    model.mouse_move({10, 5}, true);
    EXPECT_EQ(model.selected_range(), (ByteRange{4, 7}));

    // Shift-click left of the anchor of a rightwards selection flips it and keeps the anchor.
    model.mouse_down({10, 5}, 1, true);
    EXPECT_EQ(model.selected_range(), (ByteRange{1, 4}));
    EXPECT_TRUE(model.selection_reversed());

    // Scrolled text: the pointer's offset counts the scroll.
    model.layout().scroll_x = 50;
    // 10 px in the view plus 50 scrolled is x 60, column 6.
    model.mouse_down({10, 5}, 1, false);
    EXPECT_EQ(model.cursor_offset(), 6u);

    // Before the first paint every press lands at 0.
    auto unpainted = single("abc");
    unpainted.mouse_down({25, 5}, 1, false);
    EXPECT_EQ(unpainted.cursor_offset(), 0u);
}

TEST(TextInputModel, WheelScrollsOnlyMultilineFieldsAndNeverAboveTheTop) {
    auto model = multi("a\nb\nc");
    model.layout().scroll_y = 10;
    // The amount is subtracted from the scroll, so positive values go towards the top: 10 - 4 is
    // 6, and 6 - 40 stops at 0.
    EXPECT_TRUE(model.wheel(4));
    EXPECT_EQ(model.layout().scroll_y, 6);
    EXPECT_TRUE(model.wheel(40));
    EXPECT_EQ(model.layout().scroll_y, 0);
    EXPECT_TRUE(model.wheel(-16));
    EXPECT_EQ(model.layout().scroll_y, 16);
    auto line = single("abc");
    EXPECT_FALSE(line.wheel(4));
}

TEST(TextInputModel, Composition) {
    auto model = single("\xE2\x82\xAC\xE2\x82\xAC");  // two three-byte characters, cursor after them
    Events events(model);
    // With no range and nothing marked, the text goes in at the cursor and becomes the marked
    // range. The selection is counted in units from the start of the new text, so 1 puts the
    // cursor at byte 6 + 1.
    model.replace_and_mark(std::nullopt, "ab", Utf16Range{1, 1});
    EXPECT_EQ(model.marked_range(), (ByteRange{6, 8}));
    EXPECT_EQ(model.ime_marked_range(), (Utf16Range{2, 4}));
    EXPECT_EQ(model.cursor_offset(), 7u);
    // While a composition is marked, no range means the marked one, so "abc" takes the place of
    // "ab". Without a selection the cursor goes to its end, 6 + 3.
    model.replace_and_mark(std::nullopt, "abc", std::nullopt);
    EXPECT_EQ(model.text(),
              "\xE2\x82\xAC\xE2\x82\xAC"
              "abc");
    EXPECT_EQ(model.cursor_offset(), 9u);

    // Deleting during a composition acts on the composed text.
    model.backspace();
    EXPECT_EQ(model.text(), "\xE2\x82\xAC\xE2\x82\xAC");
    EXPECT_FALSE(model.marked_range());

    model.replace_and_mark(std::nullopt, "x", std::nullopt);
    model.replace_text(std::nullopt, "\xE5\xAD\x97");  // the committed text replaces the composition
    EXPECT_EQ(model.text(), "\xE2\x82\xAC\xE2\x82\xAC\xE5\xAD\x97");
    EXPECT_FALSE(model.marked_range());

    model.replace_and_mark(std::nullopt, "y", std::nullopt);
    model.replace_and_mark(std::nullopt, "", std::nullopt);  // an empty composition clears it
    EXPECT_FALSE(model.marked_range());
    EXPECT_EQ(model.text(), "\xE2\x82\xAC\xE2\x82\xAC\xE5\xAD\x97");
    // One event each for the marked texts "ab", "abc", "x", "y" and the empty one, one for the
    // backspace and one for the commit.
    EXPECT_EQ(events.count, 7);

    model.replace_and_mark(std::nullopt, "z", std::nullopt);
    // Ending the composition this way keeps its text, unlike replacing it with an empty one.
    model.unmark();
    EXPECT_FALSE(model.marked_range());
    EXPECT_EQ(model.text(), "\xE2\x82\xAC\xE2\x82\xAC\xE5\xAD\x97z");

    Utf16Range adjusted;
    // The text has four units, so the end of the range is clamped from 40 to 4 and the range
    // actually used is reported back.
    EXPECT_EQ(model.text_for_range({1, 40}, &adjusted), "\xE2\x82\xAC\xE5\xAD\x97z");
    EXPECT_EQ(adjusted, (Utf16Range{1, 4}));
}

TEST(TextInputModel, InputMethodGeometry) {
    auto line = single("abcdef");
    EXPECT_FALSE(line.bounds_for_range({1, 2}));  // before the first paint
    EXPECT_FALSE(line.character_index_for_point({5, 5}));
    lay_out(line, 1000, {100, 20, 30, 16});
    line.layout().scroll_x = 15;
    // The left edge is 100 + 10 - 15: the field's origin, plus column 1, less the scroll. Two
    // columns make the width 20.
    EXPECT_EQ(line.bounds_for_range({1, 3}), (RectF{95, 20, 20, 16}));
    // The way back adds the scroll: 0 px into the field plus 15 is column 1.
    EXPECT_EQ(line.character_index_for_point({100, 25}), 1u);
    EXPECT_FALSE(line.character_index_for_point({200, 25}));  // past the line's end
    // An empty field answers 0 without a layout, where the unpainted text above had no answer.
    EXPECT_EQ(single("").character_index_for_point({5, 5}), 0u);

    auto model = multi("ab\ncdef\ng");
    EXPECT_EQ(model.bounds_for_range({4, 4}), (RectF{0, 0, 2, 16}));  // unpainted: the top left
    lay_out(model, 1000, {10, 50, 200, 48});
    model.layout().scroll_y = 8;
    // In a multi-line field the answer is a cursor 2 px wide at the start of the range, not the
    // range's extent. Byte 5 is column 2 of the second line, whose top is 16 less the scroll of 8.
    EXPECT_EQ(model.bounds_for_range({5, 6}), (RectF{10 + 20, 50 + 16 - 8, 2, 16}));
    // x 31 is 21 px into the field, column 2; y is 3 px into the second row once the scroll is
    // undone. Column 2 of the line starting at 3 is 5.
    EXPECT_EQ(model.character_index_for_point({31, 50 + 16 - 8 + 3}), 5u);
}

TEST(TextInputModel, TextThatIsNotUtf8IsShownReplaced) {
    auto model = single(
        "a\xFF"
        "b");
    EXPECT_EQ(model.text(),
              "a\xEF\xBF\xBD"
              "b");
    // The stray byte became three, so the cursor at the end is at 1 + 3 + 1 and not at the 3 bytes
    // passed in.
    EXPECT_EQ(model.cursor_offset(), 5u);
}

}  // namespace
}  // namespace tavrine::app
