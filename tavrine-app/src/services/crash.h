// Crash reports: when the program fails fatally (a fatal signal, an uncaught exception, a fatal Qt message
// or `fatal`), a small JSON report goes into the crash folder before the failure is handled as it was
// before. The report is written without allocating, from buffers and system calls only, so that it is
// safe inside a signal handler; at most 20 reports are kept.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace tavrine::app {

inline constexpr size_t MAX_CRASH_REPORTS = 20;
inline constexpr int MAX_CRASH_FRAMES = 128;

// Installs the hook for the whole process (once, on the main thread, before other threads start). The
// handlers it replaces still run after each report: the signal's previous action, the previous terminate
// handler, Qt's previous message handler.
void install_crash_hook(const std::filesystem::path& crash_dir);

// The program's own fatal failure: reports it (when the hook is installed), prints it to standard error
// and aborts.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// Writes one report into `crash_dir` (created when missing) as `<time>-<pid>-<n>.json`, through a
// `.partial` file and a rename, then removes the oldest reports beyond 20. Every failure is silent.
// Allocates nothing; safe in a signal handler once the hook is installed.
void write_crash_report(const char* crash_dir, std::string_view message, std::string_view location);

// The GNU build id of the program's own image as lower-case hex (as debuggers and symbol servers
// write it); none when the image carries no such note.
[[nodiscard]] std::optional<std::string> build_id();

}  // namespace tavrine::app
