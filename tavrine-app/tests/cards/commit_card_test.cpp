// The commit card as element lists built from commits of real repositories: the folded message, the
// people row with its chips, the signature badge (a commit signed with a throwaway SSH key), the summary
// line and the tag rows; and on screen, where its clicks copy, open and fold, its height moves the rows
// beneath and the header's visibility is reported. One screenshot of a full card.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QTest>

#include <map>

#include "cards/card_paint.h"
#include "cards/commit_card.h"
#include "cards/row_cards.h"
#include "diff_view_test_support.h"
#include "git/history.h"
#include "services/theme.h"
#include "ssh_signing.h"

#include "diff_widget_screen.h"

namespace tavrine::app::diff_view {
namespace {

using tavrine::testing::ScopedEnv;
using test::TempRepo;

// Builds commit cards from commits made in temporary repositories, or from bare headers where git
// adds nothing, and compares their elements' texts, actions, colours and places with expected
// ones. Plumbing commands create the commits, the history code reads them back into a header, and
// the card is laid out from that header with an optional signature and tags. The later tests put
// such a card above a long file in a real view, then click, scroll and feed it late results.
// Looking up a missing element reports a failure that lists what is there and hands back a blank
// one, so the test can go on.
const CardElement& get(const CardElements& list, std::string_view id) {
    const CardElement* e = find_element(list, id);
    if (!e) ADD_FAILURE() << "no element " << id << " in " << element_texts(list);
    // Static because a reference is returned: a local element would be gone by the time the caller
    // reads it.
    static CardElement none;
    return e ? *e : none;
}

// A commit on top of HEAD (or a root one) with exactly this message and these parents.
std::string commit_with(const TempRepo& repo, const std::string& message,
                        const std::vector<std::string>& parents) {
    // write-tree stores what is in the index, so the new commit holds whatever is staged at that
    // moment, and nothing from the work tree beyond that.
    std::string tree = tavrine::testing::without_newlines(repo.git({"write-tree"}));
    std::vector<std::string> args{"commit-tree", tree};
    for (const auto& p : parents) args.insert(args.end(), {"-p", p});
    // commit-tree reads the message from its input and keeps it as given, empty ones included. It
    // moves neither HEAD nor a branch, so tests can make side commits freely.
    auto out = repo.git_raw(args, message);
    EXPECT_TRUE(out.success()) << out.err;
    return tavrine::testing::without_newlines(out.out);
}

// The header the repository view gives the card: parents in the history list carry their subjects.
CommitHeader header_of(const TempRepo& repo, const std::string& id,
                       const std::map<std::string, std::string>& listed = {},
                       std::vector<CommitLabel> labels = {}) {
    auto details = history::commit_details(repo.repo(), std::vector<std::string>{id});
    // EXPECT and an early return instead of ASSERT, which cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(details && details->size() == 1);
    CommitHeader header;
    if (!details || details->empty()) return header;
    header.details = (*details)[0];
    for (const auto& parent : header.details.parents) {
        // No subject means that the history list does not hold the parent; an empty one means that
        // it does and the commit has no message. The tooltips tell the two apart.
        auto it = listed.find(parent);
        header.parents.push_back({parent, it == listed.end() ? std::nullopt : std::optional(it->second)});
    }
    header.labels = std::move(labels);
    return header;
}

// The card's inputs with defaults for a plain, folded card 900 wide. Tests fill it by position, so
// the order of the fields is part of its use. The pointers are only borrowed and must outlive
// build().
struct Card {
    const CommitHeader* commit = nullptr;
    bool show_more = false;
    // Null means that no signature is known, and the card then has no badge.
    const Signature* signature = nullptr;
    const std::vector<TagAnnotation>* tags = nullptr;
    uint64_t tab_width = 4;
    float width = 900;
    int64_t now = 0;
    CardBlock build() const {
        CommitCardInputs in{commit, show_more, signature, tags, tab_width, width, now};
        return commit_card(in);
    }
};

// Message lines are recognised by their look alone, mono at 12.5. If the card changes that look,
// or gives it to another text, the counts in these tests change with it.
bool is_message(const CardElement& e) {
    return e.kind == ElementKind::Text && e.look.mono && e.look.size == 12.5f;
}
std::vector<std::string> message_texts(const CardElements& elements) {
    std::vector<std::string> out;
    for (const auto& e : elements)
        if (is_message(e)) out.push_back(e.text);
    return out;
}
std::vector<std::string> numbered_lines(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back("line " + std::to_string(i));
    return out;
}
// The separator goes in only once something has been written, so the first line must not be empty
// or its line feed is lost.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
    return out;
}

struct CommitCardTest : ::testing::Test {
    TempRepo repo;
    std::string base;
    // Besides giving the other commits a parent, the base commit leaves a.txt in the index, and so
    // in the tree of each commit made by commit_with.
    CommitCardTest() {
        test::use_settings();
        repo.write("a.txt", "a\n");
        base = repo.commit("base");
    }
};

TEST(CommitCardMessage, LinesSplitAtLineFeeds) {
    struct Case {
        const char* name;
        std::string message;
        std::vector<std::string> lines;
    };
    // A line feed ends a line and does not start one, so "a\nb\n" has two lines and "\n" a single
    // empty one. A carriage return is dropped only together with the line feed after it.
    const Case cases[] = {
        {"empty", "", {}},
        {"final_line_feed_starts_no_line", "a\nb\n", {"a", "b"}},
        {"carriage_return_goes_with_its_line_feed", "a\r\nb\rc", {"a", "b\rc"}},
        {"empty_middle_line_kept", "a\n\nc", {"a", "", "c"}},
        {"only_a_line_feed", "\n", {""}},
    };
    for (const Case& c : cases) {
        auto lines = message_lines(c.message);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines) << c.name;
    }
}

TEST_F(CommitCardTest, MessageFoldsAfterThreeLines) {
    struct Case {
        const char* name;
        std::string body;
        bool show_more;
        std::vector<std::string> shown;
        std::optional<std::string> control;
    };
    const auto ten = numbered_lines(10);
    // Three lines are the limit: four already fold, leaving 4 - 3 = 1 "more line" in the singular,
    // and ten leave 7 in the plural. Shown whole, the same control reads "Show less". The last
    // cases check what is drawn: a TAB becomes spaces up to the next stop, and a control character
    // its visible symbol.
    const Case cases[] = {
        {"three_lines_unfolded", "one\ntwo\nthree", false, {"one", "two", "three"}, std::nullopt},
        {"four_lines_fold_to_three",
         "one\ntwo\nthree\nfour",
         false,
         {"one", "two", "three"},
         "Show 1 more line"},
        {"ten_lines_fold_to_three", joined(ten), false, {"line 1", "line 2", "line 3"}, "Show 7 more lines"},
        {"ten_lines_shown_whole", joined(ten), true, ten, "Show less"},
        {"tab_expanded_at_tab_width", "\tx", false, {"    x"}, std::nullopt},
        {"control_character_made_visible", "bell\x07", false, {"bell\u2407"}, std::nullopt},
        {"no_body", "", false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Without a body the message ends after the subject's line, so the blank line that would
        // announce a body is missing too.
        std::string message = "Subject\n" + (c.body.empty() ? "" : "\n" + c.body + "\n");
        CommitHeader header = header_of(repo, commit_with(repo, message, {base}));
        // Makes sure that git gave the body back unchanged and without its final line feed.
        // Otherwise a wrong count of lines below could come from the fixture and not from the
        // card.
        ASSERT_EQ(header.details.body, c.body) << c.name;
        CardBlock card = Card{&header, c.show_more}.build();
        EXPECT_EQ(message_texts(card.elements), c.shown) << c.name;
        const CardElement* more = find_element(card.elements, "commit-more");
        // A missing control is compared as no value, so the same check covers cards that must not
        // fold.
        EXPECT_EQ(more ? std::optional(more->text) : std::nullopt, c.control) << c.name;
        if (more) {
            EXPECT_EQ(more->action, CardAction(card_action::ToggleShowMore{})) << c.name;
            EXPECT_TRUE(more->hover_underline && more->pointer) << c.name;
        }
    }
}

TEST_F(CommitCardTest, EmptyMessageLinesKeepTheirHeightAndNoBodyLeavesNoGap) {
    CommitHeader spaced = header_of(repo, commit_with(repo, "Subject\n\nfirst\n\nthird\n", {base}));
    CardBlock card = Card{&spaced}.build();
    std::vector<const CardElement*> lines;
    for (const auto& e : card.elements)
        if (is_message(e)) lines.push_back(&e);
    // The empty line in the middle makes no element of its own; only the distance between its
    // neighbours shows that it is there.
    ASSERT_EQ(lines.size(), 2u);
    // A row is at least 17 high, or as high as the font needs. The empty line always adds 17, so
    // the two tops lie one row plus 17 apart.
    const float row = std::max(17.f, text_height(TextLook{12.5f, 400, true}));
    EXPECT_FLOAT_EQ(float(lines[1]->rect.top() - lines[0]->rect.top()), row + 17);

    // Without a body the people row follows the summary line directly.
    CommitHeader bare = header_of(repo, commit_with(repo, "Subject only\n", {base}));
    CardBlock plain = Card{&bare}.build();
    // The summary line is measured by itself at the width it has inside the card, 40 less than the
    // card's own, to learn where the people row should start.
    const float summary = commit_summary_line(bare, {}, 900 - 40).height;
    const CardElement& author = get(plain.elements, "commit-author");
    // 16 above the summary and 10 below it. A gap left for an absent message would push the author
    // past the upper limit.
    EXPECT_GE(author.rect.top(), 16 + summary + 10);
    EXPECT_LT(author.rect.top(), 16 + summary + 10 + 4);  // centred in its line, nothing between
    EXPECT_TRUE(message_texts(plain.elements).empty());
}

TEST_F(CommitCardTest, LongMessageLinesWrapInsteadOfBeingCut) {
    std::string words;
    // Every word is different, so a lost, doubled or swapped one shows up when the rows are joined
    // again.
    for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
    words.pop_back();
    CommitHeader header = header_of(repo, commit_with(repo, "Subject\n\n" + words + "\n", {base}));
    CardBlock card = Card{&header, false, nullptr, nullptr, 4, 400}.build();
    auto rows = message_texts(card.elements);
    ASSERT_GT(rows.size(), 1u);
    std::string rejoined;
    // Wrapping drops the space at the break, so joining the rows with one space must give the
    // original line.
    for (const auto& r : rows) rejoined += (rejoined.empty() ? "" : " ") + r;
    EXPECT_EQ(rejoined, words);  // broken between words, nothing lost

    // A card not yet given a width keeps the narrowest card's rows instead of one per character.
    EXPECT_EQ(message_texts(Card{&header, false, nullptr, nullptr, 4, 0}.build().elements),
              message_texts(Card{&header, false, nullptr, nullptr, 4, MIN_CARD_WIDTH}.build().elements));
    for (const auto& e : card.elements)
        if (is_message(e)) {
            // The rows have the card's width less 40 to themselves; the extra 1 allows for
            // rounding in the text measurement.
            EXPECT_LE(text_width(e.text, e.look), 400 - 40 + 1) << e.text;
        }
}

TEST_F(CommitCardTest, PeopleRowAndParents) {
    struct Case {
        const char* name;
        std::string author;  // --author's text; empty: the fixture's identity
        std::string committer_name, committer_email;
        int parents;  // 0 root, 1, or an octopus of 3
        bool committed_shown;
        std::string author_tooltip;
    };
    // The committer appears as soon as name or email differs from the author's, so an equal name
    // with another email is enough. An author without an email gets no tooltip, since the name on
    // the card already says everything.
    const Case cases[] = {
        {"same_committer", "", "Test Author", "author@example.com", 1, false,
         "Test Author <author@example.com>"},
        {"same_name_other_email", "", "Test Author", "other@example.com", 1, true,
         "Test Author <author@example.com>"},
        {"other_committer", "", "Cai", "cai@example.com", 1, true, "Test Author <author@example.com>"},
        {"empty_author_email", "Ann <>", "Cai", "cai@example.com", 0, true, ""},
        {"octopus_merge", "", "Cai", "cai@example.com", 3, true, "Test Author <author@example.com>"},
    };
    for (const Case& c : cases) {
        // git takes the committer from these variables. They last for one turn of the loop and so
        // also cover the amended commit further down.
        ScopedEnv name("GIT_COMMITTER_NAME", c.committer_name),
            email("GIT_COMMITTER_EMAIL", c.committer_email);
        std::vector<std::string> parents;
        if (c.parents >= 1) parents.push_back(base);
        // The other parents are separate commits on base. Each has its own message, which keeps
        // their ids apart even when made within the same second.
        for (int i = 1; i < c.parents; ++i)
            parents.push_back(commit_with(repo, "side " + std::to_string(i) + "\n", {base}));
        std::string id = commit_with(repo, "Work\n", parents);
        if (!c.author.empty()) {
            // Amending works on HEAD, so HEAD is moved to the new commit, the commit rewritten
            // with the other author, its new id read, and HEAD put back on base for the next case.
            repo.git({"update-ref", "HEAD", id});
            repo.git({"commit", "-q", "--amend", "--allow-empty", "--author=" + c.author, "-m", "Work"});
            id = repo.head();
            repo.git({"update-ref", "HEAD", base});
        }
        CommitHeader header = header_of(repo, id, {{base, "base"}});
        CardBlock card = Card{&header}.build();

        EXPECT_EQ(get(card.elements, "commit-author").tooltip, c.author_tooltip) << c.name;
        const CardElement* committed = find_element(card.elements, "commit-committed");
        EXPECT_EQ(committed != nullptr, c.committed_shown) << c.name;
        if (committed) {
            // Only the identity line is compared; what follows the line feed is left open.
            EXPECT_TRUE(committed->tooltip.starts_with(c.committer_name + " <" + c.committer_email + ">\n"));
        }

        // The parents label and its separator only with parents.
        const std::string texts = element_texts(card.elements);
        // The bars around the word make it match a whole element, so "parents" does not count as
        // "parent".
        EXPECT_EQ(texts.find("|parent|") != std::string::npos, c.parents == 1) << texts;
        EXPECT_EQ(texts.find("|parents|") != std::string::npos, c.parents > 1) << texts;
        size_t separators = 0;
        // The search goes on one byte after each find, so a bar that closes one separator can also
        // open the next.
        for (size_t at = texts.find("|·|"); at != std::string::npos; at = texts.find("|·|", at + 1))
            ++separators;
        EXPECT_EQ(separators, c.parents > 0 ? 2u : 1u) << texts;
        // Goes one past the largest number of parents in the table, so a surplus chip is noticed
        // as well as a missing one.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(find_element(card.elements, "commit-parent-" + std::to_string(i)) != nullptr,
                      i < c.parents)
                << c.name << " " << i;
        for (int i = 0; i < c.parents; ++i) {
            const CardElement& chip = get(card.elements, "commit-parent-" + std::to_string(i));
            // The chips keep the commit's own order of parents; the first one is the side the diff
            // is made against.
            EXPECT_EQ(chip.action, CardAction(card_action::OpenCommit{header.details.parents[i]})) << c.name;
        }
        const bool merge = texts.find("Merges ") != std::string::npos;
        EXPECT_EQ(merge, c.parents > 1) << c.name;
        // The sentence gives the number of parents and the first eight characters of the first
        // one's id.
        if (c.parents == 3) {
            EXPECT_NE(texts.find("Merges 3 commits. The diff shows what it changed on its first parent, " +
                                 base.substr(0, 8) + "."),
                      std::string::npos)
                << texts;
        }
        const CardElement& sha = get(card.elements, "commit-sha");
        // The chip shows a short id, but its tooltip and what it copies hold the full one.
        EXPECT_EQ(sha.tooltip, id + "\nClick to copy") << c.name;
        EXPECT_EQ(sha.action, CardAction(card_action::CopyCommitId{id})) << c.name;
    }
}

TEST_F(CommitCardTest, ParentTooltipsByWhatTheHistoryListKnows) {
    std::string empty = commit_with(repo, "\n", {base});
    std::string unlisted = commit_with(repo, "elsewhere\n", {base});
    std::string merge = commit_with(repo, "Merge\n", {base, empty, unlisted});
    // Three states in one merge: base is listed with a subject, the second parent is listed
    // without one, and the third is not listed. The first two are named by their short id, the
    // third by all 40 characters.
    CommitHeader header = header_of(repo, merge, {{base, "base\tsubject"}, {empty, ""}});
    CardBlock card = Card{&header}.build();
    // A TAB in a subject is drawn as ⇥, so the tooltip stays on one line without a jump.
    EXPECT_EQ(get(card.elements, "commit-parent-0").tooltip, base.substr(0, 8) + "\nbase\u21E5subject");
    EXPECT_EQ(get(card.elements, "commit-parent-1").tooltip, empty.substr(0, 8) + "\n(no message)");
    EXPECT_EQ(get(card.elements, "commit-parent-2").tooltip, unlisted + "\nNot in the commit list");
    EXPECT_EQ(unlisted.size(), 40u);
}

TEST(CommitCardSignature, EachVerdictHasItsTextAndColour) {
    test::use_settings();
    const Palette& p = palette();
    struct Case {
        SignatureStatus status;
        const char* text;
        QColor color;
        const char* tip;
    };
    const Case cases[] = {
        {SignatureStatus::Good, "✓ Verified", p.added_text, "Good signature"},
        {SignatureStatus::Untrusted, "✓ Signed", p.severity_info,
         "Good signature, but the key isn't trusted"},
        {SignatureStatus::Expired, "Signature expired", p.warning, "Good signature that has expired"},
        {SignatureStatus::KeyExpired, "Key expired", p.warning,
         "Good signature from a key that has since expired"},
        {SignatureStatus::KeyRevoked, "Key revoked", p.danger, "Signed by a key that has been revoked"},
        {SignatureStatus::Bad, "✕ Bad signature", p.danger, "The signature doesn't match this commit"},
        {SignatureStatus::Unverified, "Signed · unverified", p.text_muted,
         "Signed, but it can't be checked here"},
    };
    // An id is all the badge tests need, so no repository is involved.
    CommitHeader header;
    header.details.id = std::string(40, 'a');
    for (const Case& c : cases) {
        // Signer, key and git's output are empty, so the tooltip comes down to the sentence for
        // the verdict.
        Signature signature{"", "", "", c.status};
        SignatureLook look = signature_look(signature);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.color, c.color) << c.text;
        EXPECT_EQ(look.tooltip, c.tip) << c.text;  // nothing else to say: the message alone

        CardBlock card = Card{&header, false, &signature}.build();
        const CardElement& badge = get(card.elements, "commit-signature");
        // The badge is drawn in one colour at two strengths: 0.45 for the border and 0.1 for the
        // fill. Its text is an element of its own.
        EXPECT_EQ(badge.border, with_alpha(c.color, 0.45f)) << c.text;
        EXPECT_EQ(badge.background, with_alpha(c.color, 0.1f)) << c.text;
        EXPECT_NE(element_texts(card.elements).find(c.text), std::string::npos) << c.text;
    }
}

TEST(CommitCardSignature, TooltipHoldsWhatGitSaidInOrder) {
    test::use_settings();
    struct Case {
        const char* name;
        Signature signature;
        std::string tooltip;
    };
    // The verdict comes first, then signer and key on a line each, then git's output after an
    // empty line. Parts that are empty take their line with them, so nothing is left but the
    // verdict and what is known.
    const Case cases[] = {
        {"all_parts",
         {"ann@example.com", "SHA256:abc", "Good \"git\" signature\nline two", SignatureStatus::Good},
         "Good signature\nSigner: ann@example.com\nKey: SHA256:abc\n\nGood \"git\" signature\nline two"},
        {"key_only",
         {"", "SHA256:abc", "", SignatureStatus::Bad},
         "The signature doesn't match this commit\nKey: SHA256:abc"},
        {"output_only",
         {"", "", "no key", SignatureStatus::Unverified},
         "Signed, but it can't be checked here\n\nno key"},
    };
    for (const Case& c : cases) EXPECT_EQ(signature_look(c.signature).tooltip, c.tooltip) << c.name;
}

TEST_F(CommitCardTest, CommitSignedWithAThrowawaySshKey) {
    // gpg must not touch the home folder of whoever runs the tests.
    tavrine::testing::TempDir gnupg;
    ScopedEnv home("GNUPGHOME", gnupg.path());
    tavrine::testing::SshSigningKey key;
    ASSERT_TRUE(key.made());
    // Sets the repository up to sign with this key, which has to happen before the commit with -S.
    key.sign_in(repo);
    repo.write("b.txt", "b\n");
    repo.git({"add", "b.txt"});
    repo.git({"commit", "-q", "-S", "-m", "signed"});
    CommitHeader header = header_of(repo, repo.head());

    // Asks git again on every call. The same commit is checked before and after the key is
    // allowed, and only the verdict may change.
    auto badge_text = [&] {
        auto checked = history::signature(repo.repo(), repo.head());
        EXPECT_TRUE(checked && *checked);
        if (!checked || !*checked) return std::string();
        CardBlock card = Card{&header, false, &**checked}.build();
        const CardElement& badge = get(card.elements, "commit-signature");
        EXPECT_FALSE(badge.tooltip.empty());
        std::string text;
        for (const auto& e : card.elements)
            if (e.kind == ElementKind::Text && e.rect.intersects(badge.rect)) text = e.text;
        return text;
    };
    // Without a list of allowed signers git cannot tie the key to anyone, so the commit counts as
    // signed but not checked. Allowing the key is all it takes to turn it into verified.
    EXPECT_EQ(badge_text(), "Signed · unverified");
    key.allow_in(repo, "test@example.com");
    EXPECT_EQ(badge_text(), "✓ Verified");

    // The unsigned commit below it has no badge.
    CommitHeader unsigned_header = header_of(repo, base);
    EXPECT_FALSE(find_element(Card{&unsigned_header}.build().elements, "commit-signature"));
}

TEST(CommitCardSummary, SubjectAndBadges) {
    test::use_settings();
    CommitHeader header;
    header.details.id = std::string(40, 'a');
    header.details.subject = "Fix the parser";
    CardBlock plain = commit_summary_line(header, {}, 800);
    // Without labels the line is just the subject, with no empty room kept for badges.
    ASSERT_EQ(plain.elements.size(), 1u);
    EXPECT_EQ(plain.elements[0].text, "Fix the parser");
    EXPECT_EQ(plain.elements[0].look.weight, 600);

    // More labels than fit, of different kinds and lengths, so that the limit on the badges' share
    // is really reached.
    header.labels = {{"main", std::nullopt, LabelKind::Head},
                     {"origin/main", std::nullopt, LabelKind::Remote},
                     {"release-candidate-2026-with-a-long-name", std::nullopt, LabelKind::Local},
                     {"v1.0.0-rc.1-and-more-words", std::nullopt, LabelKind::Tag},
                     {"feature/another-branch-with-a-long-name", "origin/feature", LabelKind::Local}};
    for (float width : {300.f, 800.f}) {
        CardBlock line = commit_summary_line(header, {}, width);
        // The extremes start at the opposite ends, so the first badge sets both of them.
        float left = width, right = 0;
        int badges = 0;
        for (const auto& e : line.elements) {
            if (e.kind != ElementKind::Badge) continue;
            ++badges;
            left = std::min(left, float(e.rect.left()));
            right = std::max(right, float(e.rect.right()));
            EXPECT_EQ(e.color, palette().accent);
        }
        EXPECT_GE(badges, 1) << width;
        // Badges together get at most half the line, 150 of 300, so the subject always keeps room.
        // At least one must still show, even at the narrow width.
        EXPECT_LE(right - left, width / 2) << width;
        EXPECT_LE(right, width) << width;
        EXPECT_EQ(line.elements[0].text.substr(0, 3), "Fix") << width;
    }
    // At 2000 wide the last label fits as well, and its tooltip can name where it stands compared
    // with its remote branch.
    EXPECT_EQ(
        get(commit_summary_line(header, {}, 2000).elements, "ref-feature/another-branch-with-a-long-name")
            .tooltip,
        "feature/another-branch-with-a-long-name is at origin/feature");

    struct Case {
        const char* name;
        std::string subject, shown;
        bool italic;
    };
    const Case cases[] = {
        {"empty_subject", "", "(no message)", true},
        {"tab_in_subject", "a\tb", "a\u21E5b", false},
    };
    // The labels go first, because the checks below count on the subject being the only element.
    header.labels.clear();
    for (const Case& c : cases) {
        header.details.subject = c.subject;
        CardBlock line = commit_summary_line(header, {}, 800);
        ASSERT_EQ(line.elements.size(), 1u) << c.name;
        EXPECT_EQ(line.elements[0].text, c.shown) << c.name;
        EXPECT_EQ(line.elements[0].look.italic, c.italic) << c.name;
        EXPECT_EQ(line.elements[0].color, c.italic ? palette().text_faint : palette().text) << c.name;
    }

    // A subject longer than its room wraps onto more rows, and the line grows with it.
    header.details.subject = std::string(30, 'x') + " " + std::string(30, 'y') + " " + std::string(30, 'z');
    CardBlock wrapped = commit_summary_line(header, {}, 250);
    EXPECT_GT(wrapped.elements.size(), 1u);
    EXPECT_GT(wrapped.height, plain.height);
}

TEST(CommitCardSummary, RefLabelsAndMonoChips) {
    const std::string full(40, 'c');
    struct Case {
        const char* name;
        std::string id;
        std::optional<std::string> subject;
        std::string label;
    };
    // Ids are cut to eight characters, and shorter ones stay whole. No subject gives the bare id,
    // an empty one an empty pair of quotes. The TAB is kept here, unlike in the summary line,
    // where it is made visible.
    const Case cases[] = {
        {"full_id_no_subject", "1a2b3c4d5e6f" + std::string(28, '0'), std::nullopt, "1a2b3c4d"},
        {"short_id_whole", "1a2b3", std::nullopt, "1a2b3"},
        {"empty_subject_empty_quotes", full, "", "cccccccc \u201C\u201D"},
        {"subject_kept_as_is", full, "a\tb", "cccccccc \u201Ca\tb\u201D"},
    };
    for (const Case& c : cases) EXPECT_EQ(commit_ref_label(c.id, c.subject), c.label) << c.name;

    test::use_settings();
    for (const auto& [text, shown] :
         std::vector<std::pair<std::string, std::string>>{{full, "cccccccc"}, {"1a2b3", "1a2b3"}}) {
        CardBlock chip = mono_chip("commit-sha", text, {});
        // The frame comes first and takes the pointer, the text second. The hover group ties the
        // text to the frame, so both react as one chip.
        ASSERT_EQ(chip.elements.size(), 2u);
        EXPECT_EQ(chip.elements[1].text, shown);
        EXPECT_TRUE(chip.elements[1].look.mono);
        EXPECT_EQ(chip.elements[1].hover_group, "commit-sha");
        EXPECT_TRUE(chip.elements[0].pointer);
    }
}

TEST(CommitCardTags, RowsOfAnnotatedTags) {
    test::use_settings();
    const int64_t now = 1'800'000'000;
    struct Case {
        const char* name;
        TagAnnotation tag;
        std::string texts;
        std::string tooltip;
    };
    // The age is counted from the timestamp against now, while the tooltip's date comes from the
    // date string, so the two need not agree: 300 seconds give "5m ago", 10 "just now" and 7200
    // "2h ago". A subject equal to the tag's name is left out of the row but stays in the tooltip.
    // A body appears in the tooltip alone.
    const Case cases[] = {
        {"subject_equal_to_name_hidden",
         {"v1.0", "Ann", "2026-01-05 12:34:56 +0100", now - 300, "v1.0", ""},
         "v1.0|tagged by Ann 5m ago",
         "v1.0\n5 Jan 2026, 12:34 +01:00\n\nv1.0"},
        {"no_tagger",
         {"v2", "", "2026-01-05 12:34:56 +0000", now - 300, "Second", ""},
         "v2|tagged 5m ago|·|Second",
         "v2\n5 Jan 2026, 12:34 +00:00\n\nSecond"},
        {"body_without_subject",
         {"v3", "Ann", "2026-01-05 12:34:56 +0000", now - 10, "", "Notes\nmore"},
         "v3|tagged by Ann just now",
         "v3\n5 Jan 2026, 12:34 +00:00\n\nNotes\nmore"},
        {"name_and_date_only",
         {"v4", "Ann", "2026-01-05 12:34:56 +0000", now - 7200, "", ""},
         "v4|tagged by Ann 2h ago",
         "v4\n5 Jan 2026, 12:34 +00:00"},
    };
    for (const Case& c : cases) {
        CardBlock row = tag_row(c.tag, 0, {}, 600, now);
        EXPECT_EQ(element_texts(row.elements), c.texts) << c.name;
        EXPECT_EQ(get(row.elements, "commit-tag-0").tooltip, c.tooltip) << c.name;
        EXPECT_EQ(row.elements[1].icon, Icon::Tag) << c.name;
    }

    // Cut short, the subject ends in "…"; the name and the tagged text keep their whole width.
    TagAnnotation long_tag{"v9.9",
                           "Ann",
                           "2026-01-05 12:34:56 +0000",
                           now - 300,
                           "A very long subject of a release that goes on and on past the card's edge",
                           ""};
    CardBlock row = tag_row(long_tag, 1, {}, 300, now);
    // The checks below go by position: the icon is at 1, the name at 2, the tagged text at 3 and
    // the subject last, after its separator. A new element in the row shifts them all.
    ASSERT_EQ(row.elements.size(), 6u);
    const CardElement& subject = row.elements[5];
    const TextLook look = subject.look;
    auto shown = ui::line_cache().line({subject.text, {}, look.truncation}, label_style(look, subject.color),
                                       float(subject.rect.width()));
    EXPECT_TRUE(shown->line.text().ends_with("…")) << shown->line.text();
    // Only the subject gives way when room runs out; the name and the tagged text must be at least
    // as wide as their text.
    EXPECT_GE(row.elements[2].rect.width(), text_width("v9.9", row.elements[2].look));
    EXPECT_GE(row.elements[3].rect.width(), text_width("tagged by Ann 5m ago", row.elements[3].look));

    // Two tags: their rows' ids differ only in the index.
    CommitHeader header;
    header.details.id = std::string(40, 'a');
    std::vector<TagAnnotation> tags{cases[0].tag, cases[1].tag};
    CardBlock card = Card{&header, false, nullptr, &tags, 4, 900, now}.build();
    EXPECT_TRUE(find_element(card.elements, "commit-tag-0"));
    EXPECT_TRUE(find_element(card.elements, "commit-tag-1"));
    EXPECT_FALSE(find_element(card.elements, "commit-tag-2"));
    // The rows follow the order of the list, the second below the first.
    EXPECT_GT(get(card.elements, "commit-tag-1").rect.top(), get(card.elements, "commit-tag-0").rect.top());
}

// On screen: a ten-line message over a file of 200 lines, so that the view scrolls.
struct CardOnScreen : CommitCardTest {
    std::string id;
    std::shared_ptr<const model::DiffModel> model;
    std::shared_ptr<const CommitHeader> header;
    // The commit is made by plumbing, so the file has to be staged before the tree is written, and
    // HEAD has to be moved by hand before the diff of HEAD is loaded. Only then can the header be
    // read for the same commit.
    CardOnScreen() {
        repo.write("long.txt", test::numbered(200));
        repo.git({"add", "long.txt"});
        std::string tree = tavrine::testing::without_newlines(repo.git({"write-tree"}));
        id = commit_with(repo, "Add the long file\n\n" + joined(numbered_lines(10)) + "\n", {base});
        repo.git({"update-ref", "HEAD", id});
        model = test::load_head(repo);
        header = std::make_shared<const CommitHeader>(header_of(repo, id, {{base, "base"}}));
    }
};

TEST_F(CardOnScreen, ClicksFoldCopyAndOpenAndTheRowsBelowMove) {
    test::DiffScreen s({900, 600});
    s.view->set_diff(model, {}, false);
    s.view->set_commit_header(header);
    // Paints before looking the element up, since an earlier click may have moved it, and handles
    // waiting events afterwards so that the effects have arrived when the test goes on.
    auto click = [&](std::string_view element) {
        (void)s.frame();
        const ui::Hit* hit = s.widget->hits().find(element);
        ASSERT_TRUE(hit) << element;
        QTest::mouseClick(s.widget->viewport(), Qt::LeftButton, {}, hit->rect.center().toPoint());
        QApplication::processEvents();
    };
    (void)s.frame();
    QApplication::processEvents();
    // Fetches the layout on every call, so a height read after a click is never taken from a
    // layout kept from before it.
    const auto& rows = [&]() -> const RowLayout& { return *s.view->rows(); };
    ASSERT_EQ(rows().rows[0].kind, RowKind::CommitHeader);
    const float folded = rows().height(0);
    const float file_top = rows().top(rows().file_rows.at(0));
    // The commit card is row 0 and the first file follows directly, so the file's top equals the
    // card's height.
    EXPECT_FLOAT_EQ(file_top, folded);
    // Drops what the first frames reported, so the check for no events speaks of the click alone.
    s.events.clear();

    click("commit-more");
    (void)s.frame();
    QApplication::processEvents();
    EXPECT_TRUE(s.events.empty());  // folding is the card's own business
    EXPECT_TRUE(s.view->commit_card().show_more);
    const float unfolded = rows().height(0);
    // Seven hidden lines of at least 17 each appear, 119 in all. Asking for more than six rows
    // leaves room for the control's own changes and still notices a missing line.
    EXPECT_GT(unfolded, folded + 6 * 17);
    EXPECT_FLOAT_EQ(rows().top(rows().file_rows.at(0)), unfolded);  // everything below moved down
    // The card grows downwards; the view must not scroll to make up for it.
    EXPECT_EQ(s.view->scroll_offset(), 0);
    const ui::Hit* more = s.widget->hits().find("commit-more");
    ASSERT_TRUE(more);
    EXPECT_EQ(get(s.widget->last_frame().blocks[0].elements, "commit-more").text, "Show less");

    click("commit-sha");
    // The clipboard gets the full id, while the message for the status line shortens it to eight
    // characters.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), id);
    auto status = s.taken<diff_event::StatusMessage>();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].text, "Copied " + id.substr(0, 8));

    click("commit-parent-0");
    auto opened = s.taken<diff_event::OpenCommit>();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].id, base);

    // Another commit folds again.
    auto other = std::make_shared<CommitHeader>(*header);
    // A different id is what makes it another commit for the view; everything else in the header
    // stays equal.
    other->details.id = base;
    s.view->set_commit_header(other);
    EXPECT_FALSE(s.view->commit_card().show_more);
}

TEST_F(CardOnScreen, HeaderInViewFlipsPastTheSummaryLine) {
    test::DiffScreen s({900, 400});
    s.view->set_diff(model, {}, false);
    s.view->set_commit_header(header);
    (void)s.frame();
    QApplication::processEvents();
    // The card is laid out beside the scrollbar's strip, so the summary line has to be measured
    // without it, or it could wrap differently and move the threshold.
    const float content = float(s.widget->viewport()->width()) - SCROLLBAR_STRIP;
    // The lower edge of the summary line: its height plus the 16 above it. Scrolled past this
    // point, the subject is no longer visible.
    const float threshold = commit_summary_line(*header, {}, content - 40).height + 16;
    // Takes the events since the last look and returns the newest value, or none if nothing was
    // reported.
    auto last = [&] {
        auto seen = s.taken<diff_event::HeaderInView>();
        return seen.empty() ? std::nullopt : std::optional(seen.back().in_view);
    };
    EXPECT_EQ(last(), true);
    struct Step {
        float offset;
        std::optional<bool> reported;  // none: nothing new
    };
    // Only a change is reported. Just before the edge nothing happens, one step past it gives
    // false, going further is silent, and coming back gives true.
    const Step steps[] = {{threshold - 1, std::nullopt},
                          {threshold + 1, false},
                          {threshold + 40, std::nullopt},
                          {threshold - 1, true}};
    for (const Step& step : steps) {
        s.events.clear();
        // Jumps without an animation, so a single frame is enough to see the new state.
        s.view->jump_to(step.offset);
        (void)s.frame();
        QApplication::processEvents();
        EXPECT_EQ(last(), step.reported) << step.offset;
    }
}

TEST_F(CardOnScreen, SignatureForAnotherCommitIsDroppedAndTagsMakeTheCardTaller) {
    test::DiffScreen s({900, 600});
    s.view->set_diff(model, {}, false);
    s.view->set_commit_header(header);
    (void)s.frame();
    const float before = s.view->rows()->height(0);

    // A check can finish after the user has moved on, so a result carries the id it was made for,
    // and one for another commit must leave the card as it is.
    s.view->set_signature(base, Signature{"x", "", "", SignatureStatus::Bad});
    EXPECT_FALSE(s.view->commit_card().signature);
    s.view->set_signature(id,
                          Signature{"ann@example.com", "SHA256:k", "Good signature", SignatureStatus::Good});
    ASSERT_TRUE(s.view->commit_card().signature);

    TagAnnotation tag{"v1",   "Ann", "2026-01-05 12:34:56 +0000", wall_clock_now() - 300, "First release",
                      "Notes"};
    (void)s.step();
    // Measured with the signature already in place, so the growth checked next comes from the tag
    // row alone.
    const float signed_height = s.view->rows()->height(0);
    // Tag messages arrive on their own: their row makes the card's row taller by itself.
    s.view->set_tag_annotations(id, {tag});
    (void)s.step();
    EXPECT_GT(s.view->rows()->height(0), signed_height);
    EXPECT_FLOAT_EQ(s.view->rows()->top(s.view->rows()->file_rows.at(0)), s.view->rows()->height(0));
    // The new header keeps the commit's id, so the signature and the tag row set before it must
    // survive, which the last checks confirm.
    s.view->set_commit_header(std::make_shared<CommitHeader>([&] {
        CommitHeader h = *header;
        h.labels = {{"main", std::nullopt, LabelKind::Head}, {"v1", std::nullopt, LabelKind::Tag}};
        // Shown as a merge, for the picture: a second parent the history list does not hold.
        h.details.parents.push_back(std::string(40, 'e'));
        h.parents.push_back({std::string(40, 'e'), std::nullopt});
        return h;
    }()));
    s.view->toggle_show_more();
    const auto& frame = s.step();
    EXPECT_GT(s.view->rows()->height(0), before);
    const CardElements& card = frame.blocks.at(0).elements;
    EXPECT_TRUE(find_element(card, "commit-signature"));
    EXPECT_TRUE(find_element(card, "commit-tag-0"));
    // The added parent makes two, which is what brings in the sentence about merges.
    EXPECT_NE(element_texts(card).find("Merges 2 commits."), std::string::npos);
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    s.frame().save(QString::fromStdString(std::string(TAVRINE_APP_TEST_OUTPUT) + "/commit_card.png"));
}

}  // namespace
}  // namespace tavrine::app::diff_view
