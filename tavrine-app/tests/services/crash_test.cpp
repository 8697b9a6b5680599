/*
 * Makes child processes die in several ways and checks the JSON report each one leaves behind.
 * EXPECT_EXIT runs the failing statement in a child, so this process survives to list the crash
 * folder, parse the report and compare it with the case. The remaining tests call
 * write_crash_report in this process, to see which old files are pruned and what happens when the
 * folder cannot be made. File names begin with the report's time, so sorting by name is sorting by
 * age, and the checks on pruning rest on that.
 */
#include "services/crash.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QtGlobal>
#include <filesystem>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_repo.h"

namespace tavrine::app {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

// Gathers the entries with a .json extension, folders included, in name order. The error_code
// overload turns a missing folder into an empty list instead of an exception. A file named just
// ".json" is left out, because std::filesystem sees that name as a stem without an extension.
std::vector<fs::path> reports_in(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".json") found.push_back(entry.path());
    }
    std::ranges::sort(found);
    return found;
}

// Puts a known number of frames on the stack before failing: a depth of 200 gives 201 frames of
// this function, for the levels 200 down to 0. Without noinline the compiler could fold levels
// together.
[[gnu::noinline]] void recurse_then(int depth, const std::function<void()>& fail) {
    if (depth == 0) {
        fail();
        return;
    }
    recurse_then(depth - 1, fail);
    asm volatile("");  // keeps the call from becoming a jump, so every level is a frame
}

// Recurses until the stack runs out.
[[gnu::noinline]] int overflow(int depth) {
    // The buffer makes each level cost at least 4096 bytes, so an 8 MiB stack ends after at most
    // 2048 calls. It is volatile so that it cannot be optimised away.
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth == std::numeric_limits<int>::max()) return 0;  // never: the stack ends long before
    // Using pad[0] after the call returns keeps the call out of tail position. As a tail call it
    // could become a loop, which would not use up the stack.
    return overflow(depth + 1) + pad[0];
}

// The name is set from inside the new thread, before the body can fail. Linux takes at most 15
// characters here. With a null name the call is skipped, and the report is expected to hold a null
// thread.
void on_thread(const char* name, std::function<void()> body) {
    std::thread thread([&] {
        if (name) pthread_setname_np(pthread_self(), name);
        body();
    });
    // The lambda captures the parameters by reference, so this function must not return before the
    // thread has ended.
    thread.join();
}

// Asks readelf for the build ID of the running binary, which gives a value to compare with that
// does not come from the crash code. When the output holds no ID, the placeholder is what the
// report gets compared with.
std::string this_build_id() {
    auto out = testing::run_program({"readelf", "-n", fs::read_symlink("/proc/self/exe").string()});
    std::smatch match;
    std::regex pattern("Build ID: ([0-9a-f]+)");
    return std::regex_search(out.out, match, pattern) ? match[1].str() : "<no build id>";
}

TEST(CrashReport, FatalFailuresWriteOneReport) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        int signal;
        const char* thread;  // nullptr: a thread without a name
        // This is matched as a regular expression too, over the whole message, so special
        // characters in it need escaping.
        const char* message;
        const char* location;  // a pattern
    };
    const Case cases[] = {
        {"fatal on the main thread", [] { recurse_then(200, [] { fatal("bundled fonts load"); }); }, SIGABRT,
         "main", "bundled fonts load", R"(.*crash_test\.cpp:\d+:\d+)"},
        {"bad pointer on an unnamed thread",
         [] {
             // The mapping starts on a page boundary, a multiple of 0x1000, so the reported
             // address has to end in three zero digits, as the expected message demands.
             on_thread(nullptr, [] {
                 // A page that may not be touched: a real fault, which no optimiser can remove.
                 void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                 *static_cast<volatile int*>(page) = 1;
             });
         },
         SIGSEGV, nullptr, "fatal signal SIGSEGV at 0x[0-9a-f]+000", "unknown"},
        {"uncaught exception on a named thread",
         [] { on_thread("loader", [] { throw std::runtime_error("index out of range"); }); }, SIGABRT,
         "loader", "uncaught exception: index out of range", "unknown"},
        {"Qt fatal message", [] { qFatal("no screen"); }, SIGABRT, "main", "no screen", ".*"},
        {"stack overflow on the main thread", [] { (void)overflow(0); }, SIGSEGV, "main",
         "fatal signal SIGSEGV at 0x[0-9a-f]+", "unknown"},
    };
    const std::string build = this_build_id();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir config;
        // The test does not create this folder, so the code that runs in the child has to.
        fs::path crashes = fs::path(config.path()) / "crashes";
        // The hook is installed in the child only and leaves the handlers of this process alone.
        // KilledBySignal wants death by the signal itself, so a handler that ended with a plain
        // exit code would fail. The empty pattern accepts any error output.
        EXPECT_EXIT(
            {
                install_crash_hook(crashes);
                c.fail();
            },
            ::testing::KilledBySignal(c.signal), "");
        auto reports = reports_in(crashes);
        ASSERT_EQ(reports.size(), 1u);
        const std::string name = reports[0].filename().string();
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d+-\d+-\d+\.json)"))) << name;
        EXPECT_NE(name.find("-" + std::to_string(getpid()) + "-"), 0u) << "written by the failing process";

        std::string text = read_file(reports[0]);
        // ordered_json keeps the keys in file order. The plain json type would sort them, and the
        // two checks that follow would no longer tell anything about the layout.
        ordered_json report = ordered_json::parse(text);
        EXPECT_EQ(report.dump(2), text) << "laid out as the state file";
        std::vector<std::string> keys;
        for (const auto& item : report.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"version", "os", "arch", "time", "thread", "message",
                                                  "location", "build_id", "frames"}));
        EXPECT_EQ(report["version"], "1.1.17");
        EXPECT_EQ(report["os"], "linux");
        EXPECT_FALSE(report["arch"].get<std::string>().empty());
        EXPECT_EQ(name.substr(0, name.find('-')), std::to_string(report["time"].get<uint64_t>()));
        EXPECT_EQ(report["thread"], c.thread ? ordered_json(c.thread) : ordered_json(nullptr));
        EXPECT_TRUE(std::regex_match(report["message"].get<std::string>(), std::regex(c.message)))
            << report["message"];
        EXPECT_TRUE(std::regex_match(report["location"].get<std::string>(), std::regex(c.location)))
            << report["location"];
        EXPECT_EQ(report["build_id"], build);

        const auto& frames = report["frames"];
        ASSERT_TRUE(frames.is_array());
        // The upper bound is the frame limit, which matters for the stack overflow case with its
        // far deeper stack.
        EXPECT_GT(frames.size(), 3u);
        EXPECT_LE(frames.size(), 128u);
        // Frames may also lie in system libraries, so one frame from the test binary is enough.
        bool saw_program = false;
        for (const auto& frame : frames) {
            ASSERT_EQ(frame.size(), 2u);
            EXPECT_TRUE(std::regex_match(frame["offset"].get<std::string>(), std::regex("0x[0-9a-f]+")));
            saw_program |= frame["module"] == "tavrine-app-tests";
        }
        EXPECT_TRUE(saw_program) << frames.dump();
    }
}

TEST(CrashReport, DeepStacksKeep128Frames) {
    TempDir config;
    fs::path crashes = fs::path(config.path()) / "crashes";
    // 300 levels are well past the limit, so the list must be cut to exactly 128. The text is
    // searched for within the child's error output.
    EXPECT_EXIT(
        {
            install_crash_hook(crashes);
            recurse_then(300, [] { fatal("deep"); });
        },
        ::testing::KilledBySignal(SIGABRT), "tavrine: fatal: deep");
    auto reports = reports_in(crashes);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(ordered_json::parse(read_file(reports[0]))["frames"].size(), 128u);
}

TEST(CrashReport, KeepsTheNewest20AndLeavesOtherFilesAlone) {
    TempDir dir;
    fs::path crashes = dir.path();
    // Starts exactly at the limit with the counters 10 to 29. Two more reports make 22, so 10 and
    // 11 go and 12 becomes the first. Adding 10 keeps the counters at two digits, which makes name
    // order equal to number order.
    for (int i = 0; i < 20; ++i)
        write_file(crashes / ("1600000000-7-" + std::to_string(i + 10) + ".json"), "{}");
    // Near misses of a report's name. Three of them sort before the reports, so pruning by order
    // alone would take them first.
    const char* others[] = {"1500000000-1-0.partial", "0-0-0.txt", ".json", "notes"};
    for (const char* other : others) write_file(crashes / other, "");

    write_crash_report(crashes.c_str(), "first", "a.cpp:1:1");
    write_crash_report(crashes.c_str(), "second", "a.cpp:2:1");

    auto reports = reports_in(crashes);
    ASSERT_EQ(reports.size(), 20u);
    EXPECT_EQ(reports.front().filename(), "1600000000-7-12.json") << "the two that sort first are gone";
    // The two new ones, told apart by their counter.
    std::string prefix = "-" + std::to_string(getpid()) + "-";
    std::vector<std::string> mine;
    for (const auto& r : reports) {
        if (r.filename().string().find(prefix) != std::string::npos) mine.push_back(r.filename().string());
    }
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_NE(mine[0], mine[1]);
    for (const char* other : others) EXPECT_TRUE(fs::exists(crashes / other)) << other;
}

TEST(CrashReport, AnEntryThatCannotBeDeletedIsSteppedOver) {
    // A folder with a report's name sorts first and cannot be unlinked: the 20 newest reports that can
    // be deleted stay, and the folder with them.
    TempDir dir;
    fs::path crashes = dir.path();
    fs::path stuck = crashes / "1000000000-1-0.json";
    fs::create_directory(stuck);
    write_file(stuck / "inside", "");
    // 25 reports and the new one make 26 that can be deleted. Keeping 20 removes the counters 10
    // to 15, so 16 is the oldest left, and the folder brings the listing to 21.
    for (int i = 0; i < 25; ++i)
        write_file(crashes / ("1600000000-7-" + std::to_string(i + 10) + ".json"), "{}");

    write_crash_report(crashes.c_str(), "the 27th", "a.cpp:1:1");

    auto reports = reports_in(crashes);
    ASSERT_EQ(reports.size(), 21u);
    EXPECT_EQ(reports[0], stuck);
    EXPECT_EQ(reports[1].filename(), "1600000000-7-16.json") << "the six oldest reports are gone";
    EXPECT_NE(reports.back().filename().string().find("-" + std::to_string(getpid()) + "-"),
              std::string::npos)
        << "the new report is kept";
}

TEST(CrashReport, NoFolderNoReport) {
    TempDir dir;
    write_file(dir / "file", "");
    // The crash folder cannot be made under a file: nothing is written, nothing fails.
    write_crash_report((dir / "file/crashes").c_str(), "lost", "a.cpp:1:1");
    // A path below a plain file counts as not existing for fs::exists, which returns false here
    // and does not throw.
    EXPECT_FALSE(fs::exists(dir / "file/crashes"));
}

}  // namespace
}  // namespace tavrine::app
