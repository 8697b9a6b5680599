// What each language's highlighting is built from: its tree-sitter grammar and the highlights, injections
// and locals queries, mostly as the grammar packages publish them, some combined or edited, a few our own.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct TSLanguage;

namespace tavrine::app {

struct LanguageQueries {
    std::string highlights_query;  // empty only for a language without a usable grammar
    std::string injections_query;
    std::string locals_query;
    const TSLanguage* grammar = nullptr;  // null: no usable grammar, the language gets no colours
};

// A language whose slot holds nothing from the start, and why.
struct MissingGrammar {
    std::string_view language;
    std::string_view reason;
};
[[nodiscard]] std::span<const MissingGrammar> missing_grammars();

// The published query file "<grammar>/<name>" (e.g. "rust/highlights"); empty when there is none.
[[nodiscard]] std::string_view published_query(std::string_view key);

// The text edits some published queries need, exposed for their tests.
[[nodiscard]] std::string filter_perl_highlights(std::string_view query);
[[nodiscard]] std::string edit_solidity_highlights(std::string_view query);
[[nodiscard]] std::string edit_markdown_highlights(std::string_view query);
[[nodiscard]] std::string edit_markdown_injections(std::string_view query);
// Removes every top-level pattern that mentions the node: the interface grammar lacks some of OCaml's.
[[nodiscard]] std::string drop_patterns_naming(std::string_view query, std::string_view node);

// The queries of each language, by table index (the `config` of each entry).
[[nodiscard]] LanguageQueries language_queries(std::size_t language);

}  // namespace tavrine::app
