#include "git/streamed.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "git_error.h"

namespace tavrine {

LineReader::LineReader(int fd) : fd_(fd), buffer_(BUFFER_SIZE) {
    int size = ::fcntl(fd, F_GETPIPE_SZ);
    if (size >= static_cast<int>(PAUSING_PIPE_SIZE)) short_read_ = static_cast<size_t>(size) / 16;
}

void LineReader::pause_for_more() const {
    pollfd ready{fd_, POLLIN, 0};
    int polled = ::poll(&ready, 1, 0);
    // A writer that has closed its end has written all there is: the rest is read at once.
    if (polled < 0 || (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Result<bool> LineReader::fill() {
    if (at_end_) return false;
    if (start_ > 0) {  // keep the unfinished line at the front
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    if (last_was_short_) pause_for_more();
    for (;;) {
        size_t room = buffer_.size() - end_;
        ssize_t got = ::read(fd_, buffer_.data() + end_, room);
        if (got > 0) {
            end_ += static_cast<size_t>(got);
            last_was_short_ = static_cast<size_t>(got) < std::min(short_read_, room);
            return true;
        }
        if (got == 0) {
            at_end_ = true;
            return false;
        }
        if (errno != EINTR) return fail(Error::os(errno));
    }
}

Result<std::optional<std::string_view>> LineReader::next_until(char end) {
    size_t searched = start_;
    for (;;) {
        const char* data = buffer_.data();
        if (auto* nl = static_cast<const char*>(std::memchr(data + searched, end, end_ - searched))) {
            std::string_view line(data + start_, static_cast<size_t>(nl - (data + start_)));
            start_ = static_cast<size_t>(nl - data) + 1;
            return line;
        }
        size_t pending = end_ - start_;
        if (!TRY(fill())) {
            if (pending == 0) return std::nullopt;
            std::string_view last(buffer_.data() + start_, pending);
            start_ = end_;
            return last;
        }
        searched = start_ + pending;
    }
}

void LineReader::drain() {
    start_ = end_ = 0;
    while (!at_end_) {
        ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got == 0 || (got < 0 && errno != EINTR)) at_end_ = true;
    }
}

namespace {

constexpr int STREAM_PIPE_SIZE = 1 << 20;

// The most the system lets a pipe hold; 0 when it does not say.
int pipe_size_limit() {
    static const int limit = [] {
        long value = 0;
        std::ifstream in("/proc/sys/fs/pipe-max-size");
        if (!(in >> value) || value <= 0) return 0;
        return static_cast<int>(std::min<long>(value, INT_MAX));
    }();
    return limit;
}

}  // namespace

// git prints a large diff faster than a busy machine may read it, and the pipe's default 64 KiB is about
// a millisecond of git's output: every pause of the reader longer than that stops git, and git's lost
// time is never made up. A pipe of 1 MiB lets git run on through such pauses.
void enlarge_stream_pipe(int fd) {
    int limit = pipe_size_limit();
    int size = limit > 0 ? std::min(STREAM_PIPE_SIZE, limit) : STREAM_PIPE_SIZE;
    (void)::fcntl(fd, F_SETPIPE_SZ, size);
}

Status Repo::run_streamed_with(const Args& args, const std::function<void(LineReader&)>& read_output) const {
    return run_streamed_until(args, [&](LineReader& reader) {
        read_output(reader);
        return true;
    });
}

Status Repo::run_streamed_until(const Args& args, const std::function<bool(LineReader&)>& read_output,
                                cmd::ChildStop* stop) const {
    auto built = bulk_command(args);
    built.stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    auto child = built.spawn();
    if (!child) return fail(child.error().context("failed to run git"));
    // Said before the child is reaped, on every way out.
    struct Ended {
        cmd::ChildStop* stop;
        void now() {
            if (stop) std::exchange(stop, nullptr)->ended();
        }
        ~Ended() { now(); }
    } ended{stop};
    if (stop) stop->started(child->pid());
    if (!child->stderr_pipe()) return fail("no stderr");

    // The drain thread owns its buffer, so that it can be left to finish on its own.
    auto err = std::make_shared<std::string>();
    std::thread drain;
    try {
        drain = std::thread([fd = cmd::Fd(child->stderr_pipe().release()), err]() mutable {
            char chunk[65536];
            for (;;) {
                ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
                if (got > 0) {
                    err->append(chunk, static_cast<size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    break;
                }
            }
        });
    } catch (const std::system_error&) {
        return fail(Error("failed to start the reader of git's error output").context("failed to run git"));
    }
    if (!child->stdout_pipe()) {
        drain.detach();
        return fail("no stdout");
    }
    bool whole = true;
    {
        cmd::Fd out_fd(child->stdout_pipe().release());
        enlarge_stream_pipe(out_fd.get());
        LineReader reader(out_fd.get());
        whole = read_output(reader);
        // A reader that has what it wants stops git rather than waiting for the rest.
        if (whole) {
            reader.drain();
        } else {
            ::kill(child->pid(), SIGKILL);
        }
    }
    ended.now();
    if (!whole) {
        // A git stopped because nothing more is wanted of it: neither its errors nor how it ended
        // matter. It is reaped on a thread of its own, since one that holds a large index takes
        // milliseconds to go, and its reader need not wait for that.
        drain.detach();
        try {
            std::thread([stopped = std::move(*child)]() mutable { (void)stopped.wait(); }).detach();
        } catch (const std::system_error&) {
            (void)child->wait();
        }
        return {};
    }
    auto waited = child->wait();
    if (!waited) {
        drain.detach();
        return fail(std::move(waited).error());
    }
    drain.join();
    if (!cmd::exit_success(*waited)) return fail(GitError::make(args, *err).to_error());
    return {};
}

}  // namespace tavrine
