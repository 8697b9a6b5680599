#include "instance/instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "instance/folders.h"
#include "text/siphash.h"
#include "text/text.h"

namespace tavrine::instance {
namespace fs = std::filesystem;

namespace {

// Longest socket path both sides accept.
constexpr size_t MAX_SOCKET_PATH = 103;

std::optional<sockaddr_un> socket_address(const fs::path& socket) {
    const std::string& path = socket.native();
    if (path.size() > MAX_SOCKET_PATH || path.find('\0') != std::string::npos) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

cmd::Fd unix_socket() { return cmd::Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

enum class Reach { Connected, Nobody, Busy };

// Connects a client socket. An instance whose backlog is full makes a connect wait; after a few seconds
// that counts as busy, which is an instance all the same. The same limit holds for the request's sends.
Reach connect_to(int fd, const sockaddr_un& address) {
    timeval limit{.tv_sec = 3, .tv_usec = 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return Reach::Connected;
    return errno == EAGAIN || errno == EWOULDBLOCK ? Reach::Busy : Reach::Nobody;
}

// Sends everything without risking SIGPIPE when the other end is gone.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        size_t chunk = std::min<size_t>(bytes.size(), INT_MAX);
        ssize_t n = send(fd, bytes.data(), chunk, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

bool peer_is_same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == geteuid();
}

uint64_t config_dir_hash(std::string_view path) {
    std::string bytes;
    uint64_t count = 0;
    auto add_chunk = [&](std::string_view chunk) {
        if (chunk.empty()) return;
        bytes += chunk;
        count = std::rotr(count + chunk.size(), 2);
    };
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        add_chunk(path.substr(start, i - start));
        start = i + 1;
        // A lone "." component stands for the folder itself and adds nothing.
        if (start < path.size() && path[start] == '.' &&
            (start + 1 == path.size() || path[start + 1] == '/')) {
            start += 1;
            i += 1;
        }
    }
    add_chunk(path.substr(std::min(start, path.size())));
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((count >> (8 * i)) & 0xff);
    return text::siphash13(bytes);
}

std::optional<fs::path> instance_socket_path(const fs::path& config_dir) {
    fs::path candidate = config_dir / "app.sock";
    if (candidate.native().size() < 100) return candidate;
    // A long configuration path: the socket goes where only this user can reach it.
    auto runtime = folders::private_runtime_dir();
    if (!runtime) return std::nullopt;
    return *runtime / fmt::format("tavrine-{:x}.sock", config_dir_hash(config_dir.native()));
}

std::string instance_request_line(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    std::string line = text::lossy_utf8(real ? std::string_view(real.get()) : std::string_view(path));
    line += '\n';
    return line;
}

std::vector<std::string> parse_instance_request(std::string_view bytes) {
    std::vector<std::string> paths;
    if (!text::is_utf8(bytes)) return paths;
    for (std::string_view line : text::split(bytes, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) paths.emplace_back(line);
    }
    return paths;
}

Result<bool> forward_to_instance(const fs::path& socket, const std::vector<std::string>& paths) {
    auto address = socket_address(socket);
    if (!address) return false;
    cmd::Fd fd = unix_socket();
    if (!fd) return false;
    switch (connect_to(fd.get(), *address)) {
    case Reach::Nobody: return false;
    case Reach::Busy: return fail(fmt::format("the running instance at {} does not answer", socket.string()));
    case Reach::Connected: break;
    }
    // Something listens: from here on it is never replaced, whatever goes wrong.
    if (!peer_is_same_user(fd.get())) {
        return fail(fmt::format("the instance socket {} is held by another user", socket.string()));
    }
    std::string request;
    for (const auto& path : paths) {
        std::string line = instance_request_line(path);
        // A request holds one path a line: a name with a line break in it would arrive as other paths.
        std::string_view name(line.data(), line.size() - 1);
        if (name.find('\n') != std::string_view::npos || name.ends_with('\r')) {
            std::string shown;
            for (char c : name)
                shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
            return fail(
                fmt::format("can't hand {} to the running instance: its name holds a line break", shown));
        }
        request += line;
    }
    if (!send_all(fd.get(), request)) {
        return fail(Error::os(errno).context(
            fmt::format("failed to hand the paths to the running instance at {}", socket.string())));
    }
    return true;
}

cmd::Fd bind_instance_socket(const fs::path& socket, const fs::path& config_dir) {
    auto address = socket_address(socket);
    if (!address) return {};
    std::error_code ignored;
    fs::create_directories(socket.has_parent_path() ? socket.parent_path() : config_dir, ignored);
    // Launches that bind at the same moment take turns, so that none can remove the socket another
    // one has just bound: the lock covers the probe, the removal and the bind. Without a lock file the
    // launch goes on unguarded, as before.
    fs::path lock_path = socket;
    lock_path += ".lock";
    cmd::Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock) {
        while (flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {}
    }
    {
        // Another launch may have bound since ours found nobody: a socket that answers stays.
        cmd::Fd probe = unix_socket();
        if (probe && connect_to(probe.get(), *address) != Reach::Nobody) return {};
    }
    unlink(socket.c_str());

    cmd::Fd fd = unix_socket();
    if (!fd) return {};
    // The socket file is created closed to others, so no other user can ever connect in the window
    // before its mode is set.
    mode_t old_mask = umask(077);
    int bound = bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    umask(old_mask);
    if (bound != 0 || listen(fd.get(), SOMAXCONN) != 0) return {};
    chmod(socket.c_str(), 0600);
    return fd;
}

Result<InstanceStart> start_single_instance(const fs::path& config_dir,
                                            const std::vector<std::string>& paths) {
    InstanceStart start;
    auto socket = instance_socket_path(config_dir);
    if (!socket) return start;
    start.forwarded = TRY(forward_to_instance(*socket, paths));
    if (start.forwarded) return start;
    start.listener = bind_instance_socket(*socket, config_dir);
    // Another launch bound first after all (or the bind failed): hand the paths to it, if it is there.
    if (!start.listener) start.forwarded = TRY(forward_to_instance(*socket, paths));
    return start;
}

}  // namespace tavrine::instance
