/*
 * Checks how the application starts, decides whether it can update itself, and ends. The size and
 * bundle tests feed plain values to launch_size and bundle_contents, while the
 * self_update_location tests build real folder trees, because that call probes the disk and
 * deletes an old backup. The last two tests go through the launch itself: discoveries are spawned
 * first and moved into run_app, and end_launch later gives the background jobs a limited time to
 * finish.
 */
#include "workspace/launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QMainWindow>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "temp_repo.h"
#include "ui/task.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

TEST(Launch, WindowSizeFollowsTheScreen) {
    struct Case {
        std::optional<QSize> screen;
        QSize window;
    };
    // Each side is nine tenths of the screen's, held between 720x420 and 1440x900 on its own.
    // 1280x800 gives 1152x720; 1600x900 gives 1440x810; 640x400 would give 576x360 and is raised
    // to the minimum. With no screen the upper limit is used.
    const Case cases[] = {
        {QSize(1280, 800), QSize(1152, 720)},  {QSize(2560, 1440), QSize(1440, 900)},
        {QSize(1920, 1000), QSize(1440, 900)}, {QSize(1600, 900), QSize(1440, 810)},
        {QSize(640, 400), QSize(720, 420)},    {std::nullopt, QSize(1440, 900)},
    };
    // The label is the screen's width, with 0 for the case that has no screen.
    for (const Case& c : cases)
        EXPECT_EQ(launch_size(c.screen), c.window) << (c.screen ? c.screen->width() : 0);
}

TEST(Launch, OnlyACopyInABundleMayUpdateItself) {
    struct Case {
        const char* executable;
        std::optional<std::string> contents;
    };
    // What counts is the path's ending: the program in bin, and bin directly in Contents. A
    // program in Contents/MacOS therefore does not qualify, while a bundle at the root of the disk
    // does.
    const Case cases[] = {
        {"/home/me/.local/lib/tavrine/Contents/bin/tavrine-app", "/home/me/.local/lib/tavrine/Contents"},
        {"/work/tavrine/build/bin/tavrine-app", std::nullopt},
        {"/Applications/Tavrine.app/Contents/MacOS/tavrine-app", std::nullopt},
        {"/Contents/bin/tavrine-app", "/Contents"},
        {"/bin/tavrine-app", std::nullopt},
    };
    for (const Case& c : cases) {
        auto contents = bundle_contents(c.executable);
        EXPECT_EQ(contents ? std::optional(contents->string()) : std::nullopt, c.contents) << c.executable;
    }
}

TEST(Launch, WritableBundleDropsTheLastUpdatesBackup) {
    TempDir prefix;
    const fs::path bundle = fs::path(prefix.path()) / "lib/tavrine";
    fs::create_directories(bundle / "Contents/bin");
    fs::create_directories(bundle / ".Contents.old/bin");
    testing::write_file((bundle / ".Contents.old/bin/tavrine-app").string(), "old");
    testing::write_executable_file((bundle / "Contents/bin/tavrine-app").string(), "#!/bin/sh\n");
    fs::create_directories(fs::path(prefix.path()) / "bin");
    // The program is started through a link outside the bundle, so the location must come from the
    // resolved path and not from prefix/bin.
    fs::create_symlink(bundle / "Contents/bin/tavrine-app", fs::path(prefix.path()) / "bin/tavrine-app");

    // More than a question: on a bundle it can write to, this call also removes .Contents.old.
    auto location = self_update_location(fs::path(prefix.path()) / "bin/tavrine-app");
    ASSERT_TRUE(location);
    EXPECT_EQ(*location, fs::canonical(bundle / "Contents"));
    EXPECT_FALSE(fs::exists(bundle / ".Contents.old"));
    // Listing the whole folder catches a leftover of whatever name, the probe's as well as the
    // backup's.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(bundle)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Contents"}) << "the probe file is gone again";

    // Outside a bundle nothing is probed or removed.
    fs::create_directories(fs::path(prefix.path()) / "build/bin");
    testing::write_executable_file(prefix / "build/bin/tavrine-app", "#!/bin/sh\n");
    fs::create_directories(fs::path(prefix.path()) / "build/.Contents.old");
    EXPECT_FALSE(self_update_location(prefix / "build/bin/tavrine-app"));
    EXPECT_TRUE(fs::exists(fs::path(prefix.path()) / "build/.Contents.old"));
}

TEST(Launch, TheWritabilityProbeNeverWritesThroughALink) {
    TempDir prefix, elsewhere;
    const fs::path bundle = fs::path(prefix.path()) / "lib/tavrine";
    fs::create_directories(bundle / "Contents/bin");
    testing::write_executable_file((bundle / "Contents/bin/tavrine-app").string(), "#!/bin/sh\n");
    const std::string target = elsewhere / "precious";
    testing::write_file(target, "keep me\n");
    // The probe's file name ends in the process id. The tested code runs in this same process, so
    // the name can be taken beforehand with a link to a file elsewhere.
    fs::create_symlink(target, bundle / (".tavrine-write-test-" + std::to_string(getpid())));

    EXPECT_FALSE(self_update_location(bundle / "Contents/bin/tavrine-app"))
        << "a probe that cannot be made afresh says the bundle cannot update itself";
    // Neither the file behind the link nor the link itself may change: a probe that failed to
    // create its file must not clean up something it did not make.
    EXPECT_EQ(testing::read_file(target), "keep me\n");
    EXPECT_TRUE(fs::is_symlink(bundle / (".tavrine-write-test-" + std::to_string(getpid()))));
}

TEST(Launch, OpensTheWindowWithItsWorkspace) {
    TempDir config;
    ScopedEnv env("TAVRINE_CONFIG_DIR", config.path());
    ScopedEnv no_update("TAVRINE_NO_AUTO_UPDATE", "1");
    testing::TempRepo repo;
    LaunchInput input;
    input.state.repos = {repo.path()};
    // Both discoveries are started before run_app, which takes them over with the rest of the
    // input.
    input.saved = spawn_discovery(input.state.repos);
    input.given = spawn_discovery({config / "missing"});
    auto launch = run_app(std::move(input));
    ASSERT_TRUE(launch->window);
    EXPECT_EQ(launch->window->minimumSize(), MIN_WINDOW_SIZE);
    EXPECT_GE(launch->window->width(), MIN_WINDOW_SIZE.width());
    EXPECT_GE(launch->window->height(), MIN_WINDOW_SIZE.height());
    // A QMainWindow owns its central widget, so the workspace goes when the window does.
    EXPECT_EQ(launch->window->centralWidget(), launch->workspace);
    // The saved repository is the one tab; the given folder that does not exist adds none.
    ASSERT_EQ(launch->workspace->tabs.size(), 1u);
    EXPECT_EQ(launch->workspace->toasts.list().size(), 1u);
    EXPECT_EQ(launch->window->windowTitle(),
              Workspace::display_name(*launch->workspace->tabs[0]) + " — Tavrine");
    EXPECT_TRUE(fs::exists(config / "state.json"));
}

// A background job stuck for good (a read of a pipe nobody writes) cannot hold the exit: the window
// goes, and the wait for the jobs gives up so that the program can end.
TEST(Launch, TheEndDoesNotWaitForAStuckWorker) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QObject owner;
    // The lambda holds its own copy of the shared future, so the worker can wait on it
    // independently of the local one.
    ui::Task stuck = ui::spawn(
        &owner, [released] { released.wait(); }, [] {});
    // False says that the 200 ms ran out with the job still blocked. An empty Launch is enough, as
    // only the wait matters here.
    EXPECT_FALSE(end_launch(std::make_unique<Launch>(), std::chrono::milliseconds(200)));
    // The job has to be let go and the pool drained before the test returns, or the blocked worker
    // would stay behind for the tests after it.
    release.set_value();
    EXPECT_TRUE(ui::wait_for_pool(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace tavrine::app
