// `tavrine open`: the folders go to the running application over its socket, or a new application is
// started from beside the program, in a session of its own.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "instance/instance.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Runs `program open paths...` with `dir` as its working folder, which is what relative paths are
// resolved against. The program is a parameter so that a test can run a copy or a link instead of
// the built one.
cmd::Output tavrine_open(const std::string& program, const std::string& dir, std::vector<std::string> paths) {
    paths.insert(paths.begin(), {program, "open"});
    return testing::run_program(paths, dir);
}

// Takes one connection and reads until the other side closes it, since the end of the stream is
// the end of the request. The tests call it after the program has exited: the connection and its
// bytes wait in the kernel until accepted. A failed accept gives an empty request.
std::string read_request(int listener) {
    cmd::Fd connection(accept(listener, nullptr, nullptr));
    std::string request;
    char buffer[4096];
    for (ssize_t n; connection && (n = read(connection.get(), buffer, sizeof buffer)) > 0;)
        request.append(buffer, static_cast<size_t>(n));
    return request;
}

TEST(TavrineOpen, PathsGoToTheRunningApplication) {
    TempDir config, work;
    ScopedEnv env("TAVRINE_CONFIG_DIR", config.path());
    fs::create_directory(work / "repo");
    // The listener must exist before the program runs, or there would be no running application to
    // hand the paths to.
    cmd::Fd listener = instance::bind_instance_socket(fs::path(config.path()) / "app.sock", config.path());
    ASSERT_TRUE(listener);

    auto out = tavrine_open(TAVRINE_CLI, work.path(), {"repo", "missing"});
    EXPECT_EQ(out.code(), 0) << out.err;
    // Relative paths as the program's folder names them, a missing one as typed.
    EXPECT_EQ(read_request(listener.get()), fs::canonical(work / "repo").string() + "\nmissing\n");

    // With no paths the program still has to connect, otherwise the accept in read_request would
    // wait without end.
    auto none = tavrine_open(TAVRINE_CLI, work.path(), {});
    EXPECT_EQ(none.code(), 0) << none.err;
    EXPECT_EQ(read_request(listener.get()), "") << "an empty request brings the window to the front";
}

TEST(TavrineOpen, WithoutAnApplicationOneStartsFromBesideTheProgram) {
    TempDir config, install, elsewhere, work;
    ScopedEnv env("TAVRINE_CONFIG_DIR", config.path());
    // The program is reached through a link: the application beside its real file is the one started.
    fs::copy_file(TAVRINE_CLI, install / "tavrine");
    fs::permissions(install / "tavrine", fs::perms::owner_all);
    // Nothing called tavrine-app lies beside the link, so a search there instead of beside the
    // real file would fail.
    fs::create_symlink(install / "tavrine", elsewhere / "tavrine");
    const std::string report = work / "started";
    testing::write_executable_file(install / "tavrine-app",
                                   "#!/bin/sh\n{ for a; do echo \"arg=$a\"; done\n"
                                   "  echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\"; } > '" +
                                       report + ".part'\nmv '" + report + ".part' '" + report + "'\n");
    // One path has a space and one starts with a dash; both must arrive whole and unchanged as
    // arguments.
    auto out = tavrine_open(elsewhere / "tavrine", work.path(), {"a folder", "-not-an-option"});
    EXPECT_EQ(out.code(), 0) << out.err;
    // The program may exit before the application has written its report, so the test polls for up
    // to 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(report)) << "the application was not started";
    std::string started = testing::read_file(report);
    EXPECT_TRUE(started.starts_with("arg=a folder\narg=-not-an-option\nsid=")) << started;
    // Skips the four characters of "sid="; stol then stops at the line feed, so "sid=4321\n" gives
    // 4321.
    std::string sid = started.substr(started.rfind("sid=") + 4);
    // A child inherits its parent's session unless it starts a new one, so equal ids would mean it
    // stayed in the test's.
    EXPECT_NE(std::stol(sid), static_cast<long>(getsid(0))) << "the application leads a session of its own";
}

TEST(TavrineOpen, MissingApplicationIsAnError) {
    TempDir config, install;
    ScopedEnv env("TAVRINE_CONFIG_DIR", config.path());
    fs::copy_file(TAVRINE_CLI, install / "tavrine");
    fs::permissions(install / "tavrine", fs::perms::owner_all);
    auto out = tavrine_open(install / "tavrine", install.path(), {"."});
    EXPECT_EQ(out.code(), 1);
    EXPECT_NE(out.err.find("tavrine: can't start " + install / "tavrine-app"), std::string::npos) << out.err;
}

TEST(TavrineOpen, AnotherUsersSocketIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    TempDir config;
    ScopedEnv env("TAVRINE_CONFIG_DIR", config.path());
    // The child has given up root by the time it binds, so it needs write access to this folder to
    // create the socket.
    chmod(config.path().c_str(), 0777);
    const std::string socket_path = config / "app.sock";
    // One pipe tells the parent that the child is listening, the other keeps the child alive until
    // the program has run.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path.c_str());
        // The socket file is then open to everybody, so its mode isn't what turns the program
        // away.
        umask(0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0)
            _exit(91);
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
        (void)!read(done[0], &byte, 1);
        // _exit leaves without running the exit handlers and buffer flushes copied from the test
        // process.
        _exit(0);
    }
    char byte;
    // Blocks until the child's byte arrives, so the socket is listening before the program tries
    // it.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    auto out = tavrine_open(TAVRINE_CLI, config.path(), {"/secret/path"});
    (void)!write(done[1], &byte, 1);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(out.code(), 1);
    EXPECT_NE(out.err.find("held by another user"), std::string::npos) << out.err;
    // Refusing the socket must not remove it.
    EXPECT_TRUE(fs::exists(socket_path));
}

}  // namespace
}  // namespace tavrine
