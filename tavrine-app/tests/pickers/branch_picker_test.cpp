/*
 * Drives the branch picker without showing it: first the function that turns refs into an ordered
 * entry list, then the picker's rows, selection, stages and events, and last the folder field and
 * its dialog. Ordering is checked against real git repositories with controlled commit dates,
 * while most of the behaviour tests feed hand-made refs through a setup struct. Two index spaces
 * run through it all: a row is what the user sees and may be a folded group, and a row that is a
 * branch points at an entry. What the picker decides leaves it as events through one callback,
 * which a recorder collects so that a test can compare the sequence.
 */
#include "pickers/branch_picker.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <QFileDialog>
#include <QPointer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "git/branch.h"
#include "git/worktree.h"
#include "pickers/folder_dialog.h"
#include "services/qstring_utf8.h"
#include "temp_repo.h"

namespace tavrine::app {
namespace {

using testing::ScopedEnv;
using testing::TempRepo;
namespace ev = picker_event;

// Commits one file on the current branch with a committer date of its own, so "newest first" is decided.
void commit_at(const TempRepo& repo, const std::string& file, int64_t seconds) {
    // The leading @ makes git read the number as seconds since the epoch. The variable has to stay
    // set until the commit below has run, hence a named object that lives to the end of the
    // function.
    ScopedEnv date("GIT_COMMITTER_DATE", "@" + std::to_string(seconds) + " +0000");
    repo.commit_file(file, file, file);
}

// main, four other local branches, and on origin main plus r1 and r2 that have no local namesake.
// Checked out in turn: b, a, origin/r1 (detached), main, so the recent list is main, origin/r1, a, b.
struct Fixture {
    // The order of these members matters: remote is initialised by make(), which already works in
    // repo, so repo has to be constructed first.
    TempRepo repo;
    TempRepo remote;
    Refs refs;
    std::vector<std::string> recent;

    // make() runs in the initialiser list and leaves main checked out. refs and recent are filled
    // at the end of the body, because both must see the state after the last checkout.
    Fixture() : remote(make()) {
        // Only the checkouts below count as recent, not those that made the branches.
        repo.git({"reflog", "expire", "--expire=all", "--all"});
        // Each checkout adds an entry to the HEAD reflog, so the order here is oldest first and
        // the reverse of the recent list.
        repo.git({"checkout", "-q", "b"});
        repo.git({"checkout", "-q", "a"});
        repo.git({"checkout", "-q", "origin/r1"});
        repo.git({"checkout", "-q", "main"});
        refs = *branch::refs(repo.repo());
        recent = branch::recent_branches(repo.repo(), 8);
    }

    // Builds the history with dates 1000 seconds apart: main ends in 1000, then a 2000, b 3000, c
    // 4000, d 5000, r1 6000 and r2 7000. r2 is therefore newer than r1, which lets a test tell
    // "recent first" from "newest first".
    TempRepo make() {
        commit_at(repo, "main.txt", 1700001000);
        TempRepo bare = repo.add_bare_remote("origin");
        int64_t when = 1700002000;
        for (const char* name : {"a", "b", "c", "d", "r1", "r2"}) {
            // Starting each branch at main makes them siblings with one commit of their own, so no
            // tip contains another branch's commit.
            repo.git({"checkout", "-q", "-b", name, "main"});
            commit_at(repo, std::string(name) + ".txt", when);
            when += 1000;
        }
        // The loop ends on r2, and git refuses to delete the branch that is checked out, so HEAD
        // goes back to main first.
        repo.git({"checkout", "-q", "main"});
        repo.git({"push", "-q", "origin", "r1", "r2"});
        // r1 and r2 are not merged into main, which is why -D is needed. The push has to come
        // before this, as afterwards only origin has these branches.
        repo.git({"branch", "-q", "-D", "r1", "r2"});
        repo.git({"fetch", "-q", "origin"});
        return bare;
    }
};

std::vector<std::string> names(const std::vector<BranchEntry>& entries) {
    std::vector<std::string> out;
    for (const BranchEntry& entry : entries) out.push_back(entry.name);
    return out;
}

// The tip is a full-length made-up hash, the same for every branch. That is enough where refs are
// only listed, since ordering goes by date and name and not by the commit.
BranchInfo local(std::string name, int64_t date = 0) {
    BranchInfo info;
    info.name = std::move(name);
    info.tip = std::string(40, 'a');
    info.date = date;
    return info;
}

BranchInfo remote(std::string name, int64_t date = 0) {
    BranchInfo info = local(std::move(name), date);
    info.is_remote = true;
    return info;
}

// Uses another made-up hash than the branches do, so a tag's commit can't be mistaken for a branch
// tip.
TagInfo tag(std::string name, int64_t date = 0) {
    TagInfo info;
    info.name = std::move(name);
    info.target = std::string(40, 'b');
    info.date = date;
    return info;
}

// The callback holds a pointer to this object, so a Recorder must stay where it is and outlive any
// event of the picker it is attached to.
struct Recorder {
    std::vector<BranchPickerEvent> events;
    void attach(BranchPicker& picker) {
        picker.on_event = [this](const BranchPickerEvent& event) { events.push_back(event); };
    }
};

// The picker over a fresh, empty repository for the cases that give their refs by hand.
struct Picker {
    // Members are destroyed in reverse order: the picker goes first, while the recorder it reports
    // to and the repository it was opened on still exist.
    TempRepo repo;
    Recorder recorder;
    std::unique_ptr<BranchPicker> picker;

    explicit Picker(BranchPickerSetup setup) {
        picker = std::make_unique<BranchPicker>(repo.repo(), std::move(setup));
        recorder.attach(*picker);
    }
    BranchPicker* operator->() { return picker.get(); }
    std::vector<BranchPickerEvent>& events() { return recorder.events; }
    // Goes from the selected row to its entry, as the two indexes differ once rows are folded or
    // filtered. With no rows at() throws, so a test fails instead of reading past the end.
    [[nodiscard]] std::string selected_name() const {
        const PickerRow& row = picker->rows().at(picker->selected());
        return row.is_branch() ? picker->entries()[row.entry].name : "<folded>";
    }
};

TEST(BranchPickerEntries, SwitchModeHidesRemotesWithALocalNamesake) {
    // main exists both here and on origin, while r2 is left on origin alone. Switch mode should
    // drop the first remote and keep the second.
    Fixture f;
    auto entries = build_branch_entries(PickerMode::Switch, f.refs.branches, f.refs.tags, f.recent,
                                        f.repo.path(), std::string("main"));
    auto listed = names(entries);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "main"), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "origin/main"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "origin/r2"), 1);
}

TEST(BranchPickerEntries, FullOrderFromARealRepository) {
    Fixture f;
    // The order below rests on this list, so a wrong reflog reading stops the test here and not in
    // a puzzling comparison later.
    ASSERT_EQ(f.recent, (std::vector<std::string>{"main", "origin/r1", "a", "b"}));
    auto entries = build_branch_entries(PickerMode::Switch, f.refs.branches, f.refs.tags, f.recent,
                                        f.repo.path(), std::string("main"));
    // Current, recent locals by position, other locals newest first, remotes with the recent one first.
    EXPECT_EQ(names(entries),
              (std::vector<std::string>{"main", "a", "b", "d", "c", "origin/r1", "origin/r2"}));
    EXPECT_TRUE(entries[0].current);
    EXPECT_TRUE(entries[1].recent && entries[2].recent);
    EXPECT_FALSE(entries[3].recent || entries[5].recent);  // a remote is never "recent" itself
    EXPECT_TRUE(entries[5].remote);
    // d is the fourth branch made in the fixture, so its time is 1700002000 + 3 * 1000.
    EXPECT_EQ(entries[3].time, 1700005000);
}

TEST(BranchPickerEntries, BaseModeHidesTheCheckedOutBranchAndOffersTags) {
    Fixture f;
    // A branch and a tag now share the name stable. The tag has to be listed as tags/stable to
    // stay distinguishable, while beta has no such clash and keeps its short name.
    f.repo.git({"branch", "stable", "main"});
    f.repo.git({"tag", "stable", "a"});
    f.repo.git({"tag", "beta", "d"});
    // The fixture read its refs before the new branch and tags existed, so they are read again.
    Refs refs = *branch::refs(f.repo.repo());
    auto entries = build_branch_entries(PickerMode::Base, refs.branches, refs.tags, f.recent, f.repo.path(),
                                        std::string("main"));
    auto listed = names(entries);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "main"), 0);
    auto origin_main = std::find(listed.begin(), listed.end(), "origin/main");
    ASSERT_NE(origin_main, listed.end());
    // main itself is left out as the checked-out branch, yet its remote is offered and still knows
    // that a local branch of that name exists.
    EXPECT_TRUE(entries[origin_main - listed.begin()].has_local);
    // Tags last, newest first: beta is on d (5000), stable on a (2000).
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(listed[listed.size() - 2], "beta");
    EXPECT_EQ(listed.back(), "tags/stable");
    EXPECT_TRUE(entries.back().tag);
    // rev-parse output may end in a newline, so only the 40 hash characters are compared.
    EXPECT_EQ(entries.back().commit, f.repo.git({"rev-parse", "a"}).substr(0, 40));

    // The same refs in switch mode offer neither tag: tags are a choice for a base only.
    auto switching = names(build_branch_entries(PickerMode::Switch, refs.branches, refs.tags, f.recent,
                                                f.repo.path(), std::string("main")));
    EXPECT_EQ(std::count(switching.begin(), switching.end(), "beta"), 0);
    EXPECT_EQ(std::count(switching.begin(), switching.end(), "tags/stable"), 0);
}

TEST(BranchPickerEntries, OnlyOtherWorktreesAreWorktrees) {
    Fixture f;
    testing::TempDir elsewhere;
    const std::string folder = elsewhere / "wt";
    f.repo.git({"worktree", "add", "-q", folder, "c"});
    Refs refs = *branch::refs(f.repo.repo());
    // main is checked out in the work tree itself and must not count as being elsewhere, however
    // many slashes end the path. A plain string comparison would get the second and third spelling
    // wrong.
    for (std::string work_tree : {f.repo.path(), f.repo.path() + "/", f.repo.path() + "//"}) {
        SCOPED_TRACE(work_tree);
        auto entries = build_branch_entries(PickerMode::Switch, refs.branches, refs.tags, {}, work_tree,
                                            std::string("main"));
        for (const BranchEntry& entry : entries) {
            if (entry.name == "c") {
                ASSERT_TRUE(entry.worktree);
                // Both sides are normalized so that the test compares folders and not how git or
                // the temp directory happens to spell them.
                EXPECT_EQ(normalize_path(*entry.worktree), normalize_path(folder));
            } else {
                EXPECT_FALSE(entry.worktree) << entry.name;
            }
        }
    }
}

TEST(BranchPickerEntries, DetachedHeadMarksNothingCurrentAndHidesNothing) {
    std::vector<BranchInfo> branches = {local("main"), local("dev")};
    // Base mode normally drops the current branch. With nullopt as the current one there is
    // nothing to drop, so both entries stay and neither is marked.
    auto entries = build_branch_entries(PickerMode::Base, branches, {}, {}, "/w", std::nullopt);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].current || entries[1].current);
}

TEST(BranchPickerEntries, ARepositoryWithoutCommitsHasNoEntriesAndKeysDoNothing) {
    TempRepo repo;
    Refs refs = *branch::refs(repo.repo());
    BranchPickerSetup setup;
    setup.branches = refs.branches;
    setup.tags = refs.tags;
    BranchPicker picker(repo.repo(), setup);
    Recorder recorder;
    recorder.attach(picker);
    // Loading the same empty refs again must leave the picker as usable as its first setup did.
    picker.apply_loaded(refs.branches, refs.tags, branch::recent_branches(repo.repo(), 8));
    EXPECT_TRUE(picker.entries().empty());
    EXPECT_TRUE(picker.rows().empty());
    // With zero rows there is nothing to confirm and no row to wrap round to, so the selection has
    // to stay at 0. Cancel is the one key that still reports something.
    picker.confirm_selected();
    picker.select_next();
    picker.select_prev();
    EXPECT_EQ(picker.selected(), 0u);
    EXPECT_TRUE(recorder.events.empty());
    picker.cancel();
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ev::Dismissed>(recorder.events[0]));
}

// In switch mode the entries come out as main 0, dev 1 and origin/r0 from 2 on, since the remotes'
// dates fall by one each. Base mode drops main, so dev becomes entry 0. Many tests below rely on
// these positions.
BranchPickerSetup with_remotes(size_t count, PickerMode mode = PickerMode::Switch) {
    BranchPickerSetup setup;
    setup.mode = mode;
    setup.current = "main";
    setup.branches = {local("main", 100), local("dev", 90)};
    for (size_t i = 0; i < count; ++i)
        setup.branches.push_back(remote("origin/r" + std::to_string(i), 50 - i));
    return setup;
}

TEST(BranchPickerFolding, ManyRemotesFoldIntoOneRowAtTheEnd) {
    // Pins the threshold from both sides: four remotes become one folded row that carries their
    // count, three stay as rows of their own.
    struct Case {
        size_t remotes;
        std::vector<PickerRow> rows;
    } cases[] = {
        {4, {PickerRow::branch(0), PickerRow::branch(1), PickerRow::folded(4, FoldGroup::Remotes)}},
        {3,
         {PickerRow::branch(0), PickerRow::branch(1), PickerRow::branch(2), PickerRow::branch(3),
          PickerRow::branch(4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remotes);
        Picker picker(with_remotes(c.remotes));
        EXPECT_EQ(picker->rows(), c.rows);
        picker->on_query_changed("   ");  // blank: still folded
        EXPECT_EQ(picker->rows(), c.rows);
    }
}

TEST(BranchPickerFolding, ThePreselectedRemoteStaysInPlace) {
    BranchPickerSetup setup = with_remotes(0, PickerMode::Base);
    // The dates put five remotes before origin/release (80 to 76 against 70) and five after it (60
    // to 56). It therefore can't stay visible merely by being first or last in the group.
    for (int i = 0; i < 5; ++i) setup.branches.push_back(remote("origin/a" + std::to_string(i), 80 - i));
    setup.branches.push_back(remote("origin/release", 70));
    for (int i = 0; i < 5; ++i) setup.branches.push_back(remote("origin/z" + std::to_string(i), 60 - i));
    setup.chosen_base = "origin/release";
    Picker picker(setup);
    // main is checked out, so base mode lists dev, then the remotes newest first.
    ASSERT_EQ(picker->rows().size(), 3u);
    EXPECT_EQ(picker->entries()[picker->rows()[0].entry].name, "dev");
    EXPECT_EQ(picker->entries()[picker->rows()[1].entry].name, "origin/release");
    // Eleven remotes less the preselected one leave ten in the fold.
    EXPECT_EQ(picker->rows()[2], PickerRow::folded(10, FoldGroup::Remotes));
    EXPECT_EQ(picker->selected(), 1u);
}

TEST(BranchPickerFolding, AnOpenedGroupStaysOpen) {
    Picker picker(with_remotes(5));
    // The rows are main, dev and the fold, so one step up from row 0 wraps to row 2.
    picker->select_prev();
    ASSERT_EQ(picker->selected(), 2u);
    picker->confirm_selected();  // Enter on the folded row opens it
    // The fold is replaced by its five remotes, 2 + 5 = 7 rows, and the selection lands on the
    // first of them.
    EXPECT_EQ(picker->rows().size(), 7u);
    EXPECT_EQ(picker.selected_name(), "origin/r0");
    // A query rebuilds the rows. Clearing it must bring back the opened group, not a new fold,
    // while the selection goes back to the top.
    picker->on_query_changed("r");
    picker->on_query_changed("");
    EXPECT_EQ(picker->rows().size(), 7u);
    EXPECT_EQ(picker->selected(), 0u);
}

TEST(BranchPickerFolding, TagsFoldAfterRemotesAndOpenOnTheirOwn) {
    BranchPickerSetup setup = with_remotes(4, PickerMode::Base);
    for (int i = 0; i < 4; ++i) setup.tags.push_back(tag("v" + std::to_string(i), 10 - i));
    Picker picker(setup);
    ASSERT_EQ(picker->rows().size(), 3u);
    EXPECT_EQ(picker->rows()[1], PickerRow::folded(4, FoldGroup::Remotes));
    EXPECT_EQ(picker->rows()[2], PickerRow::folded(4, FoldGroup::Tags));
    // Opens the tags alone. The remotes, still folded, move behind the opened tags, because folded
    // rows are kept at the end.
    picker->click_row(2);
    EXPECT_EQ(picker.selected_name(), "v0");
    EXPECT_EQ(picker->rows().back(), PickerRow::folded(4, FoldGroup::Remotes));
}

TEST(BranchPickerSelection, ArrowsWrapAndFoldedRowsDoNotScroll) {
    Picker picker(with_remotes(4));
    // Takes the scroll request left from opening the picker, so that the later calls show only
    // what the arrow keys asked for.
    ASSERT_EQ(picker->take_scroll(), 0u);
    picker->select_prev();
    EXPECT_EQ(picker->selected(), 2u);
    EXPECT_EQ(picker->rows()[2].kind, PickerRow::Kind::Folded);
    EXPECT_EQ(picker->take_scroll(), std::nullopt);
    picker->select_next();
    EXPECT_EQ(picker->selected(), 0u);
    EXPECT_EQ(picker->take_scroll(), 0u);
}

TEST(BranchPickerSelection, TypingFiltersBestFirstAndClearsTheNotice) {
    BranchPickerSetup setup;
    setup.current = "main";
    // xmaxixnx matches "main" only as scattered letters but is newer than feature/main, so the
    // expected order proves that match quality beats date. dev and the origin/m remotes lack some
    // of the letters and drop out.
    setup.branches = {local("main", 9), local("xmaxixnx", 8), local("feature/main", 7), local("dev", 6)};
    for (int i = 0; i < 4; ++i) setup.branches.push_back(remote("origin/m" + std::to_string(i)));
    Picker picker(setup);
    picker->select_next();
    picker->set_notice("old");
    picker->on_query_changed("main");
    EXPECT_EQ(picker->selected(), 0u);
    EXPECT_FALSE(picker->notice());
    std::vector<std::string> shown;
    for (const PickerRow& row : picker->rows()) {
        ASSERT_TRUE(row.is_branch());  // nothing folds under a query
        shown.push_back(picker->entries()[row.entry].name);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"main", "feature/main", "xmaxixnx"}));
    // Highlights are asked for by row and given as half-open byte ranges. In feature/main the
    // match starts after the eight bytes of "feature/", hence 8 to 12.
    EXPECT_EQ(picker->highlights(0), (std::vector<fuzzy::ByteRange>{{0, 4}}));
    EXPECT_EQ(picker->highlights(1), (std::vector<fuzzy::ByteRange>{{8, 12}}));
}

TEST(BranchPickerSelection, SelectBranchFindsTheLocalNameOfARemote) {
    BranchPickerSetup setup;
    setup.current = "main";
    setup.branches = {local("main"), local("feature"), remote("origin/feature")};
    for (int i = 0; i < 4; ++i) setup.branches.push_back(remote("origin/x" + std::to_string(i)));
    Picker picker(setup);
    // origin/feature is not listed, as a local feature exists, so the lookup falls back to the
    // local name. The result is an entry index, not a row.
    auto found = picker->select_branch("origin/feature");
    ASSERT_TRUE(found);
    EXPECT_EQ(picker->entries()[*found].name, "feature");
    EXPECT_EQ(picker.selected_name(), "feature");
    EXPECT_EQ(picker->unfolded().size(), 2u);
    // An unknown name returns nothing and leaves the selection where it was.
    EXPECT_EQ(picker->select_branch("nowhere"), std::nullopt);
    EXPECT_EQ(picker.selected_name(), "feature");
}

TEST(BranchPickerEvents, TheCurrentBranchIsReviewedEvenMidRebase) {
    BranchPickerSetup setup = with_remotes(0);
    // Both values would get in the way of a switch. Confirming the branch that is already checked
    // out switches nothing, so neither a notice nor the question about uncommitted files may
    // appear.
    setup.operation = Operation::Rebase;
    setup.uncommitted = 2;
    Picker picker(setup);
    picker->confirm_selected();
    ASSERT_EQ(picker.events().size(), 1u);
    EXPECT_EQ(picker.events()[0], BranchPickerEvent(ev::Review{"main"}));
}

TEST(BranchPickerEvents, ABranchInAnotherWorktreeOpensIt) {
    BranchPickerSetup setup = with_remotes(0);
    // Opening the other worktree leaves this one's files alone, so the three uncommitted files
    // must not raise a question.
    setup.branches[1].worktree = "/elsewhere/dev";
    setup.uncommitted = 3;
    Picker picker(setup);
    picker->select_next();
    picker->confirm_selected();
    EXPECT_EQ(picker.events(), (std::vector<BranchPickerEvent>{ev::OpenWorktree{"/elsewhere/dev"}}));
    // git does not normally check out one branch in two worktrees, so asking for a new one gives a
    // notice and the picker stays on the list.
    picker->start_worktree(1);
    EXPECT_EQ(picker->notice(), "dev is already checked out in a worktree");
    EXPECT_TRUE(std::holds_alternative<ListStage>(picker->stage()));
}

TEST(BranchPickerEvents, ABlockedSwitchSaysWhyWhileCompareStillWorks) {
    BranchPickerSetup setup = with_remotes(0);
    setup.operation = Operation::Rebase;
    Picker picker(setup);
    picker->select_next();
    picker->confirm_selected();
    EXPECT_TRUE(picker.events().empty());
    EXPECT_EQ(picker->notice(),
              "A rebase is in progress here. Finish or abort it before switching branches.");
    // Comparing doesn't touch the work tree, so the rebase that blocks the switch doesn't block
    // this.
    picker->confirm_compare();
    EXPECT_EQ(picker.events(), (std::vector<BranchPickerEvent>{ev::Review{"dev"}}));
}

TEST(BranchPickerEvents, UncommittedFilesAskFirstThenTheFormCreatesAWorktree) {
    TempRepo repo;
    repo.commit_file("a.txt", "a", "first");
    BranchPickerSetup setup = with_remotes(0);
    setup.branches.push_back(remote("origin/feature/x"));
    setup.uncommitted = 3;
    BranchPicker picker(repo.repo(), setup);
    Recorder recorder;
    recorder.attach(picker);
    ASSERT_TRUE(picker.select_branch("origin/feature/x"));
    picker.confirm_selected();
    // Read while the list is showing: the later stages keep this entry index to know which branch
    // they are about.
    const size_t entry = picker.rows()[picker.selected()].entry;
    EXPECT_EQ(picker.stage(), PickerStage(CarryStage{entry, 0}));
    EXPECT_EQ(picker.focus(), PickerFocus::Picker);
    // The question has three rows, Bring, Stash and a new worktree, so two steps down from the
    // first reach the last.
    picker.select_next();
    picker.select_next();
    picker.confirm_selected();
    // The suggested folder is built from the name without its origin/ part, the name a local
    // branch would get. The event further down still carries the full remote name, with the flag
    // true because the branch is a remote one.
    const std::string suggested = worktree::default_worktree_path(repo.repo(), "feature/x");
    EXPECT_EQ(picker.stage(), PickerStage(WorktreeFormStage{suggested, suggested, entry}));
    EXPECT_EQ(picker.focus(), PickerFocus::Folder);
    EXPECT_TRUE(recorder.events.empty());
    picker.confirm_selected();
    EXPECT_EQ(recorder.events,
              (std::vector<BranchPickerEvent>{ev::AddWorktree{"origin/feature/x", suggested, true}}));
    // The form stays as it was while the view creates the worktree.
    EXPECT_TRUE(std::holds_alternative<WorktreeFormStage>(picker.stage()));
}

TEST(BranchPickerEvents, CarryRowsSwitchWithOrWithoutAStash) {
    BranchPickerSetup setup = with_remotes(0);
    setup.uncommitted = 1;
    Picker picker(setup);
    picker->select_next();
    picker->confirm_selected();
    // Confirming reports the switch but leaves the question open, which is why the steps below can
    // go on choosing in it. The last flag of the event is true for Stash alone.
    picker->confirm_selected();  // Bring
    picker->select_prev();
    picker->select_prev();  // up twice from Bring wraps to Stash
    picker->confirm_selected();
    picker->click_carry(0);
    EXPECT_EQ(picker.events(),
              (std::vector<BranchPickerEvent>{ev::Switch{"dev", false, false}, ev::Switch{"dev", false, true},
                                              ev::Switch{"dev", false, false}}));
    // Cancelling goes back one stage, not out of the picker, and dev is still selected.
    picker->cancel();
    EXPECT_TRUE(std::holds_alternative<ListStage>(picker->stage()));
    EXPECT_EQ(picker->focus(), PickerFocus::Query);
    EXPECT_EQ(picker->selected(), 1u);
}

TEST(BranchPickerEvents, AnEmptyFolderIsRefused) {
    Picker picker(with_remotes(0));
    picker->select_next();
    // Asks for a worktree directly from the list, so the form opens without the question about
    // uncommitted files.
    picker->confirm_worktree();
    ASSERT_TRUE(std::holds_alternative<WorktreeFormStage>(picker->stage()));
    for (const char* text : {"", "   "}) {
        picker->set_folder_text(text);
        picker->confirm_selected();
        EXPECT_EQ(picker->notice(), "Choose a folder for the worktree");
    }
    EXPECT_TRUE(picker.events().empty());
    EXPECT_TRUE(std::holds_alternative<WorktreeFormStage>(picker->stage()));
    // Surrounding blanks and the closing slash are removed before the path is reported.
    picker->set_folder_text(" /data/wt/ ");
    picker->confirm_selected();
    EXPECT_EQ(picker.events(), (std::vector<BranchPickerEvent>{ev::AddWorktree{"dev", "/data/wt", false}}));
    picker->use_suggested();
    EXPECT_EQ(std::get<WorktreeFormStage>(picker->stage()).folder,
              std::get<WorktreeFormStage>(picker->stage()).suggested);
    // The first cancel leaves the form for the list, the second dismisses the picker.
    picker->cancel();
    picker->cancel();
    EXPECT_EQ(picker.events().back(), BranchPickerEvent(ev::Dismissed{}));
}

TEST(BranchPickerEvents, BaseModeConfirmsEveryEntryAsTheBase) {
    BranchPickerSetup setup = with_remotes(1, PickerMode::Base);
    // A worktree elsewhere, a merge in progress and uncommitted files each change what happens in
    // switch mode. Choosing a base checks nothing out, so all three must be ignored.
    setup.branches[1].worktree = "/elsewhere/dev";
    setup.tags = {tag("v1")};
    setup.operation = Operation::Merge;
    setup.uncommitted = 4;
    Picker picker(setup);
    EXPECT_FALSE(picker->blocked());
    // confirm() takes an entry index, so this reaches every kind of entry (local, remote and tag)
    // without moving the selection.
    for (size_t i = 0; i < picker->entries().size(); ++i) picker->confirm(i);
    EXPECT_EQ(picker.events(),
              (std::vector<BranchPickerEvent>{ev::Base{"dev"}, ev::Base{"origin/r0"}, ev::Base{"v1"}}));
    picker.events().clear();
    picker->confirm_compare();
    picker->confirm_worktree();
    picker->show_in_graph();  // the graph shows only the checked-out branch
    EXPECT_TRUE(picker.events().empty());
}

TEST(BranchPickerEvents, ShowInGraphNeedsTheWholeGraph) {
    BranchPickerSetup setup = with_remotes(0);
    setup.graph_shows_all = true;
    Picker picker(setup);
    // The event carries the tip besides the name, here the made-up hash from local().
    picker->show_in_graph();
    EXPECT_EQ(picker.events(),
              (std::vector<BranchPickerEvent>{ev::ShowInGraph{"main", std::string(40, 'a')}}));
}

TEST(BranchPickerEvents, WhileBusyOnlyTheSelectionMoves) {
    Picker picker(with_remotes(0));
    picker->set_notice("failed before");
    // Starting work clears the notice of the earlier failure. Until busy is reset, confirming,
    // comparing, clicking and even cancelling are swallowed, and only the arrows still act.
    picker->set_busy("Switching to dev…");
    EXPECT_FALSE(picker->notice());
    picker->confirm_selected();
    picker->cancel();
    picker->confirm_compare();
    picker->click_row(0);
    EXPECT_TRUE(picker.events().empty());
    picker->select_next();
    EXPECT_EQ(picker->selected(), 1u);
    picker->select_prev();
    EXPECT_EQ(picker->selected(), 0u);
    picker->set_busy(std::nullopt);
    picker->cancel();
    EXPECT_EQ(picker.events().size(), 1u);
}

TEST(BranchPickerLoad, ALoadDuringTheFormIsDropped) {
    Picker picker(with_remotes(0));
    picker->select_next();
    picker->confirm_worktree();
    auto before = picker->entries();
    std::vector<BranchInfo> loaded = {local("other", 5)};
    // The form remembers its branch as an index into the entries. Replacing them now could make
    // that index mean another branch, so the whole load is ignored.
    picker->apply_loaded(loaded, {}, {});
    EXPECT_EQ(picker->entries(), before);
    EXPECT_TRUE(std::holds_alternative<WorktreeFormStage>(picker->stage()));
}

TEST(BranchPickerLoad, ALoadKeepsTheSelectedBranchAtItsNewPlace) {
    BranchPickerSetup setup;
    setup.current = "main";
    setup.branches = {local("main", 9), local("feature/x", 8), local("dev", 7)};
    Picker picker(setup);
    ASSERT_TRUE(picker->select_branch("feature/x"));
    EXPECT_EQ(picker->selected(), 1u);
    std::vector<BranchInfo> loaded = {local("main", 9), local("feature/x", 8), local("dev", 7),
                                      local("new", 1)};
    // dev and new are recent and now come before feature/x, although it is newer than both: main,
    // dev, new, feature/x. The selection follows the name from row 1 to row 3 and asks to scroll
    // there.
    std::vector<std::string> recent = {"main", "dev", "new"};
    picker->apply_loaded(loaded, {}, recent);
    EXPECT_EQ(picker->selected(), 3u);
    EXPECT_EQ(picker.selected_name(), "feature/x");
    EXPECT_EQ(picker->take_scroll(), 3u);

    // When the selected branch is gone from the load, the selection falls back to the first row.
    picker->apply_loaded(std::vector<BranchInfo>{local("main", 9)}, {}, {});
    EXPECT_EQ(picker->selected(), 0u);
}

TEST(BranchPickerFolder, ExpandTilde) {
    ScopedEnv home("HOME", "/home/ann");
    // Text is trimmed, a lone ~ or one followed by either slash becomes the home folder, and other
    // relative text is joined to the work tree: ../wt in /work/repo gives /work/wt. A name such as
    // ~user is not looked up, and a .. above the root is kept as typed.
    struct Case {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"  ~/src/wt ", "/home/ann/src/wt"},
        {"~", "/home/ann"},
        {"~\\wt", "/home/ann/wt"},
        {"../wt", "/work/wt"},
        {"wt", "/work/repo/wt"},
        {"/data/a/./b/../c", "/data/a/c"},
        {"/data/wt/", "/data/wt"},  // a plain lexically_normal keeps the slash
        {"//data//wt", "/data/wt"},
        {"/../x", "/../x"},
        {"~user/x", "/work/repo/~user/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expand_tilde(c.text, "/work/repo"), c.expanded);
    }
}

TEST(BranchPickerFolder, WithoutAHomeATildeIsAFolderName) {
    // nullopt removes HOME for this test. The tilde then goes through the relative-path rule, and
    // the work tree's own closing slash must not produce a double one.
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(expand_tilde("~", "/work/repo"), "/work/repo/~");
    EXPECT_EQ(expand_tilde("~/x", "/work/repo/"), "/work/repo/~/x");
}

// Where the dialog opens, from the form's text and the suggestion, on a real folder tree.
TEST(BranchPickerFolder, TheDialogStartsAtTheNearestExistingFolder) {
    // Only work/repo and wts are created. For wts/new/deeper/x the search climbs past deeper and
    // new to wts, and the proposed name is still the last part, x. The process id in the final
    // case makes it unlikely that such a folder exists.
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "work/repo");
    std::filesystem::create_directories(dir / "wts");
    const std::string repo = dir / "work/repo", wts = dir / "wts";
    struct Case {
        std::string text, suggested;
        FolderDialogStart start;
    } cases[] = {
        {wts + "/feature", wts + "/dev", {wts, "feature"}},  // parent and name as typed
        {"../../wts/x", wts + "/dev", {wts, "x"}},           // relative to the work tree
        {wts + "/new/deeper/x", wts + "/dev", {wts, "x"}},   // up to a folder that exists
        {"/", wts + "/dev", {wts, ""}},                      // no name: the suggestion's parent
        {"/", "dev", {repo, ""}},                            // a suggestion without a parent
        {"/nowhere-" + std::to_string(::getpid()) + "/x", "", {"/", "x"}},  // the root always exists
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(folder_dialog_start(c.text, c.suggested, repo), c.start);
    }
}

TEST(BranchPickerFolder, AChosenPathFillsTheFieldAndACancelChangesNothing) {
    Picker picker(with_remotes(0));
    picker->select_next();
    picker->confirm_worktree();
    ASSERT_TRUE(std::holds_alternative<WorktreeFormStage>(picker->stage()));
    picker->set_folder_text("/data/wt/feature");
    std::optional<FolderDialogStart> asked;
    std::function<void(std::optional<std::string>)> pending;
    // Stands in for a real dialog by keeping the answer callback, so the test decides when the
    // answer comes, and whether the picker is still there by then.
    FolderDialog dialog = [&](const FolderDialogStart& start, auto answer) {
        asked = start;
        pending = std::move(answer);
    };

    picker->choose_folder(dialog);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->name, "feature");
    pending(std::nullopt);
    EXPECT_EQ(std::get<WorktreeFormStage>(picker->stage()).folder, "/data/wt/feature");

    picker->choose_folder(dialog);
    pending("/data/other");
    EXPECT_EQ(std::get<WorktreeFormStage>(picker->stage()).folder, "/data/other");
    EXPECT_EQ(picker->focus(), PickerFocus::Folder);

    // An answer after the picker closed reaches nothing.
    picker->choose_folder(dialog);
    // Destroys the picker while an answer is outstanding. The call after it has no expectation of
    // its own: it must simply not touch the destroyed object.
    picker.picker.reset();
    pending("/data/late");
}

TEST(BranchPickerFolder, OutsideTheFormNoDialogOpens) {
    Picker picker(with_remotes(0));
    // The picker is still on the list, where there is no folder text to fill, so the opener must
    // not even be called.
    bool opened = false;
    picker->choose_folder([&](const FolderDialogStart&, auto) { opened = true; });
    EXPECT_FALSE(opened);
}

// The window's opener: a save dialog in the start folder proposing the name, answered once.
TEST(BranchPickerFolder, TheFileDialogOpensThereAndAnswersOnce) {
    testing::TempDir dir;
    // A QPointer becomes null when Qt deletes the dialog, so the checks on it also catch a dialog
    // that went away too early.
    QPointer<QFileDialog> shown;
    FolderDialog dialog = folder_dialog(nullptr, [&](QWidget* parent) {
        shown = new QFileDialog(parent);
        // Qt's own widget dialog lets the test read the folder and the selected file without
        // depending on the desktop's dialog.
        shown->setOption(QFileDialog::DontUseNativeDialog);
        return shown.data();
    });
    std::vector<std::optional<std::string>> answers;
    dialog({dir.path(), "feature"}, [&](std::optional<std::string> path) { answers.push_back(path); });
    ASSERT_TRUE(shown);
    // Save mode accepts a name that doesn't exist yet, which is the usual case for a new worktree
    // folder.
    EXPECT_EQ(shown->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(to_utf8(shown->directory().absolutePath()), dir.path());
    ASSERT_FALSE(shown->selectedFiles().isEmpty());
    EXPECT_EQ(to_utf8(shown->selectedFiles().front()), dir / "feature");
    // Emitting the signal by hand plays the user's choice. The closing slash is there to show that
    // the answer comes back without it.
    emit shown->fileSelected(to_qstring(dir / "chosen/"));
    shown->reject();  // the dialog closing after its answer answers nothing more
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{dir / "chosen"}));

    answers.clear();
    dialog({dir.path(), ""}, [&](std::optional<std::string> path) { answers.push_back(path); });
    ASSERT_TRUE(shown);
    // Rejecting without a choice has to give exactly one answer, an empty optional, so that the
    // caller learns of the cancel.
    shown->reject();
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt}));
}

}  // namespace
}  // namespace tavrine::app
