/*
 * Checks the cache of finished loads without running git: its limits on entries and on estimated
 * bytes, the order in which entries are dropped, and what makes two keys equal. Helpers build
 * results from empty models or from file models padded to a wanted size, so the arithmetic of the
 * budget can be tested to the byte. The front of the entry list is the one used last and the back
 * is the next to go. The last test covers the benchmark flag and the rounding of durations.
 */
#include <gtest/gtest.h>

#include "loading/load_cache.h"
#include "temp_repo.h"

namespace tavrine::app {
namespace {

// Keys made here differ in the id alone, so tests can tell entries apart by it.
LoadKey key_of(const std::string& id) { return LoadKey::make(Resolved::commit(id, std::nullopt, ""), {}, 0); }

// The handles are moved in, not the files copied, so one handle passed to two results stays a
// single file model, which the tests of shared sizes depend on.
LoadResult result_with(std::vector<model::FileHandle> files) {
    auto shared = std::make_shared<model::DiffShared>();
    shared->files = std::move(files);
    auto model = std::make_shared<model::DiffModel>();
    model->shared = std::move(shared);
    LoadResult result;
    result.model = std::move(model);
    return result;
}

model::FileHandle file_of_size(uint64_t size) {
    auto file = std::make_shared<model::FileModel>();
    // The estimate includes the capacity of the text, so taking that away leaves the fixed part,
    // and reserving the rest brings the total to the wanted size. The text itself stays empty. The
    // size must not be below the fixed part, or the unsigned subtraction wraps.
    uint64_t base = estimated_size(*file) - file->text.capacity();
    file->text.reserve(size - base);
    return file;
}

class LoadCacheTest : public ::testing::Test {
protected:
    LoadCache cache;
};

TEST_F(LoadCacheTest, TheSixtyFifthInsertDropsTheOldestAndAHitMovesToTheFront) {
    for (int i = 0; i < 65; ++i)
        EXPECT_TRUE(cache.insert("/r/.git", key_of(std::to_string(i)), result_with({})));
    // Keys 0 to 64 went in and 64 entries are kept, so 0 is gone and 1 is now at the back.
    ASSERT_EQ(cache.entries().size(), 64u);
    EXPECT_FALSE(cache.contains("/r/.git", key_of("0")));
    EXPECT_EQ(cache.entries().back().key, key_of("1"));
    // Before this hit the list begins 64, 63, 62, so the entry moves up from third place.
    ASSERT_TRUE(cache.get("/r/.git", key_of("62")));
    EXPECT_EQ(cache.entries().front().key, key_of("62"));
    // contains does not count as use
    EXPECT_TRUE(cache.contains("/r/.git", key_of("1")));
    EXPECT_EQ(cache.entries().back().key, key_of("1"));
}

TEST_F(LoadCacheTest, AnEntryMayTakeAnEighthOfTheBudgetAndNoMore) {
    // The budget of 256 MiB is 268,435,456 bytes, an eighth of which is 33,554,432: exactly that
    // is taken, and one byte more is refused.
    EXPECT_TRUE(cache.insert("/r/.git", key_of("a"), result_with({file_of_size(33'554'432)})));
    EXPECT_FALSE(cache.insert("/r/.git", key_of("a"), result_with({file_of_size(33'554'433)})));
    // The older entry of the same key is gone all the same.
    EXPECT_TRUE(cache.entries().empty());
    // A file model listed twice counts once; two of the same size do not.
    auto half = file_of_size(20'000'000);
    // Listed twice, the file counts 20,000,000 bytes and passes. Two separate files make
    // 40,000,000, which is over the eighth.
    EXPECT_TRUE(cache.insert("/r/.git", key_of("b"), result_with({half, half})));
    EXPECT_FALSE(cache.insert("/r/.git", key_of("c"), result_with({half, file_of_size(20'000'000)})));
}

TEST_F(LoadCacheTest, OneKeyIsOneEntryPerGitDirectory) {
    cache.insert("/r/.git", key_of("a"), result_with({}));
    cache.insert("/r/.git", key_of("b"), result_with({}));
    // The trailing slash does not make another directory, so this replaces the first entry and
    // puts it at the front.
    cache.insert("/r/.git/", key_of("a"), result_with({}));
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries().front().key, key_of("a"));
    cache.insert("/r/.git/worktrees/side", key_of("a"), result_with({}));
    EXPECT_EQ(cache.entries().size(), 3u);
    // The doubled slash is evened out too. Directories are compared whole, not by prefix, so the
    // worktree's directory below this one keeps its entry.
    cache.remove_repository("/r//.git");
    ASSERT_EQ(cache.entries().size(), 1u);
    EXPECT_EQ(cache.entries().front().git_dir, "/r/.git/worktrees/side");
}

TEST_F(LoadCacheTest, AFileModelSharedByTwoEntriesIsCountedOnce) {
    auto file = file_of_size(100'000);
    cache.insert("/r/.git", key_of("a"), result_with({file}));
    cache.insert("/r/.git", key_of("b"), result_with({file}));
    std::vector<const LoadCacheEntry*> both = {&cache.entries()[0], &cache.entries()[1]};
    EXPECT_EQ(estimated_size(both), 100'000u);
    // Eight shared entries of 40 MiB each would be over budget if each were charged.
    LoadCache big;
    auto large = file_of_size(33'000'000);
    // Ten entries charged separately would come to 330,000,000 bytes, beyond the budget. Counted
    // once, the file takes 33,000,000 and all ten stay.
    for (int i = 0; i < 10; ++i) big.insert("/r/.git", key_of(std::to_string(i)), result_with({large}));
    EXPECT_EQ(big.entries().size(), 10u);
}

TEST_F(LoadCacheTest, OverTheBudgetTheOldestEntriesGo) {
    // Eight of 30,000,000 bytes fit in 256 MiB, a ninth does not: the back goes, the new front stays.
    for (int i = 0; i < 9; ++i)
        cache.insert("/r/.git", key_of(std::to_string(i)), result_with({file_of_size(30'000'000)}));
    // Eight entries take 240,000,000 bytes and a ninth makes 270,000,000, over 268,435,456, so
    // dropping key 0 is enough to fit again.
    ASSERT_EQ(cache.entries().size(), 8u);
    EXPECT_EQ(cache.entries().front().key, key_of("8"));
    EXPECT_EQ(cache.entries().back().key, key_of("1"));
    // One used again is kept over the others.
    ASSERT_TRUE(cache.get("/r/.git", key_of("1")));
    // The hit moved 1 to the front and left 2 at the back, so 2 is what this insert pushes out.
    cache.insert("/r/.git", key_of("9"), result_with({file_of_size(30'000'000)}));
    EXPECT_TRUE(cache.contains("/r/.git", key_of("1")));
    EXPECT_FALSE(cache.contains("/r/.git", key_of("2")));
}

TEST_F(LoadCacheTest, TheHeldSizeFollowsEveryChangeCountingSharedFilesOnce) {
    auto shared = file_of_size(10'000);
    // Compares the total the cache keeps as it goes with one computed afresh over all entries,
    // where a file shared between them counts once.
    auto check = [&] {
        std::vector<const LoadCacheEntry*> all;
        for (const auto& entry : cache.entries()) all.push_back(&entry);
        EXPECT_EQ(cache.held_size(), estimated_size(all));
    };
    cache.insert("/r/.git", key_of("a"), result_with({shared, file_of_size(2'000)}));
    cache.insert("/r/.git", key_of("b"), result_with({shared, shared, file_of_size(3'000)}));
    cache.insert("/s/.git", key_of("a"), result_with({shared}));
    check();
    cache.insert("/r/.git", key_of("a"), result_with({file_of_size(4'000)}));  // replaces the first
    check();
    // A file that grew after it was stored is measured again when its entry is used.
    auto growing = std::const_pointer_cast<model::FileModel>(file_of_size(5'000));
    cache.insert("/r/.git", key_of("c"), result_with({growing}));
    // The file grows through a handle the cache knows nothing of, so its total can catch up only
    // when the entry is next used.
    growing->text.reserve(growing->text.capacity() + 7'000);
    ASSERT_TRUE(cache.get("/r/.git", key_of("c")));
    check();
    cache.remove_repository("/r/.git");
    check();
    // This entry still holds the shared file after the other directory's entries are gone, so the
    // total may reach zero only now.
    cache.remove_repository("/s/.git");
    EXPECT_EQ(cache.held_size(), 0u);
}

TEST_F(LoadCacheTest, KeysOfTheWorkTreeCarryTheGenerationAndCommitKeysNot) {
    Resolved worktree;
    worktree.from = target::Endpoint::index();
    worktree.to = target::Endpoint::worktree();
    EXPECT_EQ(LoadKey::make(worktree, {}, 7).generation, 7u);
    EXPECT_TRUE(LoadKey::make(worktree, {}, 7).fresh_for(7));
    EXPECT_FALSE(LoadKey::make(worktree, {}, 7).fresh_for(8));
    // A commit's content cannot change, so its key drops the generation it was given, 7, and
    // counts as fresh for any other, such as 9.
    EXPECT_EQ(LoadKey::make(Resolved::commit("c", "p", "s"), {}, 7).generation, 0u);
    EXPECT_TRUE(LoadKey::make(Resolved::commit("c", "p", "s"), {}, 7).fresh_for(9));
    RepoLoadOptions expanded;
    expanded.expanded = {"a"};
    EXPECT_NE(LoadKey::make(Resolved::commit("c", "p", "s"), expanded, 0), key_of("c"));
}

TEST(LoadBenchFlag, IsOnWhenTheVariableIsPresentEvenEmpty) {
    {
        tavrine::testing::ScopedEnv set("TAVRINE_BENCH_LOAD", "");
        EXPECT_TRUE(bench_flag_from_env());
    }
    tavrine::testing::ScopedEnv unset("TAVRINE_BENCH_LOAD", std::nullopt);
    EXPECT_FALSE(bench_flag_from_env());
    // Part milliseconds are cut off, not rounded, so 2.999999 ms gives 2. A negative duration
    // gives 0 instead of wrapping in the unsigned result.
    EXPECT_EQ(whole_ms(std::chrono::nanoseconds(2'999'999)), 2u);
    EXPECT_EQ(whole_ms(std::chrono::nanoseconds(-5)), 0u);
}

}  // namespace
}  // namespace tavrine::app
