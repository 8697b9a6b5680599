// The user's settings and the shape of the last run, kept in `state.json` in the configuration folder:
// the open tabs, the sidebar and rail, every setting, the unsent commit messages and the repositories
// whose history shows one branch. Reading is strict (one bad value rejects the whole file); writing goes
// through a temporary file and a rename, so the file is never half-written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace tavrine::app {

// Whether a read of the settings before the launch set them up stops the program: in debug builds and
// in the builds the tests run (the build defines TAVRINE_CHECKED_GLOBALS for every type but Release).
#if defined(NDEBUG) && !defined(TAVRINE_CHECKED_GLOBALS)
inline constexpr bool CHECKED_GLOBALS = false;
#else
inline constexpr bool CHECKED_GLOBALS = true;
#endif

enum class Layout { Unified, Split };
enum class ShowWhitespace { Off, Leading, All };
enum class TabPosition { Top, Left };
enum class Theme { System, Dark, Light, HighContrast };

// The stored names, exact and case-sensitive ("Unified", "HighContrast", ...). The status bar shows the
// name of `ShowWhitespace` as it stands.
[[nodiscard]] std::string_view to_string(Layout value);
[[nodiscard]] std::string_view to_string(ShowWhitespace value);
[[nodiscard]] std::string_view to_string(TabPosition value);
[[nodiscard]] std::string_view to_string(Theme value);

// Every setting, in the order the state file lists them. One process-wide copy lives in a global that
// its writers replace whole; the defaults below are what a missing key gives.
struct Settings {
    Layout layout = Layout::Unified;
    uint32_t context = 3;  // context lines around each change
    bool ignore_whitespace = false;
    float font_size = 13.0f;  // code font size
    uint64_t tab_width = 4;   // columns per tab character
    ShowWhitespace show_whitespace = ShowWhitespace::Off;
    TabPosition tab_position = TabPosition::Top;
    Theme theme = Theme::Dark;
    bool auto_update = true;
    bool auto_fetch = true;
    uint32_t fetch_interval = 5;          // minutes between background fetches of one repository
    std::optional<std::string> git_path;  // none: the git on the search path
    // Where updates come from and the minisign key they are signed with; none: the build's own. Stored
    // only when set.
    std::optional<std::string> update_url, update_public_key;

    // The same settings with out-of-range values replaced: font size rounded (halves away from zero)
    // into 10..20, context at most 9999, tab width 2, 4 or 8 (else 4), fetch interval one of 1, 2, 5, 10,
    // 15, 30, 60 (else 5).
    [[nodiscard]] Settings normalized() const;

    // The process-wide settings (main thread only). Writers replace them whole with `Global`'s
    // `set()`, which tells the observers. The launch installs them before anything reads them: a read
    // before that is a programming error, which stops the program with a message wherever
    // `CHECKED_GLOBALS` holds (and gives the defaults elsewhere).
    [[nodiscard]] static const Settings& global();

    bool operator==(const Settings&) const = default;
};

// The longest commit draft kept, in bytes of UTF-8 (64 KiB: a thousand lines of message and more). A
// longer message stays in its box for the session but is never stored, so that no launch has to read,
// lay out and keep megabytes of text that nobody will commit; it is never cut either.
inline constexpr size_t DRAFT_LIMIT = 65'536;

// The unsent commit messages (keys and values as the commit box forms them) and whether the user once
// confirmed committing everything when nothing was staged.
struct CommitDrafts {
    std::map<std::string, std::string> drafts;
    bool commit_all_confirmed = false;
    bool operator==(const CommitDrafts&) const = default;
};

// The repository paths (as text) whose history shows only the current branch.
struct OneBranchRepos {
    std::set<std::string> paths;  // std::string orders by bytes, the order the file keeps them in
    bool operator==(const OneBranchRepos&) const = default;
};

// The whole content of `state.json`. The settings stand at the file's top level beside the other keys.
struct AppState {
    std::vector<std::string> repos;  // repository paths of the open tabs, in tab order
    uint64_t active = 0;             // index of the active tab
    bool sidebar_hidden = false;
    float rail_width = 0;     // pixels; 0 means never set (see `rail_width_for`)
    float sidebar_width = 0;  // pixels; 0 means never set (see `sidebar_width_for`)
    Settings settings;
    std::map<std::string, std::string> commit_drafts;
    bool commit_all_confirmed = false;
    std::vector<std::string> one_branch;  // written sorted by bytes
    // Read only: how many drafts the file held over DRAFT_LIMIT, left out (the file is kept aside).
    size_t drafts_refused = 0;

    bool operator==(const AppState&) const = default;
};

// The widths the window starts with for saved widths: the rail 224 when unset (0 or less), 84 below 130,
// else within 180..320; the sidebar within 220..560 when set, else 300.
[[nodiscard]] float rail_width_for(float saved);
[[nodiscard]] float sidebar_width_for(float saved);

// Reads the file's text strictly: exactly one JSON object, unknown keys ignored, missing keys defaulted.
// Nothing when the text is rejected: not an object, a key given twice, or a known key of the wrong type
// or out of range (a negative or fractional count, an unknown enumeration name, null for a list).
[[nodiscard]] std::optional<AppState> parse_state(std::string_view text);

// The file's bytes: two-space indentation, keys in their fixed order, 32-bit floats in their shortest
// form (224.0, 0.1), no final newline. Texts that are not valid UTF-8 cannot be stored and are left out
// (a tab whose path is not UTF-8 is dropped and the active index follows its tab); the rest is kept.
[[nodiscard]] std::string serialize_state(const AppState& state);

// `state.json` inside a configuration folder, and the names rejected files are kept under:
// `state.json.rejected`, then `state.json.rejected.1` up to `.4`.
inline constexpr size_t MAX_REJECTED_STATE_FILES = 5;
[[nodiscard]] std::filesystem::path state_file(const std::filesystem::path& config_dir);
[[nodiscard]] std::filesystem::path rejected_state_file(const std::filesystem::path& config_dir,
                                                        size_t n = 0);
// Where the state is read from and written to: `state.json`, or the file its links lead to (which need
// not exist yet). An error for links that go round in a loop.
[[nodiscard]] Result<std::filesystem::path> resolve_state_file(const std::filesystem::path& config_dir);
// The state in `file`: an error when it is missing, not a regular file (a FIFO or a device is refused
// before it is opened, so nothing blocks), unreadable, not UTF-8 or rejected by `parse_state`.
[[nodiscard]] Result<AppState> read_state_file(const std::filesystem::path& file);

// The state stored in `config_dir`; the defaults when the file is missing, unreadable or rejected. A
// file whose drafts pass DRAFT_LIMIT loads without them, and a copy of it is kept under the first free
// rejected name (the file itself stays), so those texts can still be found by hand. What
// is there but cannot be used is kept under the first free rejected name first (a rejected file beside
// itself, also when reached through a link; a FIFO, a device or a link to one by moving the entry in
// `config_dir`), so the next save cannot destroy what the user had. With all five names taken the
// oldest goes.
[[nodiscard]] AppState load_state_from(const std::filesystem::path& config_dir);
// Writes the state into `config_dir` (creating it) through a temporary file and a rename. A
// `state.json` that is a link is written through: the file it leads to is replaced and the link stays.
// An error, and nothing written, when that file is not a regular file.
Status save_state_to(const std::filesystem::path& config_dir, const AppState& state);

// The same over the configuration folder of the environment: without one, the defaults and no write.
// A state file is not worth stopping for: a load that fails gives the defaults, and the first save that
// fails in a run says so on standard error ("tavrine: saving the state failed: …"), the later ones not.
[[nodiscard]] AppState load_state();
void save_state(const AppState& state);

// The three process-wide values from a loaded state, as the launch installs them: the settings
// normalised (an empty git path meaning none), the drafts with their flag, the one-branch set.
void install_state_globals(const AppState& state);
// `window` (its tabs, active index, sidebar and widths) completed with the current settings, drafts and
// one-branch paths, ready for `save_state`.
[[nodiscard]] AppState with_globals(AppState window);

// Whether the history of the repository at `path` (as text) shows only the current branch; false before
// the set exists.
[[nodiscard]] bool is_one_branch(const std::string& path);
// Adds `path` to the one-branch set or removes it, then replaces the global (its observers save).
void set_one_branch(const std::string& path, bool one_branch);

}  // namespace tavrine::app
