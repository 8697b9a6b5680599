/*
 * Keeps the application's state as one JSON file in the config directory and shares the settings,
 * commit drafts and one-branch list through process-wide globals. Loading passes the bytes through
 * a UTF-8 check, `parse_state` and `read_key`; a single bad value refuses the whole file, which is
 * then renamed aside while defaults are used. Saving turns the state into text with
 * `serialize_state` and renames a finished temporary file over the old one.
 * `install_state_globals` publishes the shared parts, and `with_globals` copies them back into a
 * window's state, so that a save carries their current values.
 */
#include "state.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>

#include "cmd.h"
#include "folders.h"
#include "text.h"
#include "services/global.h"

namespace tavrine::app {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The strings in these tables are the file's format, used for both reading and writing. Renaming
// one makes files that hold the old string unreadable as a whole. An enum value needs an entry
// here: without one `name_of` gives an empty string, which `read_enum` refuses on the next load.
constexpr std::array LAYOUT_NAMES{std::pair{Layout::Unified, "Unified"}, std::pair{Layout::Split, "Split"}};
constexpr std::array WHITESPACE_NAMES{std::pair{ShowWhitespace::Off, "Off"},
                                      std::pair{ShowWhitespace::Leading, "Leading"},
                                      std::pair{ShowWhitespace::All, "All"}};
constexpr std::array TAB_POSITION_NAMES{std::pair{TabPosition::Top, "Top"},
                                        std::pair{TabPosition::Left, "Left"}};
constexpr std::array THEME_NAMES{std::pair{Theme::System, "System"}, std::pair{Theme::Dark, "Dark"},
                                 std::pair{Theme::Light, "Light"},
                                 std::pair{Theme::HighContrast, "HighContrast"}};

template <class Names, class E>
std::string_view name_of(const Names& names, E value) {
    for (const auto& [v, name] : names) {
        if (v == value) return name;
    }
    return {};
}

// The strict reader: every `read_*` leaves `out` alone and answers false when the value has another type
// or lies outside the field's range.
template <class Names, class E>
bool read_enum(const json& value, const Names& names, E& out) {
    if (!value.is_string()) return false;
    // Names match exactly, case included: "Dark" is read, "dark" is refused.
    for (const auto& [v, name] : names) {
        if (value.get_ref<const std::string&>() == name) {
            out = v;
            return true;
        }
    }
    return false;
}

bool read_bool(const json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

template <class U>
bool read_unsigned(const json& value, U& out) {
    // Negative numbers parse as signed and fractions as floats: both are refused for a count.
    if (!value.is_number_unsigned()) return false;
    // Read at full width first, so that a value too large for the field is refused instead of
    // wrapping: for a 32-bit field 4294967296 fails and does not become 0.
    uint64_t v = value.get<uint64_t>();
    if (v > std::numeric_limits<U>::max()) return false;
    out = static_cast<U>(v);
    return true;
}

// Whole numbers are accepted as well, so 14 and 14.0 read alike. The range is checked on the
// double, because converting one beyond a float's range is undefined.
bool read_float(const json& value, float& out) {
    if (!value.is_number()) return false;
    double v = value.get<double>();
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return false;
    out = static_cast<float>(v);
    return true;
}

bool read_text(const json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

bool read_texts(const json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return false;
    // Collected in a local so that a bad element leaves `out` untouched: ["a", 3] fails after "a"
    // was already taken.
    std::vector<std::string> texts;
    for (const json& element : value) {
        if (!element.is_string()) return false;
        texts.push_back(element.get<std::string>());
    }
    out = std::move(texts);
    return true;
}

bool read_drafts(const json& value, std::map<std::string, std::string>& out) {
    if (!value.is_object()) return false;
    std::map<std::string, std::string> drafts;
    for (const auto& [key, text] : value.items()) {
        if (!text.is_string()) return false;
        drafts.emplace(key, text.get<std::string>());
    }
    out = std::move(drafts);
    return true;
}

// False refuses the whole file; a key the file lacks is never asked for and keeps its default.
// Only type and storage range are checked here. Limits such as the font size's 10 to 20 are
// applied later, by `Settings::normalized`.
bool read_key(const std::string& key, const json& value, AppState& state) {
    Settings& s = state.settings;
    if (key == "repos") return read_texts(value, state.repos);
    if (key == "active") return read_unsigned(value, state.active);
    if (key == "sidebar_hidden") return read_bool(value, state.sidebar_hidden);
    if (key == "rail_width") return read_float(value, state.rail_width);
    if (key == "sidebar_width") return read_float(value, state.sidebar_width);
    if (key == "layout") return read_enum(value, LAYOUT_NAMES, s.layout);
    if (key == "context") return read_unsigned(value, s.context);
    if (key == "ignore_whitespace") return read_bool(value, s.ignore_whitespace);
    if (key == "font_size") return read_float(value, s.font_size);
    if (key == "tab_width") return read_unsigned(value, s.tab_width);
    if (key == "show_whitespace") return read_enum(value, WHITESPACE_NAMES, s.show_whitespace);
    if (key == "tab_position") return read_enum(value, TAB_POSITION_NAMES, s.tab_position);
    if (key == "theme") return read_enum(value, THEME_NAMES, s.theme);
    if (key == "auto_update") return read_bool(value, s.auto_update);
    if (key == "auto_fetch") return read_bool(value, s.auto_fetch);
    if (key == "fetch_interval") return read_unsigned(value, s.fetch_interval);
    // The one setting that may be null, meaning no path is set. An empty string is kept as it is
    // here, and `install_state_globals` turns it into none.
    if (key == "git_path") {
        if (value.is_null()) {
            s.git_path.reset();
            return true;
        }
        std::string path;
        if (!read_text(value, path)) return false;
        s.git_path = std::move(path);
        return true;
    }
    if (key == "commit_drafts") return read_drafts(value, state.commit_drafts);
    if (key == "commit_all_confirmed") return read_bool(value, state.commit_all_confirmed);
    if (key == "one_branch") return read_texts(value, state.one_branch);
    return true;  // a key of another version: ignored
}

// The same float in JSON: the shortest decimal that reads back as this 32-bit float (so 0.1f is written
// 0.1, not 0.10000000149011612), carried as the double of that decimal, which the writer prints as is.
double json_float(float value) { return std::strtod(fmt::format("{}", value).c_str(), nullptr); }

// The cause of a failed write is taken from errno, so no other call may come between the two.
Status write_all_to(int fd, std::string_view bytes) {
    if (!cmd::write_all(fd, bytes)) return fail(Error::os(errno));
    return {};
}

}  // namespace

std::string_view to_string(Layout value) { return name_of(LAYOUT_NAMES, value); }
std::string_view to_string(ShowWhitespace value) { return name_of(WHITESPACE_NAMES, value); }
std::string_view to_string(TabPosition value) { return name_of(TAB_POSITION_NAMES, value); }
std::string_view to_string(Theme value) { return name_of(THEME_NAMES, value); }

// Works on a copy. The font size is rounded before it is bounded: 12.6 becomes 13, 9.4 becomes 10
// and 25 becomes 20. The test is written as a negated `>=` because every comparison with a NaN is
// false, so a NaN also ends up as 10.
Settings Settings::normalized() const {
    Settings s = *this;
    float size = std::round(s.font_size);
    if (!(size >= 10.0f)) size = 10.0f;  // also a NaN, which no later rule could repair
    s.font_size = std::min(size, 20.0f);
    s.context = std::min<uint32_t>(s.context, 9999);
    // Unlisted values fall back to the default and do not snap to the nearest: a tab width of 16
    // becomes 4, and a fetch interval of 20 becomes 5.
    if (s.tab_width != 2 && s.tab_width != 4 && s.tab_width != 8) s.tab_width = 4;
    constexpr std::array intervals{1u, 2u, 5u, 10u, 15u, 30u, 60u};
    if (std::ranges::find(intervals, s.fetch_interval) == intervals.end()) s.fetch_interval = 5;
    return s;
}

const Settings& Settings::global() { return ui::Global<Settings>::get(); }

// Zero, a negative number or a NaN gives 224. Other widths below 130 become 84 and the rest are
// held to 180 to 320, so nothing between 84 and 180 comes out: 100 gives 84, 150 gives 180.
float rail_width_for(float saved) {
    if (!(saved > 0)) return 224;
    if (saved < 130) return 84;
    return std::clamp(saved, 180.0f, 320.0f);
}

float sidebar_width_for(float saved) { return saved > 0 ? std::clamp(saved, 220.0f, 560.0f) : 300.0f; }

std::optional<AppState> parse_state(std::string_view text) {
    // Track the keys of every open object so that a key given twice rejects the file; the parser itself
    // would quietly keep the last one.
    std::vector<std::vector<std::string>> open_objects;
    bool duplicate = false;
    // One key list per open object, pushed and popped with it, so the same key may appear in
    // different objects: {"a":1,"b":{"a":2}} passes, while {"a":1,"a":2} sets the flag. The
    // callback returns true throughout to keep all values; the flag is looked at once parsing
    // ends.
    json::parser_callback_t check_keys = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start: open_objects.emplace_back(); break;
        case json::parse_event_t::object_end:
            if (!open_objects.empty()) open_objects.pop_back();
            break;
        case json::parse_event_t::key: {
            auto& keys = open_objects.back();
            const auto& key = parsed.get_ref<const std::string&>();
            if (std::ranges::find(keys, key) != keys.end()) duplicate = true;
            keys.push_back(key);
            break;
        }
        default: break;
        }
        return true;
    };
    json root = json::parse(text, check_keys, /*allow_exceptions=*/false);
    if (duplicate || root.is_discarded() || !root.is_object()) return std::nullopt;

    AppState state;
    for (const auto& [key, value] : root.items()) {
        // The half-filled state is dropped, so a caller never sees some fields from the file mixed
        // with defaults for the refused ones.
        if (!read_key(key, value, state)) return std::nullopt;
    }
    return state;
}

// Text that is not UTF-8 is left out, since JSON cannot hold it and `load_state_from` refuses a
// file with such bytes. The ordered JSON type writes the keys in the order they are assigned here.
std::string serialize_state(const AppState& state) {
    using ordered = nlohmann::ordered_json;
    const Settings& s = state.settings;
    auto utf8 = [](const std::string& t) { return text::is_utf8(t); };

    ordered repos = ordered::array();
    uint64_t active = state.active;
    // The index is compared with `state.active`, not with the shrinking copy. With active 2 and
    // entries 0 and 1 left out, both lower it and it ends at 0, where the old entry 2 now stands;
    // compared with the copy it would stop at 1.
    for (size_t i = 0; i < state.repos.size(); ++i) {
        if (utf8(state.repos[i])) {
            repos.push_back(state.repos[i]);
        } else if (i < state.active) {
            --active;  // keeps the same tab active when one before it cannot be stored
        }
    }
    ordered drafts = ordered::object();
    for (const auto& [key, value] : state.commit_drafts) {
        if (utf8(key) && utf8(value)) drafts[key] = value;
    }
    std::vector<std::string> one_branch;
    std::ranges::copy_if(state.one_branch, std::back_inserter(one_branch), utf8);
    // `std::unique` drops only neighbouring duplicates, so the sort must come first: b, a, b
    // becomes a, b.
    std::ranges::sort(one_branch);
    one_branch.erase(std::unique(one_branch.begin(), one_branch.end()), one_branch.end());

    ordered root = ordered::object();
    root["repos"] = std::move(repos);
    root["active"] = active;
    root["sidebar_hidden"] = state.sidebar_hidden;
    root["rail_width"] = json_float(state.rail_width);
    root["sidebar_width"] = json_float(state.sidebar_width);
    root["layout"] = to_string(s.layout);
    root["context"] = s.context;
    root["ignore_whitespace"] = s.ignore_whitespace;
    root["font_size"] = json_float(s.font_size);
    root["tab_width"] = s.tab_width;
    root["show_whitespace"] = to_string(s.show_whitespace);
    root["tab_position"] = to_string(s.tab_position);
    root["theme"] = to_string(s.theme);
    root["auto_update"] = s.auto_update;
    root["auto_fetch"] = s.auto_fetch;
    root["fetch_interval"] = s.fetch_interval;
    // An empty path means the git on the search path, as null does.
    bool has_git_path = s.git_path && !s.git_path->empty() && utf8(*s.git_path);
    root["git_path"] = has_git_path ? ordered(*s.git_path) : ordered(nullptr);
    root["commit_drafts"] = std::move(drafts);
    root["commit_all_confirmed"] = state.commit_all_confirmed;
    root["one_branch"] = one_branch;
    // Every text was checked above; `replace` only keeps the writer from throwing should one slip by.
    return root.dump(2, ' ', false, json::error_handler_t::replace);
}

fs::path state_file(const fs::path& config_dir) { return config_dir / "state.json"; }
fs::path rejected_state_file(const fs::path& config_dir) { return config_dir / "state.json.rejected"; }

// A missing file is the normal first start and gives defaults with nothing renamed. Any other
// failure to open, read or parse goes through `keep_aside`, which replaces an earlier rejected
// file and ignores a failed rename, so the caller gets a usable state either way.
AppState load_state_from(const fs::path& config_dir) {
    fs::path path = state_file(config_dir);
    auto keep_aside = [&] {
        // The file is there but cannot be used: keep it aside before the first save replaces it.
        std::error_code ec;
        fs::rename(path, rejected_state_file(config_dir), ec);
        return AppState{};
    };
    cmd::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? AppState{} : keep_aside();
    std::string bytes;
    if (!cmd::read_all(fd, bytes)) return keep_aside();
    fd.close();
    if (text::is_utf8(bytes)) {
        if (auto state = parse_state(bytes)) return std::move(*state);
    }
    return keep_aside();
}

// The new text is written, synced and closed before the rename, so `state.json` holds either the
// old content or the complete new one. The temporary file lies in the same directory because a
// rename cannot cross file systems.
Status save_state_to(const fs::path& config_dir, const AppState& state) {
    std::error_code ec;
    // The error is not looked at: if the directory is missing, creating the temporary file fails
    // next and reports it.
    fs::create_directories(config_dir, ec);
    std::string bytes = serialize_state(state);

    std::string temp = (config_dir / "state.json.tmp-XXXXXX").string();
    // `mkostemp` overwrites the X's in place, so from here on `temp` is the real file's name,
    // needed for the rename and the unlink.
    cmd::Fd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return fail(Error::os(errno).context("failed to create a temporary state file"));
    // Callers build the `Error` from errno before this runs, so the unlink cannot change the cause
    // they report.
    auto discard = [&](Error error) {
        unlink(temp.c_str());
        return fail(std::move(error));
    };
    if (auto written = write_all_to(fd.get(), bytes); !written) {
        return discard(written.error().context("failed to write the state file"));
    }
    // `release` gives up ownership so that the descriptor is not closed a second time by `fd`. If
    // the sync fails, the close is skipped and `fd` still owns it.
    if (fsync(fd.get()) != 0 || close(fd.release()) != 0) {
        return discard(Error::os(errno).context("failed to write the state file"));
    }
    if (rename(temp.c_str(), state_file(config_dir).c_str()) != 0) {
        return discard(Error::os(errno).context("failed to replace the state file"));
    }
    return {};
}

// Without a config directory the application starts from defaults, and `save_state` does nothing.
AppState load_state() {
    auto dir = config_dir();
    return dir ? load_state_from(*dir) : AppState{};
}

// A failed save is dropped silently; call `save_state_to` where the outcome matters.
void save_state(const AppState& state) {
    if (auto dir = config_dir()) (void)save_state_to(*dir, state);
}

// Settings are normalized here, on their way from the file to the readers of the global. The state
// passed in keeps its raw values.
void install_state_globals(const AppState& state) {
    Settings settings = state.settings.normalized();
    if (settings.git_path && settings.git_path->empty()) settings.git_path.reset();
    ui::Global<Settings>::set(std::move(settings));
    ui::Global<CommitDrafts>::set(CommitDrafts{state.commit_drafts, state.commit_all_confirmed});
    ui::Global<OneBranchRepos>::set(OneBranchRepos{{state.one_branch.begin(), state.one_branch.end()}});
}

// Replaces only the shared parts. The repositories, active tab, widths and sidebar flag stay those
// of the window passed in.
AppState with_globals(AppState window) {
    window.settings = ui::Global<Settings>::get();
    const CommitDrafts& drafts = ui::Global<CommitDrafts>::get();
    window.commit_drafts = drafts.drafts;
    window.commit_all_confirmed = drafts.commit_all_confirmed;
    const auto& one_branch = ui::Global<OneBranchRepos>::get().paths;
    window.one_branch.assign(one_branch.begin(), one_branch.end());
    return window;
}

bool is_one_branch(const std::string& path) { return ui::Global<OneBranchRepos>::get().paths.contains(path); }

// Copies the set, changes it and stores it back whole. Only the global changes: the file follows
// when a state that went through `with_globals` is saved. Adding a path twice or removing an
// absent one leaves the set as it was.
void set_one_branch(const std::string& path, bool one_branch) {
    OneBranchRepos repos = ui::Global<OneBranchRepos>::get();
    if (one_branch) {
        repos.paths.insert(path);
    } else {
        repos.paths.erase(path);
    }
    ui::Global<OneBranchRepos>::set(std::move(repos));
}

}  // namespace tavrine::app
