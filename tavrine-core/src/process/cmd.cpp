/*
 * Starts child processes, feeds and drains their pipes, reaps them, and turns failed output into
 * short messages. A Command collects settings; its spawn() prepares arguments, environment and
 * pipe ends, then queues a SpawnRequest for a single long-lived Spawner thread, which clones and
 * reports back the pid or the errno. The resulting Child owns the parent's pipe ends and the duty
 * to wait. run() ties it together: spawn, then collect(), which writes input on a second thread
 * while both outputs are read, and waits last. ChildStop and kill_group() end a child early.
 */
#include "process/cmd.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "git_error.h"
#include "text/text.h"

extern char** environ;

namespace tavrine::cmd {
namespace {

// Writing to a pipe whose reader has gone must give EPIPE, not kill the program. Children get the
// default disposition back at spawn.
void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        // Only the default disposition is replaced, so a handler installed elsewhere in the
        // program stays in force.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            signal(SIGPIPE, SIG_IGN);
        }
    });
}

// The name ends at the first '=', so "A=B=C" gives "A". An entry without '=' is returned whole.
std::string_view env_name(std::string_view entry) {
    auto eq = entry.find('=');
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

// stat follows links, so a link to a program counts. The regular-file test is needed because
// folders usually pass X_OK as well.
bool executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Finds a bare program name on the given PATH value.
std::optional<std::string> search_path(const std::string& name, const std::optional<std::string>& path) {
    // The fallback list applies only when PATH is unset or removed for the child; a PATH that is
    // set but empty is used as it is.
    std::string value = path.value_or("/usr/local/bin:/usr/bin:/bin");
    for (auto dir : text::split(value, ':')) {
        std::string candidate = dir.empty() ? "./" + name : std::string(dir) + "/" + name;
        if (executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

struct Pipe {
    Fd read, write;
};

// O_CLOEXEC is set in the same call that makes the pipe. Otherwise a child started meanwhile by
// another thread could inherit an end and keep the pipe open, and its reader would never see the
// end.
Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::os(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Everything a child needs, made ready by the thread that asks for it; the spawner only starts it.
struct SpawnRequest {
    // The pointers are borrowed from locals of Command::spawn(), which stay valid because the
    // requester blocks until its job is finished.
    const char* path = nullptr;
    char** argv = nullptr;
    char** envp = nullptr;
    int fds[3] = {-1, -1, -1};  // what becomes the child's stdin, stdout, stderr; -1 keeps this program's
    const char* dir = nullptr;
    bool new_session = false;
    int death_signal = 0;
    // Filled in by the spawner thread just before the clone; start_child() compares it with
    // getppid().
    pid_t parent = 0;
    // Set by the child, which shares this memory until it runs the program: why it could not.
    volatile int child_error = 0;
};

// Runs in the child between clone and exec, in this program's memory (CLONE_VM): only system calls, no
// allocation, no lock.
int start_child(void* arg) {
    auto& request = *static_cast<SpawnRequest*>(arg);
    // The code is stored before exiting, since the spawner reads it as soon as clone returns.
    // _exit is used because a normal exit would run this program's exit handlers and flush its
    // buffers from the shared memory.
    auto fail_with = [&](int code) {
        request.child_error = code;
        _exit(127);
    };
    if (request.death_signal != 0) {
        if (::prctl(PR_SET_PDEATHSIG, request.death_signal) != 0) fail_with(errno);
        // The program may have died between the clone and the prctl: then nobody would send the signal.
        if (::getppid() != request.parent) _exit(127);
    }
    // Handlers of this program must never run here, and a program starts with SIGPIPE at its default
    // (this program ignores it). All signals stay blocked until the handlers are gone.
    for (int sig = 1; sig < NSIG; ++sig) {
        // The child shares memory but not the table of signal handlers (no CLONE_SIGHAND), so
        // these resets leave the running program's own handlers alone. Numbers that sigaction
        // refuses are skipped.
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        // Signals that are ignored stay ignored in the new program, with SIGPIPE as the one
        // exception.
        bool handled = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
        if (handled || (sig == SIGPIPE && current.sa_handler == SIG_IGN)) {
            struct sigaction fresh {};
            fresh.sa_handler = SIG_DFL;
            ::sigaction(sig, &fresh, nullptr);
        }
    }
    if (request.new_session) (void)::setsid();
    for (int target = 0; target < 3; ++target) {
        int source = request.fds[target];
        if (source < 0) continue;
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the stream
        // would vanish at execve. Clearing the flag keeps it open; in the other branch the copy
        // made by dup2 starts without the flag.
        if (source == target) {
            if (::fcntl(source, F_SETFD, 0) != 0) fail_with(errno);
        } else if (::dup2(source, target) < 0) {
            fail_with(errno);
        }
    }
    if (request.dir && ::chdir(request.dir) != 0) fail_with(errno);
    // The signal mask survives execve, so without this the program would start with the spawner's
    // full block still in place. It comes after the handler reset, so a pending signal cannot
    // enter a handler of this program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(request.path, request.argv, request.envp);
    // Reached only when execve failed, as it does not return on success.
    fail_with(errno);
    return 127;
}

// The one thread that starts children. It never ends, so that the death signal of its children is sent
// only when the program itself ends; it blocks every signal, which its children inherit until they have
// reset their handlers.
class Spawner {
public:
    // Blocks the caller until the child runs its program or has failed to. Several threads may
    // call it at once; their jobs are served one after another in queue order.
    Result<pid_t> spawn(SpawnRequest& request) {
        std::unique_lock lock(mutex_);
        queue_.push_back(Job{&request, -1, 0, false});
        // The address stays valid while others add or remove jobs, because list nodes do not move.
        // The job is later removed by that same address.
        Job* job = &queue_.back();
        wake_.notify_all();
        // All requesters wait on one condition, so each checks its own job's flag rather than
        // trusting the wake-up.
        done_.wait(lock, [&] { return job->finished; });
        pid_t pid = job->pid;
        int error = job->error;
        queue_.remove_if([&](const Job& j) { return &j == job; });
        if (pid < 0) return fail(Error::os(error));
        return pid;
    }

    // Returns null when the system refuses a new thread; the caller then reports an error and a
    // later spawn tries again.
    static Spawner* start() {
        auto* spawner = new Spawner();  // lives as long as the process, as its thread does
        try {
            std::thread([spawner] { spawner->run(); }).detach();
        } catch (const std::system_error&) {
            delete spawner;
            return nullptr;
        }
        return spawner;
    }

private:
    // The spawner fills pid, error and finished under the lock. The error means something only
    // when pid is negative.
    struct Job {
        SpawnRequest* request;
        pid_t pid;
        int error;
        bool finished;
    };

    void run() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        // The child runs on this stack until it runs its program; this thread waits for that meanwhile.
        constexpr size_t STACK_SIZE = 64 * 1024;
        std::vector<char> stack(STACK_SIZE);
        std::unique_lock lock(mutex_);
        for (;;) {
            Job* job = nullptr;
            wake_.wait(lock, [&] {
                // Takes the oldest unfinished job. Finished ones can still be in the queue,
                // because their requesters have not yet woken to remove them.
                for (Job& waiting : queue_) {
                    if (!waiting.finished) job = &waiting;
                    if (job) return true;
                }
                return false;
            });
            // The job stays in the queue until its requester has seen it finished.
            lock.unlock();
            // The lock is released during the clone so that other threads can queue jobs
            // meanwhile. This job is not touched by its requester until it is marked finished.
            SpawnRequest& request = *job->request;
            request.parent = ::getpid();
            request.child_error = 0;
            // clone wants the high end of the stack, as it grows downwards, rounded down to 16
            // bytes: an end at 0x1018 becomes 0x1010.
            auto top = reinterpret_cast<uintptr_t>(stack.data() + stack.size()) & ~uintptr_t(15);
            // CLONE_VFORK holds this thread until the child has run its program or exited, so one
            // stack serves every child and child_error is final on return. CLONE_VM is what makes
            // that write visible here. SIGCHLD lets the child be reaped with a plain waitpid.
            pid_t pid = ::clone(start_child, reinterpret_cast<void*>(top), CLONE_VM | CLONE_VFORK | SIGCHLD,
                                &request);
            int error = pid < 0 ? errno : request.child_error;
            if (pid > 0 && error != 0) {
                // The child could not run its program and has exited: it is reaped here.
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
                // A failed start is reported like a failed clone, so the requester never gets a
                // pid that has already been reaped.
                pid = -1;
            }
            lock.lock();
            job->pid = pid;
            job->error = error;
            job->finished = true;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::list<Job> queue_;
};

// Guards the spawner pointer below, not the jobs, which have the Spawner's own mutex.
std::mutex spawner_mutex;
Spawner* spawner = nullptr;

// A process forked from this one has no spawner thread: it starts its own.
void forget_spawner_in_child() {
    // Another thread may have held the mutex at the moment of the fork and does not exist in the
    // new process, so the mutex is built anew instead of unlocked.
    new (&spawner_mutex) std::mutex();
    spawner = nullptr;
}

// Creates the spawner on first use. The global lock is dropped before the job is queued, so a slow
// start does not hold up other callers here.
Result<pid_t> spawn_on_spawner(SpawnRequest& request) {
    Spawner* running = nullptr;
    {
        std::lock_guard lock(spawner_mutex);
        if (!spawner) {
            static std::once_flag registered;
            // Registered once per program and before the first thread starts; forked processes
            // inherit the registration.
            std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, forget_spawner_in_child); });
            spawner = Spawner::start();
        }
        running = spawner;
    }
    if (!running) return fail(Error::os(EAGAIN));
    return running->spawn(request);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this test, assigning an Fd to itself would close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Fd::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Resetting to -1 makes a second close harmless and keeps a reused number from being
        // closed. The read loops also depend on it: a closed Fd tests false and ends them.
        fd_ = -1;
    }
}

Command& Command::arg(std::string value) {
    args_.push_back(std::move(value));
    return *this;
}

Command& Command::args(std::span<const std::string> values) {
    args_.insert(args_.end(), values.begin(), values.end());
    return *this;
}

// Changes are only recorded here, in call order, and take effect when the environment is built at
// spawn.
Command& Command::env(std::string name, std::string value) {
    env_changes_.emplace_back(std::move(name), std::move(value));
    return *this;
}

Command& Command::env_remove(std::string name) {
    // A change without a value marks a removal, which also hides the variable inherited from this
    // program.
    env_changes_.emplace_back(std::move(name), std::nullopt);
    return *this;
}

Command& Command::current_dir(std::string dir) {
    dir_ = std::move(dir);
    return *this;
}

Command& Command::stdin_mode(Stdio mode) {
    stdin_ = mode;
    return *this;
}

Command& Command::stdout_mode(Stdio mode) {
    stdout_ = mode;
    return *this;
}

Command& Command::stderr_mode(Stdio mode) {
    stderr_ = mode;
    return *this;
}

Command& Command::new_session() {
    new_session_ = true;
    return *this;
}

Command& Command::parent_death_signal(int signal) {
    death_signal_ = signal;
    return *this;
}

// True for removals as well as settings: in both cases the inherited entry must not be copied.
bool Command::sets_env(std::string_view name) const {
    for (auto& [n, v] : env_changes_) {
        if (n == name) return true;
    }
    return false;
}

// The value the child would see: the latest change wins, and a removal yields nothing without
// falling back to this program's environment.
std::optional<std::string> Command::env_value(std::string_view name) const {
    for (auto it = env_changes_.rbegin(); it != env_changes_.rend(); ++it) {
        if (it->first == name) return it->second;
    }
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // The size test skips an entry that has no '='. "FOO=" still passes (4 > 3) and gives an
        // empty string, which differs from unset.
        if (env_name(entry) == name && entry.size() > name.size())
            return std::string(entry.substr(name.size() + 1));
    }
    return std::nullopt;
}

std::vector<std::string> Command::environment() const {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (entry.find('=') == std::string_view::npos) continue;
        if (sets_env(env_name(entry))) continue;
        out.emplace_back(entry);
    }
    // The last change of each name wins; keep the order of first appearance.
    std::vector<std::string> seen;
    // Walking backwards meets the latest change of a name first, and `seen` blocks the earlier
    // ones. After A=1 and then a removal of A, the removal is met first and adds nothing, and A=1
    // is skipped.
    for (auto it = env_changes_.rbegin(); it != env_changes_.rend(); ++it) {
        bool done = false;
        for (auto& s : seen) done = done || s == it->first;
        if (done) continue;
        seen.push_back(it->first);
        if (it->second) out.push_back(it->first + "=" + *it->second);
    }
    return out;
}

// Returns once the program is running, or with the errno that stopped it, such as a missing folder
// or a file that cannot be executed. The Command is not changed.
Result<Child> Command::spawn() const {
    ignore_sigpipe_once();

    std::string path = program_;
    if (path.find('/') == std::string::npos) {
        // The search uses the PATH the child will get, so a PATH set on this command also decides
        // which program is found. A name with a slash skips the search.
        auto found = search_path(program_, env_value("PATH"));
        if (!found) return fail(Error::os(ENOENT));
        path = *found;
    }

    Child child;
    // The child's ends are local to this call and are not handed out. If a write end stayed open
    // in this program, reading the output would never reach its end.
    Fd child_in, child_out, child_err;
    // Makes one stream ready. Inherit-style modes leave both ends empty, which becomes -1 in the
    // request and keeps this program's stream.
    auto setup = [&](Stdio mode, bool input, Fd& parent_end, Fd& child_end) -> Status {
        if (mode == Stdio::Pipe) {
            auto pipe = TRY(make_pipe());
            if (input) {
                child_end = std::move(pipe.read);
                parent_end = std::move(pipe.write);
            } else {
                child_end = std::move(pipe.write);
                parent_end = std::move(pipe.read);
            }
        } else if (mode == Stdio::Null) {
            int fd = ::open("/dev/null", (input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (fd < 0) return fail(Error::os(errno));
            child_end = Fd(fd);
        }
        return {};
    };
    TRY(setup(stdin_, true, child.stdin_, child_in));
    TRY(setup(stdout_, false, child.stdout_, child_out));
    TRY(setup(stderr_, false, child.stderr_, child_err));

    SpawnRequest request;
    request.path = path.c_str();
    std::vector<std::string> argv_store;
    // argv[0] is the name as given, not the path found on PATH.
    argv_store.push_back(program_);
    argv_store.insert(argv_store.end(), args_.begin(), args_.end());
    std::vector<char*> argv;
    // The pointers go into the strings' own buffers, so argv_store must not change from here on;
    // the same holds for env_store.
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_store = environment();
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    request.argv = argv.data();
    request.envp = envp.data();
    request.fds[0] = child_in ? child_in.get() : -1;
    request.fds[1] = child_out ? child_out.get() : -1;
    request.fds[2] = child_err ? child_err.get() : -1;
    request.dir = dir_ ? dir_->c_str() : nullptr;
    request.new_session = new_session_;
    request.death_signal = death_signal_;

    auto spawned = spawn_on_spawner(request);
    if (!spawned) {
        child.stdin_.close();
        child.stdout_.close();
        child.stderr_.close();
        return fail(std::move(spawned).error());
    }
    pid_t pid = *spawned;
    child.pid_ = pid;
    // From here the handle owes a wait, which its destructor performs if nobody else does.
    child.reaped_ = false;
    return child;
}

// The source is left marked as reaped with pid -1, so its destructor does not wait for a child it
// no longer owns.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, true)),
      status_(other.status_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // Destroying the old value closes its pipes and waits for its child, so assigning over a
        // running child blocks until that child ends.
        this->~Child();
        new (this) Child(std::move(other));
    }
    return *this;
}

Child::~Child() {
    // The pipes are closed before the wait: a child still reading its input, or blocked on a full
    // output pipe, could otherwise keep the wait from ending.
    stdin_.close();
    stdout_.close();
    stderr_.close();
    // Reaped so that no zombie outlives the handle; a destructor has no one to tell of a failed wait.
    if (!reaped_) (void)wait();
}

Result<int> Child::wait() {
    // The kernel gives a status only once, so it is stored and repeated calls return the same
    // value. It is the raw wait status, not the exit code.
    if (reaped_) return status_;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_) {
            reaped_ = true;
            status_ = status;
            return status;
        }
        if (r < 0 && errno == EINTR) continue;
        return fail(Error::os(errno));
    }
}

// Like wait() but without blocking; an empty optional means the child is still running.
Result<std::optional<int>> Child::try_wait() {
    if (reaped_) return std::optional<int>(status_);
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return std::optional<int>();
    if (r == pid_) {
        reaped_ = true;
        status_ = status;
        return std::optional<int>(status);
    }
    return fail(Error::os(errno));
}

// Signal 0 only checks and delivers nothing. Zero is refused because kill would take it as this
// process's own group, and values beyond pid_t because the cast could turn them negative, which
// also addresses groups.
bool process_exists(uint64_t pid) {
    if (pid == 0 || pid > static_cast<uint64_t>(std::numeric_limits<pid_t>::max())) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    // EPERM means the process exists but belongs to someone this program may not signal.
    return errno == EPERM;
}

bool exit_success(int raw) { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

bool Output::success() const { return exit_success(status); }

// Empty when the child did not exit by itself, for instance when a signal killed it.
std::optional<int> Output::code() const {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

// Reads to the end and then closes the descriptor. After an error the descriptor stays open and
// `out` holds what had arrived.
Status read_all(Fd& fd, std::string& out) {
    char buffer[65536];
    while (fd) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            fd.close();
        } else if (errno != EINTR) {
            return fail(Error::os(errno));
        }
    }
    return {};
}

// Drains both streams together. Reading one to its end first could deadlock: the child would block
// on the other pipe once it is full, and never close the first.
Status read_both(Fd& out_fd, std::string& out, Fd& err_fd, std::string& err) {
    char buffer[65536];
    while (out_fd || err_fd) {
        pollfd fds[2];
        int count = 0;
        Fd* owners[2];
        std::string* sinks[2];
        // Only open streams are polled, so the arrays hold one or two entries, and `owners` and
        // `sinks` map each slot back to its stream.
        if (out_fd) {
            fds[count] = {out_fd.get(), POLLIN, 0};
            owners[count] = &out_fd;
            sinks[count++] = &out;
        }
        if (err_fd) {
            fds[count] = {err_fd.get(), POLLIN, 0};
            owners[count] = &err_fd;
            sinks[count++] = &err;
        }
        int r = ::poll(fds, static_cast<nfds_t>(count), -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(Error::os(errno));
        }
        for (int i = 0; i < count; ++i) {
            // A hang-up can arrive with data still in the pipe, so it leads to a read as well; the
            // stream is closed only when read returns 0.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0) {
                owners[i]->close();
            } else if (errno != EINTR && errno != EAGAIN) {
                return fail(Error::os(errno));
            }
        }
    }
    return {};
}

// Carries on after short writes and interruptions. False means that some bytes were not written,
// for example because the reader has gone (EPIPE).
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Input is written on its own thread because a child may fill its output pipe before it has read
// all its input; writing first and reading later could block both sides.
Result<Output> collect(Child& child, std::optional<std::string> input) {
    std::thread writer;
    if (input) {
        // Input needs a child spawned with a piped stdin.
        if (!child.stdin_pipe()) return fail("no stdin");
        try {
            // The writer owns the bytes and the pipe; closing the pipe is how the child sees the end.
            writer =
                std::thread([fd = Fd(child.stdin_pipe().release()), bytes = std::move(*input)]() mutable {
                    write_all(fd.get(), bytes);
                    fd.close();
                });
        } catch (const std::system_error& e) {
            return fail(Error(e.what()).context("could not start the input writer"));
        }
    }
    Output output;
    auto read = read_both(child.stdout_pipe(), output.out, child.stderr_pipe(), output.err);
    // The wait comes after both outputs have ended, so a child blocked on a full pipe cannot stall
    // it.
    Result<int> status = read ? child.wait() : std::unexpected(read.error());
    if (!status) {
        // The writer may be blocked on a child that no longer reads; let it finish on its own.
        if (writer.joinable()) writer.detach();
        return std::unexpected(status.error());
    }
    // With the child gone, a pending write fails with EPIPE unless another process still holds the
    // read end, and the writer can finish.
    if (writer.joinable()) writer.join();
    output.status = *status;
    return output;
}

Result<Output> run(Command command, std::optional<std::string> input) {
    // Without input the child reads /dev/null, not this program's stdin. An empty string still
    // counts as input: the pipe is opened and closed at once. Modes set earlier on the command are
    // overridden.
    command.stdin_mode(input ? Stdio::Pipe : Stdio::Null);
    command.stdout_mode(Stdio::Pipe).stderr_mode(Stdio::Pipe);
    auto child = TRY(command.spawn());
    return collect(child, std::move(input));
}

// Standard output is used only when the error output is blank. For example "hint: x\nerror:
// bad\r\nfatal: worse" becomes "bad\nworse": the hint line goes, the carriage return is cut, and
// each prefix is removed.
std::string stderr_summary(std::string_view err, std::string_view out) {
    std::string_view source = text::trim(err).empty() ? out : err;
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < source.size()) {
        size_t nl = source.find('\n', start);
        std::string_view line =
            nl == std::string_view::npos ? source.substr(start) : source.substr(start, nl - start);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    std::string joined;
    bool first = true;
    for (auto line : lines) {
        if (line.starts_with("hint:")) continue;
        // Both prefixes are 7 characters long. Only one is removed per line, so "error: fatal: x"
        // keeps "fatal: x".
        if (line.starts_with("error: ") || line.starts_with("fatal: ")) line.remove_prefix(7);
        if (!first) joined += '\n';
        joined += line;
        first = false;
    }
    std::string result(text::trim(joined));
    return result.empty() ? "git failed without saying why" : result;
}

std::string error_summary(const Error& error) {
    // A git failure anywhere the lookup finds it gives git's own words, without the "git ...
    // failed" text around them.
    if (auto* git = error.find<GitError>()) return stderr_summary(git->stderr_text, "");
    return stderr_summary(error.full(), "");
}

// Splits the paths, in order, into batches within the limit. The spans point into the caller's
// strings, which must outlive them. No paths give no batches.
std::vector<std::span<const std::string>> chunk_paths(std::span<const std::string> paths) {
    constexpr size_t limit = 262144;
    std::vector<std::span<const std::string>> batches;
    size_t begin = 0, sum = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        size_t count = paths[i].size() + 13;
        // With three paths of 100000 bytes each counts 100013: two make 200026, and the third
        // would make 300039, over 262144, so it opens a new batch. `i > begin` lets a single path
        // over the limit form its own batch rather than an empty one before it.
        if (i > begin && sum + count > limit) {
            batches.push_back(paths.subspan(begin, i - begin));
            begin = i;
            sum = 0;
        }
        sum += count;
    }
    if (begin < paths.size()) batches.push_back(paths.subspan(begin));
    return batches;
}

// May come from another thread at any moment: before the child starts it only leaves the flag,
// which started() then acts on.
void ChildStop::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// Check and store happen under one lock, so a stop cannot slip between them. False means the child
// was killed at once; it still has to be reaped by its owner.
bool ChildStop::started(pid_t pid) {
    std::lock_guard lock(mutex_);
    if (stopped_) {
        ::kill(pid, SIGKILL);
        return false;
    }
    pid_ = pid;
    return true;
}

void ChildStop::ended() {
    std::lock_guard lock(mutex_);
    // Once the pid is cleared, a later stop() cannot signal a number that the system may have
    // given to another process.
    pid_ = -1;
}

void new_session(Command& command) { command.new_session(); }

void kill_group(Child& child) {
    // A negative pid addresses the process group, which is the child's own only if it was started
    // with new_session(). The rest of the group gets just SIGTERM; the child itself also gets
    // SIGKILL, so that the wait below ends even if it ignores SIGTERM.
    if (child.pid() > 0) ::kill(-child.pid(), SIGTERM);
    if (!child.reaped() && child.pid() > 0) ::kill(child.pid(), SIGKILL);
    child.stdin_pipe().close();
    // The child is being stopped, not asked for a result: only the reaping matters.
    if (!child.reaped()) (void)child.wait();
}

}  // namespace tavrine::cmd
