// The branch picker's card over real repositories: its footer hints, its list and folded rows, the empty
// list, the carry question and the worktree form, the row actions and what a click on them sends.
#include "pickers/picker_card.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "git/branch.h"
#include "pickers/picker_card_text.h"
#include "repo_view_test_support.h"
#include "services/theme.h"
#include "ui/dispatch.h"
#include "ui/key_bindings.h"
#include "ui/keymap.h"
#include "ui/popup_list.h"
#include "ui/text_input.h"

namespace tavrine::app {
namespace {

using test::install_settings;
using testing::ScopedEnv;
using testing::TempRepo;

// main (checked out), b01 ... b24, "side" checked out in a linked worktree, and on origin main plus four
// branches without a local namesake, one of them "feature".
struct Branches {
    // Declaration order matters: origin is initialised by make(), which already uses repo and
    // worktrees, so both must stand above it to be constructed first.
    TempRepo repo;
    testing::TempDir worktrees;
    TempRepo origin;
    Refs refs;

    Branches() : origin(make()) {
        auto loaded = branch::refs(repo.repo());
        EXPECT_TRUE(loaded);
        refs = *loaded;
    }
    // The root commit comes first because a branch needs a commit to point at. The four
    // remote-only names are created here, pushed, then deleted locally, which leaves them on
    // origin alone; main is pushed too and keeps its local namesake.
    TempRepo make() {
        repo.commit_file("a.txt", "a\n", "root");
        TempRepo bare = repo.add_bare_remote("origin");
        for (const char* name : {"feature", "r2", "r3", "r4"}) repo.git({"branch", name});
        repo.git({"push", "-q", "origin", "main", "feature", "r2", "r3", "r4"});
        repo.git({"branch", "-q", "-D", "feature", "r2", "r3", "r4"});
        repo.git({"fetch", "-q", "origin"});
        for (int i = 1; i < 25; ++i) repo.git({"branch", fmt::format("b{:02}", i)});
        repo.git({"worktree", "add", "-q", "-b", "side", worktrees / "side", "main"});
        return bare;
    }
    // Copies the shared refs into a fresh setup, so a test may change its copy freely. Fields not
    // set here, such as uncommitted and operation, keep their defaults until a test fills them in.
    BranchPickerSetup setup(PickerMode mode = PickerMode::Switch) const {
        BranchPickerSetup s;
        s.mode = mode;
        s.branches = refs.branches;
        s.tags = refs.tags;
        s.current = "main";
        return s;
    }
};

// Returns a position in rows(), not in entries(); a caller that needs the branch goes on through
// rows()[row].entry. Folded rows are skipped, so a branch hidden behind one, or filtered out by
// the query, gives nullopt.
std::optional<size_t> row_named(const BranchPicker& picker, std::string_view name) {
    for (size_t row = 0; row < picker.rows().size(); ++row) {
        const PickerRow& r = picker.rows()[row];
        if (r.is_branch() && picker.entries()[r.entry].name == name) return row;
    }
    return std::nullopt;
}

// Steps the selection until it sits on the named row, and counts on select_next getting there from
// wherever it starts. The ASSERT ends this helper alone; the calling test goes on.
void select(BranchPicker& picker, std::string_view name) {
    auto row = row_named(picker, name);
    ASSERT_TRUE(row) << name;
    while (picker.selected() != *row) picker.select_next();
}

class PickerCardTest : public ::testing::Test {
protected:
    void SetUp() override { install_settings(); }
    // Building the repositories takes many git commands, so one set is made on the first call and
    // shared. Tests must leave it unchanged and work on a BranchPicker of their own.
    static Branches& branches() {
        static Branches shared;
        return shared;
    }
};

TEST_F(PickerCardTest, FooterHintsFollowTheSelectionStageAndBusyText) {
    const Repo repo = branches().repo.repo();
    const std::string all =
        "Enter switch \u00b7 Ctrl+Enter compare \u00b7 Alt+Enter new worktree \u00b7 Shift+Enter show in "
        "graph";
    struct Case {
        const char* name;
        std::string select;  // a branch name, or "folded"
        bool graph = false;
        std::optional<Operation> operation;
        std::string expected;
    };
    const Case cases[] = {
        {"switch, with the graph showing all branches", "b01", true, std::nullopt, all},
        {"blocked by a rebase", "b01", false, Operation::Rebase,
         "Ctrl+Enter compare \u00b7 switching waits until the operation is done"},
        {"checked out in another worktree", "side", false, std::nullopt,
         "Enter open its worktree \u00b7 Ctrl+Enter compare"},
        {"the current branch", "main", false, std::nullopt, "Enter back to its changes"},
        {"a folded row, never with the graph hint", "folded", true, std::nullopt,
         "Enter show them \u00b7 or type to search them"},
    };
    for (const Case& c : cases) {
        BranchPickerSetup setup = branches().setup();
        setup.graph_shows_all = c.graph;
        setup.operation = c.operation;
        BranchPicker picker(repo, setup);
        // The folded row has no name to look up, so the selection steps past the 27 branch rows
        // until it lands on a row that is not a branch.
        if (c.select == "folded") {
            while (picker.rows()[picker.selected()].is_branch()) picker.select_next();
        } else {
            select(picker, c.select);
        }
        EXPECT_EQ(picker_footer(picker), (PickerFooter{c.expected, false})) << c.name;
    }

    // No branches at all: nothing to say in switch mode, the base hint in base mode.
    EXPECT_EQ(picker_footer(BranchPicker(repo, {})).text, "");
    BranchPickerSetup base;
    base.mode = PickerMode::Base;
    EXPECT_EQ(picker_footer(BranchPicker(repo, base)).text, "Enter compare against this branch");

    // A busy text stands alone in every stage.
    BranchPickerSetup dirty = branches().setup();
    dirty.uncommitted = 2;
    BranchPicker picker(repo, dirty);
    picker.set_busy("Switching to b01…");
    EXPECT_EQ(picker_footer(picker), (PickerFooter{"Switching to b01…", true}));
    // Clearing the busy text brings back the stage's own hint, so it is done before each move to
    // another stage.
    picker.set_busy(std::nullopt);
    // confirm takes an entry index, not a row index, hence the way through rows().
    picker.confirm(picker.rows()[*row_named(picker, "b01")].entry);
    ASSERT_TRUE(std::holds_alternative<CarryStage>(picker.stage()));
    EXPECT_EQ(picker_footer(picker).text, "Enter choose \u00b7 \u2191\u2193 move \u00b7 Esc back");
    picker.set_busy("Switching to b01…");
    EXPECT_TRUE(picker_footer(picker).busy);
    picker.set_busy(std::nullopt);
    picker.cancel();
    picker.start_worktree(picker.rows()[*row_named(picker, "b01")].entry);
    ASSERT_TRUE(std::holds_alternative<WorktreeFormStage>(picker.stage()));
    EXPECT_EQ(picker_footer(picker).text, "Enter create \u00b7 Esc back");
    picker.set_busy("Creating a worktree for b01…");
    EXPECT_EQ(picker_footer(picker), (PickerFooter{"Creating a worktree for b01…", true}));
}

// The fixture gives 27 branch rows and one folded row. The three-row card below is 90 px high, so
// a row takes 30 px; 27 of them would need 810 px, and the expected 300 px shows the list stopping
// at ten rows.
TEST_F(PickerCardTest, TheListHeightCountsBranchRowsAndTheFoldedRowSitsUnderADivider) {
    BranchPicker picker(branches().repo.repo(), branches().setup());
    // 26 local branches (main, b01-b24, side) and origin/main lead; the four remote-only ones fold.
    EXPECT_EQ(leading_branch_rows(picker), picker.rows().size() - 1);
    EXPECT_EQ(picker_list_height(picker), 300);
    PickerCard card(std::make_shared<BranchPicker>(branches().repo.repo(), branches().setup()), {});
    card.show();
    EXPECT_EQ(card.list()->height(), 300);
    auto divider = card.divider();
    ASSERT_TRUE(divider);
    EXPECT_EQ(divider->height(), 1);
    size_t folded = card.picker().rows().size() - 1;
    const ui::Hit* row = card.hits().find("branch-folded-" + std::to_string(folded));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rect.top(), divider->bottom() + 4);
    // QRect::bottom() is the last pixel inside the rectangle, so 1 is added to reach the edge.
    // Then come 4 px of space, less half a pixel of slack for a fractional position.
    EXPECT_GE(divider->top(), card.list()->geometry().bottom() + 1 + 4 - 0.5);

    // Three rows: 90 px, and no divider without folded rows.
    TempRepo small;
    // No remote and no tags: main, x and y are the three rows, and nothing is left to fold.
    small.commit_file("a.txt", "a\n", "root");
    small.branch("x");
    small.branch("y");
    BranchPickerSetup few;
    few.branches = branch::refs(small.repo())->branches;
    PickerCard card3(std::make_shared<BranchPicker>(small.repo(), few), {});
    ASSERT_EQ(card3.picker().rows().size(), 3u);
    EXPECT_EQ(card3.list()->height(), 90);
    EXPECT_FALSE(card3.divider());
}

// Two texts tell a repository without branches from a query that filters them out; nullopt means
// there are rows to show.
TEST_F(PickerCardTest, EmptyListsSayWhy) {
    BranchPicker none(branches().repo.repo(), {});
    EXPECT_EQ(picker_empty_text(none), "No branches yet");
    BranchPicker some(branches().repo.repo(), branches().setup());
    EXPECT_EQ(picker_empty_text(some), std::nullopt);
    some.on_query_changed("qqqq");
    EXPECT_EQ(picker_empty_text(some), "No branch matches");
}

// Uses a remote branch without a local namesake, so the two names differ: the carry texts say
// feature, while the form's title keeps origin/feature.
TEST_F(PickerCardTest, CarryAndWorktreeTextsNameTheLocalBranch) {
    BranchPickerSetup setup = branches().setup();
    setup.uncommitted = 1;
    // With no current branch, HEAD takes its place in the stash option's label and note.
    setup.current.reset();  // detached
    BranchPicker picker(branches().repo.repo(), setup);
    // origin/feature has no row of its own while the remotes are folded, so the group is opened
    // before the lookup.
    picker.unfold(FoldGroup::Remotes);
    auto feature = row_named(picker, "origin/feature");
    ASSERT_TRUE(feature);
    size_t entry = picker.rows()[*feature].entry;
    picker.confirm(entry);
    CarryTexts carry = carry_texts(picker);
    EXPECT_EQ(carry.title, "Switch to feature");
    EXPECT_EQ(carry.count, "You have 1 uncommitted file.");
    ASSERT_EQ(carry.options.size(), 3u);
    EXPECT_EQ(carry.options[0].label, "Bring them to feature");
    EXPECT_EQ(carry.options[1].label, "Stash them on HEAD");
    EXPECT_TRUE(carry.options[1].note.ends_with("back on HEAD."));
    EXPECT_EQ(carry.options[2].label, "Open feature in a new worktree");

    picker.cancel();
    picker.start_worktree(entry);
    WorktreeTexts form = worktree_texts(picker);
    EXPECT_EQ(form.title, "New worktree for origin/feature");
    EXPECT_EQ(form.note, "Makes a local branch feature tracking origin/feature.");
}

// Folders are compared, not strings: the first four cases name the suggested folder in different
// spellings and offer nothing, while another name or an empty field brings the offer.
TEST_F(PickerCardTest, UseSuggestedOnlyWhenTheFolderIsAnotherOne) {
    BranchPicker picker(branches().repo.repo(), branches().setup());
    picker.start_worktree(picker.rows()[*row_named(picker, "b02")].entry);
    // This reference points into the picker's current stage, so it holds while the form stays
    // open; path and the cases take copies.
    const auto& suggested = std::get<WorktreeFormStage>(picker.stage()).suggested;
    std::filesystem::path path(suggested);
    // HOME becomes the folder two levels above the suggestion, so the tilde case names the same
    // place: for a suggestion /x/y/z, HOME is /x and ~/y/z expands to /x/y/z.
    ScopedEnv home("HOME", path.parent_path().parent_path().string());
    struct Case {
        std::string text;
        bool offered;
    } cases[] = {
        {suggested, false},
        {suggested + "/", false},
        {path.parent_path().string() + "//" + path.filename().string(), false},
        {"~/" + path.parent_path().filename().string() + "/" + path.filename().string(), false},
        {suggested + "-other", true},
        {"", true},
    };
    for (const Case& c : cases) {
        picker.set_folder_text(c.text);
        EXPECT_EQ(worktree_texts(picker).offers_suggested, c.offered) << c.text;
    }
    // The same rule seen through the card, where the button has a hit while the offer stands. This
    // picker has no on_redraw handler, so the card is refreshed by hand after each change.
    PickerCard card(std::make_shared<BranchPicker>(branches().repo.repo(), branches().setup()), {});
    card.picker().start_worktree(card.picker().rows()[*row_named(card.picker(), "b01")].entry);
    card.refresh();
    ASSERT_TRUE(std::holds_alternative<WorktreeFormStage>(card.picker().stage()));
    EXPECT_FALSE(card.hits().find("worktree-suggested"));
    card.picker().set_folder_text("/tmp/elsewhere");
    card.refresh();
    EXPECT_TRUE(card.hits().find("worktree-suggested"));
}

TEST_F(PickerCardTest, RowActionsSendOnlyTheirOwnEvent) {
    auto picker = std::make_shared<BranchPicker>(branches().repo.repo(), branches().setup());
    std::vector<BranchPickerEvent> events;
    picker->on_event = [&](const BranchPickerEvent& e) { events.push_back(e); };
    PickerCard card(picker, {});
    card.show();
    size_t row = *row_named(*picker, "b03");
    // Scrolls b03 to the top edge so that its rectangle lies in the visible part of the list and
    // the simulated press can reach it.
    card.list()->reveal(row, ui::ScrollEdge::Top);
    EXPECT_FALSE(card.row_action(row, "branch-compare")) << "only a hovered row shows its actions";
    card.hover_row(row);
    auto compare = card.row_action(row, "branch-compare");
    ASSERT_TRUE(compare);
    // A press without a release is enough to fire the action. Exactly one event means that the
    // row's own switch did not fire along with it.
    QTest::mousePress(card.list(), Qt::LeftButton, {}, compare->center().toPoint());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], BranchPickerEvent(picker_event::Review{"b03"}));

    auto worktree = card.row_action(row, "branch-new-worktree");
    ASSERT_TRUE(worktree);
    QTest::mousePress(card.list(), Qt::LeftButton, {}, worktree->center().toPoint());
    // Opening the form is a stage change inside the picker, so no event goes out and the count
    // stays at one.
    EXPECT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<WorktreeFormStage>(picker->stage()));

    // The current branch and a base-mode list show no actions; a worktree's branch only Compare.
    picker->cancel();
    card.refresh();
    card.hover_row(*row_named(*picker, "main"));
    EXPECT_FALSE(card.row_action(*row_named(*picker, "main"), "branch-compare"));
    size_t side = *row_named(*picker, "side");
    card.hover_row(side);
    EXPECT_TRUE(card.row_action(side, "branch-compare"));
    // side already has a worktree, so a new one is not on offer.
    EXPECT_FALSE(card.row_action(side, "branch-new-worktree"));
    BranchPicker base(branches().repo.repo(), branches().setup(PickerMode::Base));
    EXPECT_FALSE(row_shows_actions(base, 1, 1));

    // While busy neither the actions nor the row do anything.
    picker->set_busy("Switching…");
    card.refresh();
    size_t b04 = *row_named(*picker, "b04");
    card.hover_row(b04);
    // The action keeps its rectangle while busy, so this presses on a real target and shows that
    // the press is ignored. The next press aims at the row itself, 15 px down, half of its 30 px.
    card.press_row(b04, card.row_action(b04, "branch-compare")->center());
    card.press_row(b04, card.list()->row_rect(b04).topLeft() + QPointF(40, 15));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(PickerCardTest, AFoldedRowUnfoldsEvenWhileBusy) {
    auto picker = std::make_shared<BranchPicker>(branches().repo.repo(), branches().setup());
    PickerCard card(picker, {});
    card.show();
    picker->set_busy("Switching…");
    card.refresh();
    size_t folded = picker->rows().size() - 1;
    ASSERT_FALSE(picker->rows()[folded].is_branch());
    // Of the five branches on origin, main leads the list and the other four fold, which gives the
    // count in the label.
    EXPECT_EQ(folded_label(picker->rows()[folded]), "4 remote branches");
    const ui::Hit* hit = card.hits().find("branch-folded-" + std::to_string(folded));
    ASSERT_TRUE(hit);
    QPoint at = hit->rect.center().toPoint();
    // The folded row belongs to the card and not to the list widget, so the click goes to the
    // card, in the card's coordinates.
    QTest::mouseClick(&card, Qt::LeftButton, {}, at);
    EXPECT_NE(std::ranges::find(picker->unfolded(), FoldGroup::Remotes), picker->unfolded().end());
    // With the remotes open and no tags in the fixture, no folded row is left.
    EXPECT_TRUE(std::ranges::all_of(picker->rows(), &PickerRow::is_branch));
}

// Goes through the list, the carry question and the form by keys, and checks after the stage
// changes which widget has the focus, since the next key is sent from there.
TEST_F(PickerCardTest, KeysReachThePickerFromItsFieldsInEveryStage) {
    ui::Keymap keymap;
    ASSERT_TRUE(ui::bind_keys(keymap));
    ui::KeyDispatcher keys(keymap);
    auto press = [&](const char* key) {
        return keys.press(QApplication::focusWidget(), *ui::Keystroke::parse(key));
    };
    BranchPickerSetup setup = branches().setup();
    setup.uncommitted = 1;
    auto picker = std::make_shared<BranchPicker>(branches().repo.repo(), setup);
    std::vector<BranchPickerEvent> events;
    picker->on_event = [&](const BranchPickerEvent& e) { events.push_back(e); };
    PickerCard card(picker, {});
    // Set after the card exists because the handler captures it. From here on, a stage change
    // caused by a key redraws the card and moves the focus without a manual refresh.
    picker->on_redraw = [&] { card.refresh(); };
    card.show();
    // focusWidget() needs an active window, and showing the card does not guarantee that it
    // becomes one.
    QApplication::setActiveWindow(&card);
    card.refresh();
    ASSERT_EQ(QApplication::focusWidget(), card.query());

    QTest::keyClicks(card.query(), "b1");
    EXPECT_EQ(picker->query(), "b1");
    press("down");
    EXPECT_EQ(picker->selected(), 1u);
    press("ctrl-enter");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<picker_event::Review>(events[0]));

    // Enter asks about the uncommitted file; the card itself then holds the keys.
    press("enter");
    ASSERT_TRUE(std::holds_alternative<CarryStage>(picker->stage()));
    EXPECT_EQ(QApplication::focusWidget(), &card);
    press("down");
    // The same down key now moves between the carry options, here from 0 to 1.
    EXPECT_EQ(std::get<CarryStage>(picker->stage()).choice, 1u);
    press("escape");
    EXPECT_TRUE(std::holds_alternative<ListStage>(picker->stage()));
    EXPECT_EQ(QApplication::focusWidget(), card.query());

    press("alt-enter");
    ASSERT_TRUE(std::holds_alternative<WorktreeFormStage>(picker->stage()));
    EXPECT_EQ(QApplication::focusWidget(), card.folder());
    EXPECT_EQ(card.folder()->text(), std::get<WorktreeFormStage>(picker->stage()).suggested);
    // Two steps out: the first escape leaves the form for the list, the second dismisses the
    // picker.
    press("escape");
    press("escape");
    EXPECT_TRUE(std::holds_alternative<picker_event::Dismissed>(events.back()));
}

TEST(PickerRowText, CountsNamesAndFoldedLabels) {
    // A side that is zero is left out, so 0 and 0 give an empty string, and the space appears when
    // both sides are shown.
    struct Counts {
        uint64_t ahead, behind;
        const char* text;
    } counts[] = {{0, 0, ""}, {2, 0, "\u21912"}, {0, 5, "\u21935"}, {2, 5, "\u21912 \u21935"}};
    for (const auto& c : counts) EXPECT_EQ(ahead_behind_text(c.ahead, c.behind), c.text);

    EXPECT_EQ(folded_label(PickerRow::folded(1, FoldGroup::Tags)), "1 tag");
    EXPECT_EQ(folded_label(PickerRow::folded(3, FoldGroup::Remotes)), "3 remote branches");
    EXPECT_EQ(folded_label(PickerRow::folded(1, FoldGroup::Remotes)), "1 remote branch");

    QColor muted(Qt::gray), accent(Qt::blue);
    // Flattens the style runs into plain tuples so that a whole result compares at once. Offsets
    // are bytes with an exclusive end, and the flag asks for both the accent colour and weight
    // 600.
    auto runs = [&](std::string_view name, std::vector<fuzzy::ByteRange> marks) {
        std::vector<std::tuple<size_t, size_t, bool>> out;  // start, end, accent at 600
        for (const auto& r : branch_name_runs(name, marks, muted, accent))
            out.emplace_back(r.start, r.end, r.style.color == accent && r.style.weight == 600);
        return out;
    };
    using R = std::vector<std::tuple<size_t, size_t, bool>>;
    EXPECT_EQ(runs("main", {}), R{});
    // The muted part runs through the last slash: origin/ is 7 bytes and feature/ is 8, so it ends
    // at 15 and login stays plain. A name without a slash, as above, gives no run.
    EXPECT_EQ(runs("origin/feature/login", {}), (R{{0, 15, false}}));
    EXPECT_EQ(runs("ends/", {}), (R{{0, 5, false}}));
    // A match inside the muted part comes later, so it wins there.
    EXPECT_EQ(runs("origin/main", {{1, 3}, {7, 8}}), (R{{0, 7, false}, {1, 3, true}, {7, 8, true}}));
}

// The card in each stage, dark and light, for looking at.
TEST_F(PickerCardTest, Screenshots) {
    // The palette is global, so its value is saved here and put back at the end; otherwise later
    // tests would run with the light one.
    uint8_t before = ACTIVE_PALETTE.load();
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    for (auto [index, name] : {std::pair{DARK_PALETTE, "dark"}, std::pair{LIGHT_PALETTE, "light"}}) {
        ACTIVE_PALETTE = index;
        BranchPickerSetup setup = branches().setup();
        setup.uncommitted = 3;
        setup.graph_shows_all = true;
        auto picker = std::make_shared<BranchPicker>(branches().repo.repo(), setup);
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette qt = host.palette();
        qt.setColor(QPalette::Window, tavrine::app::palette().popover);
        host.setPalette(qt);
        // Declared after host, so it is destroyed first and takes itself off its parent. The other
        // way round, host would delete a child that lives on the stack.
        PickerCard card(picker, {}, &host);
        host.show();
        // The order counts: refresh gives the card the size of its new stage, the host is then
        // fitted to it, and the grab takes both with the popover colour behind.
        auto shot = [&](const char* stage) {
            card.refresh();
            host.resize(card.size());
            QString file = QString("%1/branch_picker_%2_%3.png").arg(TAVRINE_APP_TEST_OUTPUT, stage, name);
            EXPECT_TRUE(host.grab().save(file));
        };
        picker->select_next();
        card.hover_row(2);
        shot("list");
        // Marks on the names, the muted remote prefix and the worktree badge.
        card.query()->set_text("i");
        picker->on_query_changed("i");
        card.hover_row(std::nullopt);
        shot("list_query");
        card.query()->set_text("");
        picker->on_query_changed("");
        picker->confirm(picker->rows()[*row_named(*picker, "b05")].entry);
        picker->select_next();
        shot("carry");
        picker->cancel();
        picker->start_worktree(picker->rows()[*row_named(*picker, "b05")].entry);
        picker->set_notice("b05 is already checked out in a worktree");
        shot("worktree");
    }
    ACTIVE_PALETTE = before;
}

}  // namespace
}  // namespace tavrine::app
