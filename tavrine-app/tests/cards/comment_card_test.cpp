// The comment thread cards: which form a comment takes, what its header, meta items and actions show
// at a width, and, inside the painted diff over a real work tree, what their clicks do to the view and
// the rows below them.
#include <QDir>
#include <QTest>

#include "cards/card_paint.h"
#include "cards/comment_body.h"
#include "cards/comment_card.h"
#include "diff_view_test_support.h"
#include "diff_widget_screen.h"
#include "services/theme.h"
#include "ui/line_cache.h"

namespace tavrine::app::test {
namespace {

using namespace diff_view;
using review::CommentStatus;

// Builds comment cards in two settings. The first tests lay out one card directly from a made-up
// comment and search its element list by id or text; the later ones paint a whole diff of a
// temporary repository, click at the places the last frame recorded, and read the view's state and
// events. Both start from the same description of a comment, which is turned into a located
// comment and, for the painted tests, moved to a real line of the loaded diff. The clock is this
// fixed value, so ages shown on cards stay the same from run to run.
constexpr int64_t NOW = 1'800'000'000;

// The defaults describe an open, unchanged comment on a shown line, so a test names only what
// differs. Designated initialisers must follow the order of declaration, so moving a field breaks
// cases that set several of them, such as anchor before suggestion.
struct Spec {
    // Becomes the tail of the card's element ids, as in "Reply-c0ffee", which is how the tests
    // find its buttons.
    std::string id = "c0ffee";
    CommentStatus status = CommentStatus::Open;
    bool in_file = true;  // its file is in the diff
    // Counts only together with in_file: without the file there is no line to point at.
    bool on_line = true;  // and its line is shown
    model::AnchorState anchor = model::AnchorState::Unchanged;
    std::optional<std::string> suggestion = std::nullopt;
    review::Side side = review::Side::New;
    std::string author = "Pat Reviewer";
    // Has code and a second line, so the collapsed row has something to strip and cut: it reads
    // "Use foo() here".
    std::string body = "Use `foo()` here\nand more";
    std::optional<review::Severity> severity = std::nullopt;
    review::Kind kind = review::Kind::Comment;
};

model::LocatedComment entry(const Spec& s) {
    model::LocatedComment c;
    c.comment.id = s.id;
    c.comment.author = s.author;
    c.comment.file = "src/code.txt";
    c.comment.body = s.body;
    c.comment.status = s.status;
    c.comment.suggestion = s.suggestion;
    c.comment.code = {"old line"};
    c.comment.side = s.side;
    c.comment.severity = s.severity;
    c.comment.kind = s.kind;
    // 300 seconds before NOW, shown as "5m ago".
    c.comment.ts = NOW - 300;
    c.comment.line = c.comment.end_line = 3;
    c.located_line = c.located_end_line = 3;
    c.anchor_state = s.anchor;
    // The two indices are set only when the description says so. Left alone, they are what makes a
    // card say "not in diff".
    if (s.in_file) c.file_index = 0;
    if (s.in_file && s.on_line) c.line_index = 4;
    return c;
}

// Lays out one card without a view. The inputs only point at the comment and the draft, so both
// have to live until the call returns; a temporary passed as the argument does.
CommentCardLayout card(const model::LocatedComment& c, float width = 700, bool expanded = false,
                       const CommentDraft* draft = nullptr) {
    CommentCardInputs in;
    in.comment = &c;
    in.expanded = expanded;
    in.width = width;
    in.draft = draft;
    in.now = NOW;
    return comment_card(in);
}

// Matches the whole text of Text elements only. Body paragraphs are another kind and are not found
// this way.
bool has_text(const CardElements& elements, std::string_view text) {
    for (const CardElement& e : elements)
        if (e.kind == ElementKind::Text && e.text == text) return true;
    return false;
}

// Returns the first match, or null. The pointer leads into the list given, so it is good only as
// long as that list lives.
const CardElement* text_element(const CardElements& elements, std::string_view text) {
    for (const CardElement& e : elements)
        if (e.kind == ElementKind::Text && e.text == text) return &e;
    return nullptr;
}

struct Cards : ::testing::Test {
    // Runs before each test body, so the settings are in place before the first card is laid out.
    Cards() { use_settings(); }
};

// One table for the choice between the collapsed row and the full card, and for the line, file and
// state labels. Closed comments follow the expanded flag; an open one is full either way.
TEST_F(Cards, EachStatusTakesItsForm) {
    struct Case {
        const char* name;
        Spec spec;
        bool expanded;
        std::vector<std::string> shown;   // element ids or texts that are there
        std::vector<std::string> absent;  // and those that are not
    };
    // The state is worded differently in the two forms: the row says "✓ Resolved", the opened card
    // "· resolved". The file name appears only when the file itself left the diff; if just the
    // line is not shown, "L3" is enough. A comment at its place shows neither.
    const Case cases[] = {
        {"a resolved comment is one row",
         {.status = CommentStatus::Resolved},
         false,
         {"\u2713 Resolved", "Pat Reviewer", "Use foo() here"},
         {"Reopen-c0ffee", "collapse-c0ffee", "Reply-c0ffee"}},
        {"opened, it is the full card with Reopen and Collapse",
         {.status = CommentStatus::Resolved},
         true,
         {"Reopen-c0ffee", "collapse-c0ffee", "\u00B7 resolved"},
         {"Resolve-c0ffee", "Dismiss-c0ffee", "Reply-c0ffee", "\u2713 Resolved"}},
        {"a dismissed comment",
         {.status = CommentStatus::Dismissed},
         false,
         {"\u2715 Dismissed"},
         {"Reopen-c0ffee"}},
        {"a dismissed comment opened", {.status = CommentStatus::Dismissed}, true, {"\u00B7 dismissed"}, {}},
        {"an open comment ignores the expanded set",
         {},
         true,
         {"Reply-c0ffee", "Resolve-c0ffee", "Dismiss-c0ffee"},
         {"Reopen-c0ffee", "collapse-c0ffee", "L3", "\u00B7 not in diff"}},
        {"an outdated comment has its line and the badge",
         {.anchor = model::AnchorState::NotFound},
         false,
         {"L3", "outdated"},
         {"\u00B7 not in diff"}},
        {"a comment whose file left the diff",
         {.in_file = false},
         false,
         {"src/code.txt", "L3", "\u00B7 not in diff"},
         {"outdated"}},
        {"a comment whose line is not shown",
         {.on_line = false},
         false,
         {"L3", "\u00B7 not in diff"},
         {"src/code.txt"}},
        {"a plain comment has neither kind nor severity", {}, false, {}, {"question", "suggestion", "info"}},
        {"a major question",
         {.severity = review::Severity::Major, .kind = review::Kind::Question},
         false,
         {"major", "question"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommentCardLayout out = card(entry(c.spec), 700, c.expanded);
        // A name counts as present if it is either an element id or a text, so one list can hold
        // both kinds. For the absent list that means neither may match.
        for (const std::string& s : c.shown)
            EXPECT_TRUE(find_element(out.elements, s) || has_text(out.elements, s)) << s;
        for (const std::string& s : c.absent)
            EXPECT_FALSE(find_element(out.elements, s) || has_text(out.elements, s)) << s;
    }
}

TEST_F(Cards, ClosedFullCardsAreFadedAndTheCollapsedRowOpensThem) {
    auto collapsed = card(entry({.status = CommentStatus::Resolved}));
    const CardElement* row = find_element(collapsed.elements, "comment-c0ffee");
    ASSERT_TRUE(row);
    // The action holds the kind of click, the comment's id and a code; the code stays 0 for clicks
    // other than Action.
    EXPECT_EQ(row->action, CardAction(card_action::Comment{card_action::CommentClick::Expand, "c0ffee", 0}));
    EXPECT_FLOAT_EQ(row->opacity, 1);

    auto full = card(entry({.status = CommentStatus::Resolved}), 700, true);
    // Checks every element, so a new part of the card that forgets the fading fails here, buttons
    // included.
    for (const CardElement& e : full.elements) EXPECT_FLOAT_EQ(e.opacity, CLOSED_OPACITY) << e.id << e.text;
    EXPECT_EQ(find_element(full.elements, "collapse-c0ffee")->action,
              CardAction(card_action::Comment{card_action::CommentClick::Collapse, "c0ffee", 0}));
    // Opening has to add height, or the collapsed form would save nothing.
    EXPECT_GT(full.height, collapsed.height);
    // The counterpart: an open comment's full card is drawn at full strength.
    for (const CardElement& e : card(entry({})).elements) EXPECT_FLOAT_EQ(e.opacity, 1) << e.id << e.text;
}

// Apply needs all of these at once: a suggestion, an open comment, the new side and an anchor that
// was found. Each refused case breaks one of them and leaves the others as they were.
TEST_F(Cards, ApplyOnlyOnOpenNewSideCurrentSuggestions) {
    struct Case {
        const char* name;
        Spec spec;
        bool expanded;
        bool apply;
    };
    const Case cases[] = {
        {"an open suggestion on the new side", {.suggestion = "new line"}, false, true},
        {"on the old side", {.suggestion = "new line", .side = review::Side::Old}, false, false},
        {"outdated", {.anchor = model::AnchorState::NotFound, .suggestion = "new line"}, false, false},
        {"resolved and opened", {.status = CommentStatus::Resolved, .suggestion = "new line"}, true, false},
        {"without a suggestion", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = card(entry(c.spec), 700, c.expanded);
        EXPECT_EQ(find_element(out.elements, "Apply-c0ffee") != nullptr, c.apply);
        // The suggested change itself shows whatever the card allows.
        EXPECT_EQ(has_text(out.elements, "Suggested change"), c.spec.suggestion.has_value());
    }
    auto open = card(entry({.suggestion = "x"}));
    using card_action::CommentClick;
    // The number says which action the button stands for: 0 resolve, 1 dismiss, 2 reopen, 3 apply.
    // Reopen is checked apart, because only a closed and opened card has that button.
    const std::pair<const char*, uint8_t> codes[] = {
        {"Resolve-c0ffee", 0}, {"Dismiss-c0ffee", 1}, {"Apply-c0ffee", 3}};
    for (auto [id, code] : codes)
        EXPECT_EQ(find_element(open.elements, id)->action,
                  CardAction(card_action::Comment{CommentClick::Action, "c0ffee", code}))
            << id;
    EXPECT_EQ(
        find_element(card(entry({.status = CommentStatus::Dismissed}), 700, true).elements, "Reopen-c0ffee")
            ->action,
        CardAction(card_action::Comment{CommentClick::Action, "c0ffee", 2}));
    EXPECT_EQ(find_element(open.elements, "Reply-c0ffee")->action,
              CardAction(card_action::Comment{CommentClick::Reply, "c0ffee", 0}));
}

TEST_F(Cards, TheMetaItemsWrapBelow520AndTheIdShowsAbove560) {
    // Tells whether author and buttons share a row: they do when the author's middle lies above
    // the lower edge of Resolve. Once wrapped, the author sits below that edge.
    auto author_beside_buttons = [](float width) {
        auto out = card(entry({}), width);
        const CardElement* author = text_element(out.elements, "Pat Reviewer");
        const CardElement* resolve = find_element(out.elements, "Resolve-c0ffee");
        EXPECT_TRUE(author && resolve);
        return author && resolve && author->rect.center().y() < resolve->rect.bottom();
    };
    // The limit itself belongs to the wide form: 519.9 wraps, 520 does not. Wrapping costs a row,
    // so the narrower card is also the taller one.
    EXPECT_FALSE(author_beside_buttons(519.9f));
    EXPECT_TRUE(author_beside_buttons(520));
    EXPECT_GT(card(entry({}), 519.9f).height, card(entry({}), 520).height);
    // This limit falls the other way: exactly 560 still hides the id, and anything above shows it.
    EXPECT_FALSE(has_text(card(entry({}), 560).elements, "#c0ffee"));
    EXPECT_TRUE(has_text(card(entry({}), 560.5f).elements, "#c0ffee"));

    // The time carries the full date as its tooltip.
    const CardElement* time = find_element(card(entry({})).elements, "comment-time-c0ffee");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text, "5m ago");
    EXPECT_FALSE(time->tooltip.empty());
}

// The element keeps the author's full text; only its rectangle is limited, and the cut happens
// when the line is laid out. That is why the element can be looked up by the uncut name.
TEST_F(Cards, LongAuthorsAreCutWithAnEllipsis) {
    const std::string author(200, 'w');
    for (auto status : {CommentStatus::Open, CommentStatus::Resolved}) {
        auto out = card(entry({.status = status, .author = author}), 560);
        const CardElement* e = text_element(out.elements, author);
        ASSERT_TRUE(e);
        EXPECT_LT(e->rect.width(), text_width(author, e->look));
        // Lays the text out with the element's own look, truncation and width. 200 letters cannot
        // fit a card 560 wide, so the line must come back shortened, whether the card is full or
        // one row.
        auto line = ui::line_cache().line({author, {}, e->look.truncation}, label_style(e->look, e->color),
                                          float(e->rect.width()));
        EXPECT_TRUE(line->shortened);
        EXPECT_TRUE(line->line.text().ends_with("\u2026"));
    }
}

TEST_F(Cards, BodyParagraphsStack4ApartAndALineFeedInsideOneStartsARow) {
    // Collects the rectangles of the body's paragraphs from top to bottom, one per paragraph
    // however many rows it has.
    auto paragraphs = [](std::string body) {
        std::vector<QRectF> out;
        for (const CardElement& e : card(entry({.body = std::move(body)})).elements)
            if (e.kind == ElementKind::Paragraph) out.push_back(e.rect);
        return out;
    };
    auto one = paragraphs("one\ntwo");
    ASSERT_EQ(one.size(), 1u);
    // One paragraph of two rows: the single line feed starts a row but no new paragraph, so no gap
    // is added.
    EXPECT_FLOAT_EQ(float(one[0].height()), 2 * BODY_LINE_HEIGHT);
    auto two = paragraphs("one\n\ntwo");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_FLOAT_EQ(float(two[0].height()), BODY_LINE_HEIGHT);
    // The gap lies between the bottom of one paragraph and the top of the next, and is not part of
    // either height.
    EXPECT_FLOAT_EQ(float(two[1].top() - two[0].bottom()), BODY_GAP);
    // A reply keeps the empty line between its two lines.
    model::LocatedComment c = entry({});
    c.comment.replies.push_back({"Sam", "one\n\ntwo", std::nullopt, NOW});
    std::vector<QRectF> reply;
    for (const CardElement& e : card(c).elements)
        if (e.kind == ElementKind::Paragraph) reply.push_back(e.rect);
    ASSERT_EQ(reply.size(), 2u);  // the body, then the reply
    // "one", the empty line and "two" make three rows of a single paragraph, since replies are not
    // split at double line feeds.
    EXPECT_FLOAT_EQ(float(reply[1].height()), 3 * REPLY_LINE_HEIGHT);
}

TEST_F(Cards, TheDraftCardTitleNamesItsLinesAndSide) {
    struct Case {
        uint32_t first, last;
        review::Side side;
        const char* title;
    };
    const Case cases[] = {
        {3, 3, review::Side::New, "New comment on src/code.txt, line 3"},
        {3, 7, review::Side::Old, "New comment on src/code.txt, lines 3\u20137 (old side)"},
        {3, 3, review::Side::Old, "New comment on src/code.txt, line 3 (old side)"},
        {3, 7, review::Side::New, "New comment on src/code.txt, lines 3\u20137"},
    };
    for (const Case& c : cases) {
        // The id alone turns the comment into the draft card: no draft is passed, and the element
        // is then named "comment-draft" instead of after an id.
        model::LocatedComment d = entry({.id = "+draft"});
        d.comment.line = c.first;
        d.comment.end_line = c.last;
        d.comment.side = c.side;
        auto out = card(d);
        EXPECT_TRUE(find_element(out.elements, "comment-draft"));
        EXPECT_TRUE(has_text(out.elements, c.title)) << element_texts(out.elements);
    }
}

// The same draft is handed to both cards, and each must decide from the draft's target whether the
// composer is its own. Otherwise one reply would open an input in every thread.
TEST_F(Cards, AReplyComposerShowsOnlyInTheCardReplied) {
    CommentDraft reply;
    reply.target = ReplyTarget{"c0ffee"};
    model::LocatedComment a = entry({}), b = entry({.id = "beef00"});
    a.comment.replies.push_back({"Sam", "first reply", std::nullopt, NOW - 60});
    auto in_a = card(a, 700, false, &reply);
    ASSERT_TRUE(in_a.input);
    EXPECT_TRUE(find_element(in_a.elements, "composer-submit"));
    // After the replies.
    EXPECT_GT(in_a.input->top(), text_element(in_a.elements, "Sam")->rect.bottom());
    EXPECT_FALSE(card(b, 700, false, &reply).input);
    // A draft for a new comment has no thread to answer in, so an existing card on the very same
    // line stays without an input.
    CommentDraft fresh;
    fresh.target = NewTarget{"src/code.txt", {3, 3}, review::Side::New};
    EXPECT_FALSE(card(a, 700, false, &fresh).input);
}

// -- inside the diff

struct Painted : ::testing::Test {
    TempRepo repo;
    std::shared_ptr<const model::DiffModel> model;
    // The order matters: the base is committed first and the file changed after that, so the work
    // tree differs from HEAD when the diff is loaded.
    Painted() {
        use_settings();
        repo.write("code.txt", numbered(40));
        repo.commit("base");
        repo.write("code.txt", numbered(40, 5, 20));
        model = load(repo, Target(Target::Worktree{}));
    }
    // Moves the made-up comment into the loaded diff. The file name has to be the repository's,
    // and the line index is looked up on the comment's own side. For a comment outside the file or
    // the shown lines the index stays unset, since entry() did not set it either.
    model::LocatedComment at(Spec s, uint32_t line) const {
        model::LocatedComment c = entry(s);
        c.comment.file = "code.txt";
        c.comment.line = c.comment.end_line = line;
        c.located_line = c.located_end_line = line;
        if (s.in_file && s.on_line) c.line_index = model::line_carrying(file_of(*model, 0), s.side, line);
        return c;
    }
};

struct CardScreen : DiffScreen {
    explicit CardScreen(QSize size = {900, 700}) : DiffScreen(size) {}
    // Paints first, so the answer reflects the view as it is now and not as it was before the last
    // click. Null means that no element of that id was painted, for instance because its card is
    // scrolled away.
    const ui::Hit* hit(std::string_view id) {
        (void)frame();
        return widget->hits().find(id);
    }
    // Sends a real mouse click to the middle of the element. The ASSERT leaves only this helper
    // when the element is missing; the test goes on with the failure recorded.
    void click(std::string_view id) {
        const ui::Hit* h = hit(id);
        ASSERT_TRUE(h) << id;
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, h->rect.center().toPoint());
    }
    // Finds a card by its comment's index in the list given to set_diff, which the row keeps in a.
    // A card without a block in the current step gives no value.
    std::optional<QRectF> block_of(size_t comment) {
        for (const RowBlock& b : step().blocks)
            if (b.kind == RowKind::CommentCard && view->rows()->rows[b.row].a == comment) return b.rect;
        return std::nullopt;
    }
};

TEST_F(Painted, ToggledCardsAreMeasuredAgainAndMoveTheRowsBelow) {
    CardScreen s;
    s.view->set_diff(
        model, {at({.id = "aaaaaa", .status = CommentStatus::Resolved}, 5), at({.id = "bbbbbb"}, 20)}, false);
    // Measures the second card, because its top moves by exactly the change in height of the card
    // above it.
    const auto second = [&] { return s.block_of(1)->top(); };
    const double before = second();
    s.click("comment-aaaaaa");
    EXPECT_TRUE(s.view->expanded_comments().contains("aaaaaa"));
    const double opened = second();
    // More than 40 pixels, so a change of a few pixels does not pass for an opened card.
    EXPECT_GT(opened, before + 40);
    ASSERT_TRUE(s.hit("Reopen-aaaaaa"));
    s.click("collapse-aaaaaa");
    EXPECT_FALSE(s.view->expanded_comments().contains("aaaaaa"));
    // Collapsing has to restore the very same position, which would fail if the opened height were
    // kept anywhere.
    EXPECT_DOUBLE_EQ(second(), before);
    // Expanding and collapsing stay within the view; its owner hears nothing of them.
    EXPECT_TRUE(s.taken<diff_event::CommentAction>().empty());
}

TEST_F(Painted, EveryActionReachesTheOwnerAlsoFromOutdatedAndOrphanCards) {
    CardScreen s;
    // Set before set_diff so that the comment whose file is not in the diff gets a card too.
    s.view->show_unplaced_comments = true;
    s.view->set_diff(model,
                     {at({.id = "aaaaaa", .suggestion = "fixed"}, 5),
                      at({.id = "bbbbbb", .anchor = model::AnchorState::NotFound}, 20),
                      at({.id = "cccccc", .in_file = false}, 2),
                      at({.id = "dddddd", .status = CommentStatus::Dismissed}, 21)},
                     false);
    // The dismissed comment starts as one row without a Reopen button. It has to be brought into
    // view and opened before the list below can click that button.
    s.view->reveal(std::string("dddddd"));
    s.view->settle_scroll();
    s.click("comment-dddddd");
    // Apply and Resolve are clicked on the same card one after the other. That works because a
    // click only reports the wish: the comment stays open until the owner passes in new ones.
    const std::pair<std::string, CommentActionKind> clicks[] = {
        {"Apply-aaaaaa", CommentActionKind::Apply},     {"Resolve-aaaaaa", CommentActionKind::Resolve},
        {"Dismiss-bbbbbb", CommentActionKind::Dismiss}, {"Resolve-cccccc", CommentActionKind::Resolve},
        {"Reopen-dddddd", CommentActionKind::Reopen},
    };
    for (const auto& [id, kind] : clicks) {
        // Cards lower down come into view first.
        const std::string comment = id.substr(id.find('-') + 1);
        // Settling finishes the scroll at once, so the next frame already has the button where the
        // click goes.
        if (!s.hit(id)) {
            s.view->reveal(std::string(comment));
            s.view->settle_scroll();
        }
        s.click(id);
    }
    auto actions = s.taken<diff_event::CommentAction>();
    ASSERT_EQ(actions.size(), std::size(clicks));
    for (size_t i = 0; i < actions.size(); ++i) {
        // The comment id is what follows the first dash: "Apply-aaaaaa" gives "aaaaaa". The events
        // are expected in the order of the clicks.
        EXPECT_EQ(actions[i].comment_id, clicks[i].first.substr(clicks[i].first.find('-') + 1));
        EXPECT_EQ(actions[i].action, clicks[i].second);
    }
}

TEST_F(Painted, ANarrowWindowKeepsCards200Wide) {
    // 260 pixels leave less than the minimum beside the rest of the row, so the card's width comes
    // from the lower limit and not from the window.
    CardScreen s({260, 500});
    s.view->set_diff(model, {at({}, 5)}, false);
    auto rect = s.block_of(0);
    ASSERT_TRUE(rect);
    EXPECT_FLOAT_EQ(float(rect->width()), MIN_CARD_WIDTH);
    // Its actions wrap inside it rather than run past its edge.
    const ui::Hit* dismiss = s.hit("Dismiss-c0ffee");
    ASSERT_TRUE(dismiss);
    EXPECT_LE(dismiss->rect.right(), rect->right());
    // Saving an image does not create its folder, so the folder is made first.
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    EXPECT_TRUE(s.frame().save(QString(TAVRINE_APP_TEST_OUTPUT) + "/comment_card_narrow.png"));
}

}  // namespace
}  // namespace tavrine::app::test
