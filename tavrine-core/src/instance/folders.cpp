#include "instance/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "text/text.h"

namespace tavrine::folders {
namespace fs = std::filesystem;

namespace {

const char* env_value(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// TAVRINE_CONFIG_DIR as the program uses it: an empty or non-UTF-8 value counts as unset.
std::optional<fs::path> config_override() {
    const char* value = env_value("TAVRINE_CONFIG_DIR");
    if (!value || !text::is_utf8(value)) return std::nullopt;
    return fs::path(value);
}

// An XDG base folder is only honoured when absolute; a relative one is invalid by that standard.
std::optional<fs::path> xdg_or_home(const char* variable, const char* home_relative) {
    if (const char* xdg = env_value(variable); xdg && xdg[0] == '/') return fs::path(xdg) / "tavrine";
    if (const char* home = env_value("HOME")) return fs::path(home) / home_relative / "tavrine";
    return std::nullopt;
}

// How many fallback names are tried before there is no private folder.
constexpr int RUNTIME_FOLDER_NAMES = 10;

// A folder that is ours, really a folder (not a link to one) and closed to group and others.
bool is_private_folder(const fs::path& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<fs::path> config_dir() {
    if (auto dir = config_override()) return dir;
    return xdg_or_home("XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> cache_dir() {
    if (auto dir = config_override()) return *dir / "cache";
    return xdg_or_home("XDG_CACHE_HOME", ".cache");
}

void settle_config_dir_env() {
    auto dir = config_override();
    if (!dir || dir->is_absolute()) return;
    std::error_code ec;
    fs::path absolute = fs::absolute(*dir, ec);
    if (ec) return;
    setenv("TAVRINE_CONFIG_DIR", absolute.c_str(), 1);
}

std::optional<fs::path> private_runtime_dir() {
    if (const char* runtime = env_value("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        if (is_private_folder(runtime)) return fs::path(runtime);
    }
    const char* tmp = env_value("TMPDIR");
    fs::path base = tmp && tmp[0] == '/' ? fs::path(tmp) : fs::path("/tmp");
    // A folder that someone else made in our place, or opened to others, is not used: whatever it
    // holds could be swapped under us. The next name is tried instead; the names are fixed, so every
    // launch of this user steps over the same taken ones and finds the same folder.
    const std::string name = "tavrine-" + std::to_string(geteuid());
    for (int n = 0; n < RUNTIME_FOLDER_NAMES; ++n) {
        fs::path folder = base / (n == 0 ? name : name + "-" + std::to_string(n));
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
        if (is_private_folder(folder)) return folder;
    }
    return std::nullopt;
}

}  // namespace tavrine::folders
