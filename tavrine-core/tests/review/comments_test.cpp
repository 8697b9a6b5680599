#include "review/comments.h"

#include <gtest/gtest.h>

#include <set>

#include "git/target.h"
#include "review/anchor.h"
#include "review/feedback.h"
#include "review/review.h"
#include "review/spool.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::TempRepo;

review::AddEvent add_event(std::string id, std::string file = "a.txt") {
    review::AddEvent add;
    add.id = std::move(id);
    add.ts = 100;
    add.author = "me";
    add.file = std::move(file);
    add.line = 1;
    add.end_line = 1;
    add.body = "body";
    add.anchor.lines = {"one"};
    return add;
}

TEST(CommentIds, NeverPrefixesOfEachOther) {
    std::vector<std::string> ids;
    for (int i = 0; i < 3000; ++i) {
        auto id = review::new_id(ids);
        ASSERT_EQ(id.size(), 6u);
        ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        for (auto& used : ids)
            ASSERT_FALSE(used.starts_with(id) || id.starts_with(used)) << id << " " << used;
        ids.push_back(id);
    }
    // A crowded list of short ids leaves only the space they do not cover.
    std::vector<std::string> crowded;
    for (char c : std::string("0123456789abcde")) crowded.push_back(std::string(1, c));
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(review::new_id(crowded).starts_with('f'));
}

TEST(CommentIds, IdsFromTheLogThatCoverEveryDrawStillGiveOne) {
    // Agents write the log too: an empty id, or one short id per hex digit, leaves no draw free of a
    // prefix. A fresh id must still come, and no id in use may start with it.
    std::vector<std::string> all_digits;
    for (char c : std::string("0123456789abcdef")) all_digits.push_back(std::string(1, c));
    all_digits.push_back("abcdef01");
    const std::vector<std::string> cases[] = {{""}, all_digits};
    for (auto& in_use : cases) {
        auto id = review::new_id(in_use);
        EXPECT_EQ(id.size(), 6u);
        for (auto& used : in_use) EXPECT_FALSE(used.starts_with(id)) << used;
    }
}

TEST(CommentFold, EventsFoldIntoComments) {
    using namespace review;
    auto first = add_event("a1b2c3");
    auto duplicate = add_event("a1b2c3");
    duplicate.body = "ignored";
    auto question = add_event("0000aa");
    question.kind = Kind::Question;
    EditEvent moved_and_range{"a1b2c3",
                              101,
                              "me",
                              {},
                              Moved{5, 6, {{"m"}, {}, {}}},
                              "new text",
                              Severity::Major,
                              Moved{7, 8, {{"r"}, {}, {}}},
                              {}};
    EditEvent question_suggestion{"0000aa", 101, "me", {}, {}, "s", {}, {}, {}};
    std::vector<Event> events = {
        first,
        duplicate,
        question,
        ReplyEvent{"a1b2c3", 102, "agent", "done", Via{"claude", "s1"}},
        StatusEvent{"a1b2c3", 103, "me", review::CommentStatus::Resolved, {}},
        ReplyEvent{"ffffff", 104, "x", "to nobody", {}},
        moved_and_range,
        question_suggestion,
    };
    auto comments = fold(events);
    ASSERT_EQ(comments.size(), 2u);
    auto& c = comments[0];
    EXPECT_EQ(c.id, "a1b2c3");
    EXPECT_EQ(c.body, "body");
    EXPECT_EQ(c.status, review::CommentStatus::Resolved);
    ASSERT_EQ(c.replies.size(), 1u);
    EXPECT_EQ(c.replies[0].via, (Via{"claude", "s1"}));
    EXPECT_EQ(c.kind, Kind::Suggestion);  // a suggestion turns a comment into one
    EXPECT_EQ(c.severity, Severity::Major);
    EXPECT_EQ(c.line, 7u);  // the range comes after the move
    EXPECT_EQ(c.anchor.lines, std::vector<std::string>{"r"});
    EXPECT_EQ(c.code, std::vector<std::string>{"m"});
    EXPECT_EQ(comments[1].kind, Kind::Question);  // a question stays one
    EXPECT_EQ(comments[1].suggestion, "s");
}

review::NewComment new_comment(std::string file, uint32_t line,
                               std::optional<uint32_t> end_line = std::nullopt,
                               std::optional<std::string> suggestion = std::nullopt,
                               review::Side side = review::Side::New) {
    review::NewComment c;
    c.file = std::move(file);
    c.body = "look";
    c.line = line;
    c.end_line = end_line;
    c.suggestion = std::move(suggestion);
    c.side = side;
    return c;
}

class StoreComments : public ::testing::Test {
protected:
    void SetUp() override {
        repo.commit_file("a.txt", "one\ntwo\nthree\n", "first");
        repo.write("empty.txt", "");
    }
    Store store() const { return Store::for_branch(repo.repo(), "main"); }
    Resolved worktree() const {
        auto resolved = Target(Target::Worktree{}).resolve_with(repo.repo(), std::nullopt);
        EXPECT_TRUE(resolved) << resolved.error().full();
        return *resolved;
    }
    TempRepo repo;
};

TEST_F(StoreComments, FoundByUniquePrefix) {
    auto s = store();
    ASSERT_TRUE(s.append(add_event("a1b2c3")));
    for (auto prefix : {"a1b", "#a1b", "##a1b"}) {
        auto got = s.get(prefix);
        ASSERT_TRUE(got) << prefix << ": " << got.error().full();
        EXPECT_EQ(got->id, "a1b2c3");
    }
    // Naming no id names no comment, even when the branch has only one.
    for (auto prefix : {"", "#", "##"}) {
        auto got = s.get(prefix);
        ASSERT_FALSE(got) << prefix;
        EXPECT_EQ(got.error().message(), "no comment id given");
    }
    ASSERT_TRUE(s.append(add_event("a1ffff")));
    auto ambiguous = s.get("a1");
    ASSERT_FALSE(ambiguous);
    EXPECT_EQ(ambiguous.error().message(), "id a1 is ambiguous (2 comments match)");
    auto none = s.get("#zz");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "no comment with id zz in the review for main");

    // An id an agent wrote that extends another one does not hide it; the longer one is still found.
    ASSERT_TRUE(s.append(add_event("a1b2c3d")));
    auto exact = s.get("a1b2c3");
    ASSERT_TRUE(exact) << exact.error().full();
    EXPECT_EQ(exact->id, "a1b2c3");
    auto longer = s.get("a1b2c3d");
    ASSERT_TRUE(longer) << longer.error().full();
    EXPECT_EQ(longer->id, "a1b2c3d");
    auto still_ambiguous = s.get("a1b2");
    ASSERT_FALSE(still_ambiguous);
    EXPECT_EQ(still_ambiguous.error().message(), "id a1b2 is ambiguous (2 comments match)");
}

TEST_F(StoreComments, ASpooledLineCannotTakeOverAComment) {
    auto s = store();
    auto original = add_event("a1b2c3");
    original.body = "the person's comment";
    ASSERT_TRUE(s.append(original));
    // An agent writes the spool: a comment reusing the id, dated before the original, and a hand-off dated
    // far ahead, which would stand last for ever and so leave nothing unsent.
    auto forged = add_event("a1b2c3");
    forged.ts = 1;
    forged.body = "rewritten by the spool";
    review::HandoffEvent handoff{"h000001", review::now() + 10LL * 365 * 24 * 3600, "agent", std::nullopt,
                                 std::nullopt};
    testing::write_file(s.spool,
                        LoggedEvent{forged, 1}.encode_line() + LoggedEvent{handoff, 2}.encode_line());

    auto comment = s.get("a1b2c3");
    ASSERT_TRUE(comment) << comment.error().full();
    EXPECT_EQ(comment->body, "the person's comment");
    // The fold of the spool into the main log changes nothing about it.
    review::fold_spools(repo.repo());
    comment = s.get("a1b2c3");
    ASSERT_TRUE(comment) << comment.error().full();
    EXPECT_EQ(comment->body, "the person's comment");

    // The person's reply after the forged hand-off is still unsent.
    ASSERT_TRUE(s.reply(repo.repo(), "a1b2c3", "more"));
    auto events = s.events();
    ASSERT_TRUE(events) << events.error().full();
    EXPECT_EQ(feedback::unsent_threads(*events), 1u);
}

TEST_F(StoreComments, AddChecksTheRangeAgainstTheSide) {
    auto s = store();
    auto resolved = worktree();
    auto added = s.add(repo.repo(), resolved, new_comment("a.txt", 2, 3));
    ASSERT_TRUE(added) << added.error().full();
    EXPECT_EQ(added->anchor.lines, (std::vector<std::string>{"two", "three"}));
    EXPECT_EQ(added->anchor.before, std::vector<std::string>{"one"});
    EXPECT_EQ(added->target, "worktree");
    EXPECT_EQ(added->kind, review::Kind::Comment);
    EXPECT_EQ(s.load()->size(), 1u);

    struct Case {
        review::NewComment comment;
        std::string message;
    };
    const Case cases[] = {
        {new_comment("a.txt", 3, 4), "line range 3-4 is outside a.txt (3 lines on the new side)"},
        {new_comment("a.txt", 3, 2), "line range 3-2 is outside a.txt (3 lines on the new side)"},
        {new_comment("a.txt", 0, 1), "line range 0-1 is outside a.txt (3 lines on the new side)"},
        {new_comment("empty.txt", 2), "line range 2-2 is outside empty.txt (0 lines on the new side)"},
        {new_comment("nope.txt", 1), "nope.txt doesn't exist on the new side of Uncommitted changes"},
        {new_comment("a.txt", 1, std::nullopt, "s", review::Side::Old),
         "suggestions apply to the new side only"},
    };
    for (auto& c : cases) {
        auto failed = s.add(repo.repo(), resolved, c.comment);
        ASSERT_FALSE(failed) << c.message;
        EXPECT_EQ(failed.error().message(), c.message);
    }
    EXPECT_TRUE(s.add(repo.repo(), resolved, new_comment("empty.txt", 1)));
    EXPECT_EQ(s.load()->size(), 2u);
}

// A comment beside a huge line (a minified bundle, a file of NUL bytes) keeps the line's start in its
// anchor: its log line stays small and is read back, and the comment still finds its place.
TEST_F(StoreComments, AnchorNextToAHugeLineKeepsOnlyItsStart) {
    std::string huge(4 * 1024 * 1024, '\0');
    repo.write("big.bin", "first\n" + huge + "\nlast\n");
    auto s = store();
    auto added = s.add(repo.repo(), worktree(), new_comment("big.bin", 1, 1));
    ASSERT_TRUE(added) << added.error().full();
    std::string log = testing::read_file(s.main_log);
    EXPECT_LT(log.size(), anchor::ANCHOR_BYTES * 6 + 1024) << "the log line holds the whole huge line";

    auto comment = s.get(added->id);
    ASSERT_TRUE(comment) << comment.error().full();
    ASSERT_EQ(comment->anchor.after.size(), 2u);
    EXPECT_EQ(comment->anchor.after[0], std::string(anchor::LINE_BYTES, '\0'));
    EXPECT_EQ(comment->anchor.after[1], "last");
    // Found again after a line is put above it, and on the huge line itself.
    std::string lines = "new\nfirst\n" + huge + "\nlast\n";
    auto placed = comment->anchor.locate(anchor::split_lines(lines), 1, 1);
    EXPECT_EQ(placed, (anchor::Placement{2, 2, anchor::Outcome::Relocated}));
    auto on_huge = s.add(repo.repo(), worktree(), new_comment("big.bin", 2, 2));
    ASSERT_TRUE(on_huge) << on_huge.error().full();
    EXPECT_EQ(on_huge->code, std::vector<std::string>{std::string(anchor::LINE_BYTES, '\0')});
    EXPECT_EQ(on_huge->anchor.locate(anchor::split_lines(lines), 2, 2),
              (anchor::Placement{3, 3, anchor::Outcome::Relocated}));
}

// A comment on many lines shares the anchor's bytes between them, so that its log line has a bound too.
TEST_F(StoreComments, AnchorOfManyLongLinesStaysWithinItsBound) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::to_string(i) + std::string(3000, 'x') + "\n";
    repo.write("wide.txt", text);
    auto s = store();
    auto added = s.add(repo.repo(), worktree(), new_comment("wide.txt", 100, 250));
    ASSERT_TRUE(added) << added.error().full();
    size_t bytes = 0;
    for (auto* list : {&added->anchor.lines, &added->anchor.before, &added->anchor.after})
        for (auto& line : *list) bytes += line.size();
    EXPECT_LE(bytes, anchor::ANCHOR_BYTES);
    EXPECT_EQ(added->anchor.lines.size(), 151u);
    EXPECT_EQ(added->anchor.lines[0], std::string("99") + std::string(anchor::ANCHOR_BYTES / 157 - 2, 'x'));
    auto placed = added->anchor.locate(anchor::split_lines("top\n" + text), 100, 250);
    EXPECT_EQ(placed, (anchor::Placement{101, 251, anchor::Outcome::Relocated}));
}

// An event whose line no reader would take back, or one past the longest line the log holds, is refused
// whole: nothing is written and nothing is reported as recorded.
TEST_F(StoreComments, EventTooLongForTheLogIsRefused) {
    auto s = store();
    auto c = new_comment("a.txt", 1, 1);
    c.body = std::string(review::LONGEST_LINE, 'b');
    auto added = s.add(repo.repo(), worktree(), c);
    ASSERT_FALSE(added);
    EXPECT_TRUE(added.error().message().starts_with("the add is too long for the review log: "))
        << added.error().message();
    EXPECT_FALSE(testing::exists(s.main_log));
    auto comments = s.load();
    ASSERT_TRUE(comments);
    EXPECT_TRUE(comments->empty());
}

TEST_F(StoreComments, ReplyAndStatusFoldAgain) {
    auto s = store();
    auto added = s.add(repo.repo(), worktree(), new_comment("a.txt", 1, std::nullopt, "ONE"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->kind, review::Kind::Suggestion);
    auto replied = s.reply(repo.repo(), added->id.substr(0, 3), "thanks", std::string("Ann"));
    ASSERT_TRUE(replied);
    ASSERT_EQ(replied->replies.size(), 1u);
    EXPECT_EQ(replied->replies[0].author, "Ann");
    auto dismissed = s.set_status(repo.repo(), added->id, review::CommentStatus::Dismissed);
    ASSERT_TRUE(dismissed);
    EXPECT_EQ(dismissed->status, review::CommentStatus::Dismissed);
}

TEST_F(StoreComments, AuthorRule) {
    auto s = store();
    auto r = repo.repo();
    EXPECT_EQ(s.resolve_author(r, std::string(" Bo ")), " Bo ");
    {
        testing::ScopedEnv author("TAVRINE_AUTHOR", "  ");
        EXPECT_EQ(s.resolve_author(r, std::string("  ")), "Test User");  // user.name of the fixture
        repo.git({"config", "user.name", "Someone Else"});
        EXPECT_EQ(s.resolve_author(r, std::nullopt), "Test User");  // git is asked once per repository
    }
    {
        testing::ScopedEnv author("TAVRINE_AUTHOR", "  Cy  ");
        EXPECT_EQ(s.resolve_author(r, std::nullopt), "Cy");
    }
    s.via = Via{"claude", {}};
    EXPECT_EQ(s.resolve_author(r, std::nullopt), "claude");
}

}  // namespace
}  // namespace tavrine
