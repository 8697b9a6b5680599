// Where the program keeps its own files: the configuration folder (state, socket, crash reports), the
// cache folder, and a private runtime folder for files no other user may touch. The folder rules read the
// environment on every call and create nothing; only `private_runtime_dir` makes its folder.
#pragma once

#include <filesystem>
#include <optional>

namespace tavrine::folders {

// `TAVRINE_CONFIG_DIR` when it is set, not empty and valid UTF-8; else `$XDG_CONFIG_HOME/tavrine` (an
// absolute XDG_CONFIG_HOME only); else `~/.config/tavrine`; none without a home folder.
[[nodiscard]] std::optional<std::filesystem::path> config_dir();
// `cache` inside `TAVRINE_CONFIG_DIR` (same rule); else `$XDG_CACHE_HOME/tavrine`; else
// `~/.cache/tavrine`; none without a home folder.
[[nodiscard]] std::optional<std::filesystem::path> cache_dir();

// Makes a relative `TAVRINE_CONFIG_DIR` absolute against the current folder, once, at start-up (before
// any thread runs), so that later changes of the working folder do not move the program's files.
void settle_config_dir_env();

// A folder that only this user can enter: `$XDG_RUNTIME_DIR` when it is absolute, ours and closed to
// others; else `tavrine-<uid>` in `$TMPDIR` (else /tmp), created with mode 0700 and checked to be a real
// folder of ours that nobody else can open; when that name is taken by anything else, `tavrine-<uid>-1`
// and so on up to `-9`. None when no such folder can be had.
[[nodiscard]] std::optional<std::filesystem::path> private_runtime_dir();

}  // namespace tavrine::folders
