// The `tavrine` command line: agents read the person's review feedback, wait for hand-offs, and answer
// comments, through the same review store the application writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "error.h"
#include "git/repo.h"

namespace tavrine::cli {

struct Options {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> repo_dir, branch, client, session, timeout, write;
    bool json = false, all = false, help = false;
};

// Parses the words after the program name; an error names the word that is wrong.
[[nodiscard]] Result<Options> parse_options(const std::vector<std::string>& words);
// What `discover` finds: the repository and, when asked for, its current branch (none for a detached
// HEAD), as state::current_branch names it.
struct Discovered {
    Repo repo;
    std::optional<std::string> branch;
};
// The repository that holds `dir`: its work tree, git folder and common git folder, all absolute; and,
// with `with_branch`, the current branch.
[[nodiscard]] Result<Discovered> discover(const std::string& dir, bool with_branch);

int main(int argc, char** argv);
// Makes the commands leave the large structures they read (a long review's events and comments)
// unfreed, for a process that ends right after `main` returns: freeing them one by one takes longer
// than reading them, and the process's end drops them all at once. Set by the `tavrine` program's own
// main; a caller that goes on after `main` leaves it unset.
void leave_at_exit();

}  // namespace tavrine::cli
