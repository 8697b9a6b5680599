// The compiled highlight configuration of each language, built once per process on first use, and the
// lookup of injected languages by name. A language whose queries fail is reported once and left plain.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "highlight/highlighter.h"
#include "highlight/language.h"

namespace tavrine::app {

// Turns each "lua-match?" into "match?" and the Lua pattern that follows into a regular expression.
[[nodiscard]] std::string rewrite_lua_match(std::string_view query);

// Set-once slots, one per language. Building a slot blocks only the threads asking for that slot.
class ConfigTable {
public:
    using Source = std::function<LanguageQueries(std::size_t language)>;
    using Report = std::function<void(std::string_view line)>;
    ConfigTable(Source source, Report report);

    // Null when the language has no grammar or its queries failed. An index of LANGUAGE_COUNT or more
    // is a programming error.
    [[nodiscard]] const HighlightConfiguration* get(std::size_t language);
    [[nodiscard]] bool is_set(std::size_t language) const;
    // How many times the slot was built (at most once; tests check it).
    [[nodiscard]] int builds(std::size_t language) const;
    // The configuration of the first language listing the name (ASCII-lower-cased).
    [[nodiscard]] const HighlightConfiguration* injected(std::string_view name);

private:
    struct Slot {
        std::once_flag once;
        std::atomic<bool> set{false};
        std::atomic<int> builds{0};
        std::unique_ptr<HighlightConfiguration> config;
    };
    Source source_;
    Report report_;
    std::array<Slot, LANGUAGE_COUNT> slots_;
};

// The process's table: the languages' own queries, failures reported on standard error.
[[nodiscard]] ConfigTable& HIGHLIGHT_CONFIGS();

[[nodiscard]] const HighlightConfiguration* config_for_language(std::size_t language);
[[nodiscard]] const HighlightConfiguration* injected_language(std::string_view name);

// Starts one detached thread per language whose slot is unset, to build it ahead of the workers.
void warm_up_languages(std::span<const std::size_t> languages);

}  // namespace tavrine::app
