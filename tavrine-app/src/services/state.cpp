#include "services/state.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "git/remote.h"
#include "process/cmd.h"
#include "services/crash.h"
#include "services/folders.h"
#include "services/global.h"
#include "text/strict_json.h"
#include "text/text.h"

namespace tavrine::app {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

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
    uint64_t v = value.get<uint64_t>();
    if (v > std::numeric_limits<U>::max()) return false;
    out = static_cast<U>(v);
    return true;
}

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
        if (text.get_ref<const std::string&>().size() > DRAFT_LIMIT) continue;
        drafts.emplace(key, text.get<std::string>());
    }
    out = std::move(drafts);
    return true;
}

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
    if (key == "update_url" || key == "update_public_key") {
        std::string text;
        if (!read_text(value, text)) return false;
        (key == "update_url" ? s.update_url : s.update_public_key) = std::move(text);
        return true;
    }
    if (key == "commit_drafts") return read_drafts(value, state.commit_drafts);
    if (key == "commit_all_confirmed") return read_bool(value, state.commit_all_confirmed);
    if (key == "one_branch") return read_texts(value, state.one_branch);
    return true;  // a key of another version: ignored
}

// Reads the file's events straight into an `AppState`, without building a document first: a file may
// hold thousands of commit drafts. Scalars of the top level go through `read_key`; the lists of texts
// and the drafts are filled as their elements arrive; values of unknown keys are skipped, but a key
// given twice is refused in every object, theirs too. Any handler that answers false ends the parse.
class StateReader {
public:
    AppState state;

    bool null() { return scalar(json(nullptr)); }
    bool boolean(bool value) { return scalar(json(value)); }
    bool number_integer(json::number_integer_t value) { return scalar(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(json(value)); }
    bool number_float(json::number_float_t value, const std::string&) { return scalar(json(value)); }
    bool binary(json::binary_t&) { return false; }

    bool string(std::string& value) {
        if (open_.empty()) return false;
        switch (open_.back().kind) {
        case Kind::Top: return read_key(key_, json(std::move(value)), state);
        case Kind::Texts: texts_->push_back(std::move(value)); return true;
        case Kind::Drafts:
            if (value.size() > DRAFT_LIMIT) {
                ++state.drafts_refused;
                return true;
            }
            return state.commit_drafts.try_emplace(std::move(draft_key_), std::move(value)).second;
        case Kind::Skipped: return true;
        }
        return false;
    }

    bool key(std::string& key) {
        Open& open = open_.back();
        if (open.kind == Kind::Drafts) {
            draft_key_ = std::move(key);  // a draft given twice fails its insertion
            return true;
        }
        if (!open.keys.insert(key).second) return false;
        if (open.kind == Kind::Top) key_ = std::move(key);
        return true;
    }

    bool start_object(size_t) {
        if (open_.empty()) {
            open_.push_back({Kind::Top});
            return true;
        }
        switch (open_.back().kind) {
        case Kind::Top:
            if (key_ == "commit_drafts") {
                open_.push_back({Kind::Drafts});
                return true;
            }
            return start_other(json::object());
        case Kind::Skipped: open_.push_back({Kind::Skipped}); return true;
        default: return false;  // a draft or a list element that is not text
        }
    }

    bool start_array(size_t) {
        if (open_.empty()) return false;  // the file is one object
        switch (open_.back().kind) {
        case Kind::Top:
            if (key_ == "repos" || key_ == "one_branch") {
                texts_ = key_ == "repos" ? &state.repos : &state.one_branch;
                open_.push_back({Kind::Texts});
                return true;
            }
            return start_other(json::array());
        case Kind::Skipped: open_.push_back({Kind::Skipped}); return true;
        default: return false;
        }
    }

    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Kind { Top, Texts, Drafts, Skipped };
    struct Open {
        Kind kind;
        std::unordered_set<std::string> keys = {};  // of the top level and of skipped objects
    };

    bool scalar(const json& value) {
        if (open_.empty()) return false;
        switch (open_.back().kind) {
        case Kind::Top: return read_key(key_, value, state);
        case Kind::Skipped: return true;
        default: return false;  // a draft or a list element that is not text
        }
    }

    // A list or an object under a key that holds neither lists of texts nor the drafts: refused for a
    // known key (asked of `read_key` with an empty one), skipped for a key of another version.
    bool start_other(const json& empty) {
        AppState scratch;
        if (!read_key(key_, empty, scratch)) return false;
        open_.push_back({Kind::Skipped});
        return true;
    }

    bool end() {
        open_.pop_back();
        return true;
    }

    std::vector<Open> open_;
    std::string key_;        // the current key of the top level
    std::string draft_key_;  // the key of the draft whose text comes next
    std::vector<std::string>* texts_ = nullptr;
};

// The same float in JSON: the shortest decimal that reads back as this 32-bit float (so 0.1f is written
// 0.1, not 0.10000000149011612), carried as the double of that decimal, which the writer prints as is.
double json_float(float value) { return std::strtod(fmt::format("{}", value).c_str(), nullptr); }

// Links followed before the state file counts as unreachable, as the system itself allows.
constexpr int MAX_LINK_HOPS = 40;

fs::path rejected_name(const fs::path& file, size_t n) {
    fs::path name = file;
    name += n == 0 ? std::string(".rejected") : fmt::format(".rejected.{}", n);
    return name;
}

// Moves `file` to the first free rejected name beside it; with every name taken, the oldest (the
// plain ".rejected") goes and the others move up by one, so the newest ones are kept.
void keep_aside(const fs::path& file) {
    for (size_t n = 0; n < MAX_REJECTED_STATE_FILES; ++n) {
        fs::path name = rejected_name(file, n);
        if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return;
        if (errno != EEXIST) return;
    }
    for (size_t n = 1; n < MAX_REJECTED_STATE_FILES; ++n) {
        (void)rename(rejected_name(file, n).c_str(), rejected_name(file, n - 1).c_str());
    }
    (void)rename(file.c_str(), rejected_name(file, MAX_REJECTED_STATE_FILES - 1).c_str());
}

// A second name for `file` under the first free rejected name; with every name taken the oldest goes.
// The file stays where it is, and the save that replaces it leaves the kept name holding the old text.
void keep_copy_aside(const fs::path& file) {
    for (size_t n = 0; n < MAX_REJECTED_STATE_FILES; ++n) {
        if (link(file.c_str(), rejected_name(file, n).c_str()) == 0) return;
        if (errno != EEXIST) return;
    }
    for (size_t n = 1; n < MAX_REJECTED_STATE_FILES; ++n) {
        (void)rename(rejected_name(file, n).c_str(), rejected_name(file, n - 1).c_str());
    }
    (void)link(file.c_str(), rejected_name(file, MAX_REJECTED_STATE_FILES - 1).c_str());
}

Status write_all_to(int fd, std::string_view bytes) {
    if (!cmd::write_all(fd, bytes)) return fail(Error::os(errno));
    return {};
}

}  // namespace

std::string_view to_string(Layout value) { return name_of(LAYOUT_NAMES, value); }
std::string_view to_string(ShowWhitespace value) { return name_of(WHITESPACE_NAMES, value); }
std::string_view to_string(TabPosition value) { return name_of(TAB_POSITION_NAMES, value); }
std::string_view to_string(Theme value) { return name_of(THEME_NAMES, value); }

Settings Settings::normalized() const {
    Settings s = *this;
    float size = std::round(s.font_size);
    if (!(size >= 10.0f)) size = 10.0f;  // also a NaN, which no later rule could repair
    s.font_size = std::min(size, 20.0f);
    s.context = std::min<uint32_t>(s.context, 9999);
    if (s.tab_width != 2 && s.tab_width != 4 && s.tab_width != 8) s.tab_width = 4;
    constexpr std::array intervals{1u, 2u, 5u, 10u, 15u, 30u, 60u};
    if (std::ranges::find(intervals, s.fetch_interval) == intervals.end()) s.fetch_interval = 5;
    return s;
}

const Settings& Settings::global() {
    if (CHECKED_GLOBALS && !Global<Settings>::has_value()) {
        fatal("the settings were read before the launch set them up");
    }
    return Global<Settings>::get();
}

float rail_width_for(float saved) {
    if (!(saved > 0)) return 224;
    if (saved < 130) return 84;
    return std::clamp(saved, 180.0f, 320.0f);
}

float sidebar_width_for(float saved) { return saved > 0 ? std::clamp(saved, 220.0f, 560.0f) : 300.0f; }

std::optional<AppState> parse_state(std::string_view text) {
    StateReader reader;
    if (!json::sax_parse(text, &reader, json::input_format_t::json, /*strict=*/true)) return std::nullopt;
    return std::move(reader.state);
}

std::string serialize_state(const AppState& state) {
    using ordered = nlohmann::ordered_json;
    const Settings& s = state.settings;
    auto utf8 = [](const std::string& t) { return text::is_utf8(t); };

    ordered repos = ordered::array();
    uint64_t active = state.active;
    for (size_t i = 0; i < state.repos.size(); ++i) {
        if (utf8(state.repos[i])) {
            repos.push_back(state.repos[i]);
        } else if (i < state.active) {
            --active;  // keeps the same tab active when one before it cannot be stored
        }
    }
    // The drafts are written by hand and put in place of an empty object after the dump: building them
    // as an ordered object first would cost a linear search per key, and a copy of every text. The
    // escapes are the ones the dump uses.
    std::string drafts;
    for (const auto& [key, value] : state.commit_drafts) {
        if (value.size() > DRAFT_LIMIT) continue;
        if (!utf8(key) || !utf8(value)) continue;
        drafts += drafts.empty() ? "{\n    " : ",\n    ";
        strict_json::write_string(drafts, key);
        drafts += ": ";
        strict_json::write_string(drafts, value);
    }
    drafts += drafts.empty() ? "{}" : "\n  }";
    std::vector<std::string> one_branch;
    std::ranges::copy_if(state.one_branch, std::back_inserter(one_branch), utf8);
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
    for (auto [name, value] :
         {std::pair{"update_url", &s.update_url}, {"update_public_key", &s.update_public_key}})
        if (*value && utf8(**value)) root[name] = **value;
    root["commit_drafts"] = ordered::object();
    root["commit_all_confirmed"] = state.commit_all_confirmed;
    root["one_branch"] = one_branch;
    // Every text was checked above; `replace` only keeps the writer from throwing should one slip by.
    std::string text = root.dump(2, ' ', false, json::error_handler_t::replace);
    // Inside a text a line break is escaped, so this line of the top level is the only match.
    constexpr std::string_view placeholder = "\n  \"commit_drafts\": {}";
    size_t at = text.find(placeholder);
    text.replace(at + placeholder.size() - 2, 2, drafts);
    return text;
}

fs::path state_file(const fs::path& config_dir) { return config_dir / "state.json"; }

fs::path rejected_state_file(const fs::path& config_dir, size_t n) {
    return rejected_name(state_file(config_dir), n);
}

Result<fs::path> resolve_state_file(const fs::path& config_dir) {
    // Followed by hand rather than canonicalised: the last link may point at a file not made yet, which
    // the first save then creates.
    fs::path path = state_file(config_dir);
    for (int hops = 0; hops < MAX_LINK_HOPS; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        fs::path target = fs::read_symlink(path, ec);
        if (ec) return fail(Error::os(ec.value()).context("failed to read the link " + path.string()));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return fail(Error::os(ELOOP).context("failed to follow the links of the state file"));
}

Result<AppState> read_state_file(const fs::path& file) {
    // Checked before opening, and again on the open file: a FIFO would block the open or the read, and
    // a device (a link to /dev/zero) never ends.
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        return fail(Error::os(errno).context("failed to read " + file.string()));
    if (!S_ISREG(st.st_mode)) return fail(file.string() + " is not a regular file");
    cmd::Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return fail(Error::os(errno).context("failed to read " + file.string()));
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail(file.string() + " is not a regular file");
    }
    std::string bytes;
    if (auto read = cmd::read_all(fd, bytes); !read) {
        return fail(read.error().context("failed to read " + file.string()));
    }
    if (!text::is_utf8(bytes)) return fail(file.string() + " is not valid UTF-8");
    auto state = parse_state(bytes);
    if (!state) return fail(file.string() + " is not a state file of this program");
    return std::move(*state);
}

AppState load_state_from(const fs::path& config_dir) {
    fs::path entry = state_file(config_dir);
    auto file = resolve_state_file(config_dir);
    if (!file) {
        keep_aside(entry);  // a loop of links: only the first one is ours to move
        return {};
    }
    auto state = read_state_file(*file);
    if (state) {
        if (state->drafts_refused > 0) keep_copy_aside(*file);
        return std::move(*state);
    }
    struct stat st {};
    if (stat(file->c_str(), &st) != 0 && errno == ENOENT) return {};  // no file yet, or a link to none
    // Something is there that cannot be used: it is kept aside before the first save replaces it. A
    // file of ours is kept beside itself, so a link to it keeps working; anything else (a FIFO, a
    // device, a link to one) is never moved from where it lies, only the entry in our folder is.
    bool regular = stat(file->c_str(), &st) == 0 && S_ISREG(st.st_mode);
    keep_aside(regular ? *file : entry);
    return {};
}

Status save_state_to(const fs::path& config_dir, const AppState& state) {
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    std::string bytes = serialize_state(state);

    // The state is written where the link leads, so a state file kept elsewhere (and linked here) stays
    // linked. Only a regular file is ever replaced: the program does not write into a device or a FIFO
    // it was pointed at, nor removes one.
    fs::path file = TRY(resolve_state_file(config_dir));
    struct stat st {};
    bool exists = lstat(file.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        return fail(file.string() + " is not a regular file; the state is not saved over it");
    }

    std::string temp = (file.parent_path() / "state.json.tmp-XXXXXX").string();
    cmd::Fd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return fail(Error::os(errno).context("failed to create a temporary state file"));
    auto discard = [&](Error error) {
        unlink(temp.c_str());
        return fail(std::move(error));
    };
    if (exists) (void)fchmod(fd.get(), st.st_mode & 07777);  // the mode the user gave the file stays
    if (auto written = write_all_to(fd.get(), bytes); !written) {
        return discard(written.error().context("failed to write the state file"));
    }
    if (fsync(fd.get()) != 0 || close(fd.release()) != 0) {
        return discard(Error::os(errno).context("failed to write the state file"));
    }
    if (rename(temp.c_str(), file.c_str()) != 0) {
        return discard(Error::os(errno).context("failed to replace the state file"));
    }
    return {};
}

AppState load_state() {
    auto dir = config_dir();
    return dir ? load_state_from(*dir) : AppState{};
}

void save_state(const AppState& state) {
    auto dir = config_dir();
    if (!dir) return;
    auto saved = save_state_to(*dir, state);
    // Said once: a folder that refuses one save refuses the next ones too, and each change saves.
    static std::atomic<bool> reported{false};
    if (!saved && !reported.exchange(true)) {
        std::cerr << "tavrine: saving the state failed: " << remote::redact_urls(saved.error().full())
                  << "\n";
    }
}

void install_state_globals(const AppState& state) {
    Settings settings = state.settings.normalized();
    if (settings.git_path && settings.git_path->empty()) settings.git_path.reset();
    for (auto* text : {&settings.update_url, &settings.update_public_key})
        if (*text && (*text)->empty()) text->reset();
    Global<Settings>::set(std::move(settings));
    Global<CommitDrafts>::set(CommitDrafts{state.commit_drafts, state.commit_all_confirmed});
    Global<OneBranchRepos>::set(OneBranchRepos{{state.one_branch.begin(), state.one_branch.end()}});
}

AppState with_globals(AppState window) {
    window.settings = Settings::global();
    const CommitDrafts& drafts = Global<CommitDrafts>::get();
    window.commit_drafts = drafts.drafts;
    window.commit_all_confirmed = drafts.commit_all_confirmed;
    const auto& one_branch = Global<OneBranchRepos>::get().paths;
    window.one_branch.assign(one_branch.begin(), one_branch.end());
    return window;
}

bool is_one_branch(const std::string& path) { return Global<OneBranchRepos>::get().paths.contains(path); }

void set_one_branch(const std::string& path, bool one_branch) {
    OneBranchRepos repos = Global<OneBranchRepos>::get();
    if (one_branch) {
        repos.paths.insert(path);
    } else {
        repos.paths.erase(path);
    }
    Global<OneBranchRepos>::set(std::move(repos));
}

}  // namespace tavrine::app
