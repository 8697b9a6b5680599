/*
 * Colours source text with tree-sitter: the text is parsed, queries pick nodes from the syntax
 * tree, and their colours go into one style byte per text byte, which highlight() folds into
 * events at the end. create() compiles the queries, and configure() must follow it, as captures
 * have no colour before that. All layers of one run share its parser, paint buffer and cancel
 * flag. A layer paints its own spans first and then recurses into embedded languages, which paint
 * over it. Cancelling ends the run with a failure, not with partial colours.
 */
#include "highlight/highlighter.h"

#include <tree_sitter/api.h>

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

namespace tavrine::app {

namespace {

// Marks a byte or span without colour. It shares its type with indexes into the name list, so that
// list may hold at most 255 names (0 to 254); index 255 would read as no colour.
constexpr std::uint8_t NO_STYLE = 0xFF;
// The root layer has depth 0. A layer at depth 8 still paints itself but opens no further ones, so
// a grammar that injects itself ends after nine levels.
constexpr int MAX_INJECTION_DEPTH = 8;

// The parts are views into the argument, which must outlive them. A name without dots is its own
// single part, and an empty name gives one empty part.
std::vector<std::string_view> split_dots(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

// A name fits when each of its parts occurs somewhere in the capture, in whatever order, and the
// fitting name with the most parts wins. For the capture "function.method.builtin",
// "function.builtin" (2 parts) beats "function" (1 part). Absent when none fits.
std::optional<std::uint8_t> recognized_name(std::string_view capture,
                                            std::span<const std::string_view> names) {
    auto parts = split_dots(capture);
    std::optional<std::uint8_t> best;
    std::size_t best_parts = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto wanted = split_dots(names[i]);
        bool fits = std::all_of(wanted.begin(), wanted.end(), [&](std::string_view w) {
            return std::find(parts.begin(), parts.end(), w) != parts.end();
        });
        // The strict comparison lets the earlier of two names with equally many parts win, so the
        // order of the list matters.
        if (fits && wanted.size() > best_parts) {
            best = static_cast<std::uint8_t>(i);
            best_parts = wanted.size();
        }
    }
    return best;
}

// One text predicate of a pattern. Predicates the highlighter does not know are left out, so their
// patterns match as if they were absent.
struct Predicate {
    enum class Kind : std::uint8_t { Eq, Match, AnyOf, IsLocal };
    Kind kind;
    bool negated = false;
    bool any = false;  // over a quantified capture: one node suffices (else every node must pass)
    std::uint32_t capture = 0;
    std::optional<std::uint32_t> other;  // #eq? between two captures
    std::string value;
    std::vector<std::string> values;
    std::shared_ptr<QRegularExpression> regex;
};

// Stored at the pattern's index in its query, so a match finds its rules through pattern_index.
struct PatternRules {
    std::vector<Predicate> predicates;
    std::vector<std::pair<std::string, std::string>> settings;  // #set! key, value (value may be empty)
    // Null means the key was not set, while a key set without a value gives a pointer to an empty
    // string; flag-like settings rely on that difference. If a key is set twice, the first one
    // counts.
    [[nodiscard]] const std::string* setting(std::string_view key) const {
        for (auto& [k, v] : settings)
            if (k == key) return &v;
        return nullptr;
    }
};

// Owns the TSQuery and frees it in the destructor, so a copy would free it twice; compile() hands
// it out in a unique_ptr. A position in capture_names is the capture id that matches report.
struct HighlightConfiguration::Query {
    TSQuery* query = nullptr;
    std::vector<PatternRules> patterns;
    std::vector<std::string> capture_names;
    ~Query() {
        if (query) ts_query_delete(query);
    }
    [[nodiscard]] std::optional<std::uint32_t> capture(std::string_view name) const {
        for (std::uint32_t i = 0; i < capture_names.size(); ++i)
            if (capture_names[i] == name) return i;
        return std::nullopt;
    }
};

namespace {

const char* error_kind(TSQueryError error) {
    switch (error) {
    case TSQueryErrorSyntax: return "invalid syntax";
    case TSQueryErrorNodeType: return "invalid node type";
    case TSQueryErrorField: return "invalid field name";
    case TSQueryErrorCapture: return "invalid capture name";
    case TSQueryErrorStructure: return "impossible pattern";
    case TSQueryErrorLanguage: return "incompatible grammar";
    default: return "error";
    }
}

// Builds the query and decodes its predicates up front, so checking a match does not have to walk
// the raw predicate steps. Gives a message instead when the query or one of its regular
// expressions is invalid; the partly filled Query is then freed by its unique_ptr.
std::expected<std::unique_ptr<HighlightConfiguration::Query>, std::string> compile(const TSLanguage* grammar,
                                                                                   std::string_view text,
                                                                                   std::string_view which) {
    auto q = std::make_unique<HighlightConfiguration::Query>();
    uint32_t offset = 0;
    TSQueryError error = TSQueryErrorNone;
    q->query = ts_query_new(grammar, text.data(), static_cast<uint32_t>(text.size()), &offset, &error);
    if (!q->query) {
        uint32_t line = 1 + static_cast<uint32_t>(std::count(
                                text.begin(), text.begin() + std::min<size_t>(offset, text.size()), '\n'));
        return std::unexpected(
            fmt::format("{} in the {} query at line {} (byte {})", error_kind(error), which, line, offset));
    }
    uint32_t captures = ts_query_capture_count(q->query);
    for (uint32_t i = 0; i < captures; ++i) {
        uint32_t len = 0;
        const char* name = ts_query_capture_name_for_id(q->query, i, &len);
        q->capture_names.emplace_back(name, len);
    }
    uint32_t patterns = ts_query_pattern_count(q->query);
    q->patterns.resize(patterns);
    for (uint32_t p = 0; p < patterns; ++p) {
        uint32_t count = 0;
        const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(q->query, p, &count);
        std::vector<TSQueryPredicateStep> args;
        // A pattern's predicates come as one flat list with a Done step after each. The loop goes
        // one past the end so that arguments still pending there are handled as if a Done
        // followed; with nothing pending, that extra round does nothing.
        for (uint32_t s = 0; s <= count; ++s) {
            if (s < count && steps[s].type != TSQueryPredicateStepTypeDone) {
                args.push_back(steps[s]);
                continue;
            }
            if (args.empty()) continue;
            auto str = [&](const TSQueryPredicateStep& step) {
                uint32_t n = 0;
                const char* v = ts_query_string_value_for_id(q->query, step.value_id, &n);
                return std::string(v, n);
            };
            std::string op = args[0].type == TSQueryPredicateStepTypeString ? str(args[0]) : std::string();
            auto& rules = q->patterns[p];
            if (op == "set!") {
                // A capture before the key is stepped over, so the setting holds for the whole
                // pattern. A missing value becomes an empty string and the key still counts as
                // set.
                std::size_t a = 1;
                if (a < args.size() && args[a].type == TSQueryPredicateStepTypeCapture) ++a;
                if (a < args.size() && args[a].type == TSQueryPredicateStepTypeString) {
                    std::string key = str(args[a]);
                    std::string value =
                        a + 1 < args.size() && args[a + 1].type == TSQueryPredicateStepTypeString
                            ? str(args[a + 1])
                            : std::string();
                    rules.settings.emplace_back(std::move(key), std::move(value));
                }
                args.clear();
                continue;
            }
            Predicate pred{};
            std::string_view name = op;
            // The prefixes are stripped in this order, so "not-any-eq?" becomes "eq?" with both
            // flags set. A name that fits none of the branches below adds no predicate.
            if (name.starts_with("not-")) {
                pred.negated = true;
                name.remove_prefix(4);
            }
            if (name.starts_with("any-")) {
                pred.any = true;
                name.remove_prefix(4);
            }
            bool has_capture = args.size() >= 2 && args[1].type == TSQueryPredicateStepTypeCapture;
            if (has_capture) pred.capture = args[1].value_id;
            if ((name == "eq?") && has_capture && args.size() == 3) {
                pred.kind = Predicate::Kind::Eq;
                if (args[2].type == TSQueryPredicateStepTypeCapture)
                    pred.other = args[2].value_id;
                else
                    pred.value = str(args[2]);
                rules.predicates.push_back(std::move(pred));
            } else if ((name == "match?" || name == "vim-match?") && has_capture && args.size() == 3 &&
                       args[2].type == TSQueryPredicateStepTypeString) {
                pred.kind = Predicate::Kind::Match;
                // Compiled once here, so a bad expression fails the whole query at creation and
                // not during highlighting. It is searched for anywhere in the node's text; a
                // pattern that must cover all of it needs its own ^ and $.
                pred.regex = std::make_shared<QRegularExpression>(QString::fromStdString(str(args[2])));
                if (!pred.regex->isValid())
                    return std::unexpected(fmt::format("invalid regular expression \"{}\" in the {} query",
                                                       str(args[2]), which));
                pred.regex->optimize();
                rules.predicates.push_back(std::move(pred));
            } else if (name == "of?" && pred.any && has_capture) {
                // "any-of?" was read as the "any-" prefix and "of?"
                pred.kind = Predicate::Kind::AnyOf;
                // The flag came from the predicate's own name, not from a quantifier prefix. Left
                // set, it would let one listed node among several satisfy the predicate.
                pred.any = false;
                for (std::size_t a = 2; a < args.size(); ++a)
                    if (args[a].type == TSQueryPredicateStepTypeString) pred.values.push_back(str(args[a]));
                rules.predicates.push_back(std::move(pred));
            } else if ((op == "is?" || op == "is-not?") && args.size() >= 2 &&
                       args[1].type == TSQueryPredicateStepTypeString && str(args[1]) == "local") {
                // Tested on the full name, since "is-not?" carries its negation at the end. The
                // predicate is merely recorded here: passes() steps over it, and run_layer()
                // applies it after references are resolved.
                pred.kind = Predicate::Kind::IsLocal;
                pred.negated = op == "is-not?";
                rules.predicates.push_back(std::move(pred));
            }
            args.clear();
        }
    }
    return q;
}

// -- running a layer

struct Span {
    // Byte offsets in the whole text, end exclusive, for nested layers too. The pattern index
    // decides which of several spans on one node comes first.
    std::uint32_t start, end;
    std::uint32_t pattern;
    std::uint8_t style;  // NO_STYLE: claimed by a pattern without colour
};

struct Layer {
    const HighlightConfiguration* config;
    std::vector<TSRange> ranges;  // empty: the whole text
    int depth;
    // The bytes whose colours count (empty: all). The highlights query runs over these alone; every
    // match with a capture on them is still found, since a match starts at a node that holds its
    // captures. Locals need the whole text and keep the whole query.
    std::span<const WantedBytes> wanted = {};
};

// The state of one highlight() call, shared by its layers. `paint` has one entry per byte of
// `text`, so tree-sitter's byte offsets index it directly. The cancel flag and the callback are
// held by reference and must outlive the run.
struct Run {
    std::string_view text;
    const std::atomic<std::size_t>& cancel;
    const InjectionCallback& injection;
    std::vector<std::uint8_t> paint;
    bool cancelled = false;

    // Once seen, the request stays in `cancelled`, so later checks agree and a caller can tell a
    // cancelled layer from one that failed to parse. Relaxed order is enough because the flag
    // guards no other data.
    bool stop() {
        if (!cancelled && cancel.load(std::memory_order_relaxed) != 0) cancelled = true;
        return cancelled;
    }

    std::string_view node_text(TSNode n) const {
        auto s = ts_node_start_byte(n), e = ts_node_end_byte(n);
        // A range outside the text gives an empty view; substr would throw for a start past the
        // end.
        if (s > text.size() || e > text.size() || e < s) return {};
        return text.substr(s, e - s);
    }

    // Returning true makes tree-sitter stop. The cursor then simply reports no further match,
    // which looks like a normal end, so a loop over matches has to be followed by a stop() check.
    static bool cursor_progress(TSQueryCursorState* state) {
        return static_cast<Run*>(state->payload)->stop();
    }
    static bool parse_progress(TSParseState* state) { return static_cast<Run*>(state->payload)->stop(); }

    // A match passes when each predicate of its pattern holds, so a pattern without predicates
    // passes at once.
    bool passes(const HighlightConfiguration::Query& q, const TSQueryMatch& m,
                const std::vector<std::pair<std::uint32_t, std::uint32_t>>* locals_refs = nullptr) {
        for (auto& pred : q.patterns[m.pattern_index].predicates) {
            if (pred.kind == Predicate::Kind::IsLocal) continue;  // decided by the caller
            bool seen = false, all = true, some = false;
            for (uint16_t c = 0; c < m.capture_count; ++c) {
                if (m.captures[c].index != pred.capture) continue;
                seen = true;
                std::string_view t = node_text(m.captures[c].node);
                bool ok = false;
                switch (pred.kind) {
                case Predicate::Kind::Eq:
                    // Compares with the text of another capture in the same match; if that one has
                    // no node here, the two count as unequal.
                    if (pred.other) {
                        ok = false;
                        for (uint16_t d = 0; d < m.capture_count; ++d)
                            if (m.captures[d].index == *pred.other) ok = node_text(m.captures[d].node) == t;
                    } else {
                        ok = t == pred.value;
                    }
                    break;
                case Predicate::Kind::Match:
                    ok = pred.regex->match(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())))
                             .hasMatch();
                    break;
                case Predicate::Kind::AnyOf:
                    ok = std::find(pred.values.begin(), pred.values.end(), t) != pred.values.end();
                    break;
                case Predicate::Kind::IsLocal: break;
                }
                // Negation applies to each node before the results are joined. With nodes "a" and
                // "b" tested against "a", "eq?" fails because of the second, "any-eq?" passes
                // through the first, "not-eq?" fails because of the first, and "not-any-eq?"
                // passes through the second.
                if (pred.negated) ok = !ok;
                all = all && ok;
                some = some || ok;
            }
            (void)locals_refs;
            // A capture that took no node in this match, such as an optional part of the pattern,
            // does not hold the match back.
            if (!seen) continue;
            if (pred.any ? !some : !all) return false;
        }
        return true;
    }

    // The parser is given the full text with just the layer's ranges included, so offsets in an
    // injected tree are already offsets in the file and need no shifting. Returns null when the
    // ranges are refused or the parse is stopped; otherwise the caller owns the tree.
    TSTree* parse(TSParser* parser, const Layer& layer) {
        ts_parser_set_language(parser, layer.config->grammar);
        if (!layer.ranges.empty()) {
            // Tree-sitter refuses ranges that are out of order or overlap. The layer then fails as
            // a whole, and for an injected one the outer colours remain.
            if (!ts_parser_set_included_ranges(parser, layer.ranges.data(),
                                               static_cast<uint32_t>(layer.ranges.size())))
                return nullptr;
        } else {
            ts_parser_set_included_ranges(parser, nullptr, 0);
        }
        TSInput input{};
        struct Source {
            std::string_view text;
        } source{text};
        input.payload = &source;
        // Hands out all the text from the requested byte on in one piece, without copying; a
        // length of 0 tells the parser that the input has ended. `source` has to live just until
        // the parse call returns.
        input.read = [](void* payload, uint32_t byte, TSPoint, uint32_t* read) -> const char* {
            auto* s = static_cast<Source*>(payload);
            if (byte >= s->text.size()) {
                *read = 0;
                return "";
            }
            *read = static_cast<uint32_t>(s->text.size() - byte);
            return s->text.data() + byte;
        };
        input.encoding = TSInputEncodingUTF8;
        TSParseOptions options{this, &Run::parse_progress};
        return ts_parser_parse_with_options(parser, nullptr, input, options);
    }

    // Local definitions and the references that name them: a reference takes its definition's colour.
    struct LocalRef {
        std::uint32_t start, end;
        std::optional<std::uint8_t> style;  // the definition's colour, when the reference resolved
        bool resolved = false;
    };

    bool run_layer(TSParser* parser, const Layer& layer);
};

// Cuts the child ranges down to what the parent layer covers, so an embedded language cannot
// colour bytes its parent left out. Both lists must be ordered by start. Parent [0,10) and [20,30)
// with child [5,25) gives [5,10) and [20,25). An empty parent stands for the whole text and leaves
// the child as it is.
std::vector<TSRange> intersect(const std::vector<TSRange>& parent, std::vector<TSRange> child) {
    if (parent.empty()) return child;
    std::vector<TSRange> out;
    std::size_t p = 0;
    for (auto& c : child) {
        while (p < parent.size() && parent[p].end_byte <= c.start_byte) ++p;
        // `p` does not move in this loop, as the next child range may begin inside the same parent
        // range.
        for (std::size_t q = p; q < parent.size() && parent[q].start_byte < c.end_byte; ++q) {
            TSRange r = c;
            // Byte and point have to change together: the parser takes both from the range and
            // they must name the same place.
            if (parent[q].start_byte > r.start_byte) {
                r.start_byte = parent[q].start_byte;
                r.start_point = parent[q].start_point;
            }
            if (parent[q].end_byte < r.end_byte) {
                r.end_byte = parent[q].end_byte;
                r.end_point = parent[q].end_point;
            }
            if (r.start_byte < r.end_byte) out.push_back(r);
        }
    }
    return out;
}

// The content node's ranges: the whole node, or without its children (the gaps between them).
void content_ranges(TSNode node, bool include_children, std::vector<TSRange>& out) {
    TSRange whole{ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node),
                  ts_node_end_byte(node)};
    if (include_children) {
        out.push_back(whole);
        return;
    }
    // Walks the children and keeps what lies between them: a node at 10 to 30 with children at 14
    // to 18 and 25 to 30 gives 10 to 14 and 18 to 25, and the empty rest at 30 is dropped. Unnamed
    // tokens count as children too, so their bytes are left out as well.
    TSRange gap = whole;
    uint32_t n = ts_node_child_count(node);
    for (uint32_t i = 0; i < n; ++i) {
        TSNode child = ts_node_child(node, i);
        gap.end_byte = ts_node_start_byte(child);
        gap.end_point = ts_node_start_point(child);
        if (gap.start_byte < gap.end_byte) out.push_back(gap);
        gap.start_byte = ts_node_end_byte(child);
        gap.start_point = ts_node_end_point(child);
    }
    gap.end_byte = whole.end_byte;
    gap.end_point = whole.end_point;
    if (gap.start_byte < gap.end_byte) out.push_back(gap);
}

// Parses one layer, collects its spans, recolours local references, paints, then runs the injected
// layers. False means either that the run was cancelled, with `cancelled` set, or that this layer
// got no tree; the caller must check which.
bool Run::run_layer(TSParser* parser, const Layer& layer) {
    const auto& config = *layer.config;
    TSTree* tree = parse(parser, layer);
    if (!tree) return false;
    // The guards free the tree and cursor on each early return. The cursor guard is declared later
    // and so runs first, while the tree it walked still exists.
    struct TreeGuard {
        TSTree* t;
        ~TreeGuard() { ts_tree_delete(t); }
    } tree_guard{tree};
    TSNode root = ts_tree_root_node(tree);
    TSQueryCursor* cursor = ts_query_cursor_new();
    struct CursorGuard {
        TSQueryCursor* c;
        ~CursorGuard() { ts_query_cursor_delete(c); }
    } cursor_guard{cursor};
    TSQueryCursorOptions options{this, &Run::cursor_progress};
    TSQueryMatch match;

    // Highlights: every capture that passes its predicates, first pattern per node.
    std::vector<Span> spans;
    std::size_t steps = 0;
    auto highlight_matches = [&]() -> bool {
        ts_query_cursor_exec_with_options(cursor, config.highlights->query, root, &options);
        while (ts_query_cursor_next_match(cursor, &match)) {
            // The flag is looked at on every 256th match (256 & 255 is 0), which keeps the check
            // cheap. The count runs on through the locals and injections loops.
            if ((++steps & 255) == 0 && stop()) return false;
            if (!passes(*config.highlights, match)) continue;
            for (uint16_t c = 0; c < match.capture_count; ++c) {
                auto idx = match.captures[c].index;
                // Captures with a leading underscore exist for predicates to refer to and claim no
                // node. A capture with an unrecognised name does get a span, without colour, and
                // so can keep later patterns off its node.
                if (config.highlights->capture_names[idx].starts_with('_')) continue;
                TSNode n = match.captures[c].node;
                // Before configure() has run, `styles` is empty and the size check gives every
                // capture no colour.
                auto style =
                    idx < config.styles.size() && config.styles[idx] ? *config.styles[idx] : NO_STYLE;
                spans.push_back({ts_node_start_byte(n), ts_node_end_byte(n), match.pattern_index, style});
            }
        }
        return true;
    };
    // With a locals query, a shown reference may take its colour from a definition on a line that
    // is not shown, so the spans of the whole text are needed.
    const bool limited = !layer.wanted.empty() && !config.locals;
    if (limited) {
        // A node on two ranges comes once from each, the same each time; the first of its spans still
        // paints alone.
        for (auto [from, to] : layer.wanted) {
            ts_query_cursor_set_byte_range(cursor, from, to);
            if (!highlight_matches()) return false;
        }
        // The same cursor runs the injections query later, and the byte range stays set between
        // queries. Without this reset, injections outside the last wanted range would be missed.
        ts_query_cursor_set_byte_range(cursor, 0, UINT32_MAX);
    } else if (!highlight_matches()) {
        return false;
    }
    // Catches a cursor that was stopped midway, whose spans would otherwise pass for a full set.
    if (stop()) return false;
    // At one start the longer span comes first, so enclosing nodes precede what they hold, and
    // spans on one range become neighbours in pattern order. (0,4) of pattern 1, (0,10) of pattern
    // 3 and (0,4) of pattern 0 end up as (0,10), (0,4) of pattern 0, (0,4) of pattern 1. Painting
    // and style_of depend on this order.
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end > b.end;
        return a.pattern < b.pattern;
    });
    // With wanted ranges 0 to 100 and 2000 to 2100, a node from 50 to 2050 is found twice; the
    // sort has put its equal spans side by side.
    if (limited)
        spans.erase(std::unique(spans.begin(), spans.end(),
                                [](const Span& a, const Span& b) {
                                    return a.start == b.start && a.end == b.end && a.pattern == b.pattern &&
                                           a.style == b.style;
                                }),
                    spans.end());

    // Locals: references that resolve to a definition in an enclosing scope take its colour.
    std::vector<std::uint8_t> is_local_pattern_skip;
    if (config.locals) {
        // An id is absent when the query has no such capture, and an absent optional equals no
        // index, so the comparisons below need no extra test.
        auto scope_id = config.locals->capture("local.scope");
        auto def_id = config.locals->capture("local.definition");
        auto ref_id = config.locals->capture("local.reference");
        struct Item {
            std::uint32_t start, end;
            int kind;  // 0 scope, 1 definition, 2 reference
            bool inherits;
        };
        std::vector<Item> items;
        ts_query_cursor_exec_with_options(cursor, config.locals->query, root, &options);
        while (ts_query_cursor_next_match(cursor, &match)) {
            if ((++steps & 255) == 0 && stop()) return false;
            if (!passes(*config.locals, match)) continue;
            auto& rules = config.locals->patterns[match.pattern_index];
            // A scope inherits unless its pattern sets this to exactly "false".
            const std::string* inherits = rules.setting("local.scope-inherits");
            for (uint16_t c = 0; c < match.capture_count; ++c) {
                auto idx = match.captures[c].index;
                int kind = idx == scope_id ? 0 : idx == def_id ? 1 : idx == ref_id ? 2 : -1;
                // Takes in the longer names too, such as "local.definition.function".
                if (kind < 0 && config.locals->capture_names[idx].starts_with("local.definition")) kind = 1;
                if (kind < 0) continue;
                TSNode n = match.captures[c].node;
                items.push_back(
                    {ts_node_start_byte(n), ts_node_end_byte(n), kind, !inherits || *inherits != "false"});
            }
        }
        if (stop()) return false;
        // On one range the order is scope, definition, reference. A scope is thus open before a
        // definition at its start is recorded, and a node captured as both definition and
        // reference resolves to itself.
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            if (a.start != b.start) return a.start < b.start;
            if (a.end != b.end) return a.end > b.end;
            return a.kind < b.kind;
        });
        // The colour the highlights give a node: the first span on exactly its range.
        auto style_of = [&](std::uint32_t s, std::uint32_t e) -> std::optional<std::uint8_t> {
            auto it = std::lower_bound(spans.begin(), spans.end(), s,
                                       [](const Span& sp, std::uint32_t v) { return sp.start < v; });
            for (; it != spans.end() && it->start == s; ++it)
                if (it->end == e) return it->style == NO_STYLE ? std::nullopt : std::optional(it->style);
            return std::nullopt;
        };
        struct Scope {
            std::uint32_t end;
            bool inherits;
            std::unordered_map<std::string_view, std::optional<std::uint8_t>> defs;
        };
        // The outermost scope spans the whole text and is never popped, so scopes.back() is valid
        // for each item.
        std::vector<Scope> scopes{{UINT32_MAX, false, {}}};
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ref_ranges;
        std::vector<std::optional<std::uint8_t>> ref_styles;
        // Items come in text order, so a reference finds just the definitions recorded before it;
        // one that stands ahead of its definition stays unresolved.
        for (auto& item : items) {
            while (scopes.size() > 1 && scopes.back().end <= item.start) scopes.pop_back();
            std::string_view name = text.substr(item.start, item.end - item.start);
            if (item.kind == 0) {
                scopes.push_back({item.end, item.inherits, {}});
            } else if (item.kind == 1) {
                // A later definition of the same name in the same scope replaces the earlier one
                // for the references that follow.
                scopes.back().defs[name] = style_of(item.start, item.end);
            } else {
                for (auto s = scopes.rbegin(); s != scopes.rend(); ++s) {
                    // The innermost scope that knows the name wins, even if its definition has no
                    // colour: the reference still counts as local, and an outer definition of that
                    // name stays hidden.
                    if (auto d = s->defs.find(name); d != s->defs.end()) {
                        ref_ranges.emplace_back(item.start, item.end);
                        ref_styles.push_back(d->second);
                        break;
                    }
                    // Checked after the lookup, so a scope that does not inherit still offers its
                    // own definitions and just blocks the ones outside.
                    if (!s->inherits) break;
                }
            }
        }
        // A resolved reference: patterns marked not for locals drop out, the first remaining span takes
        // the definition's colour when it has one.
        if (!ref_ranges.empty()) {
            std::vector<std::size_t> order(ref_ranges.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(),
                      [&](auto a, auto b) { return ref_ranges[a] < ref_ranges[b]; });
            std::vector<Span> kept;
            kept.reserve(spans.size());
            std::size_t r = 0;
            for (std::size_t i = 0; i < spans.size();) {
                std::size_t j = i;
                while (j < spans.size() && spans[j].start == spans[i].start && spans[j].end == spans[i].end)
                    ++j;
                std::pair<std::uint32_t, std::uint32_t> key{spans[i].start, spans[i].end};
                while (r < order.size() && ref_ranges[order[r]] < key) ++r;
                bool local = r < order.size() && ref_ranges[order[r]] == key;
                bool first = true;
                for (std::size_t k = i; k < j; ++k) {
                    Span sp = spans[k];
                    bool skip = false;
                    // "is-not?" has `negated` set and drops out when the span is local; "is?" has
                    // it clear and drops out when the span is not.
                    for (auto& pred : config.highlights->patterns[sp.pattern].predicates)
                        if (pred.kind == Predicate::Kind::IsLocal && pred.negated == local) skip = true;
                    if (skip) continue;
                    // Painting takes the first span of a range alone, so recolouring that one is
                    // enough. It may also give colour to a span that had none.
                    if (local && first && ref_styles[order[r]]) sp.style = *ref_styles[order[r]];
                    first = false;
                    kept.push_back(sp);
                }
                i = j;
            }
            spans.swap(kept);
        }
    }

    // Paint outer spans first so that inner ones win; of several on one node only the first counts.
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // This test comes before the colour test on purpose: a first span without colour still
        // keeps the later spans on its node from painting, and the node shows the colour around
        // it.
        if (i > 0 && spans[i].start == spans[i - 1].start && spans[i].end == spans[i - 1].end) continue;
        if (spans[i].style == NO_STYLE) continue;
        // Style 2 on 0 to 10 followed by style 7 on 3 to 5 leaves bytes 0-2 and 5-9 with 2 and
        // bytes 3-4 with 7. The end is clamped to the buffer so that the fill cannot run past it.
        auto end = std::min<std::size_t>(spans[i].end, paint.size());
        if (spans[i].start < end)
            std::fill(paint.begin() + spans[i].start, paint.begin() + end, spans[i].style);
    }

    // Injections: nested layers over the content nodes, each painted over this one.
    if (!config.injections || layer.depth >= MAX_INJECTION_DEPTH) return true;
    auto content_id = config.injections->capture("injection.content");
    auto language_id = config.injections->capture("injection.language");
    struct Pending {
        const HighlightConfiguration* config;
        std::vector<TSRange> ranges;
        std::uint32_t pattern;
        bool combined;
    };
    std::vector<Pending> pending;
    ts_query_cursor_exec_with_options(cursor, config.injections->query, root, &options);
    while (ts_query_cursor_next_match(cursor, &match)) {
        if ((++steps & 255) == 0 && stop()) return false;
        if (!passes(*config.injections, match)) continue;
        auto& rules = config.injections->patterns[match.pattern_index];
        std::string language;
        // The language set by the pattern is a default; a captured language node, handled below,
        // replaces it with its own text.
        if (auto* set = rules.setting("injection.language")) language = *set;
        std::vector<TSNode> contents;
        for (uint16_t c = 0; c < match.capture_count; ++c) {
            if (language_id && match.captures[c].index == *language_id)
                language = std::string(node_text(match.captures[c].node));
            if (content_id && match.captures[c].index == *content_id)
                contents.push_back(match.captures[c].node);
        }
        if (language.empty() || contents.empty()) continue;
        const HighlightConfiguration* injected = injection(language);
        if (!injected) continue;
        // For both flags the presence of the key counts, whatever its value.
        bool include_children = rules.setting("injection.include-children") != nullptr;
        bool combined = rules.setting("injection.combined") != nullptr;
        // Combined matches of one pattern and language gather in one layer and are parsed as a
        // single document, so a construct may begin in one piece and end in another. Other matches
        // get a layer each. The pointer is taken after push_back, which can move the elements, and
        // is not kept for the next match.
        Pending* target = nullptr;
        if (combined)
            for (auto& p : pending)
                if (p.combined && p.pattern == match.pattern_index && p.config == injected) target = &p;
        if (!target) {
            pending.push_back({injected, {}, match.pattern_index, combined});
            target = &pending.back();
        }
        for (TSNode n : contents) content_ranges(n, include_children, target->ranges);
    }
    if (stop()) return false;
    for (auto& p : pending) {
        // Matches, and contents within them, need not arrive in text order, but intersect() and
        // the parser both require it.
        std::sort(p.ranges.begin(), p.ranges.end(),
                  [](const TSRange& a, const TSRange& b) { return a.start_byte < b.start_byte; });
        auto ranges = intersect(layer.ranges, std::move(p.ranges));
        // Must be skipped: to a layer an empty list means the whole text, so running it would
        // paint the entire file in the injected language.
        if (ranges.empty()) continue;
        // The child gets no wanted bytes and is coloured over all its ranges. Its parse can reuse
        // the parser because this layer already holds its own finished tree.
        Layer child{p.config, std::move(ranges), layer.depth + 1};
        if (!run_layer(parser, child)) {
            if (cancelled) return false;
            // An injected language that fails leaves its text in the outer colours.
        }
    }
    return true;
}

}  // namespace

// Defined here, where Query is a complete type, since destroying the queries a configuration owns
// requires that.
HighlightConfiguration::HighlightConfiguration() = default;
HighlightConfiguration::~HighlightConfiguration() = default;

// The highlights query is compiled in every case, and run_layer() uses it without a test. Empty
// injections or locals text leaves that query unset, which switches the step off. The first query
// that fails ends creation with its message.
std::expected<std::unique_ptr<HighlightConfiguration>, std::string> HighlightConfiguration::create(
    const TSLanguage* grammar, std::string_view highlights, std::string_view injections,
    std::string_view locals) {
    std::unique_ptr<HighlightConfiguration> config(new HighlightConfiguration());
    config->grammar = grammar;
    auto h = compile(grammar, highlights, "highlights");
    if (!h) return std::unexpected(h.error());
    config->highlights = std::move(*h);
    if (!injections.empty()) {
        auto i = compile(grammar, injections, "injections");
        if (!i) return std::unexpected(i.error());
        config->injections = std::move(*i);
    }
    if (!locals.empty()) {
        auto l = compile(grammar, locals, "locals");
        if (!l) return std::unexpected(l.error());
        config->locals = std::move(*l);
    }
    return config;
}

// Builds one entry per capture id of the highlights query, absent for unrecognised names. Styles
// are indexes into `names`, so configurations that inject each other must be given the same list.
// It may be called again with another list, but not while a highlight() call reads this
// configuration.
void HighlightConfiguration::configure(std::span<const std::string_view> names) {
    styles.clear();
    for (auto& capture : highlights->capture_names) styles.push_back(recognized_name(capture, names));
}

std::expected<std::vector<HighlightEvent>, HighlightFailure> highlight(const HighlightConfiguration& config,
                                                                       std::string_view text,
                                                                       const std::atomic<std::size_t>& cancel,
                                                                       const InjectionCallback& injection,
                                                                       std::span<const WantedBytes> wanted) {
    // All bytes start without colour, so whatever no layer paints comes out as plain text.
    Run run{text, cancel, injection, std::vector<std::uint8_t>(text.size(), NO_STYLE)};
    TSParser* parser = ts_parser_new();
    if (!parser) return std::unexpected(HighlightFailure::Failed);
    bool ok = run.run_layer(parser, Layer{&config, {}, 0, wanted});
    ts_parser_delete(parser);
    // Tested before `ok`, because a cancelled layer returns false as well and would be reported as
    // Failed. A flag raised just after the last layer finished also discards the result.
    if (run.cancelled || run.stop()) return std::unexpected(HighlightFailure::Cancelled);
    if (!ok) return std::unexpected(HighlightFailure::Failed);
    std::vector<HighlightEvent> events;
    std::size_t i = 0;
    // Folds equal neighbouring bytes into runs. Paint of two uncoloured bytes and two of style 3
    // gives Source 0-2, Start 3, Source 2-4, End. The Source events cover the text in order
    // without gaps, and Start and End pairs do not nest. An empty text gives no events.
    while (i < run.paint.size()) {
        std::size_t j = i;
        while (j < run.paint.size() && run.paint[j] == run.paint[i]) ++j;
        auto s = static_cast<std::uint32_t>(i), e = static_cast<std::uint32_t>(j);
        if (run.paint[i] == NO_STYLE) {
            events.push_back({HighlightEvent::Kind::Source, s, e});
        } else {
            events.push_back({HighlightEvent::Kind::Start, run.paint[i], 0});
            events.push_back({HighlightEvent::Kind::Source, s, e});
            events.push_back({HighlightEvent::Kind::End, 0, 0});
        }
        i = j;
    }
    return events;
}

}  // namespace tavrine::app
