#include "cli.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "git/repo_state.h"
#include "git/target.h"
#include "guide.h"
#include "instance/folders.h"
#include "instance/instance.h"
#include "process/files.h"
#include "report.h"
#include "review/comments.h"
#include "review/spool.h"
#include "review/waiting.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine::cli {
namespace fs = std::filesystem;
namespace {

enum Exit { Ok = 0, Failed = 1, TimedOut = 2, Interrupted = 130 };

// Messages quote ids, branch names, paths and words of the command line: shown, not obeyed.
int error_exit(const Error& error) {
    std::cerr << "tavrine: " << printable(error.full()) << "\n";
    return Failed;
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// The options that take a value, and the commands that accept each flag.
bool takes_value(std::string_view word) {
    return word == "--repo" || word == "--branch" || word == "--client" || word == "--session" ||
           word == "--timeout" || word == "--write";
}

Result<Context> open_context(const Options& options) {
    std::string dir;
    if (options.repo_dir) {
        dir = *options.repo_dir;
    } else {
        std::error_code ec;
        dir = fs::current_path(ec).string();
        if (ec) return fail(Error(ec.message()).context("can't tell the current folder"));
    }
    auto found = TRY(discover(dir, !options.branch));
    Context ctx{std::move(found.repo), "", {}, options.json};
    ctx.branch = options.branch ? *options.branch : found.branch.value_or("detached");
    ctx.via.client = options.client ? *options.client : env("TAVRINE_CLIENT").value_or("agent");
    ctx.via.session = options.session ? options.session : env("TAVRINE_SESSION");
    return ctx;
}

// The branch's events, read once for the whole command. What the read skipped is told on standard error:
// the log is written by others too, so its paths are shown, not obeyed.
Result<std::vector<review::Event>> read_events(const Store& store) {
    std::vector<std::string> warnings;
    auto events = store.events(&warnings);
    for (auto& warning : warnings) std::cerr << "tavrine: " << printable(warning) << "\n";
    return events;
}

// Whether the commands leave what they read unfreed (see leave_at_exit).
bool leaving = false;

// Done with `value`: it is freed here, or, when the process ends right after the command, left to that
// end (moved into a holder that is never freed).
template <class T>
void done_with(T& value) {
    if (!leaving) return;
    static auto* left = new std::vector<std::shared_ptr<void>>();
    left->push_back(std::make_shared<T>(std::move(value)));
}

Result<std::vector<review::Comment>> read_comments(const Store& store) {
    auto events = TRY(read_events(store));
    auto comments = review::fold(std::move(events));
    done_with(events);
    return comments;
}

void print_json(const nlohmann::ordered_json& doc) {
    std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

int show_pending(const Context& ctx, const std::vector<review::Event>& events) {
    auto reports = pending(ctx, events);
    if (ctx.json) {
        print_json(render_json(reports));
    } else {
        std::cout << render_text(reports);
    }
    std::cout.flush();
    // Only what reached the agent counts as seen: feedback that could not be written stays unread.
    if (!std::cout) {
        return error_exit(
            Error(std::string("couldn't write the feedback to standard output; it stays unread")));
    }
    if (auto acked = acknowledge(ctx, reports); !acked) return error_exit(acked.error());
    return Ok;
}

int inbox(const Context& ctx) {
    auto events = read_events(ctx.store());
    if (!events) return error_exit(events.error());
    int code = show_pending(ctx, *events);
    done_with(*events);
    return code;
}

// What `tavrine comments` lists: every comment, or the open ones only, which are read without keeping
// the others' lines; with what the read skipped, to be told on standard error.
struct Listed {
    Result<std::vector<review::Comment>> comments = std::vector<review::Comment>();
    std::vector<std::string> warnings;
};

Listed read_listed(const Store& store, bool all) {
    Listed out;
    if (all) {
        auto events = store.events(&out.warnings);
        if (!events) {
            out.comments = fail(events.error());
            return out;
        }
        out.comments = review::fold(std::move(*events));
        done_with(*events);
    } else {
        out.comments = store.load_with_status(review::CommentStatus::Open, &out.warnings);
    }
    return out;
}

int comments(const Context& ctx, bool all, std::optional<Listed> listed) {
    if (!listed) listed = read_listed(ctx.store(), all);
    for (auto& warning : listed->warnings) std::cerr << "tavrine: " << printable(warning) << "\n";
    auto& list = listed->comments;
    if (!list) return error_exit(list.error());
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    std::string text;
    for (auto& c : *list) {
        if (!all && c.status != review::CommentStatus::Open) continue;
        auto place = place_now(ctx.repo, c);
        if (ctx.json) {
            json.push_back(comment_json(c, place));
            continue;
        }
        text += render_comment_text(c, place);
        for (auto& r : c.replies) {
            text += fmt::format("  Reply from {}:\n", printable(r.author));
            for (auto line : anchor::split_lines(r.body)) text += fmt::format("    {}\n", printable(line));
        }
        text += "\n";
    }
    if (ctx.json) {
        print_json({{"branch", ctx.branch}, {"comments", std::move(json)}});
    } else if (text.empty()) {
        std::cout << (all ? "No comments.\n" : "No open comments.\n");
    } else {
        std::cout << text;
    }
    done_with(*list);
    return Ok;
}

int answer(const Context& ctx, const Options& options) {
    auto store = ctx.store();
    const auto& args = options.args;
    if (options.command == "reply") {
        if (args.size() != 2) return error_exit(Error("usage: tavrine reply ID TEXT"));
        auto comments = read_comments(store);
        if (!comments) return error_exit(comments.error());
        auto comment = store.find(*comments, args[0]);
        done_with(*comments);
        if (!comment) return error_exit(comment.error());
        auto done = store.reply(ctx.repo, *comment, args[1]);
        if (!done) return error_exit(done.error());
        std::cout << "Replied to #" << printable(done->id) << ".\n";
        return Ok;
    }
    if (args.empty() || args.size() > 2) {
        return error_exit(Error(fmt::format("usage: tavrine {} ID [TEXT]", options.command)));
    }
    auto comments = read_comments(store);
    if (!comments) return error_exit(comments.error());
    auto comment = store.find(*comments, args[0]);
    done_with(*comments);
    if (!comment) return error_exit(comment.error());
    if (args.size() == 2) {
        auto replied = store.reply(ctx.repo, *comment, args[1]);
        if (!replied) return error_exit(replied.error());
        comment = std::move(replied);
    }
    bool resolve = options.command == "resolve";
    auto done = store.set_status(
        ctx.repo, *comment, resolve ? review::CommentStatus::Resolved : review::CommentStatus::Dismissed);
    if (!done) return error_exit(done.error());
    std::cout << (resolve ? "Resolved #" : "Dismissed #") << printable(done->id) << ".\n";
    return Ok;
}

// Appends the guide to the instructions file unless it holds it already; whether it was added. The file
// is the agent's own choice, so a link is followed to its target (AGENTS.md is often a link to
// CLAUDE.md); anything but a regular file is refused before a byte is read, since opening a named pipe
// for reading waits for a writer.
Result<bool> add_guide(const std::string& path) {
    cmd::Fd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) return fail(files::os_error(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(files::os_error(errno));
    if (!S_ISREG(st.st_mode)) return fail(std::string("not a regular file"));
    std::string existing;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0) {
            existing.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            return fail(files::os_error(errno));
        }
    }
    if (existing.find(GUIDE_MARKER) != std::string::npos) return false;
    std::string addition;
    if (!existing.empty() && !existing.ends_with('\n')) addition += '\n';
    if (!existing.empty()) addition += '\n';
    addition += std::string(GUIDE_MARKER) + "\n" + std::string(AGENT_GUIDE);
    if (!cmd::write_all(fd.get(), addition)) return fail(files::os_error(errno));
    return true;
}

int setup(const Options& options) {
    if (!options.write) {
        std::cout << "Teach your agent the `tavrine` commands by adding this guide to its instructions\n"
                     "(AGENTS.md, CLAUDE.md or your tool's rules file), or let tavrine add it:\n\n"
                     "  tavrine setup --write AGENTS.md\n\n"
                  << AGENT_GUIDE;
        return Ok;
    }
    const std::string& path = *options.write;
    auto added = add_guide(path);
    if (!added) return error_exit(added.error().context(fmt::format("writing {}", path)));
    if (*added) {
        std::cout << "Added the Tavrine guide to " << printable(path) << ".\n";
    } else {
        std::cout << printable(path) << " already has the Tavrine guide.\n";
    }
    return Ok;
}

// ---- wait

volatile std::sig_atomic_t stop_signal = 0;

void on_signal(int signal) { stop_signal = signal; }

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool closed_to_us(int code) { return code == EACCES || code == EPERM || code == EROFS; }

// Writes the file through a private temporary name and a rename, so a reader never sees half of it.
Status write_whole(const std::string& path, const std::string& bytes) {
    std::string temporary = fmt::format("{}.{}.tmp", path, ::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(files::os_error(errno));
    cmd::Fd owned(fd);
    if (!cmd::write_all(fd, bytes)) {
        int code = errno;
        ::unlink(temporary.c_str());
        return fail(files::os_error(code));
    }
    owned.close();
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return fail(files::os_error(code));
    }
    return {};
}

std::string waiting_name(const Via& via) {
    std::string name;
    for (char c : via.client)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    if (name.empty()) name = "agent";
    return fmt::format("{}-{}.json", name, ::getpid());
}

// Announces the wait in the shared waiting folder, or in the work tree's when that one is closed.
Result<std::string> announce(const Context& ctx, const Waiting& waiting) {
    std::string name = waiting_name(ctx.via);
    std::string shared = ctx.repo.common_dir + "/tavrine/waiting";
    std::error_code made;
    fs::create_directories(shared, made);
    auto written = made ? Status(fail(files::os_error(made.value())))
                        : write_whole(shared + "/" + name, waiting.encode());
    if (written) return shared + "/" + name;
    if (!closed_to_us(files::os_code(written.error())))
        return fail(written.error().context("writing " + shared));
    std::string local = ctx.repo.workdir + "/" + std::string(review::LOCAL_DIR) + "/waiting/" + name;
    auto ready = review::ensure_local_dir(local);
    if (!ready) return fail(ready.error().context("writing " + local));
    auto second = write_whole(local, waiting.encode());
    if (!second) return fail(second.error().context("writing " + local));
    return local;
}

// What tells that a log file changed without reading it: the review's logs only grow by appends, and
// a file put in place of another has another inode.
struct LogStamp {
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const LogStamp&) const = default;
};

// The files Store::events reads: the main log and the branch's spool in each work tree.
std::vector<LogStamp> log_stamps(const Store& store) {
    std::vector<std::string> paths{store.main_log};
    std::string name = review::log_name(store.branch);
    for (auto& root : review::worktree_roots(store.repo)) {
        paths.push_back(fmt::format("{}/{}/spool/{}", root, review::LOCAL_DIR, name));
    }
    std::vector<LogStamp> stamps;
    for (auto& path : paths) {
        LogStamp stamp{path};
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            stamp.exists = true;
            stamp.device = st.st_dev;
            stamp.inode = st.st_ino;
            stamp.size = st.st_size;
            stamp.modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            stamp.changed_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        }
        stamps.push_back(std::move(stamp));
    }
    return stamps;
}

int wait(const Context& ctx, const Options& options) {
    std::optional<std::chrono::seconds> limit;
    if (options.timeout) {
        auto seconds = parse_unsigned(*options.timeout);
        if (!seconds)
            return error_exit(Error(fmt::format("--timeout takes whole seconds, not {}", *options.timeout)));
        // Past what the clock's nanoseconds hold (some 290 years) a time-out would wrap round to none at
        // all; such a wait has no end but a hand-off.
        constexpr uint64_t longest =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::duration::max())
                .count() /
            2;
        if (*seconds <= longest) limit = std::chrono::seconds(*seconds);
    }
    auto store = ctx.store();
    // Taken before the read, so that a line appended meanwhile shows as a change.
    auto stamps = log_stamps(store);
    auto start_events = read_events(store);
    if (!start_events) return error_exit(start_events.error());
    // What this client has not acknowledged is news, however long ago it was sent: a hand-off made
    // after the agent's last inbox and before this wait is waited for by no one else, and the person's
    // window shows it as not picked up.
    if (has_pending(ctx, *start_events)) return show_pending(ctx, *start_events);

    Waiting waiting{store.resolve_author(ctx.repo, std::nullopt), ctx.via, ctx.branch,
                    static_cast<uint32_t>(::getpid()), review::now()};
    catch_stop_signals();
    auto path = announce(ctx, waiting);
    if (!path) return error_exit(path.error());
    auto cleanup = [&] { ::unlink(path->c_str()); };

    using clock = std::chrono::steady_clock;
    auto began = clock::now();
    auto touched = began;
    for (;;) {
        if (stop_signal) {
            cleanup();
            return Interrupted;
        }
        if (limit && clock::now() - began >= *limit) {
            cleanup();
            std::cerr << "tavrine: no feedback arrived within " << limit->count() << " seconds\n";
            return TimedOut;
        }
        // Readers drop a waiting file left untouched for 90 seconds.
        if (clock::now() - touched >= std::chrono::seconds(30)) {
            ::utimensat(AT_FDCWD, path->c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
            touched = clock::now();
        }
        // A log of a long review is large; reading it again only when it changed keeps a wait idle.
        if (auto now_stamps = log_stamps(store); now_stamps != stamps) {
            stamps = std::move(now_stamps);
            auto events = read_events(store);
            if (!events) stamps.clear();  // read again next time, changed or not
            if (events && has_pending(ctx, *events)) {
                cleanup();
                return show_pending(ctx, *events);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The application's window takes the folders: the running one over its socket, else a new one started
// from beside this program, in a session of its own so that it outlives the terminal it came from.
int open_in_app(const std::vector<std::string>& paths) {
    folders::settle_config_dir_env();
    if (auto dir = folders::config_dir()) {
        if (auto socket = instance::instance_socket_path(*dir)) {
            auto forwarded = instance::forward_to_instance(*socket, paths);
            if (!forwarded) return error_exit(forwarded.error());
            if (*forwarded) return Ok;
        }
    }
    std::error_code ec;
    fs::path self = fs::canonical("/proc/self/exe", ec);
    if (ec) return error_exit(Error(ec.message()).context("can't tell where the tavrine program is"));
    fs::path app = self.parent_path() / "tavrine-app";
    if (access(app.c_str(), X_OK) != 0) {
        return error_exit(Error::os(errno).context(fmt::format("can't start {}", app.string())));
    }
    // setsid -f forks the application into a new session and returns at once; its own exit status
    // says whether the application could be started.
    cmd::Command command("setsid");
    command.arg("-f").arg(app.string()).args(paths);
    command.stdin_mode(cmd::Stdio::Null).stdout_mode(cmd::Stdio::Null).stderr_mode(cmd::Stdio::Null);
    auto child = command.spawn();
    if (!child) return error_exit(child.error().context(fmt::format("can't start {}", app.string())));
    auto status = child->wait();
    if (!status || !cmd::exit_success(*status))
        return error_exit(Error(fmt::format("can't start {}", app.string())));
    return Ok;
}

// A flag or word the command would not use is an error, not silently dropped: an agent that wrote
// `tavrine reply ID TEXT --json` must learn that it gets no JSON.
Status check_fits(const Options& options) {
    struct Fit {
        std::string_view command;
        size_t min_args, max_args;
        bool json, all, timeout, write;
    };
    static constexpr Fit fits[] = {
        {"inbox", 0, 0, true, false, false, false},    {"wait", 0, 0, true, false, true, false},
        {"comments", 0, 0, true, true, false, false},  {"reply", 2, 2, false, false, false, false},
        {"resolve", 1, 2, false, false, false, false}, {"dismiss", 1, 2, false, false, false, false},
        {"agents", 0, 0, false, false, false, false},  {"setup", 0, 0, false, false, false, true},
        {"help", 0, 1, false, false, false, false},    {"open", 0, SIZE_MAX, false, false, false, false},
    };
    const std::string& command = options.command;
    for (auto& fit : fits) {
        if (fit.command != command) continue;
        auto refuse = [&](std::string_view flag) {
            return fail(fmt::format("{} doesn't take {} (see tavrine {} --help)", command, flag, command));
        };
        if (options.json && !fit.json) return refuse("--json");
        if (options.all && !fit.all) return refuse("--all");
        if (options.timeout && !fit.timeout) return refuse("--timeout");
        if (options.write && !fit.write) return refuse("--write");
        if (options.help) return {};
        size_t n = options.args.size();
        if (n > fit.max_args && fit.max_args == 0) {
            return fail(fmt::format("{} takes no arguments, not {} (see tavrine {} --help)", command,
                                    options.args[0], command));
        }
        if (n < fit.min_args || n > fit.max_args) {
            return fail(
                std::string(text::trim(command_help(command).substr(0, command_help(command).find('\n')))));
        }
        return {};
    }
    return {};
}

}  // namespace

void leave_at_exit() {
    leaving = true;
    // Memory freed while a command runs stays with the process for the next allocation instead of going
    // back to the system block by block: a long review's read fills megabytes in a few large blocks, and
    // unmapping and faulting them in again costs more than reading the lines. The process's end returns
    // it all at once.
    (void)::mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    (void)::mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    (void)::mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}

Result<Options> parse_options(const std::vector<std::string>& words) {
    Options options;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            options.args.insert(options.args.end(), words.begin() + static_cast<long>(i) + 1, words.end());
            break;
        }
        if (takes_value(word)) {
            // An empty name would write events by nobody, or to the review of no branch.
            if (i + 1 >= words.size() || words[i + 1].empty())
                return fail(fmt::format("{} needs a value", word));
            const std::string& value = words[++i];
            if (word == "--repo") options.repo_dir = value;
            if (word == "--branch") options.branch = value;
            if (word == "--client") options.client = value;
            if (word == "--session") options.session = value;
            if (word == "--timeout") options.timeout = value;
            if (word == "--write") options.write = value;
        } else if (word == "--json") {
            options.json = true;
        } else if (word == "--all") {
            options.all = true;
        } else if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (word.starts_with("--") && word.size() > 2) {
            return fail(fmt::format("unknown option {}", word));
        } else if (options.command.empty()) {
            options.command = word;
        } else {
            options.args.push_back(word);
        }
    }
    return options;
}

namespace {

Repo repo_of(const std::string& dir, const std::string& top, const std::string& git_dir, std::string common) {
    if (!common.starts_with('/')) common = (fs::path(dir) / common).lexically_normal().string();
    return Repo(git::normalize(top), git::normalize(git_dir), git::normalize(common));
}

// One question per git run: what any answer can hold, a line feed in a folder's name included, is then
// its own. The answers stay bytes, since decoding a name that is not UTF-8 names another folder.
Result<Discovered> discover_asking_apart(const std::string& dir, bool with_branch) {
    auto ask = [&](const char* question) -> Result<std::string> {
        auto command = git::git_command();
        command.current_dir(dir).args(std::vector<std::string>{"rev-parse", question});
        auto out = cmd::run(std::move(command));
        if (!out) return fail(out.error().context("failed to run git"));
        if (!out->success() || !out->out.ends_with('\n') || out->out.size() < 2) {
            return fail(fmt::format("{} isn't inside a git work tree", dir));
        }
        out->out.pop_back();
        return std::move(out->out);
    };
    auto top = TRY(ask("--show-toplevel"));
    auto git_dir = TRY(ask("--absolute-git-dir"));
    auto common = TRY(ask("--git-common-dir"));
    Discovered found{repo_of(dir, top, git_dir, std::move(common)), std::nullopt};
    if (with_branch) found.branch = state::current_branch(found.repo);
    return found;
}

}  // namespace

// Every answer from one git run, one line each in the order asked: each start of the program waits for
// it. The answers can be told apart only when none holds a line feed, which shows as one line too many;
// then, and whenever git says anything on its error output (an unborn branch, a HEAD that names two
// refs, a folder that is no work tree), the questions are asked one at a time, which gives the same
// answers and the same errors.
Result<Discovered> discover(const std::string& dir, bool with_branch) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return fail(fmt::format("{} doesn't exist or isn't a folder", dir));
    // The branch is asked of the repository found, with variables that point git elsewhere left out,
    // as every later command of the repository is: with one of them set, the two may differ.
    if (with_branch) {
        for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                                 "GIT_COMMON_DIR", "GIT_NAMESPACE"}) {
            if (std::getenv(name)) return discover_asking_apart(dir, with_branch);
        }
    }
    std::vector<std::string> args{"rev-parse", "--show-toplevel", "--absolute-git-dir", "--git-common-dir"};
    // "loose" shortens the branch's ref as `symbolic-ref --short` does (heads/x when a tag x exists
    // too); a detached HEAD stays "HEAD", which no branch shortens to. The "--" (echoed back as the last
    // line) keeps a file named HEAD from being taken for the question.
    if (with_branch) args.insert(args.end(), {"--abbrev-ref=loose", "HEAD", "--"});
    // The git on PATH itself: the one answer this needs does not repay a question for its exec path.
    auto command = git::path_git_command();
    command.current_dir(dir).args(args);
    auto out = cmd::run(std::move(command));
    if (out && out->success() && out->err.empty() && out->out.ends_with('\n')) {
        const auto lines = text::split(std::string_view(out->out).substr(0, out->out.size() - 1), '\n');
        const size_t expected = with_branch ? 5 : 3;
        bool clear = lines.size() == expected &&
                     std::none_of(lines.begin(), lines.end(), [](auto line) { return line.empty(); }) &&
                     (!with_branch || lines[4] == "--");
        if (clear) {
            Discovered found{
                repo_of(dir, std::string(lines[0]), std::string(lines[1]), std::string(lines[2])),
                std::nullopt};
            if (with_branch && lines[3] != "HEAD") found.branch = std::string(lines[3]);
            return found;
        }
    }
    return discover_asking_apart(dir, with_branch);
}

namespace {

// The review a command in `options` most likely reads, found from the repository's files alone: the
// folder's nearest ".git" (a folder, or a work tree's file naming one), its common folder and its HEAD.
// Only a guess, made while git is asked; nothing when git would be pointed elsewhere or the files say
// anything unusual.
std::optional<Store> guessed_store(const Options& options) {
    for (const char* name :
         {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR",
          "GIT_NAMESPACE", "GIT_CEILING_DIRECTORIES", "GIT_DISCOVERY_ACROSS_FILESYSTEM"}) {
        if (std::getenv(name)) return std::nullopt;
    }
    std::error_code ec;
    fs::path at = fs::canonical(options.repo_dir ? fs::path(*options.repo_dir) : fs::current_path(ec), ec);
    if (ec) return std::nullopt;
    auto text_of = [](const fs::path& path) -> std::optional<std::string> {
        auto read = files::read_file(path.string());
        if (!read || !*read) return std::nullopt;
        return std::string(text::trim(**read));
    };
    auto resolved = [&](const fs::path& base, const std::string& named) -> std::optional<fs::path> {
        std::error_code failed;
        fs::path path = fs::canonical(fs::path(named).is_absolute() ? fs::path(named) : base / named, failed);
        if (failed) return std::nullopt;
        return path;
    };
    fs::path git_dir;
    for (;;) {
        auto kind = fs::symlink_status(at / ".git", ec);
        if (!ec && fs::is_directory(kind)) {
            git_dir = at / ".git";
            break;
        }
        if (!ec && fs::is_regular_file(kind)) {
            auto named = text_of(at / ".git");
            if (!named || !named->starts_with("gitdir: ")) return std::nullopt;
            auto found = resolved(at, named->substr(8));
            if (!found) return std::nullopt;
            git_dir = *found;
            break;
        }
        if (at == at.parent_path()) return std::nullopt;
        at = at.parent_path();
    }
    fs::path common = git_dir;
    if (fs::exists(git_dir / "commondir", ec)) {
        auto named = text_of(git_dir / "commondir");
        auto found = named ? resolved(git_dir, *named) : std::nullopt;
        if (!found) return std::nullopt;
        common = *found;
    }
    std::string branch;
    if (options.branch) {
        branch = *options.branch;
    } else {
        auto head = text_of(git_dir / "HEAD");
        if (!head) return std::nullopt;
        if (head->starts_with("ref: refs/heads/")) {
            branch = head->substr(16);
        } else if (target::is_object_id(*head)) {
            branch = "detached";
        } else {
            return std::nullopt;
        }
    }
    return Store::for_branch(
        Repo(git::normalize(at.string()), git::normalize(git_dir.string()), git::normalize(common.string())),
        std::move(branch));
}

// `tavrine comments`: the review is read while git is asked where the repository is, from where its
// files say it is, and what was read is kept when git names that same review; otherwise it is read
// again where git says. The read, the longer of the two, runs on this thread, which has no start to
// wait for and whose memory is the process's own from the start; git is asked from another, which
// only waits for it.
int comments_command(const Options& options) {
    std::optional<Store> guessed = guessed_store(options);
    std::optional<Result<Context>> ctx;
    Listed early;
    if (guessed) {
        std::jthread asker;
        try {
            asker = std::jthread([&] { ctx = open_context(options); });
        } catch (const std::system_error&) {
            guessed.reset();
        }
        if (guessed) early = read_listed(*guessed, options.all);
    }
    if (!ctx) ctx = open_context(options);
    if (!*ctx) return error_exit(ctx->error());
    const Context& context = **ctx;
    Store store = context.store();
    bool same = guessed && guessed->main_log == store.main_log && guessed->spool == store.spool &&
                guessed->branch == store.branch && guessed->repo.workdir == store.repo.workdir &&
                guessed->repo.git_dir == store.repo.git_dir &&
                guessed->repo.common_dir == store.repo.common_dir;
    return comments(context, options.all, same ? std::optional<Listed>(std::move(early)) : std::nullopt);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    auto options = parse_options(words);
    if (!options) {
        std::cerr << "tavrine: " << printable(options.error().message()) << " (see tavrine --help)\n";
        return Failed;
    }
    if (options->command.empty()) {
        (options->help ? std::cout : std::cerr) << USAGE;
        return options->help ? Ok : Failed;
    }
    static const std::set<std::string> known = {"inbox",   "wait",   "comments", "reply", "resolve",
                                                "dismiss", "agents", "setup",    "help",  "open"};
    if (!known.contains(options->command)) {
        std::cerr << "tavrine: unknown command " << printable(options->command) << " (see tavrine --help)\n";
        return Failed;
    }
    if (auto usable = check_fits(*options); !usable) {
        std::cerr << "tavrine: " << printable(usable.error().message()) << "\n";
        return Failed;
    }
    if (options->help || options->command == "help") {
        std::cout << command_help(options->command == "help" && !options->args.empty() ? options->args[0]
                                                                                       : options->command);
        return Ok;
    }
    if (options->command == "agents") {
        std::cout << AGENT_GUIDE;
        return Ok;
    }
    if (options->command == "setup") return setup(*options);
    if (options->command == "open") return open_in_app(options->args);

    if (options->command == "comments") return comments_command(*options);
    auto ctx = open_context(*options);
    if (!ctx) return error_exit(ctx.error());
    if (options->command == "inbox") return inbox(*ctx);
    if (options->command == "wait") return wait(*ctx, *options);
    return answer(*ctx, *options);
}

}  // namespace tavrine::cli
