// Folder highlight/: syntax highlighting: languages, configurations, queries, workers and their runs, whole-
// file texts.
// It may include the core, services/, ui/, fuzzy/, model/.
//
// Our syntax highlighter over tree-sitter's query API: compiled highlights, injections and locals queries
// of one language, and a highlight run over a text that yields source stretches and highlight starts and
// ends. Injected languages become nested layers; a cancel flag stops parsing and querying.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TSLanguage;
struct TSQuery;

namespace tavrine::app {

// The recognised name a capture takes: of the names whose every dot-separated part is one of the capture's
// parts, the one with the most parts, the first on a tie; none fits: no colour.
[[nodiscard]] std::optional<std::uint8_t> recognized_name(std::string_view capture,
                                                          std::span<const std::string_view> names);

struct PatternRules;

class HighlightConfiguration {
public:
    // The query error's text when a query does not compile.
    [[nodiscard]] static std::expected<std::unique_ptr<HighlightConfiguration>, std::string> create(
        const TSLanguage* grammar, std::string_view highlights, std::string_view injections,
        std::string_view locals);
    ~HighlightConfiguration();
    HighlightConfiguration(const HighlightConfiguration&) = delete;
    HighlightConfiguration& operator=(const HighlightConfiguration&) = delete;

    // Gives each highlights capture the index of its recognised name.
    void configure(std::span<const std::string_view> names);

    struct Query;
    const TSLanguage* grammar = nullptr;
    std::unique_ptr<Query> highlights, injections, locals;
    std::vector<std::optional<std::uint8_t>> styles;  // by highlights capture index

private:
    HighlightConfiguration();
};

struct HighlightEvent {
    enum class Kind : std::uint8_t { Source, Start, End };
    Kind kind;
    std::uint32_t start = 0;  // Source: byte range; Start: the style in `start`
    std::uint32_t end = 0;
};

enum class HighlightFailure : std::uint8_t { Cancelled, Failed };

// Finds the configuration of an injected language by the name a query or document gives.
using InjectionCallback = std::function<const HighlightConfiguration*(std::string_view name)>;

// A byte range [first, second) of the text.
using WantedBytes = std::pair<std::uint32_t, std::uint32_t>;

// Highlights the text; stops with Cancelled soon after `cancel` becomes non-zero. With `wanted` (ordered,
// not overlapping), only the colours of those bytes count: they come out as they would over the whole
// text, while the bytes outside may stay without colour.
[[nodiscard]] std::expected<std::vector<HighlightEvent>, HighlightFailure> highlight(
    const HighlightConfiguration& config, std::string_view text, const std::atomic<std::size_t>& cancel,
    const InjectionCallback& injection, std::span<const WantedBytes> wanted = {});

}  // namespace tavrine::app
