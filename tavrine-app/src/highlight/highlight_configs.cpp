/*
 * Compiles each language's highlight queries at most once per slot of a table and hands out
 * pointers to the results. A build takes the queries from the source, passes them through the Lua
 * pattern rewrite and creates the configuration; a failure is reported and leaves the slot null.
 * The free functions share one process-wide table, so the warm-up threads fill the same slots the
 * workers read, and a worker arriving during a build waits for it.
 */
#include "highlight/highlight_configs.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "services/theme.h"

namespace tavrine::app {

namespace {

// Null tells the caller that the letter is not in the table. `w` maps to alnum because Lua's `%w`
// leaves out the underscore, which a regular expression's `\w` takes in.
const char* lua_class(char c) {
    switch (c) {
    case 'a': return "alpha";
    case 'c': return "cntrl";
    case 'd': return "digit";
    case 'l': return "lower";
    case 'p': return "punct";
    case 's': return "space";
    case 'u': return "upper";
    case 'w': return "alnum";
    case 'x': return "xdigit";
    default: return nullptr;
    }
}

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Goes through the pattern once, with `in_set` telling whether it stands between square brackets,
// where most operators are plain characters. `^%d+%.` comes out as `^[[:digit:]]+\\.`: the
// backslash is doubled because the text stays inside a quoted query string, whose own escaping
// takes one away.
void translate_lua_pattern(std::string_view pattern, std::string& out) {
    bool in_set = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '%') {
            if (i + 1 == pattern.size()) return;
            char next = pattern[++i];
            if (const char* cls = lua_class(next)) {
                // Inside a set the outer brackets are already there: `[%w_]` becomes
                // `[[:alnum:]_]`.
                out += in_set ? fmt::format("[:{}:]", cls) : fmt::format("[[:{}:]]", cls);
            } else if (ascii_alnum(next)) {
                out += next;
            } else {
                out += "\\\\";
                out += next;
            }
        } else if (!in_set && (c == '{' || c == '|' || c == '}')) {
            // Plain characters in Lua, but operators in a regular expression.
            out += "\\\\";
            out += c;
        } else if (!in_set && c == '-') {
            // Lua's shortest repetition; inside a set the dash marks a range and is copied as it
            // is.
            out += "*?";
        } else if (!in_set && c == '[') {
            out += c;
            in_set = true;
        } else if (in_set && c == ']') {
            out += c;
            in_set = false;
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string rewrite_lua_match(std::string_view query) {
    constexpr std::string_view WORD = "lua-match?";
    if (query.find(WORD) == std::string_view::npos) return std::string(query);
    std::string out;
    out.reserve(query.size() + 64);
    std::size_t at = 0;
    while (true) {
        auto found = query.find(WORD, at);
        if (found == std::string_view::npos) {
            out.append(query.substr(at));
            break;
        }
        // Only the word itself is replaced, so a prefix survives: `not-lua-match?` becomes
        // `not-match?`.
        out.append(query.substr(at, found - at)).append("match?");
        at = found + WORD.size();
        auto open = query.find('"', at);
        if (open == std::string_view::npos) {
            out.append(query.substr(at));
            break;
        }
        out.append(query.substr(at, open + 1 - at));
        auto close = query.find('"', open + 1);
        if (close == std::string_view::npos) close = query.size();
        translate_lua_pattern(query.substr(open + 1, close - open - 1), out);
        // Resumes on the closing quote, which the next copied stretch then carries over.
        at = close;
    }
    return out;
}

ConfigTable::ConfigTable(Source source, Report report)
    : source_(std::move(source)), report_(std::move(report)) {}

const HighlightConfiguration* ConfigTable::get(std::size_t language) {
    // Null already means a language left plain, so a bad index aborts instead.
    if (language >= LANGUAGE_COUNT) {
        std::fprintf(stderr, "tavrine: highlight configuration %zu out of range\n", language);
        std::abort();
    }
    Slot& slot = slots_[language];
    // If the build throws, the flag stays open and the next caller builds again.
    std::call_once(slot.once, [&] {
        slot.builds.fetch_add(1);
        LanguageQueries q = source_(language);
        if (q.grammar) {
            auto highlights = rewrite_lua_match(q.highlights_query);
            auto injections = rewrite_lua_match(q.injections_query);
            auto locals = rewrite_lua_match(q.locals_query);
            auto config = HighlightConfiguration::create(q.grammar, highlights, injections, locals);
            if (config) {
                (*config)->configure(HIGHLIGHT_NAMES);
                slot.config = std::move(*config);
            } else {
                report_(fmt::format("tavrine: highlight query for {} failed: {}\n",
                                    LanguageRegistry[language].names[0], config.error()));
            }
        }
        // Set after a failure too: it says the build is over, not that there is a configuration.
        // The release pairs with the acquire in `is_set`.
        slot.set.store(true, std::memory_order_release);
    });
    return slot.config.get();
}

bool ConfigTable::is_set(std::size_t language) const {
    return language < LANGUAGE_COUNT && slots_[language].set.load(std::memory_order_acquire);
}

int ConfigTable::builds(std::size_t language) const { return slots_.at(language).builds.load(); }

const HighlightConfiguration* ConfigTable::injected(std::string_view name) {
    auto language = language_by_name(name);
    return language ? get(*language) : nullptr;
}

ConfigTable& HIGHLIGHT_CONFIGS() {
    static ConfigTable table(language_queries,
                             [](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
    return table;
}

const HighlightConfiguration* config_for_language(std::size_t language) {
    return HIGHLIGHT_CONFIGS().get(language);
}

const HighlightConfiguration* injected_language(std::string_view name) {
    return HIGHLIGHT_CONFIGS().injected(name);
}

void warm_up_languages(std::span<const std::size_t> languages) {
    for (std::size_t i = 0; i < languages.size(); ++i) {
        std::size_t language = languages[i];
        if (language >= LANGUAGE_COUNT || HIGHLIGHT_CONFIGS().is_set(language)) continue;
        // A slot still being built reads as unset, so repeats are looked for in the list itself:
        // in {3, 5, 3} the last 3 starts no thread.
        if (std::find(languages.begin(), languages.begin() + static_cast<std::ptrdiff_t>(i), language) !=
            languages.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        try {
            // The index is captured by value, since the detached thread may outlive the caller's
            // span.
            std::thread([language] { (void)config_for_language(language); }).detach();
        } catch (const std::system_error&) {
            // Without the thread the first worker that needs the language builds it.
        }
    }
}

}  // namespace tavrine::app
