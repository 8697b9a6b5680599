// The comment composer inside the painted diff of a real work tree: opening it on lines or for a
// reply, typing, its keys, cancelling and submitting, and where its card and its field stand.
#include <QDir>

#include "cards/comment_card.h"
#include "diff_view_input_support.h"
#include "review/spool.h"
#include "ui/text_input.h"

namespace tavrine::app::test {
namespace {

using namespace diff_view;

// Drives the comment composer in a shown window over a diff loaded from a temporary repository.
// Opening a composer creates the view's draft, which holds the target, the text field and the
// submitting flag; a painted frame then places the field over its card. Tests act through view
// calls, keys and clicks, then read back the draft, the layout rows, the painted hit areas and the
// emitted events. Hit areas and field geometry come from a painted frame, so they are read after a
// step.
struct SettingsFirst {
    SettingsFirst() { use_settings(); }
};

// Members are built in declaration order and the constructor body runs last, so the repository and
// the screen exist before the diff is loaded and shown. Tests keep using `model` to turn line
// numbers into diff rows.
struct Composer : ::testing::Test {
    SettingsFirst settings_first;  // before the view, which reads them when made
    TempRepo repo;
    std::shared_ptr<const model::DiffModel> model;
    InputScreen s{{900, 600}};
    NewTarget lines{"code.txt", {3, 4}, review::Side::New};

    Composer() {
        // The first text is committed and the second left uncommitted, which gives the worktree
        // target a difference to load.
        repo.write("code.txt", numbered(60));
        repo.commit("base");
        repo.write("code.txt", numbered(60, 4, 11));
        model = load(repo, Target(Target::Worktree{}));
        s.window.show();
        s.window.activateWindow();
        // Focus checks need this: hasFocus() is true only in an active window. EXPECT is used
        // because ASSERT returns from its function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&s.window));
        s.show(model);
    }
    // Looked up afresh on each call, since the draft can be replaced or closed between two steps;
    // null when no draft is open.
    TextInput* field() { return s.view->draft ? s.view->draft->input() : nullptr; }
    // A frame painted and the focus moves it queued carried out.
    void settle() {
        (void)s.step();
        // Runs the queued focus changes between two frames, so the second frame is painted with
        // the focus where it ended up.
        QCoreApplication::processEvents();
        (void)s.step();
    }
    // Text typed at the cursor, as an edit of the field sends it.
    void type(std::string_view text) {
        // ASSERT leaves just this helper; the calling test carries on with the failure recorded.
        ASSERT_TRUE(field());
        // Goes straight to the text model, past key handling, so a newline here is plain text
        // whatever the Enter keys do.
        field()->model().replace_text(std::nullopt, text);
    }
    // Reading does not use the events up: counts add up over a test, for example 1 after a first
    // submit and 2 after the resend.
    std::vector<diff_event::SubmitComment> submitted() { return s.taken<diff_event::SubmitComment>(); }
    // The row of the draft's card and the row above it.
    std::pair<std::optional<Row>, std::optional<Row>> draft_rows() {
        const RowLayout& layout = *s.view->rows();
        // Starts at 1 because the row above is read too. For a card row, `a` is the index into the
        // view's comments.
        for (size_t r = 1; r < layout.rows.size(); ++r) {
            const Row row = layout.rows[r];
            if (row.kind == RowKind::CommentCard && s.view->comments()[row.a].comment.id == DRAFT_ID)
                return {row, layout.rows[r - 1]};
        }
        return {std::nullopt, std::nullopt};
    }
};

TEST_F(Composer, OpensFocusedOnItsLinesAndKeepsItsTextWhenOpenedThereAgain) {
    // Selected beforehand so that the check below shows opening the composer clears the selection.
    s.view->selection = DiffSelection{0, 1, 0, 0, 2, 0, 2, true};
    s.view->open_composer(lines);
    settle();
    ASSERT_TRUE(field());
    EXPECT_TRUE(field()->hasFocus());
    EXPECT_FALSE(s.view->selection);
    EXPECT_EQ(s.taken<diff_event::ContentChanged>().size(), 2u);  // the load, then the composer
    // The field is a child of the viewport over the draft card's box.
    EXPECT_EQ(s.view->draft->composer.box()->parentWidget(), s.widget->viewport());
    const ui::Hit* draft = s.widget->hits().find("comment-draft");
    ASSERT_TRUE(draft);
    // The box is a child of the viewport, so its geometry and the hit rectangle share one
    // coordinate system and can be compared directly.
    EXPECT_TRUE(draft->rect.contains(QRectF(s.view->draft->composer.box()->geometry())));

    type("Looks off");
    // Focus is moved away first; otherwise the last check would pass even if reopening did not
    // bring it back.
    s.view->setFocus();
    s.view->open_composer(lines);
    settle();
    EXPECT_EQ(field()->text(), "Looks off");
    EXPECT_TRUE(field()->hasFocus());
}

TEST_F(Composer, ABlankDraftIsReplacedButTypedTextIsKept) {
    s.view->open_composer(lines);
    settle();
    NewTarget other{"code.txt", {11, 11}, review::Side::New};
    s.view->open_composer(other);
    settle();
    ASSERT_TRUE(s.view->draft);
    EXPECT_EQ(s.view->draft->target, DraftTarget(other));

    type("half a thought");
    s.view->setFocus();
    s.view->open_composer(lines);
    settle();
    EXPECT_EQ(s.view->draft->target, DraftTarget(other));
    EXPECT_EQ(field()->text(), "half a thought");
    EXPECT_TRUE(field()->hasFocus());
    auto status = s.taken<diff_event::StatusMessage>();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].text, "Finish or cancel the comment you're writing first");
    // Only the kept draft has a card.
    int drafts = 0;
    for (const auto& c : s.view->comments()) drafts += c.comment.id == DRAFT_ID;
    EXPECT_EQ(drafts, 1);
}

TEST_F(Composer, SubmitsTheTrimmedTextOnceAndKeepsItWhenTheWriteFails) {
    s.view->open_composer(lines);
    settle();
    // Blanks and a newline trim to nothing, so no event goes out and the draft does not enter the
    // submitting state.
    type("  \n ");
    s.view->submit_composer();
    EXPECT_TRUE(submitted().empty());
    EXPECT_FALSE(s.view->draft->submitting);

    // The blanks from before are still in the field, so the body equals "Looks off" only if the
    // text is trimmed.
    type("Looks off\n");
    s.view->submit_composer();
    // Ignored because the first submission is still awaiting its answer.
    s.view->submit_composer();
    auto sent = submitted();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "Looks off");
    EXPECT_EQ(sent[0].target, DraftTarget(lines));
    EXPECT_TRUE(s.view->draft->submitting);
    (void)s.step();
    const ui::Hit* submit = s.widget->hits().find("composer-submit");
    ASSERT_TRUE(submit);
    EXPECT_FALSE(submit->cursor.has_value()) << "no pointing hand while on its way";

    // A failure: the same text, sent again.
    s.view->finish_submission(lines, false);
    EXPECT_FALSE(s.view->draft->submitting);
    // The field keeps the text as typed, blanks included, hence the trimming before the
    // comparison.
    EXPECT_EQ(trimmed(field()->text()), "Looks off");
    // Allowed again because the failed answer cleared `submitting`; the total rises from 1 to 2.
    s.view->submit_composer();
    EXPECT_EQ(submitted().size(), 2u);

    // An answer about another target changes nothing; success closes it and the diff takes the focus.
    s.view->finish_submission(NewTarget{"code.txt", {9, 9}, review::Side::New}, true);
    ASSERT_TRUE(s.view->draft);
    s.view->finish_submission(lines, true);
    EXPECT_FALSE(s.view->draft);
    EXPECT_TRUE(s.view->hasFocus());
    auto [card, above] = draft_rows();
    EXPECT_FALSE(card);
}

TEST_F(Composer, KeysSubmitAndCancelAndPlainLettersStayInTheField) {
    s.view->selection = DiffSelection{0, 1, 0, 0, 2, 0, 2, true};
    s.view->open_composer(lines);
    settle();
    // Taken after settling, so any scrolling caused by opening is not blamed on the letters.
    const double offset = s.view->scroll_offset();
    // Real key events, unlike type(), so the diff's own key handling gets its chance to take them.
    // No staging request and an unchanged offset show that it did not.
    QTest::keyClicks(field(), "sdjg");
    EXPECT_EQ(field()->text(), "sdjg");
    EXPECT_TRUE(s.taken<diff_event::StagingRequested>().empty());
    EXPECT_EQ(s.view->scroll_offset(), offset);

    EXPECT_EQ(s.key("ctrl-enter", field()), ui::KeyDispatcher::Outcome::Handled);
    ASSERT_EQ(submitted().size(), 1u);
    EXPECT_EQ(submitted()[0].body, "sdjg");
    // Answered as a failure so that the draft stays open, with its text, for Escape to cancel.
    s.view->finish_submission(lines, false);

    EXPECT_EQ(s.key("escape", field()), ui::KeyDispatcher::Outcome::Handled);
    EXPECT_FALSE(s.view->draft);
    EXPECT_TRUE(s.view->hasFocus());
    // Escape reaches the diff again once the composer is gone.
    s.view->selection = DiffSelection{0, 1, 0, 0, 2, 0, 2, true};
    EXPECT_EQ(s.key("escape"), ui::KeyDispatcher::Outcome::Handled);
    EXPECT_FALSE(s.view->selection);
}

TEST_F(Composer, APressOnItNeitherSelectsLinesNorTakesTheFocus) {
    s.view->open_composer(lines);
    settle();
    // Set after opening, which would have cleared it.
    s.view->selection = DiffSelection{0, 1, 0, 0, 2, 0, 2, true};
    const ui::Hit* composer = s.widget->hits().find("comment-composer");
    ASSERT_TRUE(composer);
    // Its bottom margin: beside neither the field nor the buttons.
    const QPointF at(composer->rect.left() + 4, composer->rect.bottom() - 3);
    s.click(at);
    EXPECT_TRUE(s.view->selection);
    EXPECT_TRUE(field()->hasFocus());

    // Cancel is a button of its own.
    const ui::Hit* cancel = s.widget->hits().find("composer-cancel");
    ASSERT_TRUE(cancel);
    s.click(cancel->rect.center());
    EXPECT_FALSE(s.view->draft);
}

TEST_F(Composer, ItsHintNamesTheSubmitKey) {
    s.view->open_composer(lines);
    const CardElements* elements = nullptr;
    for (const RowBlock& b : s.step().blocks)
        if (find_element(b.elements, "comment-draft")) elements = &b.elements;
    ASSERT_TRUE(elements);
    // One search string checks that both buttons and the key stand side by side in this order.
    EXPECT_NE(element_texts(*elements).find("Cancel|Comment|Ctrl+Enter"), std::string::npos)
        << element_texts(*elements);
}

TEST_F(Composer, AnOldSideDraftStandsUnderItsLastOldLine) {
    s.view->open_composer(NewTarget{"code.txt", {10, 12}, review::Side::Old});
    settle();
    auto [card, above] = draft_rows();
    ASSERT_TRUE(card && above);
    ASSERT_EQ(above->kind, RowKind::UnifiedLine);
    EXPECT_EQ(file_of(*model, 0).old_no(above->b), 12u);
    bool titled = false;
    for (const RowBlock& b : s.step().blocks)
        titled |= element_texts(b.elements).find("New comment on code.txt, lines 10\u201312 (old side)") !=
                  std::string::npos;
    EXPECT_TRUE(titled);
}

TEST_F(Composer, TypingGrowsOnlyTheDraftsCardAndScrollingHidesTheField) {
    model::LocatedComment other;
    other.comment.id = "aaaaaa";
    other.comment.body = "a comment\n\nwith two paragraphs";
    other.file_index = 0;
    other.comment.line = other.comment.end_line = other.located_line = other.located_end_line = 30;
    other.line_index = model::line_carrying(file_of(*model, 0), review::Side::New, 30);
    s.view->set_comments({other});
    s.view->open_composer(lines);
    settle();
    // The height of each card by its comment's id.
    const auto heights = [&] {
        // Keyed by id because row numbers can shift when the layout is rebuilt.
        std::map<std::string, float> out;
        const RowLayout& layout = *s.view->rows();
        for (size_t r = 0; r < layout.rows.size(); ++r)
            if (layout.rows[r].kind == RowKind::CommentCard)
                out[s.view->comments()[layout.rows[r].a].comment.id] = layout.height(r);
        return out;
    };
    const auto before = heights();
    ASSERT_EQ(before.size(), 2u);
    type("one\ntwo\nthree\nfour\nfive\nsix");
    settle();
    const auto after = heights();
    EXPECT_GT(after.at("+draft"), before.at("+draft"));
    EXPECT_EQ(after.at("aaaaaa"), before.at("aaaaaa"));

    // Away from its card, the field is out of sight; back there, it is shown again.
    s.view->setFocus();
    s.view->jump_to(s.view->max_offset());
    settle();
    QWidget* box = s.view->draft->composer.box();
    // Either way of being out of sight passes: hidden, or placed wholly outside the viewport.
    EXPECT_FALSE(box->isVisible() &&
                 QRect(QPoint(), s.widget->viewport()->size()).intersects(box->geometry()));
    s.view->jump_to(0);
    settle();
    EXPECT_TRUE(box->isVisible());
}

TEST_F(Composer, AReplyOpensInsideTheCardReplied) {
    model::LocatedComment c;
    c.comment.id = "aaaaaa";
    c.comment.author = "Sam";
    c.comment.body = "why?";
    c.file_index = 0;
    c.comment.line = c.comment.end_line = c.located_line = c.located_end_line = 4;
    c.line_index = model::line_carrying(file_of(*model, 0), review::Side::New, 4);
    s.view->set_comments({c});
    (void)s.step();
    const ui::Hit* reply = s.widget->hits().find("Reply-aaaaaa");
    ASSERT_TRUE(reply);
    s.click(reply->rect.center());
    settle();
    ASSERT_TRUE(s.view->draft);
    // A reply is identified by the comment's id, not by a file and lines.
    EXPECT_EQ(s.view->draft->target, DraftTarget(ReplyTarget{"aaaaaa"}));
    EXPECT_EQ(field()->model().placeholder(), "Reply\u2026");
    EXPECT_TRUE(field()->hasFocus());
    auto [card, above] = draft_rows();
    EXPECT_FALSE(card) << "a reply needs no placeholder";
    const ui::Hit* own = s.widget->hits().find("comment-aaaaaa");
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->rect.contains(QRectF(s.view->draft->composer.box()->geometry())));
}

// The picture of the cards: a full card with its suggestion and a reply, a closed one folded, and the
// composer open with text.
TEST_F(Composer, Picture) {
    auto comment = [&](std::string id, uint32_t line) {
        model::LocatedComment c;
        c.comment.id = std::move(id);
        c.comment.author = "Pat Reviewer";
        c.comment.file = "code.txt";
        c.comment.ts = review::now() - 3600;
        c.file_index = 0;
        c.comment.line = c.comment.end_line = c.located_line = c.located_end_line = line;
        c.line_index = model::line_carrying(file_of(*model, 0), review::Side::New, line);
        c.anchor_state = model::AnchorState::Unchanged;
        return c;
    };
    auto a = comment("a1b2c3", 4);
    a.comment.body = "Use `fmt::format` here: the stream drops the width.\n\nSame in the loader.";
    a.comment.severity = review::Severity::Major;
    a.comment.kind = review::Kind::Suggestion;
    a.comment.code = {"changed 4"};
    a.comment.suggestion = "line 4\t// restored";
    a.comment.replies.push_back({"agent", "Done in the next commit.", std::nullopt, review::now() - 600});
    auto b = comment("d4e5f6", 11);
    b.comment.body = "Resolved long ago";
    b.comment.status = review::CommentStatus::Resolved;
    s.window.resize(900, 900);
    // Applies the new window size to the layout at once, so the cards are laid out and painted at
    // 900 by 900.
    s.window.layout()->activate();
    s.view->set_comments({a, b});
    s.view->open_composer(NewTarget{"code.txt", {10, 11}, review::Side::New});
    settle();
    type("Why `16`?");
    settle();
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    // Checks that the image could be written, not what it looks like; the picture is compared with
    // nothing.
    EXPECT_TRUE(s.widget->viewport()->grab().save(QString(TAVRINE_APP_TEST_OUTPUT) + "/comment_cards.png"));
}

}  // namespace
}  // namespace tavrine::app::test
