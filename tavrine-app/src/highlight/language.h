// The seventy languages syntax highlighting knows, and the rules that pick a file's language: its path
// first (file names, then the extension), then the interpreter of a "#!" line. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "highlight/language_queries.h"

namespace tavrine::app {

struct Language {
    std::span<const std::string_view> names;  // the name first, then aliases; lower case
    std::span<const std::string_view> extensions;
    // Exact base names (case-sensitive); one with "/" matches the end of the path at a folder boundary;
    // one ending in "*" matches base names that start with the rest.
    std::span<const std::string_view> file_names;
    std::span<const std::string_view> interpreters;
    LanguageQueries (*config)();
    bool (*sniffer)(std::string_view text);  // null: every text passes
};

inline constexpr std::size_t LANGUAGE_COUNT = 70;
// Indexed by language: the index is also the language's highlight configuration slot.
extern const std::array<Language, LANGUAGE_COUNT> LanguageRegistry;

[[nodiscard]] std::optional<std::size_t> language_for_path(std::string_view path);
[[nodiscard]] bool sniff_objc(std::string_view text);
// The language used to highlight a file: its path, else its "#!" line; the language's sniffer decides.
[[nodiscard]] std::optional<std::size_t> language_for_file(std::string_view path, std::string_view text);
// The first entry listing the name (ASCII-lower-cased) among its names.
[[nodiscard]] std::optional<std::size_t> language_by_name(std::string_view name);

}  // namespace tavrine::app
