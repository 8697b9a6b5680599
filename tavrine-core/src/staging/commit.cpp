/*
 * Runs git to commit, amend or undo, and answers the questions around those actions by asking git
 * anew on each call. A commit sends its message to git through a pipe; a failure on that path
 * leaves as an Error carrying a CommitFailure, which failure() takes out again. Undo only moves a
 * ref, so the index and the work tree stay as they are. It shares undo_blocker_for with
 * undo_blocker, so the reason shown beforehand and the refusal follow the same rules.
 */
#include "staging/commit.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "git/repo.h"
#include "git/repo_state.h"
#include "process/files.h"
#include "process/login_env.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine {
namespace commit {

std::string_view signing_hint() {
#ifdef __APPLE__
    return "Tavrine has no terminal for gpg to ask for a passphrase on. Use a graphical pinentry "
           "(pinentry-mac on macOS) or ssh-agent for signing.";
#else
    return "Tavrine has no terminal for gpg to ask for a passphrase on. Use a graphical pinentry program or "
           "ssh-agent for signing.";
#endif
}

bool signing_failed(std::string_view message) {
    // The second phrase alone isn't enough, since writing the commit object can also fail for
    // other reasons, such as a full disk.
    return message.find("gpg failed to sign") != std::string_view::npos ||
           (message.find("failed to write commit object") != std::string_view::npos &&
            message.find("sign") != std::string_view::npos);
}

CommitFailure failure(const Error& error) {
    if (const auto* found = error.find<CommitFailure>()) return *found;
    return CommitFailure{error.full(), false};
}

namespace {

// A failure around git's own run: `what` with the cause's whole chain, which stays attached.
Error failed_because(const Error& cause, std::string what) {
    // Built before `what` is moved away below: "git didn't finish" with the cause "broken pipe"
    // shows as "git didn't finish: broken pipe".
    std::string shown = fmt::format("{}: {}", what, cause.full());
    return cause.context(std::move(what)).carrying(CommitFailure{std::move(shown), false});
}

}  // namespace
}  // namespace commit

namespace {

// A path git printed relative to the work tree, or an absolute one as it stands.
std::string in_worktree(const Repo& repo, std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    return repo.workdir + "/" + std::string(path);
}

std::optional<std::string> read_utf8(const std::string& path) {
    auto bytes = files::read_file(path);
    // A failed read, a read without a value and text that isn't UTF-8 all give nothing, which lets
    // draft_message go on to its next source.
    if (!bytes || !*bytes || !text::is_utf8(**bytes)) return std::nullopt;
    return std::move(**bytes);
}

bool executable_file(const std::string& path) {
    struct stat st {};
    // stat follows links, so a hook that links to a script counts; one execute bit of the three is
    // enough.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

// The text without the lines that begin with `prefix`, leading line feeds and trailing white space.
std::optional<std::string> without_comments(std::string_view source, std::string_view prefix) {
    // With the prefix "#", the lines "# hint", "", "Fix" and "" join to "\nFix\n", and the
    // trimming below leaves "Fix". `first` decides on the line feed because `joined` is still
    // empty after a kept blank line.
    std::string joined;
    bool first = true;
    for (std::string_view line : text::split(source, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(prefix)) continue;
        if (!first) joined += '\n';
        joined += line;
        first = false;
    }
    std::string_view out = joined;
    while (out.starts_with('\n')) out.remove_prefix(1);
    out = text::trim_end(out);
    if (out.empty()) return std::nullopt;
    return std::string(out);
}

}  // namespace

CommitOutcome commit::commit(const Repo& repo, std::string message, Amend amend, SkipHooks skip_hooks,
                             const CommitStarted& started) {
    login_env::wait_for_capture();
    // "-F -" makes git read the message from standard input, so neither its length nor a leading
    // dash matters to the argument list.
    Args args{"commit", "-F", "-"};
    if (amend == Amend::Yes) args.push_back("--amend");
    if (skip_hooks == SkipHooks::Yes) args.push_back("--no-verify");
    auto built = repo.command(args);
    // The program `true` succeeds without touching the file, so an editor git starts can't hold up
    // the commit.
    built.env("GIT_EDITOR", "true").env("GIT_TERMINAL_PROMPT", "0");
    built.stdin_mode(cmd::Stdio::Pipe).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    cmd::new_session(built);

    auto child = built.spawn();
    if (!child) return std::unexpected(commit::failed_because(child.error(), "failed to run git"));
    // The message is sent only after this call, and git can't create the commit before reading it,
    // so a refusal here leaves no commit behind.
    if (started && !started(child->pid())) {
        cmd::kill_group(*child);
        return std::unexpected(commit::failed_because(Error("the commit was cancelled"), "git was ended"));
    }
    auto out = cmd::collect(*child, std::move(message));
    if (!out) return std::unexpected(commit::failed_because(out.error(), "git didn't finish"));
    if (!out->success()) {
        std::string summary = cmd::stderr_summary(text::lossy_utf8(out->err), text::lossy_utf8(out->out));
        if (commit::signing_failed(summary)) summary += fmt::format("\n\n{}", commit::signing_hint());
        // Hooks are looked up only after a failure in which they could have run, which spares a
        // successful commit the extra git calls.
        bool hooks = skip_hooks == SkipHooks::No && commit::has_commit_hooks(repo);
        std::string shown = summary;
        return std::unexpected(
            Error::with_payload(std::move(shown), CommitFailure{std::move(summary), hooks}));
    }
    // The commit exists by now, so an error from here on doesn't mean that nothing was committed.
    auto head = state::rev_parse(repo, "HEAD");
    if (!head)
        return std::unexpected(commit::failed_because(head.error(), "git committed, but HEAD can't be read"));
    return std::move(*head);
}

Result<UndoneCommit> commit::undo_commit(const Repo& repo) {
    auto head = state::rev_parse(repo, "HEAD");
    if (!head) return fail("There's no commit to undo");
    if (auto blocker =
            commit::undo_blocker_for(repo, *head, commit::head_is_pushed(repo) ? Pushed::Yes : Pushed::No))
        return fail(*blocker);
    // Read before HEAD moves; afterwards HEAD would name the parent, or nothing.
    std::string message = commit::head_message(repo).value_or("");

    // Both updates compare and swap: when HEAD is no longer the commit checked above (an agent committed
    // meanwhile), git refuses and nothing is undone.
    auto parent = state::rev_parse(repo, *head + "^");
    // The last argument of both forms is the old value git compares. With HEAD at B and its parent
    // A, this sets HEAD to A only if it still reads B; git follows HEAD to the branch, so the
    // branch moves and stays checked out.
    Args args = parent ? Args{"update-ref", "-m", "tavrine: undo commit", "HEAD", *parent, *head}
                       : Args{"update-ref", "-m", "tavrine: undo first commit", "-d", "HEAD", *head};
    auto moved = repo.output(args);
    if (!moved) {
        // HEAD is read again to tell a lost race from other failures, such as a locked ref, which
        // keep git's own error.
        auto now = state::rev_parse(repo, "HEAD");
        if (!now || *now != *head) {
            return fail(moved.error().context(
                "HEAD moved while the last commit was being undone; nothing was undone"));
        }
        return fail(std::move(moved).error());
    }
    return UndoneCommit{std::move(*head), std::move(message)};
}

std::optional<std::string> commit::undo_blocker(const Repo& repo) {
    auto head = state::rev_parse(repo, "HEAD");
    if (!head) return std::nullopt;
    return commit::undo_blocker_for(repo, *head, commit::head_is_pushed(repo) ? Pushed::Yes : Pushed::No);
}

std::optional<std::string> commit::undo_blocker_for(const Repo& repo, std::string_view head, Pushed pushed) {
    if (state::operation_state(repo)) return "Finish or abort the merge or rebase first";
    // A root commit prints one word and an ordinary one two, so both pass the count below.
    auto parents =
        repo.try_text({"rev-list", "--parents", "-n1", "--end-of-options", std::string(head)}).value_or("");
    // The commit and its parents: more than two words is a merge.
    if (owned_words(parents).size() > 2) return "A merge commit can't be undone here";
    if (pushed == Pushed::Yes) return "It's already pushed";
    return std::nullopt;
}

bool commit::head_is_pushed(const Repo& repo) {
    if (!repo.text({"rev-parse", "--verify", "--quiet", "@{upstream}"})) return false;
    // Git answers by exit status alone, 0 for yes. The upstream is the local remote-tracking ref
    // as last updated; nothing is fetched. An upstream that is ahead of HEAD still contains it and
    // counts as pushed.
    auto built = repo.command({"merge-base", "--is-ancestor", "HEAD", "@{upstream}"});
    built.stdout_mode(cmd::Stdio::Null).stderr_mode(cmd::Stdio::Null);
    auto child = built.spawn();
    if (!child) return false;
    auto status = child->wait();
    return status && cmd::exit_success(*status);
}

bool commit::has_commit_hooks(const Repo& repo) {
    for (const char* hook : {"hooks/pre-commit", "hooks/commit-msg"}) {
        // --git-path honours core.hooksPath, so hooks kept outside the git folder are found as
        // well.
        auto path = repo.try_text({"rev-parse", "--git-path", hook});
        if (path && executable_file(in_worktree(repo, text::trim(*path)))) return true;
    }
    return false;
}

std::optional<std::string> commit::head_message(const Repo& repo) {
    // The closing "--" makes git take HEAD as a revision even where a file has that name.
    auto out = repo.try_text({"log", "-1", "--format=%B", "HEAD", "--"});
    if (!out) return std::nullopt;
    return std::string(text::trim_end(*out));
}

std::optional<std::string> commit::draft_message(const Repo& repo) {
    auto source = read_utf8(repo.git_dir + "/MERGE_MSG");
    // The template is a fallback only for a merge message that can't be read; one made up of
    // comments alone gives no draft.
    if (!source) {
        // --path makes git expand a leading "~" in the configured value.
        auto path = repo.try_text({"config", "--path", "commit.template"});
        if (!path) return std::nullopt;
        source = read_utf8(in_worktree(repo, text::trim(*path)));
        if (!source) return std::nullopt;
    }
    std::string prefix(text::trim(repo.try_text({"config", "core.commentChar"}).value_or("")));
    // With "auto" git picks a character to suit each message, so there is no fixed one to read
    // here; "#" is git's default.
    if (prefix.empty() || prefix == "auto") prefix = "#";
    return without_comments(*source, prefix);
}

}  // namespace tavrine
