#include "process/login_env.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "process/cmd.h"
#include "text/text.h"

namespace tavrine::login_env {
namespace {

// Set once by the exchange that starts the capture; never false again.
std::atomic<bool> STARTED{false};
// Set once when the capture ends (possibly to an empty list), never changed afterwards: readers need no lock.
std::atomic<const Pairs*> CAPTURED{nullptr};

void set_once(Pairs pairs) {
    auto* fresh = new Pairs(std::move(pairs));
    const Pairs* expected = nullptr;
    if (!CAPTURED.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
}

constexpr std::string_view marker = "__TAVRINE_ENV__";

constexpr std::array<std::string_view, 10> skipped = {
    "PWD", "OLDPWD", "SHLVL", "_", "TERM", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "TERM_SESSION_ID",
    "PS1", "PS2",
};

}  // namespace

bool started() { return STARTED.load(std::memory_order_acquire); }

const Pairs* captured() { return CAPTURED.load(std::memory_order_acquire); }

void wait_for_capture() {
    if (!started() || captured()) return;
    auto start = std::chrono::steady_clock::now();
    while (!captured()) {
        auto whole =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        if (whole.count() > 10) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void set_captured_for_tests(Pairs pairs) { set_once(std::move(pairs)); }

void load_in_background() {
    if (std::getenv("TERM")) return;
    if (STARTED.exchange(true)) return;
    try {
        std::thread([] { set_once(read().value_or(Pairs{})); }).detach();
    } catch (const std::system_error&) {
        // No capture will run: end it empty, so that nobody waits for it.
        set_once({});
    }
}

std::optional<Pairs> parse(std::string_view output) {
    auto at = output.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    Pairs pairs;
    for (auto entry : text::split(output.substr(at + marker.size()), '\0')) {
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        std::string name = text::lossy_utf8(entry.substr(0, eq));
        if (name.empty()) continue;
        bool skip = false;
        for (auto s : skipped) skip = skip || name == s;
        if (skip) continue;
        pairs.emplace_back(std::move(name), std::string(entry.substr(eq + 1)));
    }
    return pairs;
}

std::optional<Pairs> read() {
    const char* shell_env = std::getenv("SHELL");
    std::string shell = shell_env && *shell_env ? shell_env : "/bin/sh";
    cmd::Command command(shell);
    command.arg("-l").arg("-i").arg("-c").arg("printf '%s' __TAVRINE_ENV__; /usr/bin/env -0");
    command.stdin_mode(cmd::Stdio::Null).stderr_mode(cmd::Stdio::Null).stdout_mode(cmd::Stdio::Pipe);
    cmd::new_session(command);
    // An interactive shell ignores SIGTERM: should the program die mid-capture, the shell goes with it.
    command.parent_death_signal(SIGKILL);
    auto child = command.spawn();
    if (!child) return std::nullopt;

    // The reader owns the pipe and its buffer, so a shell that never closes its output can be left behind.
    struct Shared {
        std::string buffer;
    };
    auto shared = std::make_shared<Shared>();
    std::thread reader;
    try {
        reader = std::thread([shared, fd = cmd::Fd(child->stdout_pipe().release())]() mutable {
            // A read error ends the reading; what was read so far is kept.
            (void)cmd::read_all(fd, shared->buffer);
        });
    } catch (const std::system_error&) {
        cmd::kill_group(*child);
        return std::nullopt;
    }

    auto start = std::chrono::steady_clock::now();
    for (;;) {
        auto status = child->try_wait();
        if (!status) {
            cmd::kill_group(*child);
            reader.detach();
            return std::nullopt;
        }
        if (*status) break;
        auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        if (elapsed.count() > 9) {
            cmd::kill_group(*child);
            reader.detach();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.join();
    return parse(shared->buffer);
}

}  // namespace tavrine::login_env
