#include "loading/launch_read.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model_test_support.h"

namespace tavrine::app {
namespace {

using tavrine::testing::TempRepo;
using Strings = std::vector<std::string>;

// The reads a launch begins for the tab it shows first: taken once, by a tab of that repository, for the
// tab's generation, and git ran for it before the tab asked. A tab of another repository gets none and
// reads the status itself; so does one opened after the launch's tabs began, and one that comes before
// the repository was found, whose read then never begins.
TEST(LaunchRead, TheLaunchsReadsGoOnceToTheTabOfItsRepository) {
    TempRepo repo, other;
    repo.write("a.txt", "a\n");
    repo.commit("base");
    repo.write("new.txt", "new\n");
    other.write("b.txt", "b\n");
    other.commit("base");
    model::test::LoggingGit git;
    auto found = [](const TempRepo& r) {
        std::promise<Result<Repo>> promise;
        promise.set_value(r.repo());
        return promise.get_future().share();
    };
    auto statuses_begun = [&](size_t count) {
        for (int i = 0; i < 500 && git.calls_of("status").size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return git.calls_of("status").size() >= count;
    };

    start_launch_reads(found(repo), std::chrono::seconds(5));
    ASSERT_TRUE(statuses_begun(1));
    // The head is what the metadata reads, there for the tab of that repository alone, until taken.
    std::optional<MetaHead> head;
    for (int i = 0; i < 500 && !head; ++i) {
        head = launch_head(repo.repo());
        if (!head) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(head);
    EXPECT_EQ(*head, read_meta_head(repo.repo()));
    EXPECT_EQ(head->head_id, repo.head());
    EXPECT_EQ(head->current_branch, "main");
    EXPECT_FALSE(launch_head(other.repo()));
    auto taken = take_launch_status_read(repo.repo(), 7);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->generation(), 7u);
    EXPECT_EQ(taken->untracked_paths(), (Strings{"new.txt"}));
    EXPECT_FALSE(take_launch_status_read(repo.repo(), 8));
    EXPECT_FALSE(launch_head(repo.repo()));
    EXPECT_EQ(git.calls_of("status").size(), 1u);

    start_launch_reads(found(repo), std::chrono::seconds(5));
    ASSERT_TRUE(statuses_begun(2));
    EXPECT_FALSE(take_launch_status_read(other.repo(), 1));
    EXPECT_FALSE(take_launch_status_read(repo.repo(), 1));

    start_launch_reads(found(repo), std::chrono::seconds(5));
    ASSERT_TRUE(statuses_begun(3));
    close_launch_reads();
    EXPECT_FALSE(launch_head(repo.repo()));
    EXPECT_FALSE(take_launch_status_read(repo.repo(), 1));

    std::promise<Result<Repo>> late;
    start_launch_reads(late.get_future().share(), std::chrono::seconds(5));
    EXPECT_FALSE(take_launch_status_read(repo.repo(), 1));
    late.set_value(repo.repo());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(git.calls_of("status").size(), 3u);
}

}  // namespace
}  // namespace tavrine::app
