// Realistic repository paths for the matcher's benchmarks: 40-80 bytes of folders and a file name, a few
// upper-case and accented, from a fixed seed so every run filters the same names. `numbered` gives each
// file name a number of its own, so every path appears once, as a diff lists them.
#pragma once

#include <fmt/core.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace tavrine::bench {

inline std::vector<std::string> generated_paths(size_t count, bool numbered) {
    const char* dirs[] = {"src",    "lib",   "include", "tests",   "docs",        "components", "widgets",
                          "core",   "util",  "net",     "storage", "render",      "platform",   "linux",
                          "Models", "Views", "café",    "résumé",  "third_party", "internal",   "api"};
    const char* stems[] = {"file_list_view", "status_bar", "history_graph", "refresh",       "watcher",
                           "DiffParser",     "main",       "index_reader",  "TextInput",     "naïve_cache",
                           "socket",         "config",     "theme_palette", "scroll_handle", "row_index"};
    const char* exts[] = {".cpp", ".h", ".rs", ".ts", ".md", ".json"};
    std::mt19937 rng(7);
    std::vector<std::string> paths;
    paths.reserve(count);
    const size_t name_room = numbered ? 24 : 16;
    for (size_t n = 0; paths.size() < count; ++n) {
        std::string path;
        size_t want = 40 + rng() % 41;
        while (path.size() + name_room < want) {
            path += dirs[rng() % std::size(dirs)];
            path += '/';
        }
        const char* stem = stems[rng() % std::size(stems)];
        const char* ext = exts[rng() % std::size(exts)];
        path += numbered ? fmt::format("{}_{}{}", stem, n, ext) : std::string(stem) + ext;
        paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace tavrine::bench
