// The diff of a scope that needs nothing of the metadata starts with the metadata's queries instead of
// after them, and loads exactly what a load after them loads.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>

#include "diff_view/diff_view.h"
#include "loading/launch_read.h"
#include "loading/load_cache.h"
#include "process/program.h"
#include "repo_view_test_support.h"
#include "review/review.h"

namespace tavrine::app::test {
namespace {

// Everything a loaded diff shows, as text: the resolved target, the model's fingerprint and conflict
// state, each file (group, paths, status, counts, sizes, keys, its text) and each comment the diff view
// holds, with its place.
std::vector<std::string> described(const RepoView& view) {
    std::vector<std::string> out;
    auto model = view.diff_view->shown_model();
    if (!model || !model->shared) return {"no model"};
    const auto& shared = *model->shared;
    out.push_back(fmt::format("target {} fingerprint {:x} lines {} grouped {} conflicts {}",
                              model->resolved.target.to_arg(), model->fingerprint, shared.total_lines,
                              shared.grouped,
                              shared.has_conflicts ? (*shared.has_conflicts ? "yes" : "no") : "unknown"));
    for (const auto& file : shared.files) {
        out.push_back(fmt::format(
            "file {}:{} {} from {} status {} +{} -{} lines {} hunks {} binary {} untracked {} sizes {}/{} "
            "mode {}/{} key {} content {:x}\n{}",
            static_cast<int>(file->group.tag), file->group.index, file->path, file->old_path().value_or("-"),
            static_cast<int>(file->status), file->added, file->removed, file->lines.size(),
            file->hunks.size(), file->binary, file->untracked, file->old_size().value_or(0),
            file->new_size().value_or(0), file->old_mode().value_or("-"), file->new_mode().value_or("-"),
            file->key, file->content_key, file->text));
    }
    for (const auto& c : view.diff_view->comments()) {
        out.push_back(fmt::format("comment {} {} file {} line {} state {}", c.comment.id, c.comment.body,
                                  c.file_index ? std::to_string(*c.file_index) : "-",
                                  c.line_index ? std::to_string(*c.line_index) : "-",
                                  static_cast<int>(c.anchor_state)));
    }
    return out;
}

// main and other change conflict.txt apart and the merge of other stopped on it; then the work tree
// holds a modified, a staged, an unstaged deleted, a staged renamed, a binary, two untracked and an
// ignored file; a comment of branch main sits on mod.txt.
class DiffBesideMeta : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        LoadCache::global().clear();
        repo.write(".gitignore", "*.log\n");
        repo.write("mod.txt", "one\ntwo\nthree\n");
        repo.write("staged.txt", "s1\ns2\n");
        repo.write("del.txt", "gone soon\n");
        repo.write("ren_old.txt", "a long enough text\nfor git to see\nthe rename of it\nline four\n");
        repo.write("bin.dat", std::string("\0\1\2\3binary", 10));
        repo.write("conflict.txt", "base\n");
        repo.git({"add", "-A"});
        repo.commit("root");
        repo.branch("other");
        repo.checkout("other");
        repo.commit_file("conflict.txt", "theirs\n", "theirs");
        repo.checkout("main");
        repo.commit_file("conflict.txt", "ours\n", "ours");
        EXPECT_FALSE(repo.merge("other"));

        repo.write("mod.txt", "one\nTWO\nthree\n");
        repo.write("staged.txt", "s1\nS2\n");
        repo.git({"add", "staged.txt"});
        repo.remove("del.txt");
        repo.git({"mv", "ren_old.txt", "ren_new.txt"});
        repo.write("bin.dat", std::string("\0\1\2\4binary!", 11));
        repo.write("new.txt", "new\n");
        repo.write("dir/untracked.txt", "u\n");
        repo.write("build.log", "ignored\n");
        add_comment("main");
    }
    // The merge given up and a branch of main checked out with a commit of its own, the work tree still
    // changed: main is the base.
    void on_feature_branch() {
        repo.git({"merge", "--abort"});
        repo.git({"checkout", "-q", "-b", "feature"});
        repo.commit_file("feature.txt", "feature\n", "feature");
        repo.write("mod.txt", "one\nTWO\nthree\n");
        repo.write("new.txt", "new\n");
    }
    void TearDown() override {
        view.reset();
        LoadCache::global().clear();
    }

    void add_comment(const std::string& branch) {
        auto resolved = Target(Target::Worktree{}).resolve_with(repo.repo(), std::nullopt);
        ASSERT_TRUE(resolved);
        review::NewComment comment;
        comment.file = "mod.txt";
        comment.body = "on " + branch;
        comment.line = 2;
        auto added = Store::for_branch(repo.repo(), branch).add(repo.repo(), *resolved, comment);
        ASSERT_TRUE(added) << added.error().full();
    }

    bool settled() const {
        return view->meta.meta_loaded && view->meta_applied_generation == view->meta_generation &&
               !view->loading && !view->load_task.is_live() && !view->prefetch_key;
    }

    // A new tab whose scope is set before its first metadata is read, as a restored one would be.
    void open_on(const Scope& scope) {
        view = std::make_unique<RepoView>(repo.repo());
        view->scope = scope;
        if (auto* branch = std::get_if<scope::Branch>(&scope)) view->last_changes = branch->changes;
        ASSERT_TRUE(pump_until([&] { return settled(); }));
    }

    // The scope loaded again the way the metadata's apply loads it, the cache emptied first.
    std::vector<std::string> loaded_after_meta() {
        LoadCache::global().clear();
        view->load_after_meta = true;
        view->load_scope(InPlace::No);
        view->load_after_meta = false;
        EXPECT_TRUE(pump_until([&] { return settled(); }));
        return described(*view);
    }

    TempRepo repo;
    std::unique_ptr<RepoView> view;
};

TEST_F(DiffBesideMeta, EveryScopeLoadsWhatALoadAfterTheMetadataLoads) {
    std::string head = repo.head();
    const Scope scopes[] = {scope::Branch{Changes::Uncommitted},
                            scope::Branch{Changes::All},
                            scope::Branch{Changes::Committed},
                            scope::Commits{head, head},
                            scope::Compare{"other"},
                            scope::FileHistory{"mod.txt", std::nullopt}};
    for (const Scope& scope : scopes) {
        SCOPED_TRACE(fmt::format("scope #{}", scope.index()));
        open_on(scope);
        Scope shown = view->scope;
        auto first = described(*view);
        EXPECT_EQ(loaded_after_meta(), first);
        EXPECT_EQ(view->scope, shown);
        EXPECT_EQ(view->diff_loads_started, 2u) << "one load on opening, one asked for here";
    }
}

TEST_F(DiffBesideMeta, TheUncommittedChangesStartBeforeTheMetadataAndLoadOnce) {
    open_on(scope::Branch{Changes::Uncommitted});
    ASSERT_EQ(view->scope_loads.size(), 1u);
    EXPECT_FALSE(view->scope_loads[0].after_meta);
    EXPECT_EQ(view->diff_loads_started, 1u);
    auto shown = described(*view);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.front().rfind("target worktree ", 0), 0u) << shown.front();
    auto has = [&](const std::string& part) {
        return std::any_of(shown.begin(), shown.end(), [&](auto& s) { return s.find(part) != s.npos; });
    };
    for (const char* path :
         {"conflict.txt", "mod.txt", "staged.txt", "del.txt", "ren_new.txt from ren_old.txt", "bin.dat",
          "new.txt", "dir/untracked.txt", "comment", "on main"})
        EXPECT_TRUE(has(path)) << path;
    EXPECT_FALSE(has("build.log"));
}

// The record the view holds names the branch the tab had; the diff started beside the new request must
// not take the review store from it: neither in the reload that follows the cached diff when the work
// tree changed since, nor in the comments placed on the cached diff when nothing did.
TEST_F(DiffBesideMeta, AfterABranchChangeTheCommentsAreTheNewBranchs) {
    repo.git({"merge", "--abort"});
    repo.branch("feature");
    add_comment("feature");
    struct Case {
        const char* name;
        bool tree_changed;
    };
    for (Case c : {Case{"the work tree changed", true}, Case{"nothing changed", false}}) {
        SCOPED_TRACE(c.name);
        LoadCache::global().clear();
        repo.checkout("main");
        open_on(scope::Branch{Changes::Uncommitted});
        ASSERT_EQ(view->meta.current_branch, std::optional<std::string>("main"));
        repo.checkout("feature");
        if (c.tree_changed) view->generation = next_generation();
        uint64_t comment_loads = view->comment_loads_applied();
        view->refresh_meta(true);
        ASSERT_TRUE(pump_until(
            [&] { return settled() && (c.tree_changed || view->comment_loads_applied() > comment_loads); }));
        auto beside = described(*view);
        ASSERT_GE(beside.size(), 2u);
        EXPECT_NE(beside.back().find("on feature"), std::string::npos) << beside.back();
        EXPECT_EQ(loaded_after_meta(), beside);
    }
}

// The branch against its base starts once the metadata has read HEAD, the branch and the default base,
// and the record's apply loads nothing again.
TEST_F(DiffBesideMeta, TheBranchAgainstItsBaseStartsBeforeTheMetadataAndLoadsOnce) {
    on_feature_branch();
    for (Changes changes : {Changes::All, Changes::Committed}) {
        SCOPED_TRACE(debug_name(changes));
        open_on(scope::Branch{changes});
        ASSERT_EQ(view->scope_loads.size(), 1u);
        EXPECT_FALSE(view->scope_loads[0].after_meta);
        EXPECT_EQ(view->diff_loads_started, 1u);
        EXPECT_EQ(view->scope, Scope(scope::Branch{changes}));
        auto shown = described(*view);
        EXPECT_EQ(loaded_after_meta(), shown);
    }
}

// The launch read HEAD, the branch and the default base while the window was built: the tab's diff
// starts with its first metadata load, before that load has read them again. When HEAD moved since,
// the record's apply loads the diff again; either way what shows is what a load after the metadata
// loads.
TEST_F(DiffBesideMeta, TheHeadTheLaunchReadStartsTheBranchsDiffAtOnce) {
    on_feature_branch();
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "HEAD moved after the launch read it" : "HEAD as the launch read it");
        std::promise<Result<Repo>> found;
        found.set_value(repo.repo());
        start_launch_reads(found.get_future().share(), std::chrono::seconds(5));
        ASSERT_TRUE(pump_until([&] { return launch_head(repo.repo()).has_value(); }));
        if (moved) repo.commit_file("later.txt", "later\n", "later");
        view = std::make_unique<RepoView>(repo.repo());
        view->scope = scope::Branch{Changes::All};
        view->last_changes = Changes::All;
        view->start_first_meta();
        EXPECT_EQ(view->diff_loads_started, 1u) << "the diff waited for the metadata's own head";
        close_launch_reads();
        ASSERT_TRUE(pump_until([&] { return settled(); }));
        if (!moved) EXPECT_EQ(view->diff_loads_started, 1u);
        EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::All}));
        auto shown = described(*view);
        const bool later_shown = std::any_of(shown.begin(), shown.end(), [](const std::string& line) {
            return line.starts_with("file ") && line.find(" later.txt ") != std::string::npos;
        });
        EXPECT_EQ(later_shown, moved) << "the diff of the HEAD the metadata read";
        EXPECT_EQ(loaded_after_meta(), shown);
    }
}

// Without a base the record's apply moves the tab to its uncommitted changes: nothing starts early.
TEST_F(DiffBesideMeta, WithoutABaseTheBranchWaitsForTheMetadata) {
    repo.git({"merge", "--abort"});
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.git({"branch", "-q", "-D", "main"});
    open_on(scope::Branch{Changes::All});
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::Uncommitted}));
    ASSERT_EQ(view->scope_loads.size(), 1u);
    EXPECT_TRUE(view->scope_loads[0].after_meta);
    EXPECT_EQ(view->diff_loads_started, 1u);
}

// git's status is held back until a diff has started (a few seconds at most): when the diff waited for
// the metadata, the status ended first.
TEST_F(DiffBesideMeta, TheDiffsGitStartsBeforeTheStatusEnds) {
    const std::string real = program::DEFAULT_GIT->path;
    tavrine::testing::TempDir marks;
    const std::string log = marks / "log", started = marks / "diff-started";
    tavrine::testing::ScriptGitScope git(
        fmt::format("status=0; diff=0; listing=0\n"
                    "for a in \"$@\"; do case \"$a\" in status) status=1;; diff) diff=1;; "
                    "--ignore-submodules=all) listing=1;; esac; done\n"
                    "if [ $diff = 1 ]; then echo diff >> '{log}'; : > '{started}'; fi\n"
                    "if [ $status = 1 ] && [ $listing = 0 ]; then\n"
                    "  n=0; while [ ! -e '{started}' ] && [ $n -lt 100 ]; do sleep 0.05; n=$((n+1)); done\n"
                    "  '{real}' \"$@\"; code=$?; echo status >> '{log}'; exit $code\n"
                    "fi\n"
                    "exec '{real}' \"$@\"\n",
                    fmt::arg("log", log), fmt::arg("started", started), fmt::arg("real", real)));
    for (Changes changes : {Changes::Uncommitted, Changes::All}) {
        SCOPED_TRACE(debug_name(changes));
        if (changes == Changes::All) on_feature_branch();
        std::filesystem::remove(log);
        std::filesystem::remove(started);
        open_on(scope::Branch{changes});
        std::string order = tavrine::testing::read_file(log);
        // One status: the diff's untracked files come from the metadata's.
        ASSERT_NE(order.find("status\n"), std::string::npos) << order;
        EXPECT_EQ(order.find("status\n"), order.rfind("status\n")) << order;
        EXPECT_EQ(order.rfind("diff\n", 0), 0u) << "git ran, in order:\n" << order;
        EXPECT_LT(order.find("diff\n"), order.find("status\n"));
        EXPECT_NE(described(*view).size(), 1u);
    }
}

}  // namespace
}  // namespace tavrine::app::test
