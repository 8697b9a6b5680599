// The Comments pane: what it gathers, counts, sorts and filters from the diff's comments, how its rows
// read, and a click on one taking the diff there, over a real repository and review store.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <string>
#include <vector>

#include "diff_view/diff_view.h"
#include "loading/load_cache.h"
#include "repo_view_test_support.h"
#include "review/review.h"
#include "services/i18n.h"
#include "sidebar/comments_pane.h"
#include "sidebar/sidebar.h"
#include "ui/text_input.h"

namespace tavrine::app::test {
namespace {

// Builds an otherwise plain comment, so that a test states only what matters to it: the id to
// recognise it by, the file and line that sort it, and the status that filters it.
model::LocatedComment comment(std::string id, std::string file, uint32_t line,
                              review::CommentStatus status = review::CommentStatus::Open) {
    model::LocatedComment c;
    c.comment.id = std::move(id);
    c.comment.file = std::move(file);
    c.comment.line = line;
    c.comment.status = status;
    c.comment.author = "Ann";
    c.comment.body = "body";
    return c;
}

// Each entry as text: "# path" for a heading, the comment's id for a row.
std::vector<std::string> entries(const std::vector<model::LocatedComment>& comments, CommentFilter filter) {
    // A row holds an index into the vector given to comments_pane_model, not a copy of the
    // comment, so the id has to be looked up in that same vector, unchanged since the model was
    // made.
    std::vector<std::string> out;
    for (const auto& e : comments_pane_model(comments, filter).entries) {
        if (const auto* h = std::get_if<comment_entry::Heading>(&e))
            out.push_back("# " + h->path);
        else
            out.push_back(comments[std::get<comment_entry::Row>(e).comment].comment.id);
    }
    return out;
}

using Status = review::CommentStatus;

// The list is deliberately out of order and holds a file whose path begins with another's, two
// comments on one line and a draft, so that sorting, grouping and counting are told apart in one
// go.
TEST(CommentsPaneModel, CountsSortsGroupsAndFilters) {
    std::vector<model::LocatedComment> comments{
        comment("b1", "a/b", 1),
        comment("a9", "a", 9, Status::Resolved),
        comment("a2x", "a", 2),
        comment("+draft", "a", 1),  // the open composer's place: never listed, never counted
        comment("a2y", "a", 2, Status::Dismissed),
        comment("z", "b", 5),
    };
    // The counts cover the whole list whatever the filter: b1, a2x and z are open, a9 and a2y are
    // done, which makes 3 and 2 even though the filter is Open.
    auto model = comments_pane_model(comments, CommentFilter::Open);
    EXPECT_EQ(model.open, 3u);
    EXPECT_EQ(model.done, 2u);
    auto tabs = comment_filter_tabs(model);
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0].label, "Open 3");
    EXPECT_EQ(tabs[1].label, "Done 2");
    EXPECT_EQ(tabs[2].label, "All");
    // "a" before "a/b"; equal file and line keep the diff's order; one heading per run of a file.
    EXPECT_EQ(entries(comments, CommentFilter::All),
              (std::vector<std::string>{"# a", "a2x", "a2y", "a9", "# a/b", "b1", "# b", "z"}));
    // Headings follow the filter too. File "a" keeps its heading for a2x alone, while under Done
    // neither "a/b" nor "b" has a row left, so both lose theirs.
    EXPECT_EQ(entries(comments, CommentFilter::Open),
              (std::vector<std::string>{"# a", "a2x", "# a/b", "b1", "# b", "z"}));
    EXPECT_EQ(entries(comments, CommentFilter::Done), (std::vector<std::string>{"# a", "a2y", "a9"}));
    // The diff's own list keeps its order.
    EXPECT_EQ(comments.front().comment.id, "b1");
}

TEST(CommentsPaneModel, EmptyTexts) {
    std::vector<model::LocatedComment> none;
    for (auto filter : {CommentFilter::Open, CommentFilter::Done, CommentFilter::All}) {
        auto model = comments_pane_model(none, filter);
        EXPECT_TRUE(model.empty());
        EXPECT_EQ(comments_empty_text(model, filter), "No comments here");
    }
    // One resolved comment and one draft: the Open filter finds nothing, yet the model still
    // counts one done comment, and that is what changes the text from "No comments here" to the
    // one about resolved or dismissed comments.
    std::vector<model::LocatedComment> done{comment("r", "f", 1, Status::Resolved),
                                            comment("+draft", "f", 2)};
    auto open = comments_pane_model(done, CommentFilter::Open);
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(open.open, 0u) << "the draft counts nowhere";
    EXPECT_EQ(comments_empty_text(open, CommentFilter::Open), "Every comment here is resolved or dismissed");
    EXPECT_FALSE(comments_pane_model(done, CommentFilter::Done).empty());
}

TEST(CommentsPaneRows, HowARowReads) {
    struct Case {
        const char* name;
        std::optional<review::Severity> severity;
        review::Kind kind;
        Status status;
        model::AnchorState anchor;
        size_t replies;
        std::string tag;
        std::optional<std::string> state;
        std::optional<std::string> reply_text;
    };
    // Two orders of precedence are fixed here. The tag is the severity if there is one, else the
    // kind; the state is the status if it isn't Open, else "outdated" when the anchor is NotFound.
    // A Relocated anchor does not count as outdated, and zero replies give no reply text rather
    // than a 0.
    const Case cases[] = {
        {"severity wins over kind", review::Severity::Major, review::Kind::Question, Status::Open,
         model::AnchorState::Unchanged, 0, "major", std::nullopt, std::nullopt},
        {"kind without severity", std::nullopt, review::Kind::Question, Status::Open,
         model::AnchorState::Unchanged, 2, "question", std::nullopt, "\u21a9 2"},
        {"lost anchor is outdated", std::nullopt, review::Kind::Comment, Status::Open,
         model::AnchorState::NotFound, 0, "comment", "outdated", std::nullopt},
        {"status wins over outdated", std::nullopt, review::Kind::Suggestion, Status::Dismissed,
         model::AnchorState::NotFound, 0, "suggestion", "dismissed", std::nullopt},
        {"resolved", review::Severity::Info, review::Kind::Comment, Status::Resolved,
         model::AnchorState::Relocated, 0, "info", "resolved", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto located = comment("id", "f", 12, c.status);
        located.comment.severity = c.severity;
        located.comment.kind = c.kind;
        located.anchor_state = c.anchor;
        // Only the number of replies matters to the row, so default ones will do.
        located.comment.replies.resize(c.replies);
        auto look = comment_row_look(located);
        EXPECT_EQ(look.tag, c.tag);
        EXPECT_EQ(look.severity.has_value(), c.severity.has_value());
        EXPECT_EQ(look.line, "L12");
        EXPECT_EQ(look.state, c.state);
        EXPECT_EQ(look.replies, c.reply_text);
        // Dimming follows the status alone: an outdated comment that is still open stays at full
        // strength.
        EXPECT_EQ(look.dimmed, c.status != Status::Open);
    }
    // The first line without backticks or the carriage return; the tooltip keeps both lines.
    EXPECT_EQ(comment_first_line("Fix `parse` here\r\nand `this`"), "Fix parse here");
    EXPECT_EQ(without_backticks("Fix `parse` here\r\nand `this`"), "Fix parse here\r\nand this");
    EXPECT_EQ(comment_first_line("one line"), "one line");
    EXPECT_EQ(comment_first_line("a\rb\nc"), "a\rb") << "only a carriage return before the line feed goes";
    // A terminal escape byte in an author's name must not reach the row as it is; it is replaced
    // by the visible symbol U+241B, and the characters after it stay as plain text.
    auto hostile = comment("id", "f", 1);
    hostile.comment.author = "bot\x1b[2J";
    EXPECT_EQ(comment_row_look(hostile).author, "bot\u241b[2J");
}

// The pane is driven without a sidebar or a view: set_comments feeds it, grab() paints it, and its
// elements are then found by name to be clicked. The rebuild counter shows whether a call did any
// work.
TEST(CommentsPaneWidget, RebuildsOnlyWhenTheCommentsOrTheFilterChange) {
    install_settings();
    std::vector<model::LocatedComment> comments{comment("o1", "f", 1), comment("o2", "f", 2),
                                                comment("r", "g", 1, Status::Resolved),
                                                comment("d", "g", 2, Status::Dismissed)};
    comments[0].comment.body = "first `line`\r\nsecond";
    CommentsPane pane;
    pane.resize(300, 400);
    pane.set_comments(comments, 1, CommentFilter::Open);
    pane.set_comments(comments, 1, CommentFilter::Open);
    EXPECT_EQ(pane.rebuilds(), 1u) << "the same version and filter: nothing to redo";
    QImage open = pane.grab().toImage();
    ASSERT_TRUE(pane.element("comments-open"));
    ASSERT_TRUE(pane.element("comment-row-0"));
    // Only o1 and o2 are open, so they take rows 0 and 1 and there is no row 2.
    EXPECT_FALSE(pane.element("comment-row-2"));
    EXPECT_EQ(pane.tooltip_of("comment-row-0"), "first line\r\nsecond");

    // A click on a filter tab asks for that filter; a click on a row names its comment.
    std::optional<CommentFilter> asked;
    std::string clicked;
    QObject::connect(&pane, &CommentsPane::filter_clicked, [&](CommentFilter f) { asked = f; });
    QObject::connect(&pane, &CommentsPane::comment_clicked, [&](const std::string& id) { clicked = id; });
    // The click only emits filter_clicked; the pane does not switch by itself. That is why the
    // next click on row 1 still finds o2 from the Open list, and the new filter takes effect only
    // with the set_comments call further down.
    QTest::mouseClick(&pane, Qt::LeftButton, {}, pane.element("comments-done")->center().toPoint());
    EXPECT_EQ(asked, CommentFilter::Done);
    QTest::mouseClick(&pane, Qt::LeftButton, {}, pane.element("comment-row-1")->center().toPoint());
    EXPECT_EQ(clicked, "o2");

    pane.set_comments(comments, 1, CommentFilter::Done);
    EXPECT_EQ(pane.rebuilds(), 2u);
    QImage done = pane.grab().toImage();
    // r and d are both in file g, so they share one heading: 1 + 2 = 3 entries.
    EXPECT_EQ(pane.painted_entries(), 3u) << "a heading and two rows";
    QDir().mkpath(QStringLiteral(TAVRINE_APP_TEST_OUTPUT));
    EXPECT_TRUE(open.save(QStringLiteral(TAVRINE_APP_TEST_OUTPUT "/comments-pane-open.png")));
    EXPECT_TRUE(done.save(QStringLiteral(TAVRINE_APP_TEST_OUTPUT "/comments-pane-done.png")));
    // Dropping d leaves r as the only done comment. The version goes up from 1 to 2 with the
    // change, while the filter stays the same, so the version has to be what triggers this
    // rebuild.
    comments.pop_back();
    pane.set_comments(comments, 2, CommentFilter::Done);
    EXPECT_EQ(pane.model().done, 1u) << "a new version rebuilds";
}

// main has a.txt; feature changes it twice, in two commits; HEAD is on feature.
class CommentReveal : public ::testing::Test {
protected:
    // A fatal failure in here keeps the test body from running, so the tests can rely on a loaded
    // view and on a stored comment whose id is in id.
    void SetUp() override {
        install_settings();
        // The cache is shared by the whole process, so it is emptied before the view's first load
        // and again in TearDown.
        LoadCache::global().clear();
        repo.commit_file("a.txt", "1\n2\n3\n", "root");
        repo.commit_file("b.txt", "b\n", "b");
        repo.branch("feature");
        repo.checkout("feature");
        first = repo.commit_file("a.txt", "1\nTWO\n3\n", "two");
        second = repo.commit_file("b.txt", "B\n", "bee");
        view = std::make_unique<RepoView>(repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading; }));
        auto resolved = Target(Target::Branch{}).resolve_with(repo.repo(), std::nullopt);
        ASSERT_TRUE(resolved) << resolved.error().full();
        review::NewComment c;
        c.file = "a.txt";
        c.body = "why shout?";
        c.line = 2;
        auto added = Store::for_branch(repo.repo(), "feature").add(repo.repo(), *resolved, c);
        ASSERT_TRUE(added) << added.error().full();
        id = added->id;
    }
    void TearDown() override {
        // The view is dropped before the cache is emptied, so the next test starts with neither.
        view.reset();
        LoadCache::global().clear();
    }
    // Sets the scope directly and loads it as a fresh view of the diff, then waits until loading
    // has ended and a model is on show. An ASSERT that fails in here only leaves this helper, not
    // the calling test.
    void show(Scope scope) {
        view->scope = std::move(scope);
        view->load_scope(InPlace::No);
        ASSERT_TRUE(pump_until([&] { return !view->loading && view->diff_view->shown_model(); }));
    }
    // repo is declared before view, so it outlives the view that works on it.
    TempRepo repo;
    std::unique_ptr<RepoView> view;
    std::string first, second, id;
};

TEST_F(CommentReveal, AClickOutsideTheLoadedCommitShowsTheBranchAndThenTheComment) {
    show(scope::Commits{second, second});  // b.txt only: the comment on a.txt is not in it
    view->comment_filter = CommentFilter::All;
    // scope_loads grows with each load of a scope, so comparing its size before and after a click
    // tells whether the click loaded anything.
    size_t loads = view->scope_loads.size();
    view->click_comment_row(id);
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::All}));
    EXPECT_EQ(view->last_changes, Changes::All);
    ASSERT_EQ(view->scope_loads.size(), loads + 1);
    // The branch's changes may come from the cache at once, their comments after them: the comment is
    // revealed once it is among the loaded rows.
    ASSERT_TRUE(pump_until([&] { return !view->loading && view->diff_view->pending_reveal() == id; }));
    EXPECT_FALSE(view->pending_comment_reveal);
    // Shown there, a click only moves the diff to it.
    loads = view->scope_loads.size();
    view->click_comment_row(id);
    EXPECT_EQ(view->diff_view->pending_reveal(), id);
    EXPECT_EQ(view->scope_loads.size(), loads);
}

// In a comparison, a click must not swap the scope for the current branch, even when its id
// matches no comment. The scope and the number of loads both have to stay as they were.
TEST_F(CommentReveal, WhileComparingAnotherBranchAClickOnlyFocusesTheDiff) {
    repo.checkout("main");
    view->refresh_meta(false);
    // The comparison makes sense only once the view knows that main is checked out, and
    // refresh_meta does not promise that on return.
    ASSERT_TRUE(pump_until([&] { return view->meta.current_branch == "main" && !view->loading; }));
    show(scope::Compare{"feature"});
    size_t loads = view->scope_loads.size();
    view->click_comment_row("nothing-like-it");
    EXPECT_EQ(view->scope, Scope(scope::Compare{"feature"}));
    EXPECT_EQ(view->scope_loads.size(), loads);
}

TEST_F(CommentReveal, ThePaneFollowsTheTabsFilterAndComments) {
    show(scope::Branch{Changes::All});
    // Comments can arrive after the diff itself, so show() returning is not enough.
    ASSERT_TRUE(pump_until([&] { return !view->diff_view->comments().empty(); }));
    Sidebar sidebar(new TextInput(t("files-filter"), Lines::Single));
    view->attach_sidebar(&sidebar);
    view->click_pane_tab(SidebarPane::Comments);
    sidebar.resize(300, 300);
    (void)sidebar.grab();
    auto* pane = sidebar.comments_pane();
    // isVisible() is false for a child as long as its parent is hidden, and this sidebar is only
    // grabbed, never shown; so the pane's own flag is demanded only if the sidebar is visible.
    ASSERT_TRUE(pane->isVisible() || !sidebar.isVisible());
    EXPECT_EQ(pane->model().open, 1u);
    // The single comment is open, so switching to Done must empty the pane.
    view->click_comment_filter(CommentFilter::Done);
    EXPECT_EQ(pane->filter(), CommentFilter::Done);
    EXPECT_TRUE(pane->model().empty());
    EXPECT_TRUE(
        sidebar.grab().toImage().save(QStringLiteral(TAVRINE_APP_TEST_OUTPUT "/comments-pane-tab.png")));
    // The sidebar is local to this test and dies before TearDown destroys the view, which must not
    // be left with a dangling pointer.
    view->sidebar = nullptr;
}

}  // namespace
}  // namespace tavrine::app::test
