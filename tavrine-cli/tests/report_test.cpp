/*
 * Holds printable() to a table of inputs and exact outputs, covering what must be made visible as
 * well as neighbouring text that must pass unchanged. One loop runs the rows and puts the row's
 * name in a failure message. The rows are independent, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include "report.h"

namespace tavrine::cli {
namespace {

TEST(Printable, ShowsWhatCouldDriveOrHideInTheTerminal) {
    struct Case {
        const char* name;
        std::string_view in, out;
    };
    // The caret letter is the control's code with bit 0x40 flipped: 0x1b gives "[", 0x0d "M" and
    // 0x7f "?". Some literals are split because a hex escape would swallow a following digit or
    // letter such as "b".
    const Case cases[] = {
        {"plain text and tabs stay", "a\tb ok", "a\tb ok"},
        {"letters and symbols beyond ASCII stay", "caf\u00e9 \u2192 \u4e2d \u2003wide space",
         "caf\u00e9 \u2192 \u4e2d \u2003wide space"},
        {"C0 controls in caret form", "\x1b[31m\r\n\x01", "^[[31m^M^J^A"},
        {"delete", "\x7f", "^?"},
        {"C1 controls",
         "\xc2\x9b"
         "2J\xc2\x85",
         "\uFFFD2J\uFFFD"},
        {"bidi embeddings and overrides", "\u202a\u202b\u202c\u202d\u202e",
         "<U+202A><U+202B><U+202C><U+202D><U+202E>"},
        {"bidi isolates", "\u2066\u2067\u2068\u2069", "<U+2066><U+2067><U+2068><U+2069>"},
        {"line and paragraph separators", "a\u2028b\u2029c", "a<U+2028>b<U+2029>c"},
        {"zero-width characters and marks", "\u200b\u200c\u200d\u200e\u200f\u2060\ufeff",
         "<U+200B><U+200C><U+200D><U+200E><U+200F><U+2060><U+FEFF>"},
        {"neighbours of the escaped ranges stay", "\u200a\u2010\u2027\u202f\u2065\u206a",
         "\u200a\u2010\u2027\u202f\u2065\u206a"},
        {"a lone C1 byte is no control either",
         "a\x9b"
         "b",
         "a\uFFFDb"},
        {"bytes that are not UTF-8", "\xff\xfe|\xe2\x80", "\uFFFD\uFFFD|\uFFFD"},
    };
    for (auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace tavrine::cli
