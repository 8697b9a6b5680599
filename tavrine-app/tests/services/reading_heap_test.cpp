#include "services/reading_heap.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diff/command.h"
#include "diff/parts.h"
#include "diff/stream.h"
#include "git/target.h"
#include "temp_repo.h"
#include "thread_heap.h"

namespace tavrine::app {
namespace {

using thread_heap::ReadingThread;

// Room for a segment of mimalloc's for each of a few threads at once.
constexpr size_t RESERVED = size_t(256) << 20;

// The program's own operators serve these tests too: a reading thread's blocks come from the reading
// heap, any other thread's from the shared one, and each goes back to the heap it came from, whichever
// thread frees it and after the thread that made it has ended.
TEST(ReadingHeap, AReadingThreadsBlocksComeFromItAndAnyThreadFreesThem) {
    testing::in_fresh_process([] {
        auto heap = reading_heap::use(RESERVED);
        ASSERT_TRUE(heap) << heap.error().full();
        EXPECT_TRUE(reading_heap::use());  // once only: a second call keeps what the first reserved

        const std::string shared(200, 's');
        EXPECT_FALSE(reading_heap::owns(shared.data()));

        std::vector<std::string> made;
        std::unique_ptr<char[]> beyond;
        bool nested_kept = false, unmarked_after = false;
        std::thread reader([&] {
            {
                const ReadingThread reading;
                for (int i = 0; i < 2000; ++i) made.push_back(fmt::format("{:0>100}", i));
                { const ReadingThread again; }
                nested_kept = thread_heap::reading;
                // More than the reserved addresses hold: from the shared heap, and whole.
                beyond.reset(new char[RESERVED + 1]);
                beyond[0] = beyond[RESERVED] = 'b';
            }
            unmarked_after = !thread_heap::reading;
        });
        reader.join();
        EXPECT_TRUE(nested_kept);
        EXPECT_TRUE(unmarked_after);
        ASSERT_EQ(made.size(), 2000u);
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_TRUE(reading_heap::owns(made[i].data())) << i;
            EXPECT_EQ(made[i], fmt::format("{:0>100}", i));
        }
        EXPECT_FALSE(reading_heap::owns(beyond.get()));
        EXPECT_EQ(beyond[RESERVED], 'b');
        beyond.reset();

        // Freed here, after their thread ended; then made again by threads reading at once, each
        // freeing what it made the round before, and the last round's freed here.
        made.clear();
        made.shrink_to_fit();
        std::vector<std::vector<std::string>> handed(4);
        std::vector<std::thread> readers;
        for (size_t t = 0; t < handed.size(); ++t) {
            readers.emplace_back([&, t] {
                const ReadingThread reading;
                for (int round = 0; round < 50; ++round) {
                    std::vector<std::string> texts;
                    for (int i = 0; i < 200; ++i) texts.push_back(std::string(64 + i, char('a' + t)));
                    EXPECT_TRUE(reading_heap::owns(texts.data()));
                    handed[t] = std::move(texts);
                }
            });
        }
        for (auto& t : readers) t.join();
        for (size_t t = 0; t < handed.size(); ++t) {
            ASSERT_EQ(handed[t].size(), 200u);
            EXPECT_EQ(handed[t][199], std::string(263, char('a' + t)));
            EXPECT_TRUE(reading_heap::owns(handed[t][0].data()));
        }
        handed.clear();
    });
}

// The readers of a diff cut into stretches are reading threads: the files they parse hold their texts
// in the reading heap, and are what the whole diff read on a thread of the shared heap gives, load
// after load.
TEST(ReadingHeap, TheReadersOfASplitDiffParseIntoIt) {
    testing::in_fresh_process([] {
        auto heap = reading_heap::use(RESERVED);
        ASSERT_TRUE(heap) << heap.error().full();
        testing::TempRepo repo;
        std::vector<std::string> paths;
        for (int a = 0; a < 4; ++a)
            for (int f = 0; f < 30; ++f) paths.push_back(fmt::format("folder-{}/a-longer-name-{}.txt", a, f));
        for (size_t i = 0; i < paths.size(); ++i) repo.write(paths[i], fmt::format("one\ntwo {}\n", i));
        const std::string base = repo.commit("base");
        for (size_t i = 0; i < paths.size(); ++i) repo.write(paths[i], fmt::format("one\n2 {}\n", i));
        const std::string head = repo.commit("head");
        auto command = diff::Command::between(target::Endpoint::commit(base), target::Endpoint::commit(head));
        ASSERT_TRUE(command);

        std::vector<FileDiff> whole;
        diff::SeenPaths seen_whole;
        size_t counter = 0;
        ASSERT_TRUE(diff::stream_diff_with_retry(repo.repo(), *command, seen_whole, counter,
                                                 [&](FileDiff file) { whole.push_back(std::move(file)); }));
        // The first time, the whole diff stalls on a file until the stretches surely run. Then read again
        // and again, each time by readers that are new threads: the heaps of those that ended are taken
        // over by later ones instead of using the reserved addresses up.
        const std::string attributes = repo.git_dir() + "/info/attributes";
        testing::write_file(attributes, paths[5] + " diff=slow\n");
        repo.git({"config", "diff.slow.textconv", "sleep 0.3; cat"});
        for (int round = 0; round < 20; ++round) {
            std::vector<FileDiff> split;
            diff::SeenPaths seen_split;
            size_t stretches = 0;
            counter = 0;
            auto read = diff::stream_diff_split(
                repo.repo(), *command, 4, 8, seen_split, counter,
                [&](FileDiff file) { split.push_back(std::move(file)); }, nullptr, &stretches, false);
            ASSERT_TRUE(read) << read.error().full();
            if (round == 0) {
                EXPECT_GT(stretches, 0u);
                std::filesystem::remove(attributes);
            }
            ASSERT_EQ(split, whole);
            for (size_t i = 0; i < split.size(); ++i) {
                EXPECT_TRUE(reading_heap::owns(split[i].new_path->data())) << round << " " << split[i].path();
                EXPECT_TRUE(reading_heap::owns(split[i].new_id->data())) << round << " " << split[i].path();
                EXPECT_FALSE(reading_heap::owns(whole[i].new_path->data())) << whole[i].path();
            }
            if (::testing::Test::HasFailure()) break;
        }
    });
}

}  // namespace
}  // namespace tavrine::app
