// The command palette: the entries it builds from the window and the active tab, how a query filters
// and orders them, the keys and the mouse inside it, and what the window does with a chosen entry.
#include "pickers/palette.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QTest>

#include <string>
#include <vector>

#include "diff_view/diff_view.h"
#include "git/branch.h"
#include "repo_view_test_support.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/dispatch.h"
#include "ui/key_bindings.h"
#include "ui/keymap.h"
#include "ui/popup_list.h"
#include "ui/text_input.h"
#include "workspace/palette_slot.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace {

namespace act = ui::actions;
using test::install_settings;
using test::pump_until;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempRepo;

// A `from` beyond the last entry gives an empty list, because the loop condition is checked before
// the first access.
std::vector<std::string> labels(const std::vector<PaletteEntry>& entries, size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < entries.size(); ++i) out.push_back(entries[i].label);
    return out;
}

// The entries after the 27 commands.
std::vector<PaletteEntry> tab_entries(const PaletteTab& tab) {
    // A null keymap and an empty focus chain leave the key hints out of play, so what differs
    // between calls comes from the tab alone.
    auto all = build_palette_entries(nullptr, {}, &tab);
    // The slice relies on the builder putting the commands first. The offset is read from the
    // command table, so a new command moves it along; the cast is there because iterator
    // arithmetic is signed.
    return {all.begin() + static_cast<std::ptrdiff_t>(palette_commands().size()), all.end()};
}

// Picks the entries by the type their action holds and keeps their order, so a test can check one
// kind of entry without depending on what stands around it.
template <class A>
std::vector<std::string> labels_of(const std::vector<PaletteEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (std::holds_alternative<A>(e.action)) out.push_back(e.label);
    return out;
}

TEST(PaletteEntries, WithoutATabOnlyTheCommandsInTheirOrder) {
    auto entries = build_palette_entries(nullptr, {}, nullptr);
    // The count is written out here and again in the window test below. Adding or removing a
    // command means changing both, and possibly the fixed positions 7 and 8 that these tests look
    // up.
    ASSERT_EQ(entries.size(), 27u);
    EXPECT_EQ(entries.front().label, "Switch Branch…");
    EXPECT_EQ(entries[8].label, "Next Hunk");
    EXPECT_EQ(entries.back().label, "Check for Updates…");
    for (size_t i = 0; i < entries.size(); ++i) {
        // The expected value is wrapped in the variant, so the comparison covers both the kind of
        // action and the id inside it.
        EXPECT_EQ(entries[i].action, PaletteAction(palette_action::Command{palette_commands()[i].action}));
        EXPECT_FALSE(entries[i].detail);
    }
    // Not offered: the palette itself, the about box, the command link, quitting.
    for (ui::ActionId left_out : {act::tavrine::OpenCommandPalette, act::tavrine::About,
                                  act::tavrine::InstallCli, act::tavrine::Quit})
        for (const auto& command : palette_commands()) EXPECT_NE(command.action, left_out);
}

TEST(PaletteEntries, KeyHintsAreThoseInEffectAtTheBindingFocus) {
    ui::Keymap keymap;
    ASSERT_TRUE(ui::bind_keys(keymap));
    std::vector<ui::KeyContext> window = {{"Workspace"}};
    // The chain names the contexts from the diff outwards to the window, while the one above has
    // the window alone. The same action can therefore have a hint in one and none in the other.
    std::vector<ui::KeyContext> diff = {{"DiffView"}, {"RepoView"}, {"Workspace"}};
    auto keys = [&](std::span<const ui::KeyContext> chain, ui::ActionId action) {
        return palette_keys(keymap, action, chain);
    };
    // "cmd-r" is written before "ctrl-r" and "f5": its hint is the badge.
    EXPECT_EQ(keys(window, act::tavrine::Refresh), "Ctrl+R");
    // The diff's own keys count only where the diff has the focus.
    EXPECT_EQ(keys(diff, act::diff::NextHunk), "N");
    // An action with no binding in this chain gives no value at all, not an empty string.
    EXPECT_EQ(keys(window, act::diff::NextHunk), std::nullopt);

    auto entries = build_palette_entries(&keymap, diff, nullptr);
    for (const auto& e : entries) {
        // An entry without a binding has no hint, and dereferencing the empty optional would be
        // undefined, hence the check first.
        if (e.keys) {
            EXPECT_EQ(e.keys->find("Ctrl+Ctrl"), std::string::npos) << *e.keys;
        }
    }
    // Looked up by position: a command inserted ahead of this one would move the check to another
    // entry.
    EXPECT_EQ(entries[7].keys, "Ctrl+R");
}

// The filter already shown is left out. Of the rest, Uncommitted needs nothing, All and Committed
// need a base, and Since last send needs an earlier send. For example, SinceSend shown without a
// base drops itself, All and Committed, which leaves just Show Uncommitted.
TEST(PaletteEntries, ChangeFiltersFollowTheScopeTheBaseAndEarlierSends) {
    using C = Changes;
    struct Case {
        const char* name;
        // No value stands for a commit scope, where no branch filter is showing; nothing is then
        // left out as the current one, and with a base and a send four filters are offered.
        std::optional<Changes> shown;
        bool base, sent;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"branch scope on All with a base", C::All, true, false, {"Show Committed", "Show Uncommitted"}},
        {"and after a send",
         C::All,
         true,
         true,
         {"Show Committed", "Show Uncommitted", "Show Since last send"}},
        {"no base", C::Uncommitted, false, false, {}},
        {"no base on All", C::All, false, false, {"Show Uncommitted"}},
        {"no base after a send", C::SinceSend, false, true, {"Show Uncommitted"}},
        {"a commit scope",
         std::nullopt,
         true,
         true,
         {"Show All changes", "Show Committed", "Show Uncommitted", "Show Since last send"}},
    };
    // Each case starts from a fresh tab, so no flag carries over from the one before; the case
    // name is printed with a failure because the loop shares its assertions.
    for (const Case& c : cases) {
        PaletteTab tab;
        tab.branch_changes = c.shown;
        tab.knows_base = c.base;
        tab.sent_before = c.sent;
        auto entries = tab_entries(tab);
        EXPECT_EQ(labels_of<palette_action::ShowChanges>(entries), c.expected) << c.name;
        // The panes follow, always all three.
        EXPECT_EQ(labels_of<palette_action::Pane>(entries),
                  (std::vector<std::string>{"Sidebar: Files", "Sidebar: Comments", "Sidebar: History"}))
            << c.name;
    }
}

TEST(PaletteEntries, LocalBranchesButNotTheCheckedOutOne) {
    test::RepoFixture fixture;  // main, feature (checked out), side in a worktree, origin/main
    auto refs = branch::refs(fixture.repo.repo());
    ASSERT_TRUE(refs);
    PaletteTab tab;
    tab.branches = refs->branches;
    tab.current_branch = "feature";
    auto entries = tab_entries(tab);
    // A branch checked out in another worktree is still offered: `side` stays, and just `feature`,
    // the one this tab is on, goes. The fixture's origin/main is in neither expected list.
    EXPECT_EQ(labels_of<palette_action::Branch>(entries), (std::vector<std::string>{"main", "side"}));

    tab.current_branch.reset();  // detached: every local branch
    entries = tab_entries(tab);
    EXPECT_EQ(labels_of<palette_action::Branch>(entries),
              (std::vector<std::string>{"feature", "main", "side"}));
    for (const auto& e : entries) {
        // `get_if` gives null for the other kinds of entry, so commands and panes pass through
        // this loop unchecked.
        if (const auto* b = std::get_if<palette_action::Branch>(&e.action)) {
            EXPECT_EQ(b->name, e.label);
        }
    }
}

TEST(PaletteEntries, FilesSplitAtTheLastSlashOncePerPath) {
    // The repeated path must give one entry, at the place of its first appearance. The last path
    // has a tab in its directory and an escape character in its name, so both halves of the split
    // are tried.
    std::vector<std::string> files = {"src/ui/view.cpp", "README", "src/ui/view.cpp", "a\tb/c\x1b.txt"};
    PaletteTab tab;
    tab.files = files;
    std::vector<PaletteEntry> got;
    // The returned vector lives until the loop ends because the range binds to it; what is kept
    // beyond that is a copy.
    for (auto& e : tab_entries(tab))
        if (std::holds_alternative<palette_action::File>(e.action)) got.push_back(e);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].label, "view.cpp");
    // The slash itself belongs to neither half: "src/ui/view.cpp" becomes "view.cpp" and "src/ui".
    EXPECT_EQ(got[0].detail, "src/ui");
    EXPECT_EQ(got[1].label, "README");
    // A path without a slash has no detail at all, which is different from an empty one.
    EXPECT_FALSE(got[1].detail);
    // Shown with their control characters visible; chosen with the path as the diff names it.
    EXPECT_EQ(got[2].label, "c\u241b.txt");
    EXPECT_EQ(got[2].detail, "a\u21e5b");
    EXPECT_EQ(got[2].action, PaletteAction(palette_action::File{"a\tb/c\x1b.txt"}));
}

// Malformed UTF-8 becomes replacement characters: a sequence cut short gives one, while the
// overlong pair C0 AF gives one for each byte. Direction controls such as U+202E are replaced
// because they would reorder the text around them, and a tab becomes a visible arrow. Accented and
// Japanese letters pass unchanged.
TEST(PaletteEntries, LabelsKeepLettersAndShowWhatWouldMisleadOrBreakThem) {
    struct Case {
        std::string input, expected;
    } cases[] = {
        {"café/naïve_日本.txt", "café/naïve_日本.txt"},
        {"bad\xff.txt", "bad\ufffd.txt"},
        {"cut\xe2\x82", "cut\ufffd"},
        {"over\xc0\xaflong", "over\ufffd\ufffdlong"},
        {"right\u202eto left", "right\ufffdto left"},
        {"iso\u2067late", "iso\ufffdlate"},
        {"c1\u0085", "c1\ufffd"},
        {"tab\there", "tab\u21e5here"},
    };
    for (const Case& c : cases) EXPECT_EQ(palette_label(c.input), c.expected) << c.input;
}

TEST(PaletteEntries, TheNewest200CommitsWithShortIdsAndSafeSubjects) {
    // More commits than the palette takes, so the limit of 200 is really reached and the last 150
    // must be missing.
    std::vector<CommitSummary> commits(350);
    for (size_t i = 0; i < commits.size(); ++i) {
        // Forty hex digits, padded with zeros. Counting from 1 makes the ids distinct, but the
        // first seven digits of the first one are still zeros, which is the short id expected
        // below.
        commits[i].id = fmt::format("{:040x}", i + 1);
        commits[i].subject = "commit " + std::to_string(i);
    }
    // Changed at index 1, away from the first and last entries taken, so the checks on both ends
    // still see plain subjects.
    commits[1].subject = "evil \u202egnp.exe";
    PaletteTab tab;
    tab.commits = commits;
    std::vector<PaletteEntry> got;
    for (auto& e : tab_entries(tab))
        if (std::holds_alternative<palette_action::Commit>(e.action)) got.push_back(e);
    ASSERT_EQ(got.size(), 200u);
    EXPECT_EQ(got.front().label, "commit 0");
    // The list is taken from its front in the order given, so index 199 is the last one in.
    EXPECT_EQ(got.back().label, "commit 199");
    EXPECT_EQ(got.front().detail, "0000000");
    // The short id is for display; the action carries the full one.
    EXPECT_EQ(got.front().action, PaletteAction(palette_action::Commit{commits[0].id}));
    EXPECT_EQ(got[1].label, "evil \ufffdgnp.exe");
}

// A palette over branches b00, b01, ... (no detail, no keys).
std::vector<PaletteEntry> branches(size_t count) {
    std::vector<PaletteEntry> out;
    for (size_t i = 0; i < count; ++i) {
        // Two digits keep the names in step with the row numbers, so row 7 is "b07".
        std::string name = fmt::format("b{:02}", i);
        out.push_back({name, std::nullopt, std::nullopt, palette_action::Branch{name}});
    }
    return out;
}

// Sends real key events to the query field, adding to whatever it already holds. A test that wants
// a fresh query clears the text first.
void type(CommandPalette& palette, const char* text) {
    palette.query()->focus();
    QTest::keyClicks(palette.query(), text);
}

std::vector<std::string> shown(const CommandPalette& palette) {
    std::vector<std::string> out;
    // A match holds an index into the entries, not the entry itself, so the label is looked up
    // through it. The result is in the order of the rows.
    for (const auto& m : palette.matches()) out.push_back(palette.entries()[m.entry].label);
    return out;
}

class PaletteView : public ::testing::Test {
protected:
    void SetUp() override { install_settings(); }
    std::unique_ptr<CommandPalette> open(std::vector<PaletteEntry> entries) {
        auto palette = std::make_unique<CommandPalette>(std::move(entries));
        // Shown because Qt reports a child as not visible while its parent is hidden; without
        // this, the check that the list disappears would pass for the wrong reason.
        palette->show();
        return palette;
    }
};

TEST_F(PaletteView, WordsMatchLabelAndDetailButMarkOnlyTheLabel) {
    auto entries = build_palette_entries(nullptr, {}, nullptr);
    // "view" occurs in the label and "src" in the detail alone, so the query "view src" finds this
    // entry only if both texts are searched.
    entries.push_back({"view.cpp", "src/ui", std::nullopt, palette_action::File{"src/ui/view.cpp"}});
    entries.push_back({"push-fix", std::nullopt, std::nullopt, palette_action::Branch{"push-fix"}});
    auto palette = open(entries);
    ASSERT_EQ(palette->matches().size(), entries.size()) << "a blank query shows everything";
    EXPECT_TRUE(palette->ranges(0).empty());

    type(*palette, "view src");
    ASSERT_EQ(shown(*palette), std::vector<std::string>{"view.cpp"});
    // The label "view.cpp" is 8 bytes long, so a range ending past 8 would point into the detail.
    for (const auto& r : palette->ranges(0)) EXPECT_LE(r.end, 8u) << "nothing in the detail is marked";
    // Ranges are half open: bytes 0 to 3 are "view", and the end is 4. The word "src" adds no
    // range although it had to match.
    EXPECT_EQ(palette->ranges(0), (std::vector<fuzzy::ByteRange>{{0, 4}}));

    palette->query()->set_text("");
    type(*palette, "Push");
    EXPECT_EQ(shown(*palette), std::vector<std::string>{"Push"}) << "a capital matches case exactly";
    palette->query()->set_text("");
    type(*palette, "push");
    // Searched for the two labels instead of compared as a whole, since other commands may match
    // the same letters and the order is not the point here.
    auto both = shown(*palette);
    EXPECT_NE(std::ranges::find(both, "Push"), both.end());
    EXPECT_NE(std::ranges::find(both, "push-fix"), both.end());
}

TEST_F(PaletteView, EqualScoresKeepEntryOrder) {
    // Three entries share a label but differ in their action, so their scores tie and only their
    // position can order them. "zeta" does not match, which leaves the gap between 1 and 3 in the
    // result.
    std::vector<PaletteEntry> entries = {
        {"Fetch", std::nullopt, std::nullopt, palette_action::Branch{"Fetch"}},
        {"Fetch", std::nullopt, std::nullopt, palette_action::Command{act::tavrine::Fetch}},
        {"zeta", std::nullopt, std::nullopt, palette_action::Branch{"zeta"}},
        {"Fetch", std::nullopt, std::nullopt, palette_action::Branch{"again"}},
    };
    auto palette = open(entries);
    type(*palette, "fetch");
    std::vector<size_t> order;
    for (const auto& m : palette->matches()) order.push_back(m.entry);
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 3}));
}

TEST_F(PaletteView, SelectionWrapsAndScrollsToTheEdgeItMovesTowards) {
    auto palette = open(branches(20));
    const auto& scroll = palette->list()->scroll();
    // Twelve rows of 30 are in view, 360 in total, out of 600 for the twenty rows.
    EXPECT_EQ(scroll.viewport(), 12 * 30.0);
    for (int i = 0; i < 19; ++i) palette->select_next();
    EXPECT_EQ(palette->selected(), 19u);
    // Row 19 ends at 600, so the offset is 600 - 360 = 240.
    EXPECT_EQ(scroll.offset, 20 * 30.0 - 360) << "the last row at the bottom edge";
    palette->select_next();
    EXPECT_EQ(palette->selected(), 0u);
    EXPECT_EQ(scroll.offset, 0) << "row 0 back at the top edge";
    palette->select_prev();
    EXPECT_EQ(palette->selected(), 19u);
    EXPECT_EQ(scroll.offset, 19 * 30.0 + 30 - 360) << "row 19 at the bottom edge";
    // Moving within the rows in view scrolls nothing.
    for (int i = 0; i < 5; ++i) palette->select_prev();
    EXPECT_EQ(scroll.offset, 19 * 30.0 + 30 - 360);

    auto few = open(branches(5));
    // Twelve steps over five rows wrap around twice and end on row 2, so the wrap is covered as
    // well as the plain step.
    for (int i = 0; i < 12; ++i) {
        few->select_next();
        EXPECT_EQ(few->list()->scroll().offset, 0) << "five rows never scroll";
    }
    few->select_prev();
    EXPECT_EQ(few->list()->scroll().offset, 0);
}

TEST_F(PaletteView, TheListIsAtMostTwelveRowsHighAndPaintsOnlyThoseInView) {
    // One case above the limit of twelve rows, one below and one exactly on it.
    struct Case {
        size_t rows;
        int height;
    } cases[] = {{40, 360}, {3, 90}, {12, 360}};
    for (const Case& c : cases) {
        auto palette = open(branches(c.rows));
        EXPECT_EQ(palette->list()->height(), c.height) << c.rows;
        (void)palette->list()->grab();
        // The pair is half open, so the difference is the number of rows painted. It is read after
        // the grab above, which renders the list at once instead of waiting for a paint event.
        auto [first, last] = palette->list()->painted();
        EXPECT_EQ(last - first, std::min<size_t>(c.rows, 12)) << c.rows;
    }
}

TEST_F(PaletteView, TypingSelectsRowZeroAndAPressChoosesItsRow) {
    auto palette = open(branches(20));
    std::vector<PaletteEvent> events;
    QObject::connect(palette.get(), &CommandPalette::raised,
                     [&](const PaletteEvent& e) { events.push_back(e); });
    // The selection is moved away from row 0 first; otherwise its return to 0 after typing would
    // prove nothing.
    palette->select_next();
    palette->select_next();
    EXPECT_EQ(palette->selected(), 2u);
    // Every label here contains a "b", so the rows stay the same and the selection is what
    // changes.
    type(*palette, "b");
    EXPECT_EQ(palette->selected(), 0u);
    palette->query()->set_text("");
    // The text was set from code, not typed, so the filter is run by hand before the rows are used
    // again.
    palette->filter();
    palette->select_next();
    palette->select_next();
    // Row 7 is among the first twelve and so in view without scrolling. The selection is on row 2,
    // which shows that the press chooses the row under it and not the selected one.
    QRectF row7 = palette->list()->row_rect(7);
    QTest::mousePress(palette->list(), Qt::LeftButton, {}, row7.center().toPoint());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], PaletteEvent(palette_event::Chosen{palette_action::Branch{"b07"}}));
    // The entries stay where they were: a redraw before the window closes the palette reads them.
    EXPECT_EQ(labels(palette->entries()), labels(branches(20)));
}

TEST_F(PaletteView, NothingMatchesAndEnterDoesNothing) {
    ui::Keymap keymap;
    ASSERT_TRUE(ui::bind_keys(keymap));
    ui::KeyDispatcher dispatcher(keymap);
    auto palette = open(branches(3));
    std::vector<PaletteEvent> events;
    QObject::connect(palette.get(), &CommandPalette::raised,
                     [&](const PaletteEvent& e) { events.push_back(e); });
    type(*palette, "zzz");
    EXPECT_TRUE(palette->matches().empty());
    EXPECT_FALSE(palette->list()->isVisible());
    // With no matches there is no selected row to confirm, so Enter must raise nothing instead of
    // reading past the empty list. Down must cope with the same empty list, and Escape still
    // dismisses.
    dispatcher.press(palette->query(), *ui::Keystroke::parse("enter"));
    dispatcher.press(palette->query(), *ui::Keystroke::parse("down"));
    EXPECT_TRUE(events.empty());
    dispatcher.press(palette->query(), *ui::Keystroke::parse("escape"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], PaletteEvent(palette_event::Dismissed{}));
}

// The palette with a query over every kind of entry, dark and light, for looking at.
TEST_F(PaletteView, Screenshots) {
    ui::Keymap keymap;
    ASSERT_TRUE(ui::bind_keys(keymap));
    std::vector<ui::KeyContext> chain = {{"DiffView"}, {"RepoView"}, {"Workspace"}};
    std::vector<BranchInfo> refs(2);
    refs[0].name = "release/2.4";
    refs[1].name = "fix-reveal";
    std::vector<std::string> files = {"src/ui/reveal.cpp", "docs/release-notes.md", "README"};
    std::vector<CommitSummary> commits(2);
    commits[0].id = std::string(40, 'a');
    commits[0].subject = "Reveal the file the palette chose";
    commits[1].id = "5e1f0c2" + std::string(33, '0');
    commits[1].subject = "Refresh the release checklist";
    PaletteTab tab;
    tab.branch_changes = Changes::All;
    tab.knows_base = true;
    tab.branches = refs;
    tab.files = files;
    tab.commits = commits;
    // The active colours are global to the process, so the value is kept and put back at the end
    // for the tests that run afterwards.
    uint8_t before = ACTIVE_PALETTE.load();
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    for (auto [index, name] : {std::pair{DARK_PALETTE, "dark"}, std::pair{LIGHT_PALETTE, "light"}}) {
        // Set before the widgets are built, so that everything created and painted in this round
        // uses the same colours.
        ACTIVE_PALETTE = index;
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette qt = host.palette();
        qt.setColor(QPalette::Window, tavrine::app::palette().background);
        host.setPalette(qt);
        // Declared after its host on purpose: it is destroyed first and takes itself out of the
        // host's children. The other way round, the host would delete an object on the stack.
        CommandPalette palette(build_palette_entries(&keymap, chain, &tab), &host);
        host.show();
        type(palette, "re");
        palette.select_next();
        // Sized after typing, because the number of matches decides the height of the list.
        host.resize(palette.size());
        QString file = QString("%1/command_palette_%2.png").arg(TAVRINE_APP_TEST_OUTPUT, name);
        // Checks that the image could be written; its pixels are not compared with anything.
        EXPECT_TRUE(host.grab().save(file));
    }
    ACTIVE_PALETTE = before;
}

// The window with a palette: a restored workspace on real repositories.
struct Window {
    TempDir dir;
    // The order of the members matters. The directory exists before the variable points at it, and
    // destruction runs backwards: the workspace goes first, then the keymap it was given a pointer
    // to, then the variable, then the directory.
    ScopedEnv env{"TAVRINE_CONFIG_DIR", dir.path()};
    ui::Keymap keymap;
    std::unique_ptr<Workspace> workspace;

    explicit Window(const std::vector<std::string>& repos) {
        install_settings();
        EXPECT_TRUE(ui::bind_keys(keymap));
        AppState state;
        state.repos = repos;
        WorkspaceOptions options;
        options.keymap = &keymap;
        workspace = std::make_unique<Workspace>(state, std::move(options));
        workspace->restore(spawn_discovery(repos), {});
        workspace->resize(1200, 800);
        workspace->show();
    }
    // Null both when the window has no slot and when the slot holds no palette, so callers can use
    // it as the test for "open".
    CommandPalette* palette() const {
        PaletteSlot* slot = palette_slot(*workspace);
        return slot ? slot->palette() : nullptr;
    }
    // The action toggles: dispatched while a palette is open, it closes it.
    void open() { ui::dispatch_action(workspace.get(), act::tavrine::OpenCommandPalette); }
    // Chooses the first row whose label is `label`.
    void choose(const std::string& label) {
        CommandPalette* p = palette();
        // A failed assertion here returns from `choose` alone; the calling test carries on with
        // the failure recorded.
        ASSERT_TRUE(p);
        for (size_t row = 0; row < p->matches().size(); ++row)
            if (p->entries()[p->matches()[row].entry].label == label) return p->confirm(row);
        FAIL() << label << " is not offered";
    }
};

TEST(PaletteWindow, EveryCommandIsDispatchedFromTheWindowOnceThePaletteClosed) {
    // No repositories means no tab, so the palette offers the commands and nothing else.
    Window window({});
    std::vector<std::string> ran;
    for (const auto& command : palette_commands()) {
        ui::ActionId id = command.action;
        ui::on_action(window.workspace.get(), id, [&ran, id, &window] {
            EXPECT_FALSE(window.palette()) << "closed before the command runs";
            ran.emplace_back(id.name());
        });
    }
    for (const auto& command : palette_commands()) {
        window.open();
        ASSERT_TRUE(window.palette());
        EXPECT_EQ(window.palette()->entries().size(), 27u);
        // The label is looked up through the same translation as the entry's, so no wording is
        // fixed here. Choosing closes the palette, which is why each round opens it again.
        window.choose(t(command.label_id));
        EXPECT_FALSE(window.palette());
        // The command may arrive through the event loop after the palette has closed, so the wait
        // pumps events. Comparing the last id keeps an earlier command from satisfying it.
        ASSERT_TRUE(pump_until([&] { return !ran.empty() && ran.back() == command.action.name(); }))
            << command.action.name();
    }
    EXPECT_EQ(ran.size(), 27u);
}

TEST(PaletteWindow, TheShortcutClosesAnOpenPaletteAndFocusesTheDiff) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    Window window({repo.path()});
    RepoView& tab = *window.workspace->tabs[0];
    window.open();
    ASSERT_TRUE(window.palette());
    // Asked of the window and not of the application, so the answer does not depend on the window
    // being active on the desktop.
    EXPECT_EQ(window.workspace->focusWidget(), window.palette()->query());
    window.open();
    EXPECT_FALSE(window.palette());
    EXPECT_EQ(window.workspace->focusWidget(), tab.diff_view);

    // A press beside the palette closes it too, without an event.
    window.open();
    ASSERT_TRUE(window.palette());
    QWidget* scrim = window.workspace->findChild<QWidget*>("palette-scrim");
    ASSERT_TRUE(scrim);
    // The widget's geometry includes the room for its shadow, so the visible top edge lies that
    // much lower.
    EXPECT_EQ(window.palette()->geometry().top() + CommandPalette::SHADOW, PALETTE_TOP);
    // Close to the left edge of the 1200 by 800 window, beside the palette and on the scrim.
    QTest::mousePress(scrim, Qt::LeftButton, {}, QPoint(5, 700));
    EXPECT_FALSE(window.palette());
}

TEST(PaletteWindow, NextHunkMovesTheDiffOnceTheFocusIsBack) {
    TempRepo repo;
    std::string text;
    // Long enough to scroll, with the two changes below far apart, so that they form separate
    // hunks.
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
    repo.commit_file("big.txt", text, "root");
    std::string changed = text;
    changed.replace(changed.find("line 5\n"), 7, "five\n");
    changed.replace(changed.find("line 390\n"), 9, "three ninety\n");
    repo.write("big.txt", changed);
    Window window({repo.path()});
    RepoView& tab = *window.workspace->tabs[0];
    // Until the diff is loaded and taller than its view there is nothing to scroll, and the
    // command would have no effect to observe.
    ASSERT_TRUE(pump_until([&] { return tab.diff_view->shown_model() && tab.diff_view->max_offset() > 0; }));
    float before = tab.diff_view->scroll_target();
    window.open();
    window.choose("Next Hunk");
    ASSERT_TRUE(pump_until([&] { return tab.diff_view->scroll_target() != before; }, 3000));
}

TEST(PaletteWindow, ABranchACommitAndAFileActOnTheActiveTab) {
    TempRepo repo;
    std::string root = repo.commit_file("docs/guide.md", "one\n", "root");
    repo.commit_file("docs/guide.md", "two\n", "second");
    repo.branch("topic");
    repo.write("docs/guide.md", "three\n");
    Window window({repo.path()});
    RepoView& tab = *window.workspace->tabs[0];
    // The commits and branches load in the background. The palette is opened after both are there,
    // so that its entries include them.
    ASSERT_TRUE(pump_until([&] {
        return tab.meta.commits->size() == 2 && tab.meta.branches->size() == 2 &&
               tab.diff_view->shown_model();
    }));

    window.open();
    ASSERT_TRUE(window.palette());
    // A commit is chosen by its subject, "root", while the tab is expected to select the full id
    // returned when it was made.
    window.choose("root");
    EXPECT_EQ(tab.selected_commit, root);
    EXPECT_EQ(tab.sidebar_pane, SidebarPane::History);

    window.open();
    window.choose("guide.md");
    // The commit chosen before left the sidebar on History, so this is a real change of pane.
    EXPECT_EQ(tab.sidebar_pane, SidebarPane::Files);

    // With a file changed, switching asks first what to do with it.
    window.open();
    window.choose("topic");
    ASSERT_TRUE(tab.branch_picker);
    const auto* carry = std::get_if<CarryStage>(&tab.branch_picker->picker->stage());
    ASSERT_TRUE(carry);
    // The stage holds an index into the picker's entries, so the name has to be looked up there.
    EXPECT_EQ(tab.branch_picker->picker->entries()[carry->entry].name, "topic");
}

TEST(PaletteWindow, ChoosingAPaneShowsAHiddenSidebarSavingOnce) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "root");
    Window window({repo.path()});
    RepoView& tab = *window.workspace->tabs[0];
    window.workspace->sidebar_hidden = true;
    // This save happens before the counter is connected and is not counted; the one expected below
    // comes from choosing the pane.
    window.workspace->save();
    window.workspace->relayout();
    QCoreApplication::processEvents();
    int saves = 0;
    QObject::connect(window.workspace.get(), &Workspace::saved, [&] { ++saves; });
    window.open();
    window.choose("Sidebar: History");
    EXPECT_FALSE(window.workspace->sidebar_hidden);
    EXPECT_EQ(tab.sidebar_pane, SidebarPane::History);
    // Showing the sidebar and switching its pane are two changes, but they must lead to a single
    // save.
    EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace tavrine::app
