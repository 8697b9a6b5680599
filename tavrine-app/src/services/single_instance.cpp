#include "services/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "services/crash.h"

namespace tavrine::app {

using instance::parse_instance_request;
using instance::peer_is_same_user;

namespace {
// Requests read at the same time by the listener; more connections wait in the backlog meanwhile.
constexpr size_t MAX_OPEN_REQUESTS = 64;
}  // namespace

InstanceListener::InstanceListener(cmd::Fd socket, QObject* parent)
    : InstanceListener(std::move(socket), Limits{}, parent) {}

InstanceListener::InstanceListener(cmd::Fd socket, Limits limits, QObject* parent)
    : QObject(parent), socket_(std::move(socket)), limits_(limits) {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) fatal("failed to create the listener's pipe");
    wake_read_ = cmd::Fd(wake[0]);
    wake_write_ = cmd::Fd(wake[1]);
    try {
        thread_ = std::thread([this] { listen_for_instances(); });
    } catch (const std::system_error&) {
        fatal("failed to spawn thread");
    }
}

InstanceListener::~InstanceListener() {
    char stop = 1;
    (void)!write(wake_write_.get(), &stop, 1);
    if (thread_.joinable()) thread_.join();
}

void InstanceListener::listen_for_instances() {
    using clock = std::chrono::steady_clock;
    // Every accepted connection is read side by side with the others, each against its own deadline,
    // so a silent client costs the ones behind it nothing.
    struct Reading {
        cmd::Fd connection;
        clock::time_point deadline;
        std::string request;
    };
    std::vector<Reading> reading;
    std::vector<pollfd> fds;
    char buffer[65536];
    auto deliver = [this](std::vector<std::string> paths) {
        QMetaObject::invokeMethod(
            this, [this, paths = std::move(paths)] { emit paths_received(paths); }, Qt::QueuedConnection);
    };
    for (;;) {
        // While many connections are open at once, new ones wait in the backlog.
        bool accepting = reading.size() < MAX_OPEN_REQUESTS;
        fds.assign({{wake_read_.get(), POLLIN, 0}, {accepting ? socket_.get() : -1, POLLIN, 0}});
        int timeout = -1;
        auto now = clock::now();
        for (const Reading& r : reading) {
            fds.push_back({r.connection.get(), POLLIN, 0});
            auto left = std::chrono::ceil<std::chrono::milliseconds>(r.deadline - now).count();
            left = std::max<decltype(left)>(left, 0);
            timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;  // stopping
        now = clock::now();
        for (size_t i = reading.size(); i-- > 0;) {
            Reading& r = reading[i];
            bool done = false;
            if (fds[i + 2].revents) {
                ssize_t n = recv(r.connection.get(), buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    r.request.append(buffer, static_cast<size_t>(n));
                    if (r.request.size() > limits_.max_request) {
                        deliver({});  // dropped, but the launch that sent it still brings the window up
                        done = true;
                    }
                } else if (n == 0) {
                    deliver(parse_instance_request(r.request));
                    done = true;
                } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                    done = true;  // a failed read: a cut request could name another path, so none
                }
            }
            if (!done && now >= r.deadline) done = true;  // too slow: nothing of it is used
            if (done) reading.erase(reading.begin() + static_cast<ptrdiff_t>(i));
        }
        if (!accepting) continue;
        if (fds[1].revents & (POLLERR | POLLNVAL)) return;
        if (!(fds[1].revents & POLLIN)) continue;
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        cmd::Fd connection(accept4(socket_.get(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC));
        if (!connection || peer.ss_family != AF_UNIX || !peer_is_same_user(connection.get())) continue;
        reading.push_back({std::move(connection), clock::now() + limits_.read_timeout, {}});
    }
}

}  // namespace tavrine::app
