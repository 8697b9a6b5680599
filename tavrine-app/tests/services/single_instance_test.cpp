#include "services/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_repo.h"

namespace tavrine::app {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

struct Instance {
    TempDir config;
    fs::path socket = fs::path(config.path()) / "app.sock";

    [[nodiscard]] sockaddr_un address() const {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, socket.c_str());
        return a;
    }
    [[nodiscard]] int bind_raw(int fd) const {
        sockaddr_un a = address();
        return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    [[nodiscard]] int connect_raw(int fd) const {
        sockaddr_un a = address();
        return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
};

// Collects the path lists a listener emits.
struct Received {
    explicit Received(InstanceListener& listener) {
        QObject::connect(&listener, &InstanceListener::paths_received, &listener,
                         [this](const Paths& paths) { lists.push_back(paths); });
    }
    // Waits for the next list.
    Paths next() {
        if (!QTest::qWaitFor([&] { return !lists.empty(); }, 10000)) return {"<nothing arrived>"};
        Paths first = lists.front();
        lists.erase(lists.begin());
        return first;
    }
    std::vector<Paths> lists;
};

TEST(SingleInstance, SecondLaunchHandsItsPathsOverAndEnds) {
    Instance instance;
    auto first = start_single_instance(instance.config.path(), {});
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->forwarded);
    ASSERT_TRUE(first->listener);
    struct stat st {};
    ASSERT_EQ(stat(instance.socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    InstanceListener listener(std::move(first->listener));
    Received received(listener);

    TempDir work;
    fs::create_directory(fs::path(work.path()) / "repo");
    // The second launch is a process of its own, in its own working folder.
    EXPECT_EXIT(
        {
            if (chdir(work.path().c_str()) != 0) _exit(2);
            auto second = start_single_instance(instance.config.path(), {"repo", "not/there"});
            _exit(second && second->forwarded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(received.next(), (Paths{work / "repo", "not/there"}));

    // Without paths: an empty request, which brings the window to the front.
    auto third = start_single_instance(instance.config.path(), {});
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->forwarded);
    EXPECT_EQ(received.next(), Paths{});
}

TEST(SingleInstance, StaleSocketFileIsReplaced) {
    Instance instance;
    {
        // A socket left behind by an instance that is gone: bound once, nobody listens any more.
        cmd::Fd stale(socket(AF_UNIX, SOCK_STREAM, 0));
        ASSERT_EQ(instance.bind_raw(stale.get()), 0);
    }
    ASSERT_TRUE(fs::exists(instance.socket));
    auto start = start_single_instance(instance.config.path(), {"/a"});
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->forwarded);
    ASSERT_TRUE(start->listener);
    auto again = forward_to_instance(instance.socket, {"/a"});
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again) << "the new socket listens";
}

TEST(SingleInstance, LiveSocketIsNeverUnlinked) {
    Instance instance;
    cmd::Fd live = bind_instance_socket(instance.socket, instance.config.path());
    ASSERT_TRUE(live);
    struct stat before {};
    ASSERT_EQ(stat(instance.socket.c_str(), &before), 0);
    // Another launch that lost the race to bind must leave the live socket alone.
    EXPECT_FALSE(bind_instance_socket(instance.socket, instance.config.path()));
    struct stat after {};
    ASSERT_EQ(stat(instance.socket.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(SingleInstance, LaunchesThatBindTogetherLeaveOneLiveInstance) {
    // Launches that start at the same moment: one becomes the instance, none of the others may remove
    // its socket to listen in its place, and those that find it bound after all hand their paths over.
    constexpr int LAUNCHES = 8;
    for (int round = 0; round < 10; ++round) {
        Instance instance;
        int go[2], result[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(result), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < LAUNCHES; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                char byte;
                if (read(go[0], &byte, 1) != 0) _exit(2);  // all start when the pipe closes
                auto start = start_single_instance(instance.config.path(), {"/p"});
                char outcome = !start ? 'E' : start->listener ? 'L' : start->forwarded ? 'F' : 'N';
                (void)!write(result[1], &outcome, 1);
                pause();  // keep the listener open until the test ends
                _exit(0);
            }
            if (pid < 0) break;
            children.push_back(pid);
        }
        EXPECT_EQ(children.size(), size_t(LAUNCHES)) << "fork failed";
        close(go[0]);
        close(go[1]);
        std::string outcomes;
        for (size_t i = 0; i < children.size(); ++i) {
            char outcome = '?';  // a launch that never answered
            pollfd ready{result[0], POLLIN, 0};
            if (poll(&ready, 1, 10000) == 1) (void)!read(result[0], &outcome, 1);
            outcomes += outcome;
        }
        std::ranges::sort(outcomes);
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(result[0]);
        close(result[1]);
        EXPECT_EQ(outcomes, std::string(LAUNCHES - 1, 'F') + "L") << "round " << round;
    }
}

TEST(SingleInstance, InstanceThatDoesNotAcceptIsNotReplaced) {
    Instance instance;
    // An instance hung before accepting: backlog 0 takes one waiting connection, the next one waits.
    cmd::Fd hung(socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(instance.bind_raw(hung.get()), 0);
    ASSERT_EQ(listen(hung.get(), 0), 0);
    cmd::Fd waiting(socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(instance.connect_raw(waiting.get()), 0);

    auto start = start_single_instance(instance.config.path(), {"/a"});  // gives up after its time-out
    ASSERT_FALSE(start);
    EXPECT_NE(start.error().full().find("does not answer"), std::string::npos) << start.error().full();
    struct stat st {};
    EXPECT_EQ(stat(instance.socket.c_str(), &st), 0) << "the live socket stays";
}

// Runs `body` in a child process as the user nobody and returns its exit code.
template <class Body>
int as_nobody(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(SingleInstance, ClientRefusesAnotherUsersSocket) {
    if (geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    Instance instance;
    chmod(instance.config.path().c_str(), 0777);
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Someone else's listener at our socket path.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        umask(0);
        if (instance.bind_raw(fd) != 0 || listen(fd, 8) != 0) _exit(91);
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
        (void)!read(done[0], &byte, 1);
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    auto forwarded = forward_to_instance(instance.socket, {"/secret/path"});
    auto start = start_single_instance(instance.config.path(), {});
    (void)!write(done[1], &byte, 1);
    waitpid(pid, nullptr, 0);

    ASSERT_FALSE(forwarded);
    EXPECT_NE(forwarded.error().full().find("another user"), std::string::npos) << forwarded.error().full();
    EXPECT_FALSE(start) << "a launch that met a live socket of someone else stops";
    EXPECT_TRUE(fs::exists(instance.socket)) << "and leaves the socket alone";
}

TEST(SingleInstance, ListenerDropsOtherUsersAndSlowOrOversizedRequests) {
    if (geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    Instance instance;
    chmod(instance.config.path().c_str(), 0777);
    cmd::Fd socket = bind_instance_socket(instance.socket, instance.config.path());
    ASSERT_TRUE(socket);
    chmod(instance.socket.c_str(), 0666);  // let the other user reach the listener itself
    InstanceListener listener(std::move(socket),
                              {.read_timeout = std::chrono::milliseconds(300), .max_request = 64});
    Received received(listener);

    std::string path = instance.socket.string();
    EXPECT_EQ(as_nobody([&] {
                  // The other user's own client would refuse our socket; a raw one does not.
                  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                  if (instance.connect_raw(fd) != 0) return 1;
                  // The listener may close first; that is what it should do.
                  (void)send(fd, "/from/nobody\n", 13, MSG_NOSIGNAL);
                  return 0;
              }),
              0);
    // A client that connects and stays silent holds nobody back, and delivers nothing.
    cmd::Fd silent(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(instance.connect_raw(silent.get()), 0);
    ASSERT_TRUE(forward_to_instance(path, {std::string(100, 'x')}));
    ASSERT_TRUE(forward_to_instance(path, {"/mine"}));

    EXPECT_EQ(received.next(), Paths{}) << "the oversized request";
    EXPECT_EQ(received.next(), Paths{"/mine"});
    QTest::qWait(600);  // past the silent client's time-out
    EXPECT_TRUE(received.lists.empty()) << "nothing of the other user or of the silent client arrived";
}

TEST(SingleInstance, SilentClientsDoNotHoldTheNextLaunchBack) {
    Instance instance;
    cmd::Fd socket = bind_instance_socket(instance.socket, instance.config.path());
    ASSERT_TRUE(socket);
    // A time-out far longer than the wait for the next list: served one after another, the launch
    // behind the silent clients would not get through in time.
    InstanceListener listener(std::move(socket), {.read_timeout = std::chrono::minutes(5)});
    Received received(listener);
    std::vector<cmd::Fd> silent;
    for (int i = 0; i < 3; ++i) {
        silent.emplace_back(::socket(AF_UNIX, SOCK_STREAM, 0));
        ASSERT_EQ(instance.connect_raw(silent.back().get()), 0);
    }
    ASSERT_TRUE(forward_to_instance(instance.socket, {"/next"}));
    EXPECT_EQ(received.next(), Paths{"/next"});
    // A client that ends its request later is still heard.
    ASSERT_EQ(send(silent[1].get(), "/late\n", 6, MSG_NOSIGNAL), 6);
    silent[1].close();
    EXPECT_EQ(received.next(), Paths{"/late"});
}

TEST(SingleInstance, RequestCutOffByTheTimeOutDeliversNothing) {
    Instance instance;
    cmd::Fd socket = bind_instance_socket(instance.socket, instance.config.path());
    ASSERT_TRUE(socket);
    InstanceListener listener(std::move(socket), {.read_timeout = std::chrono::milliseconds(300)});
    Received received(listener);

    // Stalls in the middle of its second line, past the time-out: neither the whole first line nor the
    // cut one may be opened.
    cmd::Fd stalled(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(instance.connect_raw(stalled.get()), 0);
    const std::string part = "/home/ada/one\n/home/ada/pro";
    ASSERT_EQ(send(stalled.get(), part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
    QTest::qWait(800);
    (void)send(stalled.get(), "ject\n", 5, MSG_NOSIGNAL);  // too late: the listener has let go
    stalled.close();

    ASSERT_TRUE(forward_to_instance(instance.socket, {"/after"}));
    EXPECT_EQ(received.next(), Paths{"/after"});
    QTest::qWait(100);
    EXPECT_TRUE(received.lists.empty());
}

}  // namespace
}  // namespace tavrine::app
