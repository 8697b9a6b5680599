// The environment of the user's login shell, captured once in the background when the program was not
// started from a terminal, so that git finds the user's PATH, credential helpers and ssh agent.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrine::login_env {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Starts the capture on a detached thread, once per process, only when TERM is absent.
void load_in_background();
// Runs the login shell and parses its environment; nothing when anything goes wrong.
[[nodiscard]] std::optional<Pairs> read();
// Parses the shell's output: everything after the first marker, NUL-separated NAME=VALUE entries.
[[nodiscard]] std::optional<Pairs> parse(std::string_view output);

[[nodiscard]] bool started();
// The captured pairs once the capture is over (possibly empty); nullptr before.
[[nodiscard]] const Pairs* captured();
// While a started capture is still running, waits for it (checking every 20 ms) until more than 10 whole
// seconds have passed; returns at once when no capture was started or it is over.
void wait_for_capture();

// Test hook: sets the captured pairs as if a capture had finished (only when none has).
void set_captured_for_tests(Pairs pairs);

}  // namespace tavrine::login_env
