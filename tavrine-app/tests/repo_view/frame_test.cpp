/*
 * Checks the frame that a RepoView draws around its diff: the scope bar with its menus and
 * pickers, the file menu, the sidebar, the notices and the top bar. Tests set the view's fields or
 * send it clicks, call request_redraw where a field was changed by hand, and read the resulting
 * models and items back. The basic fixture fills in the metadata itself and needs no load, while
 * the window fixture derived from it shows the view on a matching repository and waits for the
 * first metadata load, so that real mouse presses meet a view that has come to rest.
 */
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>

#include "diff_view/diff_view.h"
#include "diff_view_test_support.h"
#include "git/repo.h"
#include "pickers/picker_card.h"
#include "repo_view/choosers.h"
#include "repo_view/file_menu.h"
#include "repo_view/frame_item.h"
#include "repo_view/layout.h"
#include "repo_view/scope_bar.h"
#include "repo_view_test_support.h"
#include "services/theme.h"
#include "ui/popup_list.h"
#include "ui/text_input.h"
#include "workspace/resolve.h"
#include "workspace/workspace.h"

namespace tavrine::app::test {
namespace {

// A branch without a worktree is one that isn't checked out anywhere.
BranchInfo branch(std::string name, std::optional<std::string> worktree = std::nullopt) {
    BranchInfo b;
    b.name = std::move(name);
    b.worktree = std::move(worktree);
    return b;
}

std::vector<std::string> ids_of(const ScopeBarModel& model) {
    std::vector<std::string> ids;
    for (const auto& e : model.elements) ids.push_back(e.id);
    return ids;
}

// The result points into the model passed in. With a temporary model it must be used within the
// same expression, as the width test does. Null means that the bar leaves the element out.
const FrameElement* element(const ScopeBarModel& model, std::string_view id) {
    for (const auto& e : model.elements)
        if (e.id == id) return &e;
    return nullptr;
}

class RepoFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // The repository gets a commit but no "feature" branch; in this fixture that branch exists
        // in the metadata alone.
        repo.commit_file("a.txt", "a\n", "root");
    }
    // A view on "feature" against "main", its metadata filled by hand (no event loop runs, so the
    // first metadata load never lands).
    std::unique_ptr<RepoView> make_view() {
        auto view = std::make_unique<RepoView>(repo.repo());
        view->meta.current_branch = "feature";
        view->meta.default_base = "main";
        // "feature" has the repository's own directory as its worktree, as the branch checked out
        // here would, and "main" has none.
        view->meta.branches = std::make_shared<std::vector<BranchInfo>>(
            std::vector<BranchInfo>{branch("feature", repo.repo().workdir), branch("main")});
        // Wide enough for the bar to keep its optional texts, which it drops below 860.
        view->available_width = 1200;
        // The frame reads the fields when it is redrawn, so this has to follow the assignments
        // above.
        view->request_redraw();
        return view;
    }
    // Looks the item up in the bar as it is now, and gives null for an id that the bar doesn't
    // show.
    FrameItem* item(RepoView& view, const char* id) { return view.frame->scope_bar()->item(id); }
    TempRepo repo;
};

TEST_F(RepoFrameTest, TheSentenceOfEachScopeNamesWhatTheTabShows) {
    auto view = make_view();
    struct Case {
        const char* name;
        Scope scope;
        std::optional<ScopeLabel> label;
        bool header_in_view;
        std::vector<std::string> ids;
        // Read with the same index as ids, so the two lists must be equally long. An element
        // without text, such as the close button, has an empty string here.
        std::vector<std::string> texts;  // of the ids with text, in order
    };
    std::string id = "0123456789abcdef0123456789abcdef01234567";
    // The two commit cases differ in header_in_view alone: the subject joins the crumb when the
    // commit's card, which shows it too, is out of view. The id is cut to seven characters, and a
    // tab in a path is shown as an arrow, so it can't pass for spaces.
    std::vector<Case> cases = {
        {"branch all",
         scope::Branch{Changes::All},
         std::nullopt,
         false,
         {"scope-branch", "scope-vs", "scope-base", "scope-dot", "scope-changes"},
         {"feature", "vs", "main", "\u00b7", "All changes"}},
        {"uncommitted has no base",
         scope::Branch{Changes::Uncommitted},
         std::nullopt,
         false,
         {"scope-branch", "scope-dot", "scope-changes"},
         {"feature", "\u00b7", "Uncommitted"}},
        {"compare",
         scope::Compare{"main"},
         std::nullopt,
         false,
         {"scope-branch", "scope-vs", "scope-base", "scope-not-checked-out", "check-out-compared"},
         {"main", "vs", "main", "not checked out", "Check out"}},
        {"commit with its card in view",
         scope::Commits{id, id},
         ScopeLabel(scope_label::Commit{"Fix it"}),
         true,
         {"scope-branch", "scope-crumb-sep", "scope-crumb-id", "scope-crumb-close"},
         {"feature", "\u203a", "0123456", ""}},
        {"commit scrolled away",
         scope::Commits{id, id},
         ScopeLabel(scope_label::Commit{"Fix it"}),
         false,
         {"scope-branch", "scope-crumb-sep", "scope-crumb-id", "scope-crumb-title", "scope-crumb-close"},
         {"feature", "\u203a", "0123456", "Fix it", ""}},
        {"range",
         scope::Commits{id, "ffff"},
         ScopeLabel(scope_label::Range{"first", "last", 3}),
         false,
         {"scope-branch", "scope-crumb-sep", "scope-crumb-title", "scope-crumb-detail", "scope-crumb-close"},
         {"feature", "\u203a", "first  \u2192  last", "3 commits", ""}},
        {"history of a path with a tab",
         scope::FileHistory{"a\tb", std::nullopt},
         std::nullopt,
         false,
         {"scope-branch", "scope-crumb-sep", "scope-crumb-title", "scope-crumb-close"},
         {"feature", "\u203a", "History of a\u21e5b", ""}},
    };
    for (const auto& c : cases) {
        // The fields are set directly instead of through a load, so the label is exactly the one
        // in the table.
        view->scope = c.scope;
        view->scope_label = c.label;
        view->header_in_view = c.header_in_view;
        // Loading adds one dot at the end and must leave the elements before it, and their texts,
        // as they were.
        for (bool loading : {false, true}) {
            view->loading = loading;
            view->request_redraw();
            const ScopeBarModel& model = view->frame->scope_bar()->model();
            auto expected = c.ids;
            if (loading) expected.push_back("scope-loading");
            EXPECT_EQ(ids_of(model), expected) << c.name << (loading ? " loading" : "");
            for (size_t i = 0; i < c.ids.size(); ++i) {
                FrameItem* shown = item(*view, c.ids[i].c_str());
                ASSERT_TRUE(shown) << c.name << " " << c.ids[i];
                EXPECT_EQ(shown->text().toStdString(), c.texts[i]) << c.name << " " << c.ids[i];
                EXPECT_EQ(shown->objectName().toStdString(), c.ids[i]);
            }
            if (loading) {
                EXPECT_EQ(item(*view, "scope-loading")->text(), "\u25cf") << c.name;
            }
        }
    }
    // The view still has the last case, the history. Its tooltip is the bare path, without the
    // "History of" that the text puts in front.
    EXPECT_EQ(item(*view, "scope-crumb-title")->element().tooltip, "a\u21e5b");
}

TEST_F(RepoFrameTest, WidthsNarrowTheBranchButtonAndLeaveOutTheOptionalTexts) {
    auto view = make_view();
    view->scope = scope::Compare{"main"};
    auto wide = scope_bar(*view, 860);
    // Half a pixel under the limit is already narrow, so 860 itself is the smallest wide width and
    // a fraction isn't rounded up to it.
    auto narrow = scope_bar(*view, 859.5f);
    EXPECT_EQ(element(wide, "scope-branch")->max_width, 320);
    EXPECT_EQ(element(narrow, "scope-branch")->max_width, 180);
    EXPECT_TRUE(element(wide, "scope-not-checked-out"));
    EXPECT_FALSE(element(narrow, "scope-not-checked-out"));
    view->scope = scope::Commits{"abc", "def"};
    // A count of one, to get the singular "1 commit" where the table above has "3 commits".
    view->scope_label = scope_label::Range{"a", "b", 1};
    EXPECT_EQ(element(scope_bar(*view, 860), "scope-crumb-detail")->text, "1 commit");
    EXPECT_FALSE(element(scope_bar(*view, 859.5f), "scope-crumb-detail"));
    EXPECT_FALSE(element(scope_bar(*view, 860), "scope-crumb-id")) << "a range shows no id";
    // The send control has a limit of its own, 1000, and that width again counts as wide.
    EXPECT_TRUE(send_control_narrow(999.9f));
    EXPECT_FALSE(send_control_narrow(1000.0f));
}

TEST_F(RepoFrameTest, HistoryAndRangeDetailsCountTheirCommits) {
    struct Case {
        ScopeLabel label;
        std::string title;
        std::optional<std::string> detail;
    };
    // The first flag of a history outranks the second. With both set, the 7 commits read "Latest 7
    // commits" with no word of uncommitted changes; with the first one clear, the second adds "+
    // uncommitted". "Latest" drops the number when the count is one.
    std::vector<Case> cases = {
        {scope_label::Commit{"subject"}, "subject", std::nullopt},
        {scope_label::Range{"x", "y", 1}, "x  \u2192  y", "1 commit"},
        {scope_label::History{"p\tq", 1, true, false}, "p\u21e5q", "Latest commit"},
        {scope_label::History{"p", 7, true, true}, "p", "Latest 7 commits"},
        {scope_label::History{"p", 2, false, true}, "p", "2 commits + uncommitted"},
        {scope_label::History{"p", 1, false, false}, "p", "1 commit"},
    };
    for (const auto& c : cases) {
        // A single commit has a title but no detail, which is why the detail is optional.
        auto [title, detail] = commit_range_label(c.label);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(detail, c.detail) << c.title;
    }
}

TEST_F(RepoFrameTest, TheCompareButtonOpensTheWorktreeThatHasTheBranchElseChecksOut) {
    auto view = make_view();
    TempDir other;
    // "here" names the repository's own directory with "/." added. It must still count as this
    // worktree, so the paths can't be compared as plain strings; if they were, the button would
    // offer to open the directory already on show.
    auto branches = std::make_shared<std::vector<BranchInfo>>(std::vector<BranchInfo>{
        branch("elsewhere", other.path()), branch("here", repo.repo().workdir + "/."), branch("plain")});
    view->meta.branches = branches;
    std::vector<RepoViewEvent> events;
    QObject::connect(view.get(), &RepoView::raised, [&](const RepoViewEvent& e) { events.push_back(e); });
    struct Case {
        const char* branch;
        const char* label;
    };
    // "unlisted" isn't in the metadata at all and falls back to checking out, like a branch
    // without a worktree.
    for (auto c : {Case{"elsewhere", "Open worktree"}, Case{"here", "Check out"}, Case{"plain", "Check out"},
                   Case{"unlisted", "Check out"}}) {
        view->scope = scope::Compare{c.branch};
        view->request_redraw();
        EXPECT_EQ(item(*view, "check-out-compared")->text().toStdString(), c.label) << c.branch;
    }
    view->scope = scope::Compare{"elsewhere"};
    view->request_redraw();
    EXPECT_EQ(item(*view, "check-out-compared")->element().tooltip,
              "elsewhere is checked out in " + other.path());
    // The click is handed the bar's model, so the redraw has to come first; without it the model
    // would still describe the branch compared before.
    click_compare(*view, view->frame->scope_bar()->model());
    ASSERT_EQ(events.size(), 1u);
    // The view doesn't open the other directory itself. It raises an event with the path and
    // leaves the rest to whoever listens.
    EXPECT_EQ(std::get<repo_event::OpenRepository>(events[0]).path, other.path());
    view->scope = scope::Compare{"plain"};
    view->request_redraw();
    click_compare(*view, view->frame->scope_bar()->model());
    // Still the one event from before: this branch has no worktree to open.
    EXPECT_EQ(events.size(), 1u);
    EXPECT_TRUE(view->branch_picker) << "checking out goes through the picker";
    EXPECT_EQ(view->picker_anchor, PickerAnchor::Branch);
}

TEST_F(RepoFrameTest, TheCrumbsCloseLeadsBackToTheBranchOrClosesTheHistory) {
    auto view = make_view();
    // The commit scope doesn't say which changes were shown before it, so closing the crumb goes
    // by this field.
    view->last_changes = Changes::Uncommitted;
    view->scope = scope::Commits{"abc", "abc"};
    size_t loads = view->scope_loads.size();
    click_crumb_close(*view);
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::Uncommitted}));
    ASSERT_EQ(view->scope_loads.size(), loads + 1);
    // Going back shows another diff, so the load isn't done in place.
    EXPECT_EQ(view->scope_loads.back().in_place, InPlace::No);

    view->open_file_history("a.txt", std::nullopt);
    ASSERT_TRUE(std::holds_alternative<scope::FileHistory>(view->scope));
    // A history closes differently from a commit: it returns to the scope that was on show when it
    // was opened.
    click_crumb_close(*view);
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::Uncommitted})) << "the scope before the history";
    // The branch scope has no crumb, so the button that was clicked is gone as well.
    EXPECT_EQ(item(*view, "scope-crumb-close"), nullptr);
}

TEST_F(RepoFrameTest, TheCommitSubjectFadesInWhenItsCardScrollsAway) {
    auto view = make_view();
    view->scope = scope::Commits{"abcdef0123", "abcdef0123"};
    view->scope_label = scope_label::Commit{"A subject"};
    view->header_in_view = true;
    view->request_redraw();
    EXPECT_FALSE(item(*view, "scope-crumb-title"));
    view->header_in_view = false;  // what HeaderInView(false) leaves
    view->request_redraw();
    FrameItem* title = item(*view, "scope-crumb-title");
    ASSERT_TRUE(title);
    // The title is in the bar at once but starts fully transparent, and the animation then raises
    // its opacity.
    EXPECT_EQ(title->opacity(), 0);
    QVariantAnimation* fade = view->frame->scope_bar()->crumb_fade();
    EXPECT_EQ(fade->duration(), 160);
    // The test sets the animation's time itself, so the values don't depend on how fast the
    // machine is.
    fade->setCurrentTime(80);
    EXPECT_NEAR(title->opacity(), 0.5, 0.02);
    fade->setCurrentTime(40);
    // At 40 of 160 ms a quarter of the time has passed. A linear fade would be at 0.25, while the
    // quadratic one gives 2 * 0.25 * 0.25 = 0.125; at half time both are at 0.5, so this is the
    // check that tells them apart.
    EXPECT_NEAR(title->opacity(), 0.125, 0.02) << "eased in";
    fade->setCurrentTime(160);
    EXPECT_EQ(title->opacity(), 1);
    // Shown anew, it fades again.
    view->header_in_view = true;
    view->request_redraw();
    view->header_in_view = false;
    view->request_redraw();
    // Looked up anew, because the title was out of the bar in between and the earlier pointer
    // can't be relied on.
    EXPECT_EQ(item(*view, "scope-crumb-title")->opacity(), 0);
}

TEST_F(RepoFrameTest, TheChangesMenuExplainsAndCountsEachChangeSet) {
    auto view = make_view();
    // Behind its base and with no commits of its own, the branch has nothing to count in the first
    // two rows, so they tell how far behind it is instead.
    view->meta.behind_base = 3;
    auto rows = changes_menu(*view);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, "changes-All");
    EXPECT_EQ(rows[3].id, "changes-SinceSend");
    for (size_t i : {0, 1}) {
        EXPECT_EQ(rows[i].detail, "Branch is 3 commits behind main");
        EXPECT_EQ(rows[i].count, "");
    }
    EXPECT_TRUE(rows[0].current);
    // An empty work tree still gets a count, unlike the rows above, whose count is an empty
    // string.
    EXPECT_EQ(rows[2].count, "0 files") << "a clean tree";
    EXPECT_FALSE(rows[3].enabled);
    EXPECT_EQ(rows[3].detail, "Send feedback to an agent first; this shows what it changes after");

    // Without a current branch HEAD is detached, and the sentence names HEAD in place of the
    // branch.
    view->meta.current_branch.reset();
    EXPECT_EQ(changes_menu(*view)[0].detail, "HEAD is 3 commits behind main");

    view->meta.current_branch = "feature";
    // behind_base is still 3, but one commit of the branch's own is enough for the rows to explain
    // their change sets again.
    view->meta.branch_commits = std::make_shared<Ids>(Ids{"c1"});
    view->meta.changed_count = 1;
    // Something has now been sent, so there is a point to compare with and the last row can be
    // chosen.
    view->handoff.has_sent = true;
    rows = changes_menu(*view);
    EXPECT_EQ(rows[0].detail, "feature's commits and uncommitted changes, against main");
    EXPECT_EQ(rows[1].detail, "feature's commits, against main");
    EXPECT_EQ(rows[0].count, "1 commit");
    EXPECT_EQ(rows[2].count, "1 file");
    EXPECT_TRUE(rows[3].enabled);
    EXPECT_EQ(rows[3].detail, "What changed after you last sent feedback to the agent");

    // With no base known, the menu speaks of "the base" and the bar's button turns into a prompt
    // in the accent color.
    view->meta.default_base.reset();
    view->request_redraw();
    EXPECT_EQ(changes_menu(*view)[1].detail, "feature's commits, against the base");
    FrameItem* base = item(*view, "scope-base");
    EXPECT_EQ(base->text(), "choose a base");
    EXPECT_EQ(base->element().color, Role::Accent);
}

TEST_F(RepoFrameTest, ChoosingARowSetsTheChangesUnlessItIsCurrentOrDisabled) {
    auto view = make_view();
    view->changes_menu_open = true;
    auto rows = changes_menu(*view);
    size_t loads = view->scope_loads.size();
    // Nothing has been sent yet in this view, so the since-send row is disabled; choosing it must
    // leave the menu open too.
    choose_changes_row(*view, rows[3]);
    EXPECT_TRUE(view->changes_menu_open) << "a disabled row takes no click";
    choose_changes_row(*view, rows[0]);
    EXPECT_FALSE(view->changes_menu_open);
    EXPECT_EQ(view->scope_loads.size(), loads) << "the current row starts no load";
    // The menu is closed by now. The call works from the row it is given, so it needs no open
    // menu.
    choose_changes_row(*view, rows[2]);
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::Uncommitted}));
    EXPECT_EQ(view->scope_loads.size(), loads + 1);
}

// Popovers on a real window: the outside press is seen before its target and not consumed. The
// window's event loop runs, so the repository really is on "feature" off "main" and the first
// metadata load has landed before a test starts: a load landing mid-test can't take the chooser or
// the picker away under it.
class RepoFrameWindow : public RepoFrameTest {
protected:
    void SetUp() override {
        // The base fixture makes the root commit that the branch is created from, so it has to run
        // first.
        RepoFrameTest::SetUp();
        repo.branch("feature");
        repo.checkout("feature");
        // Built after the checkout, so the metadata that it loads agrees with the values that
        // make_view fills in.
        view = make_view();
        view->resize(1200, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // A loaded flag isn't enough: a fuller load or a reload may still be waiting, and the
        // applied generation must have caught up with the one last asked for.
        ASSERT_TRUE(test::pump_until([&] {
            return view->meta.meta_loaded && !view->full_meta_pending && !view->meta_reload_pending &&
                   view->meta_applied_generation == view->meta_generation;
        }));
        ASSERT_EQ(view->meta.current_branch, "feature");
        ASSERT_EQ(view->meta.default_base, "main");
        view->request_redraw();
    }
    void click(const char* id) {
        // Fetched for each click, since a click can change what the bar holds. A missing item
        // fails the test but ends just this helper.
        FrameItem* it = item(*view, id);
        ASSERT_TRUE(it) << id;
        QTest::mouseClick(it, Qt::LeftButton, {}, it->rect().center());
    }
    // Declared in the derived class, so it is destroyed before the repository that the base class
    // owns.
    std::unique_ptr<RepoView> view;
};

TEST_F(RepoFrameWindow, ThePressThatClosesAPopoverDoesNotReopenIt) {
    click("scope-branch");
    ASSERT_TRUE(view->branch_picker);
    EXPECT_EQ(view->picker_anchor, PickerAnchor::Branch);
    ASSERT_TRUE(view->frame->picker());
    EXPECT_TRUE(view->frame->picker()->isVisible());
    EXPECT_TRUE(item(*view, "scope-branch")->element().tooltip.empty()) << "no tooltip while open";

    // One click is two events here. The press lands outside the popover and closes it, leaving a
    // record of that; the release then reaches the button, which finds the record and doesn't open
    // the picker again. Without the record, the button could never close its own popover.
    click("scope-branch");
    EXPECT_FALSE(view->branch_picker) << "the press closed it and the release did not reopen it";
    // A record left behind would swallow the next click, which is meant to open the picker.
    EXPECT_FALSE(view->picker_dismissal) << "the click consumed the record";
    click("scope-branch");
    EXPECT_TRUE(view->branch_picker) << "a later click opens it again";

    view->open_history_find();
    EXPECT_FALSE(view->branch_picker) << "the history finder takes the keyboard instead";
    view->close_history_find();
    click("scope-branch");
    ASSERT_TRUE(view->branch_picker);
    // The record must not stop a click on a different button: the picker ends up open, now
    // choosing a base and anchored to the other button.
    click("scope-base");
    ASSERT_TRUE(view->branch_picker) << "the base chooser moves it";
    EXPECT_TRUE(view->branch_picker->base_mode);
    EXPECT_EQ(view->picker_anchor, PickerAnchor::Base);
    click("scope-base");
    EXPECT_FALSE(view->branch_picker);

    click("scope-changes");
    EXPECT_TRUE(view->changes_menu_open);
    ASSERT_TRUE(view->frame->changes_menu());
    // The changes menu keeps to the same rule as the picker: a second click on its button closes
    // it and a third opens it.
    click("scope-changes");
    EXPECT_FALSE(view->changes_menu_open);
    click("scope-changes");
    EXPECT_TRUE(view->changes_menu_open);
    // A press inside the menu keeps it; a press on a disabled row does nothing.
    auto* since = view->frame->changes_menu()->findChild<QWidget*>("changes-SinceSend");
    // Nothing has been sent, so this row is disabled, and the press has to be taken as one inside
    // the menu, not as one that dismisses it.
    ASSERT_TRUE(since);
    QTest::mouseClick(since, Qt::LeftButton, {}, since->rect().center());
    EXPECT_TRUE(view->changes_menu_open);
    auto* uncommitted = view->frame->changes_menu()->findChild<QWidget*>("changes-Uncommitted");
    QTest::mouseClick(uncommitted, Qt::LeftButton, {}, uncommitted->rect().center());
    EXPECT_FALSE(view->changes_menu_open);
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::Uncommitted}));
}

TEST_F(RepoFrameWindow, ATabGoingToTheBackgroundTakesItsPopoversAway) {
    click("scope-changes");
    // Two popovers at once, one opened by a click and one by setting its field, to see that hiding
    // clears both.
    view->file_menu = FileMenu{"a.txt", std::nullopt, QPoint(300, 200)};
    view->request_redraw();
    ASSERT_TRUE(view->frame->changes_menu());
    view->hide();
    EXPECT_FALSE(view->changes_menu_open);
    EXPECT_FALSE(view->file_menu);
    // The widgets must be gone along with the fields, with no redraw asked for in between.
    EXPECT_FALSE(view->frame->changes_menu());
    EXPECT_FALSE(view->frame->file_menu());
}

TEST_F(RepoFrameWindow, ChoosingABaseInThePickerReloadsAgainstIt) {
    // Created after the view's first metadata load, so "other" can come into the list just through
    // the load that the picker starts.
    repo.branch("other");
    click("scope-base");
    ASSERT_TRUE(view->frame->picker());
    // The card may be destroyed while events are pumped. The guarded pointer then turns null, the
    // wait below ends at once, and the assertion after it reports the loss.
    QPointer<PickerCard> card = view->frame->picker()->card();
    std::optional<size_t> row;
    // The picker's own load of the branches lands after it opened.
    ASSERT_TRUE(test::pump_until([&] {
        if (!card) return true;
        for (size_t i = 0; i < card->picker().rows().size(); ++i) {
            const PickerRow& r = card->picker().rows()[i];
            // Not all rows are branches, and a row holds an index into the entries, so the row
            // number and the entry number can differ.
            if (r.is_branch() && card->picker().entries()[r.entry].name == "other") row = i;
        }
        return row.has_value();
    }));
    ASSERT_TRUE(card) << "the picker stayed open";
    // Scrolled into view first, because the press goes to a point on the list and a row outside
    // the visible part couldn't be hit.
    card->list()->reveal(*row, ui::ScrollEdge::Top);
    size_t loads = view->scope_loads.size();
    // The press alone chooses the row; no release is sent.
    QTest::mousePress(card->list(), Qt::LeftButton, {}, card->list()->row_rect(*row).center().toPoint());
    EXPECT_EQ(view->chosen_base, "other");
    EXPECT_FALSE(view->branch_picker);
    // The reload has been started by the time the press returns, while the name on the button has
    // to wait for the metadata.
    EXPECT_EQ(view->scope_loads.size(), loads + 1);
    // The chooser names the new base once the metadata asked for with it has landed.
    EXPECT_TRUE(test::pump_until([&] {
        FrameItem* base = item(*view, "scope-base");
        return base && base->text() == "other";
    }));
}

// The diff of one commit that changes five files.
std::shared_ptr<const model::DiffModel> five_files(TempRepo& repo) {
    // The diff lists files by name, so f0.txt to f4.txt have the indices 0 to 4.
    for (int i = 0; i < 5; ++i) repo.write("f" + std::to_string(i) + ".txt", "x\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "five"});
    return load_head(repo);
}

TEST_F(RepoFrameWindow, TheFileMenuOffersTheFileAndItsDiffsCollapseState) {
    view->diff_view->set_diff(five_files(repo), {}, false);
    // With two of five files collapsed the menu offers to expand them all. One collapsed file is
    // enough to rule out the offer to collapse.
    view->diff_view->toggle_collapse(0);
    view->diff_view->toggle_collapse(3);
    view->file_menu = FileMenu{"f1.txt", std::nullopt, QPoint(300, 200)};
    view->request_redraw();
    FileMenuView* menu = view->frame->file_menu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->entries().size(), 3u);
    EXPECT_EQ(menu->entries()[2].label, "Expand all files (2 of 5 collapsed)");
    EXPECT_EQ(menu->entries()[2].hint, "E");
    EXPECT_TRUE(menu->entries()[2].separator_before);
    // The card's rectangle is relative to the menu widget, so the widget's own position is added
    // to get the point that was asked for.
    EXPECT_EQ(menu->card().topLeft() + menu->pos(), QPoint(300, 200));

    // A press inside keeps it.
    QTest::mousePress(menu, Qt::LeftButton, {}, menu->card().center());
    QTest::mouseRelease(menu, Qt::LeftButton, {}, menu->card().center());
    EXPECT_TRUE(view->file_menu);
    auto* expand = menu->findChild<FrameItem*>("file-menu-expand-all");
    ASSERT_TRUE(expand);
    QTest::mouseClick(expand, Qt::LeftButton, {}, expand->rect().center());
    EXPECT_FALSE(view->file_menu);
    EXPECT_TRUE(view->diff_view->collapsed().empty());

    view->file_menu = FileMenu{"f1.txt", std::nullopt, QPoint(300, 200)};
    view->request_redraw();
    // The menu closed after the last click, so the earlier pointer must not be used again.
    menu = view->frame->file_menu();
    ASSERT_EQ(menu->entries().size(), 3u);
    EXPECT_EQ(menu->entries()[2].label, "Collapse all files");
    EXPECT_EQ(menu->entries()[2].hint, "Shift+X");

    // A press on the diff closes it, and the diff still gets the press.
    struct Seen : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++presses;
            // Counts the press and lets it through, so the filter doesn't change what the diff
            // does with it.
            return false;
        }
    } seen;
    QWidget* diff = view->frame->diff_column();
    // The child under the point gets the click, as it would from a real mouse, so the point is
    // mapped into that child's coordinates below.
    QWidget* target = diff->childAt(QPoint(40, 300));
    ASSERT_TRUE(target);
    target->installEventFilter(&seen);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(diff, QPoint(40, 300)));
    EXPECT_FALSE(view->file_menu);
    // Exactly one press: the popover neither consumes it nor passes it on a second time.
    EXPECT_EQ(seen.presses, 1);

    // This path isn't in the diff on show. Copying takes the path from the menu itself, directory
    // included.
    view->file_menu = FileMenu{"dir/f1.txt", std::nullopt, QPoint(300, 200)};
    view->request_redraw();
    auto* copy = view->frame->file_menu()->findChild<FrameItem*>("file-menu-copy-path");
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "dir/f1.txt");
    EXPECT_FALSE(view->file_menu);
}

TEST_F(RepoFrameTest, AnEmptyDiffsFileMenuHasTwoEntriesAndNoSeparator) {
    auto view = make_view();
    view->file_menu = FileMenu{"a.txt", std::nullopt, QPoint(10, 10)};
    auto entries = file_menu_entries(*view);
    // With no files there is nothing to collapse or expand, so the third entry goes, and its
    // separator with it.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "File History");
    EXPECT_EQ(entries[1].label, "Copy Path");
    EXPECT_FALSE(entries[1].separator_before);
}

TEST_F(RepoFrameTest, OutputLinesKeepEmptyLinesAndAFinalNewline) {
    auto lines_of = [](std::string_view text) {
        OutputLines lines(text);
        std::vector<std::string> out;
        while (auto line = output_line(lines)) out.push_back(*line);
        return out;
    };
    // Three newlines make four pieces. The empty ones, the second and the last, become a single
    // space, so they remain as lines of their own.
    EXPECT_EQ(lines_of("one\n\ntwo\n"), (std::vector<std::string>{"one", " ", "two", " "}));
    EXPECT_EQ(lines_of("alone"), (std::vector<std::string>{"alone"}));
    // Empty output still gives one line, not none.
    EXPECT_EQ(lines_of(""), (std::vector<std::string>{" "}));
    // The last argument disables the button, which takes away its hover color and its click as
    // well as muting the text.
    auto off = toolbar_button("sync-push", "Push", "Ctrl+P", false);
    EXPECT_EQ(off.color, Role::TextMuted);
    EXPECT_EQ(off.hover_background, Role::None);
    EXPECT_FALSE(off.clickable);
}

TEST_F(RepoFrameTest, TheSidebarIsMadeOnFirstShowAndKeptWhenHidden) {
    auto view = std::make_unique<RepoView>(repo.repo());
    // The arguments are the width available, the sidebar's width and whether it is hidden.
    view->set_layout_inputs(1200, 300, true);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_FALSE(view->frame->sidebar());
    EXPECT_EQ(view->frame->sidebar_toggle()->element().tooltip, "Show sidebar");
    EXPECT_EQ(view->frame->sidebar_toggle()->element().key_hint, "Ctrl+B");
    // The filter belongs to the view and exists before any sidebar does, so it must not show up
    // loose in the window.
    EXPECT_FALSE(view->files_filter->isVisibleTo(view.get())) << "no pane holds it yet";
    view->set_layout_inputs(1200, 300, false);
    QWidget* made = view->frame->sidebar();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->objectName(), "sidebar");
    EXPECT_EQ(view->frame->sidebar_toggle()->element().tooltip, "Hide sidebar");
    // The first show moves the view's existing inputs into the new sidebar.
    EXPECT_TRUE(made->isAncestorOf(view->files_filter));
    EXPECT_TRUE(made->isAncestorOf(view->commit_summary));
    view->set_layout_inputs(1200, 300, true);
    EXPECT_FALSE(view->frame->sidebar()->isVisibleTo(view.get()));
    view->set_layout_inputs(1200, 300, false);
    // Comparing the pointers shows that hiding doesn't destroy the sidebar, so its widgets live
    // through a hide and a show.
    EXPECT_EQ(view->frame->sidebar(), made) << "the same sidebar";
    EXPECT_EQ(frame_hint(*view, ui::actions::tavrine::SwitchBranch), "Ctrl+Shift+B");
}

TEST_F(RepoFrameTest, NoticesPaintInTheirOrderOverTheDiffAndNoBannerTakesRoom) {
    auto view = make_view();
    view->resize(1000, 600);
    view->sync_notice = "sync";
    // The message has tags in it, as the output of a tool might.
    view->load_error = "load failed: <b>not markup</b>";
    view->request_redraw();
    DiffColumn* column = view->frame->diff_column();
    // Handed to the column directly, so a commit failure can be shown without a commit that fails.
    column->set_notices(view->sync_notice, FailedCommit{"commit failed", false}, view->load_error);
    std::vector<std::string> order;
    // Qt keeps child widgets in stacking order, later ones on top. The list therefore reads from
    // the bottom up: the diff first, then the notices above it.
    for (QObject* child : column->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisibleTo(column))
            order.push_back(w->objectName().toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"diff-view", "sync-notice", "commit-failure", "load-error"}));
    column->set_notices(std::nullopt, std::nullopt, std::nullopt);
    // Clearing a notice hides its widget but keeps it, so it can still be found here.
    EXPECT_FALSE(column->findChild<QWidget*>("sync-notice")->isVisibleTo(column));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_FALSE(view->frame->banner_slot()->isVisible());
    EXPECT_EQ(view->frame->top_bar()->height(), TOP_BAR_HEIGHT);
    // QRect::bottom() is the last row inside the rectangle, hence the 1. The two meeting exactly
    // shows that the empty banner slot takes no height.
    EXPECT_EQ(view->frame->top_bar()->geometry().bottom() + 1,
              view->findChild<QWidget*>("content-row")->geometry().top());
}

TEST_F(RepoFrameTest, DrawingTheFrameRunsNoGitAndRebuildsTheBarOnlyOnChanges) {
    auto view = make_view();
    view->resize(1200, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    uint64_t calls = git::GIT_CALLS.load();
    uint64_t rebuilds = view->frame->scope_bar()->rebuilds();
    // repaint() draws at once, where update() would merge the requests into one, so the loop
    // really paints 1000 times.
    for (int i = 0; i < 1000; ++i) view->frame->top_bar()->repaint();
    for (int i = 0; i < 50; ++i) view->request_redraw();
    EXPECT_EQ(git::GIT_CALLS.load(), calls);
    // The redraws above changed nothing that the bar shows, so it keeps its items.
    EXPECT_EQ(view->frame->scope_bar()->rebuilds(), rebuilds);
    view->loading = true;
    view->request_redraw();
    // One visible change costs exactly one rebuild.
    EXPECT_EQ(view->frame->scope_bar()->rebuilds(), rebuilds + 1);
}

// Pictures of the frame in both palettes, for a person to look at: a branch with its changes menu open,
// a range, and a file's history.
TEST_F(RepoFrameTest, ScreenshotsOfABranchARangeAndAFileHistory) {
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    // The palette is global to the process, so the value found here is put back after the last
    // picture.
    uint8_t before = ACTIVE_PALETTE.load();
    for (auto [palette_index, name] : {std::pair{DARK_PALETTE, "dark"}, std::pair{LIGHT_PALETTE, "light"}}) {
        ACTIVE_PALETTE = palette_index;
        struct Shot {
            const char* name;
            Scope scope;
            std::optional<ScopeLabel> label;
            bool menu;
        };
        for (const auto& shot :
             {Shot{"branch", scope::Branch{Changes::All}, std::nullopt, true},
              Shot{"range", scope::Commits{"aaaa", "bbbb"},
                   ScopeLabel(scope_label::Range{"Add the parser", "Fix the tests", 3}), false},
              Shot{"history", scope::FileHistory{"src/main.cpp", std::nullopt},
                   ScopeLabel(scope_label::History{"src/main.cpp", 12, false, false}), false}}) {
            // A new view for each picture, made after the palette is set, so no colors or popovers
            // carry over from the one before.
            auto view = make_view();
            view->meta.behind_base = 2;
            view->scope = shot.scope;
            view->scope_label = shot.label;
            // The pictures without the menu are taken as if loading, so they include the loading
            // dot.
            view->loading = !shot.menu;
            view->resize(1000, 420);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            view->changes_menu_open = shot.menu;
            view->request_redraw();
            // Lets pending layout and paint events run before the picture is taken.
            QTest::qWait(20);
            // The scope's name comes first and the palette's second, as in
            // repo_frame_range_light.png.
            auto path = QString("%1/repo_frame_%2_%3.png").arg(TAVRINE_APP_TEST_OUTPUT, shot.name, name);
            EXPECT_TRUE(view->grab().save(path)) << path.toStdString();
        }
    }
    ACTIVE_PALETTE = before;
}

// The toggle dispatches the window's action; the window flips its setting and hands it to the tab.
TEST_F(RepoFrameTest, TheToggleHidesAndShowsTheSidebarThroughTheWindow) {
    TempDir config;
    // Set before the window is made, so its configuration is looked up in the temporary directory.
    tavrine::testing::ScopedEnv env{"TAVRINE_CONFIG_DIR", config.path()};
    Workspace workspace(AppState{});
    workspace.resize(1200, 700);
    workspace.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&workspace));
    workspace.open_repo(repo.path(), resolve_repository(repo.path()), Activate::Yes);
    ASSERT_EQ(workspace.tabs.size(), 1u);
    // The window keeps the tab in its own list, so the test borrows this pointer and must not
    // delete it.
    RepoView* tab = workspace.tabs[0];
    ASSERT_TRUE(tab->frame->sidebar());
    FrameItem* toggle = tab->frame->sidebar_toggle();
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    // Both flags are checked, because the window holds the setting and the tab has a copy that
    // must follow it.
    EXPECT_TRUE(workspace.sidebar_hidden);
    EXPECT_TRUE(tab->sidebar_hidden);
    EXPECT_FALSE(tab->frame->sidebar()->isVisible());
    EXPECT_EQ(toggle->element().tooltip, "Show sidebar");
    // The same item takes both clicks, so the toggle has to outlive the hiding of the sidebar that
    // it controls.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    EXPECT_FALSE(tab->sidebar_hidden);
    EXPECT_TRUE(tab->frame->sidebar()->isVisible());
}

}  // namespace
}  // namespace tavrine::app::test
