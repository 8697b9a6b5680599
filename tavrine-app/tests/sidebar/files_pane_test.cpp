// The sidebar's tab bar and Files pane over a diff loaded from a real repository: groups and letters,
// the word filter, the counts, the row looks, the open button, and a picture of the pane.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QTest>

#include <map>
#include <string>
#include <vector>

#include "diff_view/diff_view.h"
#include "repo_view_test_support.h"
#include "services/i18n.h"
#include "sidebar/files_index.h"
#include "sidebar/sidebar.h"
#include "ui/text_input.h"

namespace tavrine::app::test {
namespace {

// Types `text` into an emptied field, as an input method commits it.
void type(TextInput& field, const char* text) {
    // The commit inserts at the cursor, so without this the text would join the previous query.
    field.set_text("");
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8(text));
    QCoreApplication::sendEvent(&field, &commit);
}

QString output_dir() { return QStringLiteral(TAVRINE_APP_TEST_OUTPUT); }

// Loads a work tree with staged, unstaged and untracked changes into a view. Its model holds five
// files in row order, and the tests use these indexes: 0 both.txt staged, 1 both.txt unstaged, 2
// new.txt, 3 src/foo.txt, 4 Src/Foo_test.txt.
class FilesPane : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        repo.commit_file("both.txt", "1\n", "root");
        // The two folders differ only in case, which exercises the sorting: ignoring case,
        // "foo.txt" comes before "Foo_test.txt" because "." sorts before "_", whereas plain byte
        // order would put "Src" first.
        repo.commit_file("Src/Foo_test.txt", "t\n", "test");
        repo.commit_file("src/foo.txt", "f\n", "foo");
        // Staged with two lines and then given a third in the work tree, so the file has a change
        // in each group.
        repo.write("both.txt", "1\n2\n");
        repo.git({"add", "both.txt"});
        repo.write("both.txt", "1\n2\n3\n");
        repo.write("new.txt", "new\n");
        repo.write("Src/Foo_test.txt", "t changed\n");
        repo.write("src/foo.txt", "f changed\n");
        view = std::make_unique<RepoView>(repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading; }));
        // Setting the scope alone loads nothing; load_scope starts the load, and the wait also
        // asks for a model because the tests dereference it.
        view->scope = scope::Branch{Changes::Uncommitted};
        view->load_scope(InPlace::No);
        ASSERT_TRUE(pump_until([&] { return !view->loading && model(); }));
    }
    std::shared_ptr<const model::DiffModel> model() const { return view->diff_view->shown_model(); }
    // Each row as text: a heading, or a file's letter and path.
    std::vector<std::string> rows(std::string_view filter,
                                  const std::set<std::string>& conflicted = {}) const {
        std::vector<std::string> out;
        for (const auto& row : matching_files(*model(), filter)) {
            if (const auto* h = std::get_if<file_row::Header>(&row)) {
                out.push_back(heading_text(h->group));
                continue;
            }
            // A file row holds an index into the model's files and no path of its own, so it keeps
            // pointing at the right file when the filter removes rows before it.
            const auto& file = *model()->shared->files[std::get<file_row::File>(row).index];
            out.push_back(std::string(status_letter(file, conflicted)) + " " + file.path);
        }
        return out;
    }

    TempRepo repo;
    std::unique_ptr<RepoView> view;
};

TEST_F(FilesPane, GroupsLettersAndTheFilterOverARealWorkTree) {
    EXPECT_EQ(rows(""), (std::vector<std::string>{"STAGED", "M both.txt", "UNSTAGED", "M both.txt",
                                                  "U new.txt", "M src/foo.txt", "M Src/Foo_test.txt"}));
    EXPECT_EQ(rows("   \t "), rows("")) << "blanks keep everything";
    // src/foo.txt has "src" but not "test", so it falls out; both words have to match.
    EXPECT_EQ(rows("src TEST"), (std::vector<std::string>{"UNSTAGED", "M Src/Foo_test.txt"}))
        << "every word, any case, anywhere; the STAGED group filtered empty loses its heading";
    // The dot is matched literally: "foo.t" is in foo.txt, while Foo_test.txt has "_" at that
    // place.
    EXPECT_EQ(rows("foo.t"), (std::vector<std::string>{"UNSTAGED", "M src/foo.txt"}));
    EXPECT_TRUE(rows("zzz").empty());
    EXPECT_EQ(count_distinct_paths(*model()), 4u) << "the both-ways file counts once";
}

TEST_F(FilesPane, TabBarCountsAndClicks) {
    // The draft sits on the same file as the open comment, so counting it by mistake would turn
    // that file's 1 into a 2.
    model::LocatedComment open, draft, resolved;
    open.comment.id = "c1";
    open.file_index = 1;
    draft.comment.id = std::string(DRAFT_COMMENT_ID);
    draft.file_index = 1;
    resolved.comment.id = "c2";
    resolved.comment.status = review::CommentStatus::Resolved;
    // Four is the number of distinct paths, not the model's five entries. The History tab has no
    // count at all, which is different from a count of zero.
    auto tabs = pane_tabs(model().get(), {open, draft, resolved}, SidebarPane::Files);
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0].label, "Files");
    EXPECT_EQ(tabs[0].count, 4u);
    EXPECT_TRUE(tabs[0].active);
    EXPECT_EQ(tabs[1].count, 1u) << "neither the composer's placeholder nor a resolved comment";
    EXPECT_FALSE(tabs[2].count);
    EXPECT_EQ(file_comment_counts({open, draft, resolved}, 5), (std::vector<uint64_t>{0, 1, 0, 0, 0}));

    auto none = pane_tabs(nullptr, {}, SidebarPane::History);
    EXPECT_FALSE(none[0].count) << "no diff loaded: no Files badge";
    EXPECT_FALSE(none[1].shows_badge()) << "a count of 0 draws no badge";

    std::vector<RepoViewEvent> events;
    QObject::connect(view.get(), &RepoView::raised, [&](const RepoViewEvent& e) { events.push_back(e); });
    // With the sidebar hidden, a click both switches the pane and asks for the sidebar through an
    // event. Nothing here answers that event, so the flag is cleared by hand before the second
    // click.
    view->sidebar_hidden = true;
    view->click_pane_tab(SidebarPane::Comments);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<repo_event::ShowSidebar>(events[0]));
    EXPECT_EQ(view->sidebar_pane, SidebarPane::Comments);
    view->sidebar_hidden = false;
    // Taken after the first click, so an increase could come only from clicking the tab that is
    // already active.
    uint64_t redraws = view->redraws();
    view->click_pane_tab(SidebarPane::Comments);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(view->redraws(), redraws) << "the active tab changes nothing";
}

TEST_F(FilesPane, ConflictedCollapsedAndCurrentRows) {
    const auto& files = model()->shared->files;
    // After the index come the conflicted paths, the collapsed paths and the current file. This
    // row is conflicted but not collapsed, hence its "!" and no dimming.
    auto look = file_row_look(*model(), 4, {"Src/Foo_test.txt"}, {"both.txt"}, 2);
    EXPECT_EQ(look.letter, "!") << "a conflicted path shows ! whatever its change";
    EXPECT_EQ(look.name.name, "Foo_test.txt");
    EXPECT_EQ(look.name.folder, "Src");
    EXPECT_FALSE(look.dimmed);
    // The current file is 2 in both calls, but this row is index 2 itself and its path is in the
    // collapsed set, so both flags are set.
    auto collapsed = file_row_look(*model(), 2, {}, {files[2]->path}, 2);
    EXPECT_TRUE(collapsed.dimmed);
    EXPECT_TRUE(collapsed.current);
    EXPECT_EQ(split_path("README").folder, "");
}

TEST(OpenButton, TextsAndWhetherThereIsOne) {
    // compare or history, uncommitted scope, changed files, staged, merging, amend, shows the
    // uncommitted work, has a commit
    struct Case {
        // The inputs are filled by position, with the fields in the order listed above, so
        // reordering CommitBoxInput would silently change what these rows mean. The labels show
        // the precedence: a merge wins over staged files, staged files win over the changed count,
        // and with nothing changed the label depends on whether there is a commit to amend.
        const char* name;
        CommitBoxInput input;
        std::string label;
    } cases[] = {
        {"a merge with nothing staged", {false, true, 2, false, true, false, true, true}, "Commit the merge"},
        {"a merge with files staged", {false, true, 2, true, true, false, true, true}, "Commit the merge"},
        {"something staged", {false, true, 3, true, false, false, true, true}, "Commit staged changes"},
        {"nothing changed", {false, true, 0, false, false, false, true, true}, "Amend the last commit"},
        {"nothing changed and no commit yet",
         {false, true, 0, false, false, false, true, false},
         "New commit"},
        {"three changed files",
         {false, true, 3, false, false, false, true, true},
         "Commit all 3 changed files"},
        {"one changed file", {false, true, 1, false, false, false, true, true}, "Commit 1 changed file"},
    };
    for (const auto& c : cases) EXPECT_EQ(open_button_label(c.input), c.label) << c.name;
    // The first flag wins even with three changed files and something staged.
    EXPECT_FALSE(has_bottom_area({true, false, 3, true, false, false, false, true})) << "compare or history";
    EXPECT_FALSE(has_bottom_area({false, false, 0, false, false, false, false, true}));
    // Differs from the line above in the amend flag alone, so that flag is what keeps the area
    // with nothing changed.
    EXPECT_TRUE(has_bottom_area({false, false, 0, false, false, true, false, true})) << "amend keeps it";
    EXPECT_TRUE(has_bottom_area({false, true, 0, false, false, false, true, true}));
    // The open box only beside the uncommitted work; a range of commits keeps the open button.
    const CommitBoxInput range{false, false, 3, false, false, false, false, true};
    // A range gets the bottom area but not the box, even when the box is asked for with true.
    EXPECT_TRUE(has_bottom_area(range));
    EXPECT_FALSE(shows_commit_box(range, true));
    // The same input with true and then false: being on the uncommitted work is not enough, the
    // box must also be open.
    EXPECT_TRUE(shows_commit_box({false, true, 3, false, false, false, true, true}, true));
    EXPECT_FALSE(shows_commit_box({false, true, 3, false, false, false, true, true}, false));
}

TEST(OpenButton, ARepositoryWithoutACommitOffersNoAmend) {
    install_settings();
    TempRepo repo;
    RepoView view(repo.repo());
    ASSERT_TRUE(pump_until([&] { return view.meta.meta_loaded && !view.loading; }));
    // Allocated with the view as its parent, so the view deletes it at the end of the test.
    auto* sidebar = new Sidebar(view.files_filter, &view);
    view.attach_sidebar(sidebar);
    view.request_redraw();
    EXPECT_EQ(sidebar->open_button_text(), "New commit");
}

TEST(FilterWords, UnicodeSpacesAndCase) {
    // The no-break space U+00A0 and the em space U+2003 separate words just like a blank or a tab,
    // and lower-casing reaches beyond ASCII.
    EXPECT_EQ(filter_words("  Src\u00a0\u2003TEST\t\u00c9t\u00c9 "),
              (std::vector<std::string>{"src", "test", "\u00e9t\u00e9"}));
    EXPECT_TRUE(filter_words(" \u3000 ").empty());
    EXPECT_EQ(lower_case("\u0130STANBUL/A.TXT"), "i\u0307stanbul/a.txt");
}

TEST_F(FilesPane, TheWidgetListsShowsNoMatchAndThePicture) {
    // The reference stays usable after the sidebar takes the field, for as long as the sidebar
    // lives.
    auto& filter = *new TextInput(t("files-filter"), Lines::Single);
    Sidebar sidebar(&filter);  // takes the field
    sidebar.resize(300, 420);
    // An edited copy of the view's state: file 3 is src/foo.txt, so that one row is drawn both as
    // current and as collapsed.
    auto state = view->sidebar_state();
    state.current_file = 3;
    state.collapsed = {"src/foo.txt"};
    state.conflicted = {};
    sidebar.set_state(state);
    EXPECT_EQ(sidebar.open_button_text(), "Commit staged changes");
    // Two headings and five files.
    EXPECT_EQ(sidebar.files_list()->rows().size(), 7u);

    QImage picture = sidebar.grab().toImage();
    // Nothing is cut off: the parts around the list take 38 + 42 + 49 = 129 of the 420, leaving
    // 291 for seven rows of 26, which need 182.
    EXPECT_EQ(sidebar.files_list()->painted_rows(), 7u);
    QDir().mkpath(output_dir());
    EXPECT_TRUE(picture.save(output_dir() + "/sidebar-files.png"));

    // A list three rows tall paints only those, and follows the file at the top of the diff.
    sidebar.resize(300, 38 + 42 + 49 + 3 * 26);
    auto* list = sidebar.files_list();
    (void)sidebar.grab();  // a hidden widget gets its resize when drawn
    // The offsets below hold for this height alone, so the test stops if the layout gives the list
    // another one.
    ASSERT_EQ(list->height(), 3 * 26);
    EXPECT_EQ(list->painted_rows(), 3u);
    list->reveal_file(4);  // the last row
    // The content is 7 * 26 = 182 tall and the list 78, so the largest offset is 104, which is
    // four whole rows. Rows 4 to 6 are visible and the end of the pair is exclusive.
    EXPECT_EQ(list->visible_rows(), (std::pair<size_t, size_t>{4, 7}));
    EXPECT_EQ(list->offset(), list->max_offset());
    // Row 1 starts at 26, so the list scrolls up from 104 to 26 and stops there, leaving the
    // heading just out of sight.
    list->reveal_file(0);  // row 1, under the STAGED heading
    EXPECT_EQ(list->offset(), FILE_ROW_HEIGHT) << "just enough to show the row";
    ASSERT_TRUE(list->scrollbar());
    EXPECT_TRUE(list->scrollbar()->has_hit_area());

    // The list is still scrolled by one row here, which is what makes the offset of 0 a real
    // reset.
    type(filter, "zzz");
    EXPECT_EQ(list->offset(), 0) << "a new filter starts at the top";
    EXPECT_TRUE(sidebar.files_list()->shows_no_match());
    EXPECT_TRUE(sidebar.files_list()->rows().empty());
    // Blanks hold no words, so every row is back and the no-match message goes away.
    type(filter, "   ");
    EXPECT_FALSE(sidebar.files_list()->shows_no_match());
    type(filter, "zzz");
    EXPECT_TRUE(sidebar.grab().toImage().save(output_dir() + "/sidebar-no-match.png"));
}

// Rows show a file's mode or size change and draw hostile names as visible characters.
TEST(FilesPaneRows, ChipsSizeChangesAndSanitisedNames) {
    install_settings();
    TempRepo repo;
    repo.commit_file("run.sh", "echo\n", "root");
    // The length is given because the data starts with a zero byte, at which a string built from
    // the bare literal would end.
    repo.commit_file("blob.bin", std::string("\0\1\2", 3), "blob");
    // Same content as the commit, so the executable bit is the whole change.
    repo.write_executable("run.sh", "echo\n");
    // Eight bytes in place of three, which gives the "+5 B" below.
    repo.write("blob.bin", std::string("\0\1\2\3\4\5\6\7", 8));
    repo.write("dir\tname/a\x1b[31mb.txt", "x\n");
    RepoView view(repo.repo());
    ASSERT_TRUE(pump_until([&] { return view.meta.meta_loaded && !view.loading; }));
    view.scope = scope::Branch{Changes::Uncommitted};
    view.load_scope(InPlace::No);
    ASSERT_TRUE(pump_until([&] { return !view.loading && view.diff_view->shown_model(); }));
    auto model = view.diff_view->shown_model();
    std::map<std::string, FileRowLook> looks;
    for (size_t i = 0; i < model->shared->files.size(); ++i)
        looks[model->shared->files[i]->path] = file_row_look(*model, i, {}, {}, std::nullopt);
    // Keyed by path, so this also shows that no file appears in two groups. The lookups below use
    // operator[], which would make an empty look for a missing path.
    ASSERT_EQ(looks.size(), 3u);

    EXPECT_EQ(looks["run.sh"].chip, "+x") << "a mode change is the row's one chip";
    EXPECT_EQ(looks["run.sh"].size_delta, std::nullopt) << "a file shown with its lines has no size change";
    EXPECT_EQ(looks["blob.bin"].chip, std::nullopt) << "the binary kind is no size or mode change";
    EXPECT_EQ(looks["blob.bin"].size_delta, "+5 B");
    const auto& hostile = looks["dir\tname/a\x1b[31mb.txt"];
    EXPECT_EQ(hostile.name.name, "a\u241b[31mb.txt") << "the escape is drawn as its control picture";
    EXPECT_EQ(hostile.name.folder, "dir\u21e5name");

    Sidebar sidebar(new TextInput(t("files-filter"), Lines::Single));  // takes the field
    sidebar.resize(320, 260);
    sidebar.set_state(view.sidebar_state());
    QImage picture = sidebar.grab().toImage();
    // Equal counts mean that no row was cut off in the picture.
    EXPECT_EQ(sidebar.files_list()->painted_rows(), sidebar.files_list()->rows().size());
    QDir().mkpath(output_dir());
    EXPECT_TRUE(picture.save(output_dir() + "/sidebar-chips.png"));
}

TEST_F(FilesPane, ARightPressOnAFileRowOpensThatFilesMenu) {
    auto* shown = new Sidebar(view->files_filter);
    view->attach_sidebar(shown);
    shown->resize(300, 420);
    // The redraw gives the sidebar its rows, and the grab that follows makes the hidden widget lay
    // itself out, so the mouse positions below fall on real rows.
    view->request_redraw();
    (void)shown->grab();
    auto* list = shown->files_list();
    const auto& rows = list->rows();
    // The last row: a file, below a heading.
    ASSERT_GT(rows.size(), 2u);
    const auto* last = std::get_if<file_row::File>(&rows.back());
    ASSERT_TRUE(last);
    const uint64_t index = last->index;  // the rows are built again by what the presses redraw
    // The vertical middle of the last row: with seven rows, 6.5 * 26 = 169.
    const QPoint on_row(40, int((double(rows.size()) - 0.5) * FILE_ROW_HEIGHT));
    QTest::mousePress(list, Qt::LeftButton, {}, on_row);
    QTest::mouseRelease(list, Qt::LeftButton, {}, on_row);
    EXPECT_FALSE(view->file_menu) << "a left click only reveals the file";
    // The press is enough to open the menu; no release is sent.
    QTest::mousePress(list, Qt::RightButton, {}, on_row);
    ASSERT_TRUE(view->file_menu);
    EXPECT_EQ(view->file_menu->path, model()->shared->files[index]->path);
    // The menu's position is in window coordinates, so the point in the list is mapped before
    // comparing.
    EXPECT_EQ(view->file_menu->position, list->mapTo(list->window(), on_row));
}

}  // namespace
}  // namespace tavrine::app::test

namespace tavrine::app::test {
namespace {

// Builds a real conflict: both branches start from "base" and change the same line, so the merge
// fails and leaves the repository in the middle of it.
TEST(FilesPaneConflict, AConflictedFileShowsBangUnderConflicted) {
    install_settings();
    TempRepo repo;
    repo.commit_file("c.txt", "base\n", "root");
    repo.branch("theirs");
    repo.checkout("theirs");
    repo.commit_file("c.txt", "theirs\n", "theirs");
    repo.checkout("main");
    repo.commit_file("c.txt", "ours\n", "ours");
    // A merge that went through would leave nothing uncommitted and make the rest pointless, so
    // the test stops here.
    ASSERT_FALSE(repo.merge("theirs"));
    RepoView view(repo.repo());
    ASSERT_TRUE(pump_until([&] { return view.meta.meta_loaded && !view.loading; }));
    view.scope = scope::Branch{Changes::Uncommitted};
    view.load_scope(InPlace::No);
    ASSERT_TRUE(pump_until([&] { return !view.loading && view.diff_view->shown_model(); }));
    auto model = view.diff_view->shown_model();
    auto rows = matching_files(*model, "");
    // One heading and one file: the conflicted path is not listed a second time as staged or
    // unstaged.
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<file_row::Header>(rows[0]));
    EXPECT_EQ(heading_text(std::get<file_row::Header>(rows[0]).group), "CONFLICTED");
    auto state = view.sidebar_state();
    const auto& file = *model->shared->files[std::get<file_row::File>(rows[1]).index];
    // The letter comes from the conflicted set the view itself gathers, not from one written by
    // hand as in the row tests above.
    EXPECT_EQ(status_letter(file, state.conflicted), "!");
    EXPECT_TRUE(state.commit_box.merging);
    EXPECT_EQ(open_button_label(state.commit_box), "Commit the merge");
}

TEST_F(FilesPane, TheOpenButtonWhileTheSidebarIsHiddenOpensTheBoxOverTheUncommittedChanges) {
    auto* sidebar = new Sidebar(view->files_filter, view.get());
    view->attach_sidebar(sidebar);
    EXPECT_EQ(sidebar->open_button_text(), "Commit staged changes");
    std::vector<RepoViewEvent> events;
    QObject::connect(view.get(), &RepoView::raised, [&](const RepoViewEvent& e) { events.push_back(e); });
    // The fields are set directly, which starts no load, so a load counted later comes from
    // opening the box.
    view->scope = scope::Commits{repo.head(), repo.head()};
    view->sidebar_pane = SidebarPane::History;
    view->sidebar_hidden = true;
    size_t loads = view->scope_loads.size();
    // Emits the widget's own signal, as the button would. The checks follow at once, so all the
    // switching happens within this call.
    emit sidebar->open_commit_box();
    EXPECT_TRUE(view->commit_box_open);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<repo_event::ShowSidebar>(events[0]));
    EXPECT_EQ(view->sidebar_pane, SidebarPane::Files);
    EXPECT_TRUE(is_branch(view->scope, Changes::Uncommitted));
    EXPECT_EQ(view->last_changes, Changes::Uncommitted);
    // The load has been started but not waited for; the test needs no model from it.
    EXPECT_GT(view->scope_loads.size(), loads);
    EXPECT_EQ(sidebar->open_button_text(), "") << "the commit box shows in its place";
}

}  // namespace
}  // namespace tavrine::app::test

namespace tavrine::app::test {
namespace {

// The model is put together by hand, newest entry first: the work tree, then commit 0, which
// renames the file, then commit 1, which still has the old path.
TEST(FileHistoryRows, TitlesRenamesAndNoHeadingsOrFilterInAFilesHistory) {
    auto shared = std::make_shared<model::DiffShared>();
    // Grouping is on, yet no headings come out below: the list of revisions is what turns them
    // off.
    shared->grouped = true;
    shared->revisions = std::make_shared<const std::vector<CommitSummary>>(std::vector<CommitSummary>{
        {"c1", {}, "A", "a@x", 1000, "", "Rename it"}, {"c2", {}, "A", "a@x", 900, "", ""}});
    // Passing an old path is what makes an entry a rename; without one the status keeps its
    // default.
    auto add = [&](model::DiffSource group, std::string path, std::optional<std::string> old_path = {}) {
        auto file = std::make_shared<model::FileModel>();
        file->path = std::move(path);
        file->old_path() = std::move(old_path);
        if (file->old_path()) file->status = FileStatus::Renamed;
        file->group = group;
        shared->files.push_back(std::move(file));
    };
    // The number in a commit source indexes the revisions above, so entry 1 takes its title from
    // c1 and entry 2 from c2, whose empty subject gives "(no message)".
    add({model::DiffSource::Tag::Working, 0}, "lib/new.c");
    add(model::DiffSource::commit(0), "lib/new.c", "src/old.c");
    add(model::DiffSource::commit(1), "src/old.c");
    model::DiffModel model;
    model.shared = shared;

    auto rows = matching_files(model, "");
    ASSERT_EQ(rows.size(), 3u) << "a file's history has no headings";
    auto work = revision_look(model, 0);
    EXPECT_EQ(work.title, "Uncommitted changes");
    EXPECT_TRUE(work.not_a_commit);
    auto renamed = revision_look(model, 1);
    EXPECT_EQ(renamed.title, "Rename it");
    EXPECT_EQ(renamed.renamed_from, "src/old.c");
    EXPECT_EQ(renamed.author_time, 1000);
    EXPECT_EQ(revision_look(model, 2).title, "(no message)");

    auto tabs = pane_tabs(&model, {}, SidebarPane::Files);
    EXPECT_FALSE(tabs[0].count) << "no Files badge in a file's history";
    // The last value given is the amend flag, which keeps the area in other scopes, but being in a
    // history wins over it. The two fields left out take their defaults.
    EXPECT_FALSE(has_bottom_area({true, false, 3, false, false, true})) << "no open button nor commit box";
}

}  // namespace
}  // namespace tavrine::app::test
