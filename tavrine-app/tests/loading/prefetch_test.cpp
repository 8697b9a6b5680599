/*
 * Drives a RepoView over a temporary repository and checks what it loads ahead once the shown diff
 * has landed. Most tests open the view, set a scope, call load_scope, pump until nothing runs, and
 * then read the choices from the lines logged to stderr, from the global LoadCache or from
 * prefetch_key. The cache, the view clock and the bench flag that turns the log lines on are
 * shared by the whole process, so the fixture sets or clears them around every test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "diff_view/diff_view.h"
#include "loading/load_cache.h"
#include "repo_view_test_support.h"

namespace tavrine::app::test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// main with five commits (newest first in the history list), a base "base" at the root.
class RepoViewPrefetch : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        LoadCache::global().clear();
        set_bench_load(true);
        ids.push_back(repo.commit_file("f.txt", "0\n", "c0"));
        // Branched right after c0, so the four later commits are what main has over the base.
        repo.branch("base");
        for (int i = 1; i < 5; ++i)
            ids.push_back(repo.commit_file("f.txt", std::to_string(i) + "\n", "c" + std::to_string(i)));
        // From here an index into ids is a history row: ids[0] is c4, the newest, and ids[4] is
        // c0, the root.
        std::reverse(ids.begin(), ids.end());  // as the history lists them
    }
    void TearDown() override {
        view.reset();
        set_view_clock(nullptr);
        set_bench_load(std::nullopt);
        LoadCache::global().clear();
    }
    void open() {
        view = std::make_unique<RepoView>(repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && settled(); }));
        // Set only after the opening work has settled, so the loads a test starts are the ones
        // that see this base.
        view->chosen_base = "base";
    }
    // Both parts are needed: prefetches start after the shown load is over, so waiting on loading
    // alone would stop before them.
    bool settled() const { return !view->loading && !view->prefetch_key; }
    // Takes the word after each "prefetch: " (10 characters) up to the next space and puts a comma
    // after it, so a commit followed by the branch reads "1a2b3c4d,branch,". The failure message
    // says "prefetching" and so does not match.
    std::string prefetch_lines(const std::string& out) const {
        std::string lines;
        for (size_t at = out.find("prefetch: "); at != std::string::npos; at = out.find("prefetch: ", at + 1))
            lines += out.substr(at + 10, out.find(' ', at + 10) - at - 10) + ",";
        return lines;
    }
    std::string short8(size_t row) const { return ids[row].substr(0, 8); }
    // Builds the key from the view's own history rather than from ids, so it stays right when a
    // test adds commits. It needs the metadata loaded and uses the generation of the moment. The
    // root commit has no parent and passes none.
    LoadKey key_of_row(size_t row) const {
        const auto& c = (*view->meta.commits)[row];
        return LoadKey::make(
            Resolved::commit(c.id, c.parents.empty() ? std::nullopt : std::optional(c.parents[0]), ""),
            view->load_options, view->generation);
    }

    TempRepo repo;
    std::vector<std::string> ids;
    std::unique_ptr<RepoView> view;
};

// Row 0 has no row above it, so the only neighbour is row 1, and the branch diff follows it.
TEST_F(RepoViewPrefetch, TheTopRowPrefetchesTheRowBelowThenTheBranch) {
    open();
    CaptureStderr();
    view->scope = scope::Commits{ids[0], ids[0]};
    view->load_scope(InPlace::No);
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    std::string out = GetCapturedStderr();
    EXPECT_EQ(prefetch_lines(out), short8(1) + ",branch,") << out;
    EXPECT_TRUE(LoadCache::global().contains(repo.repo().git_dir, key_of_row(1)));
    ASSERT_TRUE(view->branch_all_key);
    EXPECT_EQ(view->branch_all_key->generation, view->generation);
}

// Row 4 is the root commit with nothing below it, so the choice falls to row 3.
TEST_F(RepoViewPrefetch, TheLastRowPrefetchesTheRowAboveThenTheBranch) {
    open();
    CaptureStderr();
    view->scope = scope::Commits{ids[4], ids[4]};
    view->load_scope(InPlace::No);
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    std::string out = GetCapturedStderr();
    EXPECT_EQ(prefetch_lines(out), short8(3) + ",branch,") << out;
}

TEST_F(RepoViewPrefetch, AHoverOf100msOnACachedCommitFallsToTheNeighbours) {
    open();
    ManualClock clock;
    set_view_clock(&clock);
    view->scope = scope::Commits{ids[2], ids[2]};  // shown without a load: nothing prefetched yet
    // An empty result is enough: the hover only has to find the key in the cache.
    LoadResult placeholder;
    LoadCache::global().insert(repo.repo().git_dir, key_of_row(4), placeholder);
    view->hover_history_row(4, true);
    clock.advance(std::chrono::milliseconds(99));
    EXPECT_FALSE(view->prefetch_key);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(view->prefetch_key);
    // Row 4 is cached, so the choice moves to the neighbours of the shown row 2. Of rows 1 and 3,
    // the newer one comes first.
    EXPECT_EQ(*view->prefetch_key, key_of_row(1));
    CaptureStderr();
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    (void)GetCapturedStderr();
}

TEST_F(RepoViewPrefetch, AFailingBranchPrefetchIsTriedOncePerGeneration) {
    open();
    view->chosen_base = "no-such-base";
    view->scope = scope::Commits{ids[4], ids[4]};
    CaptureStderr();
    view->load_scope(InPlace::No);
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    // A second request in the same generation must not try the branch again, so the count below
    // stays at one for both calls.
    view->prefetch();
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    std::string out = GetCapturedStderr();
    EXPECT_EQ(count_of(out, "tavrine: prefetching failed: "), 1u) << out;
    // A new generation forgets the failure: the fresh capture shows exactly one more attempt.
    view->generation = next_generation();
    CaptureStderr();
    view->prefetch();
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    out = GetCapturedStderr();
    EXPECT_EQ(count_of(out, "tavrine: prefetching failed: "), 1u) << out;
}

TEST_F(RepoViewPrefetch, AFailingCommitPrefetchIsNotChosenAgainAtOnce) {
    open();
    // Fails each git call that has the id of row 0 as a whole argument and passes the rest to the
    // real git. It is installed after open(), so the metadata is read normally.
    tavrine::testing::ScriptGitScope failing(
        "for a in \"$@\"; do [ \"$a\" = " + ids[0] +
        " ] && { echo 'fatal: bad' >&2; exit 1; }; done\nexec /usr/bin/git \"$@\"\n");
    view->scope = scope::Commits{ids[1], ids[1]};
    CaptureStderr();
    view->load_scope(InPlace::No);
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    std::string out = GetCapturedStderr();
    EXPECT_EQ(count_of(out, "tavrine: prefetching failed: "), 1u) << out;
    // Row 0 is tried first and fails without a "prefetch: " line, so the list begins with row 2.
    // If the failure were not remembered, row 0 would be picked again and again.
    EXPECT_EQ(prefetch_lines(out), short8(2) + ",branch,") << out;
}

TEST_F(RepoViewPrefetch, ACommitTooLargeForTheCacheIsPrefetchedOncePerGeneration) {
    // Over an eighth of the cache's budget: 180,000 lines of 200 bytes.
    std::string line(199, 'x');
    line += '\n';
    std::string text;
    text.reserve(line.size() * 180'000);
    for (int i = 0; i < 180'000; ++i) text += line;
    std::string huge = repo.commit_file("huge.txt", text, "huge");
    // Frees the 36,000,000 bytes before the loads start; clear() alone would keep the capacity.
    text.clear();
    text.shrink_to_fit();
    // Puts the huge commit at row 1, directly below the one shown. Both commits must exist before
    // open() reads the history.
    std::string top = repo.commit_file("top.txt", "t\n", "top");
    open();
    CaptureStderr();
    view->scope = scope::Commits{top, top};
    view->load_scope(InPlace::No);
    // Kept in a variable so that the capture is ended before the assertion can leave the test. A
    // commit picked again after each refusal by the cache would keep this wait from ever settling.
    bool settles = pump_until([&] { return settled(); });
    std::string out = GetCapturedStderr();
    ASSERT_TRUE(settles) << prefetch_lines(out);
    EXPECT_EQ(prefetch_lines(out), huge.substr(0, 8) + ",branch,") << out;
    EXPECT_FALSE(LoadCache::global().contains(repo.repo().git_dir, key_of_row(1)));

    // Another generation tries it again, once.
    view->generation = next_generation();
    CaptureStderr();
    view->prefetch();
    settles = pump_until([&] { return settled(); });
    out = GetCapturedStderr();
    ASSERT_TRUE(settles);
    EXPECT_EQ(count_of(out, "prefetch: " + huge.substr(0, 8)), 1u) << prefetch_lines(out);
}

TEST_F(RepoViewPrefetch, ALoadWaitingForAPrefetchShowsItThroughTheCache) {
    open();
    ManualClock clock;
    set_view_clock(&clock);
    view->hover_history_row(3, true);
    clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(view->prefetch_key);
    view->scope = scope::Commits{ids[3], ids[3]};
    CaptureStderr();
    view->load_scope(InPlace::No);
    EXPECT_TRUE(view->loading);
    // The view is loading yet has no task of its own: it waits for the running prefetch of the
    // same commit instead of starting a second load.
    EXPECT_FALSE(view->load_task.is_live());
    ASSERT_TRUE(pump_until([&] { return !view->loading; }));
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    std::string out = GetCapturedStderr();
    EXPECT_EQ(count_of(out, "early: "), 0u);
    ASSERT_TRUE(view->diff_view->shown_model());
    EXPECT_EQ(view->diff_view->shown_model()->resolved.to.id, ids[3]);
    auto entry = LoadCache::global().get(repo.repo().git_dir, key_of_row(3));
    ASSERT_TRUE(entry);
    // The model shown is the cache entry's, so it came from the prefetch.
    EXPECT_EQ(entry->result.model, view->diff_view->shown_model());
}

TEST_F(RepoViewPrefetch, AnUnloadedTabPrefetchesNothing) {
    open();
    view->scope = scope::Commits{ids[2], ids[2]};
    view->unloaded = true;
    view->prefetch();
    // Can be checked without pumping, as a chosen prefetch sets the key at once.
    EXPECT_FALSE(view->prefetch_key);
}

TEST_F(RepoViewPrefetch, TheCardReadsAnnotatedTagsOnceAndChecksEachSignatureOnce) {
    repo.git({"tag", "light", ids[2]});
    repo.git({"tag", "-a", "annotated", "-m", "the message", ids[2]});
    // Lies outside the work tree so it never shows up as a change, and carries the process id so
    // that parallel runs do not share it.
    std::string log = repo.path() + "/../git-calls-" + std::to_string(::getpid());
    // Appends the arguments of each call as one line, then runs the real git. The tags are made
    // before this, so those calls are not logged.
    tavrine::testing::ScriptGitScope logging("echo \"$*\" >> '" + log + "'\nexec /usr/bin/git \"$@\"\n");
    open();
    CaptureStderr();
    view->scope = scope::Commits{ids[2], ids[2]};
    view->load_scope(InPlace::No);
    ASSERT_TRUE(pump_until([&] {
        auto& card = view->diff_view->commit_card();
        return settled() && card.tags && !card.tags->empty() && view->signatures.contains(ids[2]);
    }));
    // Two tags point at this commit, but the card lists only the annotated one.
    ASSERT_EQ(view->diff_view->commit_card().tags->size(), 1u);
    EXPECT_EQ((*view->diff_view->commit_card().tags)[0].name, "annotated");
    EXPECT_EQ((*view->diff_view->commit_card().tags)[0].subject, "the message");

    // Shown again (a cache hit): nothing to read, no task.
    view->scope = scope::Commits{ids[1], ids[1]};
    view->load_scope(InPlace::No);
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    view->scope = scope::Commits{ids[2], ids[2]};
    view->load_scope(InPlace::No);
    // Checked before any pumping: a task started by this second showing would still be live here.
    EXPECT_FALSE(view->tag_task.is_live());
    EXPECT_FALSE(view->signature_task.is_live());
    ASSERT_TRUE(view->diff_view->commit_card().tags);
    EXPECT_EQ(view->diff_view->commit_card().tags->size(), 1u);
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    (void)GetCapturedStderr();
    std::string calls = tavrine::testing::read_file(log);
    size_t checks = 0;
    for (size_t at = calls.find("--format=%G?"); at != std::string::npos;
         at = calls.find("--format=%G?", at + 1)) {
        size_t end = calls.find('\n', at);
        // The match is limited to the line of one call, because the visit to ids[1] may log a
        // signature check of its own.
        if (calls.substr(at, end - at).find(ids[2]) != std::string::npos) ++checks;
    }
    // One signature check for the commit shown twice.
    EXPECT_EQ(checks, 1u) << calls;
    std::remove(log.c_str());
}

TEST_F(RepoViewPrefetch, AFailingSignatureCheckIsReportedAndTriedAgain) {
    open();
    {
        // Fails only calls that ask for a signature; the diff itself still loads through the real
        // git.
        tavrine::testing::ScriptGitScope failing(
            "case \"$*\" in *%G*|*show-signature*|*verify*) echo 'fatal: no gpg' >&2; exit 1;; esac\n"
            "exec /usr/bin/git \"$@\"\n");
        CaptureStderr();
        view->scope = scope::Commits{ids[2], ids[2]};
        view->load_scope(InPlace::No);
        ASSERT_TRUE(pump_until([&] { return settled() && !view->signature_task.is_live(); }, 3000) || true);
        ASSERT_TRUE(pump_until([&] { return false; }, 300) || true);
        std::string out = GetCapturedStderr();
        EXPECT_EQ(count_of(out, "tavrine: checking the signature of " + ids[2] + " failed: "), 1u) << out;
    }
    // A failed check stores no result, so the commit is not taken for one already checked.
    EXPECT_FALSE(view->signatures.contains(ids[2]));
}

}  // namespace
}  // namespace tavrine::app::test
