// The surfaces of the diff's cards under each palette: which shade of the panel/raised/popover ladder
// the comment card, its collapsed row, the orphan header, the commit card and the mono chips are filled
// with, and what they turn to under the pointer. A card one step off blends into its neighbour (the
// commit card into the file headers, the collapsed row into the window).
#include <gtest/gtest.h>

#include <functional>

#include "cards/comment_card.h"
#include "cards/commit_card.h"
#include "cards/commit_card_parts.h"
#include "cards/row_cards.h"
#include "diff_view_test_support.h"
#include "services/theme.h"

namespace tavrine::app::diff_view {
namespace {

// Makes one palette active for the lifetime of the scope. `saved` is initialised before the
// constructor's body assigns the new index, so the destructor puts back the palette that was
// active earlier, and later tests in the process don't inherit this one.
struct PaletteScope {
    uint8_t saved = ACTIVE_PALETTE.load();
    explicit PaletteScope(uint8_t index) { ACTIVE_PALETTE = index; }
    ~PaletteScope() { ACTIVE_PALETTE = saved; }
};

// The id given here is what the table looks up as "comment-c0ffee", so the two must change
// together.
model::LocatedComment comment(review::CommentStatus status) {
    model::LocatedComment c;
    c.comment.id = "c0ffee";
    c.comment.author = "Pat";
    c.comment.file = "a.txt";
    c.comment.body = "Look here";
    c.comment.status = status;
    c.comment.line = c.comment.end_line = 1;
    c.file_index = 0;
    c.line_index = 0;
    return c;
}

// Returns a copy because callers pass the elements of a temporary card, which is gone once the
// full expression ends. A missing id records a failure and yields a default element, so the
// remaining rows still run.
CardElement element(const CardElements& elements, std::string_view id) {
    const CardElement* e = find_element(elements, id);
    EXPECT_TRUE(e) << "no element " << id;
    return e ? *e : CardElement{};
}

// `build` is a function rather than a finished element because each card has to be built anew
// while the palette under test is active.
struct Surface {
    std::string name;
    std::function<CardElement()> build;
    // Indexed directly by the palette constants, so the order of the three values must match them.
    std::array<uint32_t, 3> fill;                  // dark, light, high contrast (RGBA)
    // With nullopt the hover colour isn't checked at all; it doesn't assert that there is none.
    std::optional<std::array<uint32_t, 3>> hover;  // what the pointer turns it to
};

// Packs a colour as 0xRRGGBBAA: (31, 34, 41, 255) becomes 0x1f2229ff. Each channel is widened to
// unsigned first, since a red of 128 or more shifted by 24 wouldn't fit a signed int.
uint32_t rgba(const QColor& c) {
    return uint32_t(c.red()) << 24 | uint32_t(c.green()) << 16 | uint32_t(c.blue()) << 8 |
           uint32_t(c.alpha());
}

TEST(CardSurfaces, EachCardHasItsShadeInEveryPalette) {
    test::use_settings();
    const std::array<uint32_t, 3> card_panel{0x1f2229ff, 0xf6f8faff, 0x15181dff};
    const std::array<uint32_t, 3> raised{0x262a32ff, 0xffffffff, 0x1e2229ff};
    // Translucent, unlike the two above: the last byte is the alpha, 0x0d being 13 of 255.
    const std::array<uint32_t, 3> wash{0xffffff0d, 0x1f23280f, 0xffffff1a};
    // Captured by reference in the commit card's row, so it must outlive the table.
    CommitHeader header;
    header.details.id = std::string(40, 'a');
    header.details.subject = "Subject";
    header.details.author_name = "Ada";
    const std::vector<Surface> table{
        {"open comment card",
         [] {
             auto c = comment(review::CommentStatus::Open);
             CommentCardInputs in;
             in.comment = &c;
             in.width = 600;
             return element(comment_card(in).elements, "comment-c0ffee");
         },
         raised, std::nullopt},
        {"collapsed row of a resolved comment",
         [] {
             // Only the status differs from the open card's inputs, and it alone selects the
             // collapsed row.
             auto c = comment(review::CommentStatus::Resolved);
             CommentCardInputs in;
             in.comment = &c;
             in.width = 600;
             return element(comment_card(in).elements, "comment-c0ffee");
         },
         card_panel, raised},
        {"orphan header",
         [] {
             std::vector<model::LocatedComment> comments(1);
             return element(orphan_header(comments, false, QRectF(0, 0, 600, 38)), "orphan-comments");
         },
         card_panel, wash},
        {"commit card",
         [&header] {
             CommitCardInputs in;
             in.commit = &header;
             in.width = 800;
             // Taken by position, not by id, so this row relies on the card's own element coming
             // first.
             return commit_card(in).elements.front();
         },
         card_panel, std::nullopt},
        {"revision id chip of a file history",
         [] {
             model::DiffModel model;
             auto shared = std::make_shared<model::DiffShared>();
             auto revisions = std::make_shared<std::vector<CommitSummary>>(1);
             (*revisions)[0].id = std::string(40, 'c');
             shared->revisions = revisions;
             model.shared = shared;
             return element(group_heading({&model, uint32_t(model::DiffSource::Tag::Commit), 0, false,
                                           QRectF(0, 0, 800, 40), 0}),
                            "history-sha-" + std::string(40, 'c'));
         },
         raised, wash},
        {"mono chip",
         [] { return element(mono_chip("commit-sha", std::string(40, 'b'), {}).elements, "commit-sha"); },
         raised, wash},
    };
    for (uint8_t index : {DARK_PALETTE, LIGHT_PALETTE, HIGH_CONTRAST_PALETTE}) {
        // Must precede `build()`, and ends with each pass of the outer loop.
        PaletteScope scope(index);
        for (const Surface& s : table) {
            SCOPED_TRACE(s.name + " in palette " + std::to_string(index));
            CardElement e = s.build();
            EXPECT_EQ(rgba(e.background), s.fill[index]);
            if (s.hover) EXPECT_EQ(rgba(e.hover_background), (*s.hover)[index]);
        }
    }
}

}  // namespace
}  // namespace tavrine::app::diff_view
