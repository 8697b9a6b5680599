#include "diff/command.h"

#include "git/paths.h"

namespace tavrine::diff {
namespace {

// What the parser reads, whatever the configuration says: no colour codes, git's own unified format
// (no external driver), "a/" and "b/" on both sides, full blob ids on "index" lines, submodules as
// "Subproject commit" lines.
constexpr std::string_view PREFIXES[] = {"--no-color", "--no-ext-diff", "--src-prefix=a/", "--dst-prefix=b/"};
// diff.submodule=log would print submodules in a form the parser does not read.
constexpr std::string_view IDS[] = {"--full-index", "--submodule=short"};

}  // namespace

Result<Command> Command::between(const Resolved& resolved) {
    auto endpoints = TRY(resolved.diff_args());
    return Command("diff", resolved.from, resolved.to, std::move(endpoints));
}

Result<Command> Command::between(target::Endpoint from, target::Endpoint to) {
    Resolved sides;
    sides.from = std::move(from);
    sides.to = std::move(to);
    return between(sides);
}

Command Command::staged() {
    return Command("diff", target::Endpoint::commit("HEAD"), target::Endpoint::index(), {"--cached"});
}

Command Command::unstaged() {
    return Command("diff", target::Endpoint::index(), target::Endpoint::worktree(), {});
}

Command Command::log(std::string rev, std::vector<std::string> log_options) {
    Command command("log", target::Endpoint::commit(rev), target::Endpoint::commit(rev),
                    {"--end-of-options", rev});
    // A configured log.showRoot=false would leave the root commit without its patch.
    command.verb_options_ = {"--root"};
    command.verb_options_.insert(command.verb_options_.end(), log_options.begin(), log_options.end());
    return command;
}

Command& Command::context(uint32_t lines) {
    context_ = lines;
    return *this;
}

Command& Command::ignore_whitespace(bool on) {
    ignore_whitespace_ = on;
    return *this;
}

Command& Command::renames(Renames renames) {
    renames_ = renames;
    return *this;
}

Command& Command::textconv(Textconv textconv) {
    textconv_ = textconv;
    return *this;
}

Command& Command::paths(std::span<const std::string> paths) {
    for (const std::string& p : paths) pathspecs_.push_back(literal(p));
    return *this;
}

Command& Command::path(std::string_view path) {
    pathspecs_.push_back(literal(path));
    return *this;
}

Command& Command::exclude_paths(std::span<const std::string> paths) {
    for (const std::string& p : paths) pathspecs_.push_back(":(exclude,literal)" + p);
    return *this;
}

std::vector<std::string> Command::listing_args() const {
    std::vector<std::string> args{verb_,          "--no-color",    "--no-ext-diff",
                                  "--no-renames", "--name-status", "-z"};
    args.insert(args.end(), endpoints_.begin(), endpoints_.end());
    args.emplace_back("--");
    args.insert(args.end(), pathspecs_.begin(), pathspecs_.end());
    return args;
}

std::vector<std::string> Command::args() const {
    std::vector<std::string> args{verb_};
    if (textconv_ == Textconv::Off) args.emplace_back("--no-textconv");
    for (std::string_view option : PREFIXES) args.emplace_back(option);
    // Said either way, so that diff.renames in the configuration decides nothing.
    args.emplace_back(renames_ == Renames::Find ? "--find-renames" : "--no-renames");
    for (std::string_view option : IDS) args.emplace_back(option);
    args.insert(args.end(), verb_options_.begin(), verb_options_.end());
    args.push_back("-U" + std::to_string(context_));
    if (ignore_whitespace_) args.emplace_back("-w");
    args.insert(args.end(), endpoints_.begin(), endpoints_.end());
    args.emplace_back("--");
    args.insert(args.end(), pathspecs_.begin(), pathspecs_.end());
    return args;
}

}  // namespace tavrine::diff
