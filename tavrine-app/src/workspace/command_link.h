// Installing the `tavrine` command: a symbolic link in the user's own bin folder to the program inside
// the installed bundle this copy runs from. No shell and no elevation: the link is made under a
// temporary name and renamed over whatever was there, then read back before it counts as installed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error.h"

namespace tavrine::app {

// The bundle's command-line program for the running executable: once its path is resolved, its folder
// must be a `<Bundle>/Contents/bin` that holds a regular file `tavrine`. None from a build folder.
[[nodiscard]] std::optional<std::filesystem::path> bundled_cli(const std::filesystem::path& executable);

// "~/.local/bin/tavrine" of the user's home folder; none when there is no home folder.
[[nodiscard]] std::optional<std::filesystem::path> cli_link_path();

// Makes `link` a symbolic link to exactly the bytes of `target`, replacing an older file or link there
// (never a folder), and creating the link's folder when missing.
[[nodiscard]] Status install_cli_link(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace tavrine::app

namespace tavrine::app {
class Workspace;
// The InstallCli action: outside an installed bundle the not-bundled toast at once; else the link is
// made on a worker and its outcome toasted, unless the window is gone by then.
void install_command_link(Workspace& workspace, const std::string& executable);
}  // namespace tavrine::app
