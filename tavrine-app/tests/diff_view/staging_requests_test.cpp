// Stage, unstage and discard requests built by the diff view over real work trees: what the keys and
// buttons send for the selection, the hunk in view, a file and a group, and what they refuse with.
#include <filesystem>

#include "cards/staging_requests.h"
#include "diff_view_input_support.h"
#include "operations/staging_jobs.h"

namespace tavrine::app::test {
namespace {

using K = tavrine::LineKind;
using Tag = model::DiffSource::Tag;
using namespace diff_view;

// `n` is the line's number on its own side: the old file's for a removed line, the new file's for
// an added one.
stage::PickedLine removed(uint32_t n, std::string text) { return {std::move(text), n, K::Removed}; }
stage::PickedLine added(uint32_t n, std::string text) { return {std::move(text), n, K::Added}; }

// Staged: a.txt (one line changed) and new.txt (renamed from old.txt and edited). Unstaged: b.txt (two
// hunks, one on a TAB-indented line), the submodule sub (moved to a new commit) and the untracked u.txt.
struct StagingTree : ::testing::Test {
    TempRepo repo;
    std::shared_ptr<const model::DiffModel> model;
    StagingTree() {
        use_settings();
        std::string b = numbered(40);
        b.replace(b.find("line 20\n"), 8, "\ttab 20\n");
        repo.write("a.txt", numbered(40));
        repo.write("b.txt", b);
        repo.write("old.txt", numbered(30));
        repo.git({"init", "-q", "sub"});
        // The inner repository needs a commit before the outer `git add .`, because git refuses to
        // add a nested repository that has none. With one, it is recorded as a link to that
        // commit.
        sub_commit("one");
        repo.git({"add", "."});
        repo.git({"commit", "-qm", "base"});
        repo.write("a.txt", numbered(40, 5));
        repo.git({"mv", "old.txt", "new.txt"});
        repo.write("new.txt", numbered(30, 12));
        // `git mv` stages only the rename; the edit made to new.txt after it needs this second
        // add. Nothing is added after this point, so the changes below stay unstaged.
        repo.git({"add", "a.txt", "new.txt"});
        b.replace(b.find("\ttab 20\n"), 8, "\ttab 20 changed\n");
        b.replace(b.find("line 10\n"), 8, "changed 10\n");
        repo.write("b.txt", b);
        repo.write("u.txt", "untracked\n");
        sub_commit("two");
        model = load(repo, Target(Target::Worktree{}));
    }
    void sub_commit(const std::string& name) const {
        repo.write("sub/" + name, name);
        repo.git({"-C", "sub", "add", "."});
        // The identity is passed on the command line so that the commit doesn't depend on the git
        // settings of the machine running the test.
        repo.git({"-C", "sub", "-c", "user.name=t", "-c", "user.email=t@e", "commit", "-qm", name});
    }
    uint32_t index(const std::string& path) const {
        for (size_t i = 0; i < model->shared->files.size(); ++i)
            if (model->shared->files[i]->path == path) return uint32_t(i);
        ADD_FAILURE() << path;
        return 0;
    }
    const model::FileModel& file(const std::string& path) const { return *model->shared->files[index(path)]; }
    // The line index in `path` of the line showing `text` with `kind`.
    TextPos at(const std::string& path, std::string_view text, K kind, uint32_t byte = 0) const {
        return {index(path), line_with(file(path), text, int(kind)), byte};
    }
    // A whole-line selection from the line of `from` to the line of `to`.
    static DiffSelection lines(TextPos from, TextPos to) { return DiffSelection::between(from, to, 2, true); }
    // The scroll offset that puts the first hunk header of `path` at the top.
    float hunk_top(const RowLayout& layout, const std::string& path) const {
        // A hunk row's `a` is an index into `gaps`, and the gap names the file. Hunk rows are
        // walked in order, so the first match is the file's first hunk.
        for (uint64_t row : layout.hunk_rows)
            if (layout.gaps[layout.rows[row].a].file == index(path)) return layout.top(row);
        ADD_FAILURE() << path;
        return 0;
    }
};

// Checks the fixture itself, so that a change in how the tree is loaded fails here by name and not
// only as odd requests in the cases below.
TEST_F(StagingTree, TheModelHoldsTheGroupsTheCasesRelyOn) {
    EXPECT_EQ(file("a.txt").group.tag, Tag::Staged);
    EXPECT_EQ(file("new.txt").old_path(), "old.txt");
    EXPECT_EQ(file("b.txt").group.tag, Tag::Unstaged);
    EXPECT_TRUE(std::holds_alternative<model::SubmoduleFile>(file("sub").special()));
    EXPECT_TRUE(file("u.txt").untracked);
}

TEST_F(StagingTree, KeysSendTheSelectedLinesOfTheRightGroupOrSayWhyNot) {
    const TextPos a_removed = at("a.txt", "line 5", K::Removed);
    // The shown text has the TAB expanded to four spaces, so lookups use spaces, while the
    // requests below must carry the real "\t" to match the file.
    const TextPos b_tab_added = at("b.txt", "    tab 20 changed", K::Added);
    const TextPos b_tab_removed = at("b.txt", "    tab 20", K::Removed);
    const std::vector<stage::PickedLine> b_lines = {removed(10, "line 10"), added(10, "changed 10"),
                                                    removed(20, "\ttab 20"), added(20, "\ttab 20 changed")};
    // An empty `sent` means that the key must send nothing. `selection_kept` is checked only when
    // true; a request that was sent must always clear the selection.
    struct Case {
        const char* name;
        std::function<void(DiffView&)> setup;
        const char* key;
        std::optional<StagingOp> sent;
        std::string status;  // empty: none
        bool selection_kept = false;
    } cases[] = {
        {"stage over a staged and an unstaged file sends the unstaged lines",
         [&](DiffView& v) { v.selection = lines(a_removed, b_tab_added); }, "s",
         staging_op::Lines{false, {{"b.txt", b_lines, false}}}, ""},
        {"unstage over the same sends the staged file's lines, the rename left out",
         [&](DiffView& v) { v.selection = lines(a_removed, b_tab_added); }, "shift-s",
         staging_op::Lines{true, {{"a.txt", {removed(5, "line 5"), added(5, "changed 5")}, false}}}, ""},
        {"a line of a renamed file",
         [&](DiffView& v) {
             // Here the renamed file is all there is, so the key is refused with a message; in the
             // case above the rename was dropped silently because a.txt still had lines to send.
             TextPos p = at("new.txt", "changed 12", K::Added);
             v.selection = lines(p, p);
         },
         "shift-s", std::nullopt, "Stage this file whole", true},
        {"the wrong group names the key that does it",
         [&](DiffView& v) { v.selection = lines(a_removed, a_removed); }, "s", std::nullopt,
         "That's already staged; Shift+S unstages it", true},
        {"unstaging unstaged lines", [&](DiffView& v) { v.selection = lines(b_tab_added, b_tab_added); },
         "shift-s", std::nullopt, "That isn't staged; S stages it", true},
        {"discarding staged lines", [&](DiffView& v) { v.selection = lines(a_removed, a_removed); }, "d",
         std::nullopt, "Unstage it first; only unstaged changes can be discarded", true},
        {"busy: nothing at all",
         [&](DiffView& v) {
             v.selection = lines(b_tab_removed, b_tab_added);
             // While a request is pending the key sends nothing and shows no status, yet it still
             // counts as handled.
             v.staging_pending = true;
         },
         "s", std::nullopt, "", true},
        {"TABs come back and each line keeps its side's number",
         [&](DiffView& v) { v.selection = lines(b_tab_removed, b_tab_added); }, "s",
         staging_op::Lines{false,
                           {{"b.txt", {removed(20, "\ttab 20"), added(20, "\ttab 20 changed")}, false}}},
         ""},
        {"an end at byte 0 leaves that line out",
         [&](DiffView& v) { v.selection = DiffSelection::between(b_tab_removed, b_tab_added, 2, false); },
         "s", staging_op::Lines{false, {{"b.txt", {removed(20, "\ttab 20")}, false}}}, ""},
        {"a selection of context lines only",
         [&](DiffView& v) {
             TextPos p = at("b.txt", "line 9", K::Context);
             v.selection = lines(p, p);
         },
         "s", std::nullopt, "No changed lines are selected", true},
        {"a collapsed file's lines are not picked",
         [&](DiffView& v) {
             // Picking goes by what is shown: with b.txt collapsed, a selection that spans its
             // changed lines is treated like one without changes.
             v.toggle_collapse(index("b.txt"));
             v.selection = lines(b_tab_removed, b_tab_added);
         },
         "s", std::nullopt, "No changed lines are selected", true},
        {"no selection: the hunk at the top", [&](DiffView& v) { v.jump_to(hunk_top(*v.rows(), "b.txt")); },
         "s", staging_op::Lines{false, {{"b.txt", {removed(10, "line 10"), added(10, "changed 10")}, false}}},
         ""},
        {"a caret counts as no selection",
         [&](DiffView& v) {
             v.jump_to(hunk_top(*v.rows(), "b.txt"));
             // The caret sits in the second hunk, but it selects nothing, so D falls back to the
             // hunk in view. It has to ask first, which is why neither a request nor a status is
             // expected.
             v.selection = DiffSelection::between(b_tab_added, b_tab_added, 2, false);
         },
         "d", std::nullopt, "", false},
        {"no selection over the staged group", [&](DiffView& v) { v.jump_to(hunk_top(*v.rows(), "a.txt")); },
         "s", std::nullopt, "That's already staged; Shift+S unstages it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own screen, so a collapsed file, a pending flag or a scroll position
        // can't reach the next one. The model is shared and only read.
        InputScreen s;
        s.show(model);
        c.setup(*s.view);
        const auto selection = s.view->selection;
        std::vector<PromptRequest> asked;
        // The question is recorded and never answered, so a discard stops at the prompt and sends
        // nothing.
        s.view->prompt = [&](QWidget*, PromptRequest request, PromptAnswer) { asked.push_back(request); };
        EXPECT_EQ(s.key(c.key), ui::KeyDispatcher::Outcome::Handled);
        auto sent = s.taken<diff_event::StagingRequested>();
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].op, *c.sent);
            EXPECT_FALSE(s.view->selection);  // staged lines leave the selection
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(s.statuses(), c.status.empty() ? std::vector<std::string>{} : std::vector{c.status});
        if (c.selection_kept) {
            EXPECT_EQ(s.view->selection, selection);
        }
        // Of the cases above only the caret one matches: key D, no status and nothing sent.
        if (std::string_view(c.key) == "d" && c.status.empty() && !c.sent) {
            // The hunk in view goes to the question first.
            ASSERT_EQ(asked.size(), 1u);
            // Two lines for one edit: removed 10 and added 10.
            EXPECT_EQ(asked[0].message, "Discard 2 changed lines?");
        }
    }
}

TEST_F(StagingTree, ButtonsNameRenamesByBothPathsAndDiscardAllLeavesSubmodulesOut) {
    RecordingView r;
    r.view.set_diff(model, {}, false);
    // Answers every question at once with choice 0, the consent, so the discard cases send their
    // request within the same call.
    r.view.prompt = [](QWidget*, PromptRequest, PromptAnswer answer) { answer(0); };
    struct Case {
        const char* name;
        StageTarget target;
        bool discard;
        StagingOp sent;
    } cases[] = {
        {"a renamed file", OneFile{index("new.txt")}, false, staging_op::Paths{true, {"new.txt", "old.txt"}}},
        {"unstage all", AllFiles{uint32_t(Tag::Staged)}, false, staging_op::All{true}},
        {"stage all", AllFiles{uint32_t(Tag::Unstaged)}, false, staging_op::All{false}},
        {"discard all", AllFiles{uint32_t(Tag::Unstaged)}, true,
         staging_op::DiscardPaths{{"b.txt", "u.txt"}, DiscardWhat::WholeGroup, 2}},
        {"discard a file", OneFile{index("b.txt")}, true,
         staging_op::DiscardPaths{{"b.txt"}, DiscardWhat::Files, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.events.clear();
        if (c.discard)
            r.view.discard_request(c.target);
        else
            r.view.stage_request(c.target);
        auto sent = r.taken<diff_event::StagingRequested>();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].op, c.sent);
    }
    // A hunk index from before a reload asks for nothing.
    r.events.clear();
    // `gaps.size()` is one past the last valid hunk, the kind of index that a shorter reloaded
    // diff leaves behind.
    r.view.stage_request(OneHunk{uint32_t(r.view.rows()->gaps.size())});
    EXPECT_TRUE(r.events.empty());
}

TEST_F(StagingTree, ACommitDiffSendsStagingBackToUncommittedChanges) {
    repo.git({"add", "b.txt"});
    // A commit takes the whole index, so it also holds the edits to a.txt and new.txt that the
    // fixture staged, and the loaded diff is that of a commit.
    repo.git({"commit", "-qm", "more"});
    InputScreen s;
    s.show(load_head(repo));
    s.view->selection = DiffSelection{0, 0, 0, 0, 3, 0, 2, true};
    s.key("s");
    s.key("shift-s");
    s.key("d");
    // With staging pending the key would be silent on a work tree diff; here the fourth status
    // must still appear.
    s.view->staging_pending = true;  // the refusal comes first
    s.key("s");
    EXPECT_EQ(s.statuses(), (std::vector<std::string>{
                                "Stage from Uncommitted changes", "Stage from Uncommitted changes",
                                "Discard from Uncommitted changes", "Stage from Uncommitted changes"}));
    EXPECT_TRUE(s.taken<diff_event::StagingRequested>().empty());
}

TEST(DiffStaging, NoHunkOnScreenWhenTheDiffShowsNone) {
    use_settings();
    TempRepo repo;
    repo.write("run.sh", "echo hi\n");
    repo.commit("base");
    // Only the mode changes. Git tracks the owner's execute bit, so the file is listed as changed
    // but has no lines and so no hunk for the keys to act on.
    std::filesystem::permissions(repo / "run.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    InputScreen s;
    s.show(load(repo, Target(Target::Worktree{})));
    s.key("s");
    s.key("d");
    EXPECT_EQ(s.statuses(), (std::vector<std::string>{"No hunk on screen", "No hunk on screen"}));
}

// Three lines picked in the first of two hunks go through the repository view's job into the index,
// and nothing else does.
TEST(DiffStaging, PickedLinesReachTheIndexAndNothingElse) {
    use_settings();
    TempRepo repo;
    repo.write("c.txt", numbered(40));
    repo.commit("base");
    std::string now = numbered(40, 30);
    now.insert(now.find("line 6\n"), "new a\nnew b\nnew c\nnew d\n");
    repo.write("c.txt", now);
    InputScreen s;
    s.show(load(repo, Target(Target::Worktree{})));
    const model::FileModel& c = *s.view->shown_model()->shared->files.at(0);
    ASSERT_EQ(c.hunks.size(), 2u);
    // The selection ends on "new c", in the middle of the run of added lines, so staging has to
    // split the hunk and leave "new d" behind.
    s.view->selection = DiffSelection{0, line_with(c, "new a"), 0, 0, line_with(c, "new c"), 5, 2, true};
    s.key("s");
    auto sent = s.taken<diff_event::StagingRequested>();
    ASSERT_EQ(sent.size(), 1u);
    // The request goes to the job exactly as the view built it, so wrong text or a wrong line
    // number would show up in the index.
    auto result = run_staging_job(repo.repo(), sent[0].op);
    ASSERT_TRUE(std::holds_alternative<staging_outcome::Done>(result.outcome));
    std::string want = numbered(40);
    want.insert(want.find("line 6\n"), "new a\nnew b\nnew c\n");
    EXPECT_EQ(repo.git({"show", ":c.txt"}), want);
    EXPECT_EQ(repo.read("c.txt"), now);
}

}  // namespace
}  // namespace tavrine::app::test
