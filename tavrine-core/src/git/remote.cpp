/*
 * Runs git fetch, pull and push as child processes and turns their output into progress reports
 * and typed failures. Each of the three takes the lock kept for the repository's common folder,
 * holds it until it returns, and starts git through run_network. There, two threads drain git's
 * pipes while the calling thread splits the error output, calls the progress callback and watches
 * for cancellation and the time limit. A failing exit status is still a result at that level; the
 * operation then picks the failure kind from the text. The remaining queries read FETCH_HEAD times
 * and git configuration without touching the network.
 */
#include "git/remote.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "git/repo.h"
#include "git/repo_state.h"
#include "process/login_env.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine {
namespace remote {
namespace {

// "Total " ends in a space because git's summary line has no colon after the word:
// is_progress_line matches it as a prefix and drops the line, while progress_report, which needs a
// colon, gives nothing for it.
constexpr std::array<std::string_view, 8> progress_phases = {
    "Enumerating objects", "Counting objects", "Compressing objects", "Receiving objects",
    "Resolving deltas",    "Writing objects",  "Updating files",      "Total ",
};

// Kept as a plain nanosecond count so it can be atomic; the default is 300 seconds. run_network
// reads it once per run.
std::atomic<int64_t> background_limit_ns{std::chrono::nanoseconds(std::chrono::seconds(300)).count()};

std::string_view drop_remote_prefix(std::string_view s) {
    if (s.starts_with("remote: ")) s.remove_prefix(8);
    return s;
}

// A null cancel pointer means the operation cannot be canceled.
bool canceled(const SyncOptions& options) {
    return options.cancel && options.cancel->load(std::memory_order_acquire);
}

std::unexpected<Error> failed(SyncErrorKind kind, std::string message) {
    return std::unexpected(sync_failure(SyncError{redact_urls(message), kind}));
}

// An unsigned 32-bit decimal with an optional leading "+".
std::optional<uint32_t> parse_u32(std::string_view s) {
    auto value = parse_unsigned(s);
    // Values above 4294967295 are refused rather than cut down by the cast.
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

// Changes only the bytes A to Z, whatever the locale; bytes of multi-byte UTF-8 characters stay as
// they are.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// An unbounded channel of error-output pieces from the reader thread to the caller.
struct Channel {
    // Guards the pieces and both flags below.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> pieces;
    // Set by the reader when it stops. Pieces may still be queued then, so the caller is done only
    // when this is set and the queue is empty.
    bool closed = false;
    // Set by the caller when it gives up on the run, so that the reader stops queuing pieces.
    bool receiver_gone = false;
};

}  // namespace

// Hands out one mutex per common folder for the whole process, so linked work trees of one
// repository, which share that folder, wait for each other. Entries stay in the registry for good,
// which keeps a later caller from getting a second mutex while the first is in use.
std::shared_ptr<std::mutex> network_lock_for(const std::string& common_dir) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::shared_ptr<std::mutex>> registry;
    // Keys compare component by component: the canonical form removes doubled and trailing separators,
    // "." and ".." and symbolic links alike.
    std::string key = git::normalize(common_dir);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    std::lock_guard lock(registry_mutex);
    // A folder seen for the first time gets an empty pointer here, filled on the next line while
    // the registry is still locked, so two callers cannot create two mutexes for it.
    auto& slot = registry[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

// The mutex must not be null. A background caller gets Busy at once when the lock is taken; other
// callers try again every 50 ms until they get it or are canceled. Polling is used because a
// blocking lock could not notice the cancel flag.
SyncResult<NetworkLock> acquire_network_lock(std::shared_ptr<std::mutex> mutex, const SyncOptions& options,
                                             const Progress& progress) {
    // The result carries the shared pointer beside the held lock, so the owner of the lock also
    // keeps the mutex alive.
    NetworkLock lock{mutex, std::unique_lock<std::mutex>(*mutex, std::try_to_lock)};
    if (lock.held.owns_lock()) return lock;
    if (options.background) return failed(SyncErrorKind::Busy, "Another fetch, pull or push is running");
    if (canceled(options)) return failed(SyncErrorKind::Canceled, "Canceled");
    if (progress) progress("Waiting for another fetch to finish");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (lock.held.try_lock()) return lock;
        if (canceled(options)) return failed(SyncErrorKind::Canceled, "Canceled");
    }
}

// Decides which lines are left out of the error text, so it matches more than progress_report
// does: a known phase as a prefix is enough, and no percentage is needed. "remote: Counting
// objects: 45% (9/20)" matches once the prefix is gone, and so does "Delta compression using up to
// 8 threads".
bool is_progress_line(std::string_view line) {
    if (line.size() >= 8) line = drop_remote_prefix(line);
    line = text::trim_start(line);
    for (auto phase : progress_phases) {
        if (line.starts_with(phase)) return true;
    }
    return line.starts_with("Delta compression");
}

// Turns "remote: Counting objects:  45% (9/20)" into "Counting objects 45%": the phase is the text
// before the first colon, and the number is what stands before the percent sign. "Enumerating
// objects: 20, done." gives nothing, because "20, done." is not a number.
std::optional<std::string> progress_report(std::string_view segment) {
    segment = text::trim_start(drop_remote_prefix(segment));
    auto colon = segment.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view phase = segment.substr(0, colon);
    bool known = false;
    for (auto p : progress_phases) known = known || phase == p;
    if (!known) return std::nullopt;
    std::string_view rest = text::trim_start(segment.substr(colon + 1));
    if (auto pct = rest.find('%'); pct != std::string_view::npos) rest = rest.substr(0, pct);
    auto number = parse_u32(text::trim(rest));
    if (!number) return std::nullopt;
    return fmt::format("{} {}%", phase, *number);
}

Error sync_failure(SyncError failure) {
    // Copied before the call below, which moves the failure into the payload.
    std::string message = failure.message;
    return Error::with_payload(std::move(message), std::move(failure));
}

// The way back from sync_failure: the payload holds the kind. An error without one becomes Other,
// with its full text redacted here.
SyncError sync_error(const Error& error) {
    if (const auto* failure = error.find<SyncError>()) return *failure;
    return SyncError{redact_urls(error.full()), SyncErrorKind::Other};
}

SyncError classify_sync_error(const NetworkOutput& output) {
    struct Rule {
        std::string_view phrase;
        SyncErrorKind kind;
    };
    // Phrases must be in lower case, since they are looked up in lowered text. The first rule that
    // matches wins, so output that names both an authentication problem and a rejected ref counts
    // as Auth.
    static constexpr Rule rules[] = {
        {"authentication failed", SyncErrorKind::Auth},
        {"could not read username", SyncErrorKind::Auth},
        {"could not read password", SyncErrorKind::Auth},
        {"terminal prompts disabled", SyncErrorKind::Auth},
        {"permission denied (publickey", SyncErrorKind::Auth},
        {"host key verification failed", SyncErrorKind::Auth},
        {"invalid username or password", SyncErrorKind::Auth},
        {"http basic: access denied", SyncErrorKind::Auth},
        {"returned error: 401", SyncErrorKind::Auth},
        {"returned error: 403", SyncErrorKind::Auth},
        {"(fetch first)", SyncErrorKind::Rejected},
        {"(non-fast-forward)", SyncErrorKind::Rejected},
        {"reconcile divergent branches", SyncErrorKind::Divergent},
        {"not possible to fast-forward", SyncErrorKind::Divergent},
        {"would be overwritten by merge", SyncErrorKind::Dirty},
        {"cannot pull with rebase", SyncErrorKind::Dirty},
        {"cannot rebase: you have unstaged changes", SyncErrorKind::Dirty},
        {"please commit or stash them", SyncErrorKind::Dirty},
    };
    std::string message = cmd::stderr_summary(output.stderr_text, output.stdout_text);
    // Lowered only for matching; the message shown keeps git's own spelling. Both streams are
    // searched, so a phrase counts wherever git printed it.
    std::string haystack = ascii_lower(output.stderr_text + "\n" + output.stdout_text);
    for (auto& rule : rules) {
        if (haystack.find(rule.phrase) != std::string::npos)
            return SyncError{redact_urls(message), rule.kind};
    }
    return SyncError{redact_urls(message), SyncErrorKind::Other};
}

std::string redact_urls(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    size_t i = 0;
    while (i < input.size()) {
        size_t scheme_end = input.find("://", i);
        if (scheme_end == std::string_view::npos) break;
        size_t authority = scheme_end + 3;
        out.append(input.substr(i, authority - i));
        // The authority ends at the first "/", "?", "#" or white space; userinfo is what precedes its last
        // "@".
        size_t end = authority;
        // Quotes end the authority too, because git often prints URLs inside them; without this,
        // an "@" later in the message could be taken for part of the URL.
        while (end < input.size() && input[end] != '/' && input[end] != '?' && input[end] != '#' &&
               !text::is_space(input[end]) && input[end] != '\'' && input[end] != '"') {
            ++end;
        }
        std::string_view host = input.substr(authority, end - authority);
        // The last "@" counts, so a password that holds one is replaced whole: "me:a@b@host"
        // becomes "***@host".
        if (auto at = host.rfind('@'); at != std::string_view::npos) {
            out += "***@";
            out.append(host.substr(at + 1));
        } else {
            out.append(host);
        }
        // Always past the "://" just found, so the loop moves forward even when the authority is
        // empty.
        i = end;
    }
    out.append(input.substr(i));
    return out;
}

// Collects the http and https addresses a server prints in its "remote:" lines, once each, in the
// order first seen. A link must be a whole word: one with a bracket or quote before it is passed
// over.
std::vector<std::string> remote_links(std::string_view stderr_text) {
    std::vector<std::string> links;
    for (auto line : text::split(stderr_text, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with("remote:")) continue;
        std::string_view rest = line.substr(7);
        size_t i = 0;
        while (i < rest.size()) {
            while (i < rest.size() && text::is_space(rest[i])) ++i;
            size_t start = i;
            while (i < rest.size() && !text::is_space(rest[i])) ++i;
            std::string_view word = rest.substr(start, i - start);
            // Empty only when white space ended the line; the loop condition then stops the scan.
            if (word.empty()) continue;
            if (!word.starts_with("https://") && !word.starts_with("http://")) continue;
            if (std::find(links.begin(), links.end(), word) == links.end()) links.emplace_back(word);
        }
    }
    return links;
}

// Applies to runs started afterwards; one already under way keeps the limit it read.
void set_background_time_limit(std::chrono::nanoseconds limit) { background_limit_ns.store(limit.count()); }

}  // namespace remote

namespace {

// Splits git's error output into segments at CR and LF, keeping the non-progress lines ended by LF and
// reporting progress for every segment ended.
struct ErrorOutput {
    // Carries an unfinished segment from one piece to the next. Text is decoded only when the
    // segment ends, so a character whose bytes fall into two reads is not damaged.
    std::string segment;
    std::vector<std::string> kept;

    void feed(std::string_view piece, const Progress& progress) {
        std::vector<std::string> ended;
        for (char c : piece) {
            if (c == '\r' || c == '\n') {
                std::string decoded = text::lossy_utf8(segment);
                segment.clear();
                // A segment ended by CR is about to be overwritten on a terminal, so it is used
                // for progress but not kept. "Receiving objects:  50%", CR, "Receiving objects:
                // 100%", LF, "fatal: x", LF gives two reports and keeps only "fatal: x".
                if (c == '\n' && !remote::is_progress_line(decoded)) kept.push_back(decoded);
                ended.push_back(std::move(decoded));
            } else {
                segment += c;
            }
        }
        if (!progress) return;
        for (auto& s : ended) {
            if (auto report = remote::progress_report(s)) progress(*report);
        }
    }

    // To be called once, after the last piece: it adds the segment that had no line end, and a
    // second call would add it again. The joined text has no line end after its last line.
    std::string finish() {
        std::string last = text::lossy_utf8(segment);
        if (!last.empty() && !remote::is_progress_line(last)) kept.push_back(std::move(last));
        std::string joined;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (i) joined += '\n';
            joined += kept[i];
        }
        return joined;
    }
};

std::unexpected<Error> sync_failed(SyncErrorKind kind, std::string message) {
    return std::unexpected(remote::sync_failure(SyncError{remote::redact_urls(message), kind}));
}

// A failure of the process layer under a network command: shown as before, its cause kept.
std::unexpected<Error> sync_failed(const Error& cause, std::string_view what) {
    std::string message = remote::redact_urls(fmt::format("{}: {}", what, cause.full()));
    return std::unexpected(
        cause.context(std::string(what)).carrying(SyncError{message, SyncErrorKind::Other}));
}

}  // namespace

// Returns an error when git cannot be started, is stopped or cannot be waited for; a non-zero exit
// only leaves success false. It takes no lock itself, so callers get the network lock first. The
// progress callback runs on the calling thread, and a slow one delays the checks for cancellation
// and time.
SyncResult<NetworkOutput> remote::run_network(const Repo& repo, const Args& args, const SyncOptions& options,
                                              const Progress& progress) {
    login_env::wait_for_capture();
    auto command_ = repo.command(args);
    // With terminal prompts off, git fails instead of waiting for a password nobody can type, and
    // classify_sync_error recognizes the message. The editor "true" exits at once with success, so
    // a merge takes its prepared message.
    command_.env("GIT_TERMINAL_PROMPT", "0").env("GIT_EDITOR", "true");
    // Background runs also keep the credential manager and ssh from opening a dialog.
    if (options.background) command_.env("GCM_INTERACTIVE", "never").env("SSH_ASKPASS_REQUIRE", "never");
    command_.stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    cmd::new_session(command_);
    auto child = command_.spawn();
    if (!child) return sync_failed(child.error(), "failed to run git");

    // Shared with the reader thread, because a detached reader can outlive this function.
    auto channel = std::make_shared<remote::Channel>();
    struct OutBuffer {
        std::string bytes;
    };
    auto out = std::make_shared<OutBuffer>();
    // Standard output needs its own reader: if nobody emptied that pipe, git would block once it
    // was full. The closure takes over the descriptor.
    auto read_output = [out, fd = cmd::Fd(child->stdout_pipe().release())]() mutable {
        // A read error ends the output early; the exit status and the error lines still tell the outcome.
        (void)cmd::read_all(fd, out->bytes);
    };
    auto read_errors = [channel, fd = cmd::Fd(child->stderr_pipe().release())]() mutable {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            // A read interrupted by a signal is not the end of the output.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // Held only while the piece is queued, never during the read, so the caller is not
            // blocked while git is silent.
            std::lock_guard lock(channel->mutex);
            if (channel->receiver_gone) break;
            channel->pieces.emplace_back(buffer, static_cast<size_t>(n));
            channel->ready.notify_one();
        }
        // Reached on end of file, on a read error and when the caller has gone, so the caller's
        // wait ends in each case.
        std::lock_guard lock(channel->mutex);
        channel->closed = true;
        channel->ready.notify_one();
    };
    // The run must not go on without its readers: when one cannot start, git is stopped.
    std::thread out_reader, err_reader;
    try {
        out_reader = std::thread(std::move(read_output));
        err_reader = std::thread(std::move(read_errors));
    } catch (const std::system_error& e) {
        cmd::kill_group(*child);
        // The first thread may be running when the second fails to start. Destroying a joinable
        // thread ends the program, so it is joined, after the kill so that its pipe can close.
        if (out_reader.joinable()) out_reader.join();
        return sync_failed(SyncErrorKind::Other, std::string("failed to run git: ") + e.what());
    }

    ErrorOutput errors;
    auto start = std::chrono::steady_clock::now();
    auto limit = std::chrono::nanoseconds(remote::background_limit_ns.load());
    bool timed_out = false, was_canceled = false;
    for (;;) {
        std::deque<std::string> pieces;
        bool drained = false;
        {
            std::unique_lock lock(channel->mutex);
            // The 50 ms limit on the wait lets the checks below run while git prints nothing.
            channel->ready.wait_for(lock, std::chrono::milliseconds(50),
                                    [&] { return !channel->pieces.empty() || channel->closed; });
            // Takes the whole queue at once, so that decoding and the progress callback run
            // without the lock and the reader can go on.
            pieces.swap(channel->pieces);
            drained = channel->closed && pieces.empty();
        }
        for (auto& piece : pieces) errors.feed(piece, progress);
        // Comes before the time and cancel checks, so a run whose error output has ended is not
        // reported as timed out or canceled.
        if (drained) break;
        timed_out = options.background && std::chrono::steady_clock::now() - start > limit;
        was_canceled = remote::canceled(options);
        if (timed_out || was_canceled) break;
    }

    if (timed_out || was_canceled) {
        // Must come before the joins: the readers stay blocked in read until the processes holding
        // the pipes are gone.
        cmd::kill_group(*child);
        {
            std::lock_guard lock(channel->mutex);
            channel->receiver_gone = true;
        }
        err_reader.join();
        out_reader.join();
        if (timed_out) return sync_failed(SyncErrorKind::TimedOut, "The remote didn't answer in time");
        return sync_failed(SyncErrorKind::Canceled, "Canceled");
    }

    auto status = child->wait();
    if (!status) {
        // Detached, not joined, because after a failed wait git may still hold the pipes open and
        // a join could hang. The readers touch only state they share ownership of.
        err_reader.detach();
        out_reader.detach();
        return sync_failed(status.error(), "git didn't finish");
    }
    err_reader.join();
    // Standard output may be read only after this join; until then the thread can still be writing
    // to the buffer.
    out_reader.join();
    NetworkOutput result;
    result.stdout_text = text::lossy_utf8(out->bytes);
    result.stderr_text = remote::redact_urls(errors.finish());
    result.success = *status == 0;
    return result;
}

}  // namespace tavrine

namespace tavrine {
namespace {

// Modification time of FETCH_HEAD in whole seconds since 1970; nothing when it is missing,
// unreadable or dated earlier.
std::optional<int64_t> fetch_head_time(const std::string& folder) {
    struct stat st {};
    if (::stat((folder + "/FETCH_HEAD").c_str(), &st) != 0) return std::nullopt;
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

}  // namespace

SyncResult<void> remote::fetch(const Repo& repo, const SyncOptions& options, const Progress& progress) {
    auto lock = remote::acquire_network_lock(remote::network_lock_for(repo.common_dir), options, progress);
    if (!lock) return std::unexpected(lock.error());
    auto out = remote::run_network(repo, {"fetch", "--all", "--progress"}, options, progress);
    if (!out) return std::unexpected(out.error());
    if (out->success) return {};
    return std::unexpected(remote::sync_failure(remote::classify_sync_error(*out)));
}

// Returns how many upstream commits the branch did not have before the pull. If the upstream
// gained three commits, the answer is 3, whether they were merged, rebased onto or fast-forwarded
// to; local commits are not counted.
SyncResult<uint64_t> remote::pull(const Repo& repo, PullMode mode, const SyncOptions& options,
                                  const Progress& progress) {
    auto lock = remote::acquire_network_lock(remote::network_lock_for(repo.common_dir), options, progress);
    if (!lock) return std::unexpected(lock.error());
    std::optional<std::string> old_head;
    // Read before git runs, since the pull moves HEAD. A branch without commits has none, and the
    // count is then 0.
    if (auto head = state::rev_parse(repo, "HEAD")) old_head = *head;
    Args args = {"pull", "--progress"};
    if (mode == PullMode::Rebase) args.push_back("--rebase");
    // The explicit flags override the user's pull.rebase and pull.ff settings. In a mode other
    // than Rebase and Merge no flag is added, and those settings decide.
    if (mode == PullMode::Merge) {
        args.push_back("--no-rebase");
        args.push_back("--ff");
    }
    // Once git runs, a pull is not cancelled: stopping it half-way would leave a broken merge.
    SyncOptions uncancellable{nullptr, options.background};
    auto out = remote::run_network(repo, args, uncancellable, progress);
    if (!out) return std::unexpected(out.error());
    if (out->success) {
        if (!old_head) return uint64_t{0};
        auto counted = repo.text({"rev-list", "--count", *old_head + "..@{upstream}", "--"});
        // The pull itself has succeeded, so a failed count gives 0 and not an error.
        if (!counted) return uint64_t{0};
        return parse_unsigned(text::trim(*counted)).value_or(0);
    }
    // Checked before the phrase rules: an operation left in progress means git stopped part-way,
    // which the caller must handle differently from a pull that never began.
    if (state::operation_state(repo)) {
        return std::unexpected(remote::sync_failure(
            SyncError{remote::redact_urls(cmd::stderr_summary(out->stderr_text, out->stdout_text)),
                      SyncErrorKind::Conflicts}));
    }
    return std::unexpected(remote::sync_failure(remote::classify_sync_error(*out)));
}

// With a remote given, pushes the branch there under the same name and makes it the upstream.
// Without one, git's own configuration chooses what is pushed and where, and the branch argument
// is not used. On success, returns the links the server printed.
SyncResult<std::vector<std::string>> remote::push(const Repo& repo, const std::string& branch,
                                                  const std::optional<std::string>& remote,
                                                  const SyncOptions& options, const Progress& progress) {
    auto lock = remote::acquire_network_lock(remote::network_lock_for(repo.common_dir), options, progress);
    if (!lock) return std::unexpected(lock.error());
    Args args = {"push", "--progress"};
    if (remote) {
        args.push_back("--set-upstream");
        args.push_back(*remote);
        // Full ref names on both sides, so a tag with the same name cannot be meant: "main"
        // becomes "refs/heads/main:refs/heads/main".
        args.push_back(fmt::format("refs/heads/{}:refs/heads/{}", branch, branch));
    }
    auto out = remote::run_network(repo, args, options, progress);
    if (!out) return std::unexpected(out.error());
    if (!out->success) return std::unexpected(remote::sync_failure(remote::classify_sync_error(*out)));
    return remote::remote_links(out->stderr_text);
}

// A linked work tree has its own FETCH_HEAD beside the one in the common folder, so the newer of
// the two counts; when only one exists, that one does.
std::optional<int64_t> remote::fetched_at(const Repo& repo) {
    auto own = fetch_head_time(repo.git_dir);
    auto common = fetch_head_time(repo.common_dir);
    if (own && common) return std::max(*own, *common);
    return own ? own : common;
}

RemoteConfig remote::remote_config(const Repo& repo, const std::optional<std::string>& branch) {
    RemoteConfig config;
    // git also exits with an error when no key matches, so a failure is treated as an empty
    // configuration.
    std::string output =
        repo.text(
                {"config", "-z", "--get-regexp",
                 "^(remote\\..*\\.url|remote\\.pushdefault|branch\\..*\\.remote|branch\\..*\\.pushremote)$"})
            .value_or("");
    std::optional<std::string> push_default, branch_push_remote, branch_remote;
    for (auto record : text::split(output, '\0')) {
        if (record.empty()) continue;
        // With -z, a record is the key, a line feed and the value. A key set without a value has
        // no line feed and is read as empty.
        auto nl = record.find('\n');
        std::string_view key = record.substr(0, nl);
        std::string value =
            nl == std::string_view::npos ? "" : std::string(text::trim(record.substr(nl + 1)));
        // The length check matters for "remote.url", ten characters long, which passes both other
        // tests because they share its one dot; the subtraction below would wrap around.
        if (key.size() > 10 && key.starts_with("remote.") && key.ends_with(".url")) {
            // Eleven is the length of "remote." plus ".url": "remote.origin.url" has 17
            // characters, which leaves the 6 of "origin".
            std::string name(key.substr(7, key.size() - 11));
            // A remote may have several URLs, each in its own record; it is listed once.
            if (std::find(config.remotes.begin(), config.remotes.end(), name) == config.remotes.end()) {
                config.remotes.push_back(name);
            }
        } else if (key == "remote.pushdefault") {
            // A later record replaces an earlier one, as in git, where the last value of such a
            // key wins.
            push_default = value;
        } else if (branch && key == "branch." + *branch + ".pushremote") {
            branch_push_remote = value;
        } else if (branch && key == "branch." + *branch + ".remote") {
            branch_remote = value;
        }
    }
    // The order git itself uses to choose a push remote. An empty value is passed over, and so is
    // ".", which stands for this repository and not for a remote.
    for (auto* candidate : {&branch_push_remote, &push_default, &branch_remote}) {
        if (*candidate && !(*candidate)->empty() && **candidate != ".") {
            config.push_remote = **candidate;
            return config;
        }
    }
    // With nothing configured, a single remote is the clear choice; with none or several,
    // push_remote stays as it was created.
    if (config.remotes.size() == 1) config.push_remote = config.remotes.front();
    return config;
}

}  // namespace tavrine
