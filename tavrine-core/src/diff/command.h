// The one builder of every git command line whose diff output the parser reads: the scope diffs of the
// loaders, the file history's patches and the plain per-file diff of line staging. The parser relies on
// git's own unified format with "a/" and "b/" prefixes and full object ids, so the builder pins those
// options after the caller's choices and before the endpoints; a user's configuration (mnemonic or no
// prefixes, an external diff, colours, renames off, a submodule log format) cannot change what the
// parser sees.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff/model.h"
#include "error.h"
#include "git/target.h"

namespace tavrine::diff {

// Whether git pairs a deleted and an added file into a rename (or copy) when their contents are alike.
enum class Renames : bool { Off, Find };

class Command {
public:
    // `git diff` between the two sides of a comparison; an error for a pair Resolved::diff_args refuses.
    [[nodiscard]] static Result<Command> between(const Resolved& resolved);
    [[nodiscard]] static Result<Command> between(target::Endpoint from, target::Endpoint to);
    // `git diff --cached`: the index against HEAD, or against the empty tree before the first commit.
    [[nodiscard]] static Command staged();
    // `git diff`: the work tree against the index.
    [[nodiscard]] static Command unstaged();
    // `git log --patch` from the commit `rev` (kept from being read as an option) with the log's own
    // options (`--follow`, `--max-count=`, `--format=` ...). Its new side is each listed commit.
    [[nodiscard]] static Command log(std::string rev, std::vector<std::string> log_options);

    // Lines of context around each change (git's -U); 3 unless set.
    Command& context(uint32_t lines);
    // Ignore changes in white space (git's -w).
    Command& ignore_whitespace(bool on = true);
    Command& renames(Renames renames);
    // Off adds "--no-textconv" right after the verb.
    Command& textconv(Textconv textconv);
    // Limits the diff to these work-tree paths, each matched literally (no wildcards).
    Command& paths(std::span<const std::string> paths);
    Command& path(std::string_view path);
    // Leaves these work-tree paths, and everything below them, out of the diff; each matched literally.
    Command& exclude_paths(std::span<const std::string> paths);

    [[nodiscard]] const target::Endpoint& from() const { return from_; }
    [[nodiscard]] const target::Endpoint& to() const { return to_; }
    [[nodiscard]] NewSide new_side() const { return new_side_of(to_); }
    [[nodiscard]] Textconv textconv() const { return textconv_; }
    // Whether the diff is limited to some paths.
    [[nodiscard]] bool limited() const { return !pathspecs_.empty(); }

    // git's arguments (after the runner's fixed prefix), beginning with the verb.
    [[nodiscard]] std::vector<std::string> args() const;
    // The arguments of the list of what this diff compares: each changed path with its status letter
    // ("--name-status -z"), with the same sides and paths, no rename pairing and no content read.
    [[nodiscard]] std::vector<std::string> listing_args() const;

private:
    Command(std::string verb, target::Endpoint from, target::Endpoint to, std::vector<std::string> endpoints)
        : verb_(std::move(verb)),
          from_(std::move(from)),
          to_(std::move(to)),
          endpoints_(std::move(endpoints)) {}

    std::string verb_;
    target::Endpoint from_;
    target::Endpoint to_;
    std::vector<std::string> endpoints_;  // what follows the options: revisions, "--cached"
    std::vector<std::string> verb_options_;
    std::vector<std::string> pathspecs_;
    uint32_t context_ = 3;
    bool ignore_whitespace_ = false;
    Renames renames_ = Renames::Find;
    Textconv textconv_ = Textconv::On;
};

}  // namespace tavrine::diff
