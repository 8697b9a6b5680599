/*
 * Holds the texts the command line prints about itself: a guide written for agents, the general
 * usage, and one help text per command, looked up by name. All are string literals behind
 * string_views, so a view handed out stays valid for the whole run. A command is described in up
 * to three places here, the guide, the usage and the help table, and nothing ties them together,
 * so a changed option or message has to be edited in each.
 */
#include "guide.h"

#include <array>
#include <utility>

namespace tavrine::cli {

// The extern declaration in the header gives this constant external linkage; without that include
// it would be private to this file. The raw string ends at the first closing parenthesis directly
// followed by a double quote, so the text must not contain that pair. It does not hold
// GUIDE_MARKER, so code that appends the guide has to write the marker too for a later run to find
// it.
const std::string_view AGENT_GUIDE = R"(## Review feedback from Tavrine

The person you work with reviews your changes in Tavrine and sends you feedback: comments on lines,
questions and suggested changes. Read and answer it with the `tavrine` command, run in the repository:

- `tavrine inbox` prints the feedback sent to you that you have not seen yet (the note, and each comment
  with its id, file, lines, the code it is about, the suggested change, new replies and status changes),
  and marks it as seen. It prints "Nothing new." when there is nothing.
- `tavrine wait` blocks until the person sends feedback, then prints it like `inbox`. Run it when you
  have finished a piece of work and want the review. `--timeout SECONDS` gives up after that long (exit 2).
- `tavrine comments` lists the open comments; `--all` includes resolved and dismissed ones.
- `tavrine reply ID TEXT` answers a comment. `tavrine resolve ID [TEXT]` marks it resolved once you have
  made the change (with an optional reply first); `tavrine dismiss ID [TEXT]` when you will not act on it
  (say why). IDs are the six hex digits shown after "#"; a unique prefix is enough.
- Add `--json` to `inbox`, `wait` and `comments` for machine-readable output.

Work through every comment of a hand-off: make the change or answer the question, then reply and
resolve. Set TAVRINE_CLIENT (for example to your tool's name) so the person sees who answered.
)";

// Doubles as the answer of command_help for a name it does not know. The columns are aligned by
// hand with spaces.
const std::string_view USAGE =
    R"(usage: tavrine [--repo DIR] [--branch NAME] [--client NAME] [--session ID] COMMAND [ARGS]

Commands:
  inbox              print the feedback sent to you that you have not seen yet, and mark it seen
  wait [--timeout S] wait until feedback is sent, then print it like inbox
  comments [--all]   list the open comments (--all: every comment)
  reply ID TEXT      reply to a comment
  resolve ID [TEXT]  mark a comment resolved, with an optional reply first
  dismiss ID [TEXT]  dismiss a comment, with an optional reply first
  agents             print the guide for agents
  setup [--write F]  how to teach an agent these commands; --write appends the guide to F once
  open [PATH...]     open the folders in the Tavrine window (starting it when it does not run)

Options:
  --repo DIR       the repository (default: the one of the current folder)
  --branch NAME    the branch whose review to use (default: the checked-out branch)
  --client NAME    who you are (default: $TAVRINE_CLIENT, else "agent")
  --session ID     your session (default: $TAVRINE_SESSION)
  --json           machine-readable output (inbox, wait, comments)
  --help           this text, or a command's help after the command
)";

namespace {

// Keep the count in step with the entries: a tenth entry with the 9 left does not compile, while a
// count of 10 with nine entries compiles and adds an empty name, for which command_help("") would
// return an empty text instead of the usage.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> HELP = {{
    {"inbox",
     "usage: tavrine inbox [--json]\n\n"
     "Prints each hand-off of the branch that this client has not acknowledged yet: its note, and for\n"
     "every comment it touches the id, kind, severity, file and lines (placed again on the current\n"
     "file), the code, the body, the suggested change, new replies and status changes. Then records\n"
     "that this client saw them. Prints \"Nothing new.\" when there is nothing.\n"},
    {"wait",
     "usage: tavrine wait [--timeout SECONDS] [--json]\n\n"
     "Announces that this client waits for feedback on the branch, blocks until a hand-off it has\n"
     "not seen arrives (returns at once when one is there already), then prints it like\n"
     "`tavrine inbox`. Exits 2 when the time-out passes first.\n"},
    {"comments",
     "usage: tavrine comments [--all] [--json]\n\n"
     "Lists the open comments of the branch's review (--all: every comment) with their ids, places,\n"
     "bodies and replies.\n"},
    {"reply",
     "usage: tavrine reply ID TEXT\n\nAppends a reply to the comment with that id (or unique prefix).\n"},
    {"resolve",
     "usage: tavrine resolve ID [TEXT]\n\nMarks the comment resolved; TEXT is added as a reply first.\n"},
    {"dismiss",
     "usage: tavrine dismiss ID [TEXT]\n\nDismisses the comment; TEXT is added as a reply first.\n"},
    {"agents", "usage: tavrine agents\n\nPrints the guide that teaches an agent these commands.\n"},
    {"setup",
     "usage: tavrine setup [--write FILE]\n\n"
     "Says how to teach an agent the `tavrine` commands. --write FILE appends the guide to an\n"
     "instructions file (AGENTS.md, CLAUDE.md, ...) unless it holds it already.\n"},
    {"open",
     "usage: tavrine open [PATH...]\n\n"
     "Opens each folder as a tab of the running Tavrine window and brings the window to the front;\n"
     "starts Tavrine with them when it does not run.\n"},
}};

}  // namespace

std::string_view command_help(std::string_view command) {
    // The match is exact and case-sensitive: "Inbox" or the prefix "res" falls through to the
    // usage.
    for (auto& [name, text] : HELP) {
        if (name == command) return text;
    }
    return USAGE;
}

}  // namespace tavrine::cli
