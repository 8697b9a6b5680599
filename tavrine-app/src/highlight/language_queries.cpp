/*
 * Turns a language's table index into its tree-sitter grammar and the query texts that drive its
 * highlighting. The texts come from a sorted table of published query files, looked up by key, or
 * from the literals below. On the way some are joined, because one language builds on another's
 * patterns, and some are edited as plain text to change or drop patterns. Each result owns its
 * strings, and nothing here changes shared state, so calls may come in any order. An index without
 * a case gives empty queries and a null grammar.
 */
#include "highlight/language_queries.h"

#include <algorithm>
#include <array>
#include <utility>

extern "C" {
// clang-format off
#define TAVRINE_GRAMMARS(X) \
    X(rust)                 \
    X(python)               \
    X(javascript)           \
    X(typescript)           \
    X(tsx)                  \
    X(go)                   \
    X(json)                 \
    X(c)                    \
    X(cpp)                  \
    X(bash)                 \
    X(css)                  \
    X(html)                 \
    X(java)                 \
    X(ruby)                 \
    X(toml)                 \
    X(yaml)                 \
    X(c_sharp)              \
    X(kotlin)               \
    X(swift)                \
    X(php)                  \
    X(markdown)             \
    X(markdown_inline)      \
    X(sql)                  \
    X(lua)                  \
    X(xml)                  \
    X(make)                 \
    X(scala)                \
    X(dart)                 \
    X(objc)                 \
    X(powershell)           \
    X(hcl)                  \
    X(scss)                 \
    X(svelte)               \
    X(elixir)               \
    X(haskell)              \
    X(zig)                  \
    X(nix)                  \
    X(r)                    \
    X(batch)                \
    X(regex)                \
    X(perl)                 \
    X(ocaml)                \
    X(ocaml_interface)      \
    X(groovy)               \
    X(starlark)             \
    X(elm)                  \
    X(solidity)             \
    X(glsl)                 \
    X(ssh_client_config)    \
    X(dot)                  \
    X(awk)                  \
    X(commonlisp)           \
    X(julia)                \
    X(fsharp)               \
    X(gitattributes)
// clang-format on
#define TAVRINE_DECLARE(name) const TSLanguage* tree_sitter_##name(void);
// Expands to one declaration per name in the list, such as `const TSLanguage*
// tree_sitter_rust(void);`, with C linkage because generated parsers export C functions. A grammar
// used in the switch below needs its entry in the list, or the call doesn't compile.
TAVRINE_GRAMMARS(TAVRINE_DECLARE)
#undef TAVRINE_DECLARE
}

namespace tavrine::app {

namespace grammar_data {
// Must be sorted by key in byte order, because published_query searches it by halves. In that
// order "/" comes before "_", so "markdown/highlights" precedes "markdown_inline/highlights".
extern const std::pair<std::string_view, std::string_view> QUERY_FILES[];
extern const unsigned QUERY_FILE_COUNT;
}  // namespace grammar_data

namespace {

// The entries below share this reason; a language with a different one spells it out in its own
// entry. Languages listed there have no case in language_queries.
constexpr std::string_view NO_GRAMMAR =
    "no npm package ships a usable grammar: a generated parser of ABI 13 or later with its queries";
// clang-format off
constexpr MissingGrammar MISSING[] = {
    {"dockerfile", NO_GRAMMAR},
    {"proto", NO_GRAMMAR},
    {"graphql", NO_GRAMMAR},
    {"cmake", NO_GRAMMAR},
    {"ini", NO_GRAMMAR},
    {"diff", NO_GRAMMAR},
    {"fish", NO_GRAMMAR},
    {"erlang", NO_GRAMMAR},
    {"just", NO_GRAMMAR},
    {"gleam", NO_GRAMMAR},
    {"clojure", NO_GRAMMAR},
    {"meson", NO_GRAMMAR},
    {"ninja", NO_GRAMMAR},
    {"jinja", "its only grammar is licensed GPL-3.0-or-later, which the program's licence can't take in"},
};
// clang-format on

std::string_view pkg(std::string_view key) { return published_query(key); }

// The newline keeps the last line of the first text apart from the second: if the first ended in a
// ";" comment without a line break, the second's opening pattern would become part of that
// comment. The argument order is kept, and with it the order in which tree-sitter numbers the
// patterns.
std::string join(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size() + 1);
    out.append(a).append("\n").append(b);
    return out;
}

// Matches exact text, spaces and line breaks included, and leaves the text as it was when nothing
// matches.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // An empty search text is found at every position, so the loop below would never end.
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // isn't replaced again: "a" to "aa" turns "aba" into "aabaa" and stops.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The q in the raw string's delimiter matters: the query itself holds a parenthesis followed by a
// quote, in the bracket list, which would end a literal with the plain delimiter. tree-sitter
// rejects a whole query over one node name its grammar doesn't have, so these names must follow
// the grammar. The bare identifier pattern at the end also matches identifiers that the more
// specific patterns capture.
constexpr std::string_view HCL_HIGHLIGHTS = R"q(
(comment) @comment
[(string_lit) (quoted_template) (heredoc_template) (template_literal)] @string
(numeric_lit) @number
[(bool_lit) (null_lit)] @constant.builtin
(block (identifier) @keyword)
(attribute (identifier) @property)
(function_call (identifier) @function.call)
(get_attr (identifier) @property)
(variable_expr (identifier) @variable)
(for_intro (identifier) @variable)
[(template_interpolation_start) (template_interpolation_end) (template_directive_start)
 (template_directive_end)] @punctuation.special
[(heredoc_identifier) (heredoc_start)] @string.special
(ellipsis) @operator
["+" "-" "*" "/" "%" "==" "!=" "<" ">" "<=" ">=" "&&" "||" "!" "?" ":" "=>"] @operator
["for" "in" "if" "else" "endif" "endfor"] @keyword
["{" "}" "[" "]" "(" ")"] @punctuation.bracket
["=" "," "."] @punctuation.delimiter
(identifier) @variable
)q";

// The pinned Batch grammar names its nodes its own way: one `integer` for numbers, `variable_name` for
// the names that are set and `label` for the targets of call and goto.
constexpr std::string_view BATCH_HIGHLIGHTS = R"q(
(comment) @comment
(string) @string
(integer) @number
(variable_reference) @variable
(label) @function
(echo_off) @keyword
(set_keyword) @keyword
(variable_name) @variable
)q";

// A symbol naming a function in a defun header matches twice, as @function through the nested
// pattern and as @variable through the general sym_lit one. The defun keyword is likewise reached
// both inside the header and alone, with the same capture each time.
constexpr std::string_view COMMONLISP_HIGHLIGHTS = R"q(
[(comment) (block_comment)] @comment
(str_lit) @string
(char_lit) @character
[(num_lit) (complex_num_lit)] @number
(nil_lit) @constant.builtin
[(kwd_lit) (kwd_symbol)] @constant
(defun (defun_header (defun_keyword) @keyword.function (sym_lit) @function))
(defun_keyword) @keyword.function
(sym_lit) @variable
(package_lit) @namespace
(path_lit) @string.special
[(quoting_lit) (syn_quoting_lit) (unquoting_lit) (unquote_splicing_lit) (var_quoting_lit)] @punctuation.special
(include_reader_macro) @keyword.import
(self_referential_reader_macro) @punctuation.special
[(read_cond_lit) (splicing_read_cond_lit)] @keyword.conditional
(dis_expr) @comment
(list_lit ["(" ")"] @punctuation.bracket)
(vec_lit ")" @punctuation.bracket)
(set_lit) @punctuation.bracket
(format_specifier) @string.special
(format_directive_type) @string.special.symbol
[(loop_macro) (loop_clause) (for_clause) (for_clause_word) (do_clause) (while_clause) (repeat_clause)
 (with_clause) (condition_clause) (termination_clause) (accumulation_clause) (accumulation_verb)] @keyword
[(meta_lit) (old_meta_lit)] @attribute
(fancy_literal) @type
(array_dimension) @number
)q";

// The two call patterns cover the two shapes of a callee: in `f(x)` the identifier itself is
// captured, in `a.f(x)` only the attribute name `f`. That `f` also matches the general @property
// and @variable patterns further down.
constexpr std::string_view STARLARK_HIGHLIGHTS = R"q(
(comment) @comment
(string) @string
[(integer) (float)] @number
[(true) (false) (none)] @constant.builtin
(function_definition name: (identifier) @function.definition)
(call function: (primary_expression (identifier) @function.call))
(call function: (primary_expression (attribute attribute: (identifier) @function.call)))
(parameters (parameter (identifier) @variable.parameter))
(default_parameter name: (_) @variable.parameter)
(lambda_parameters (parameter (identifier) @variable.parameter))
(keyword_argument name: (_) @variable.parameter)
(attribute attribute: (_) @property)
["def" "lambda"] @keyword.function
["if" "elif" "else"] @keyword.conditional
["for" "in"] @keyword.repeat
"return" @keyword
["and" "or" "not"] @keyword.operator
["+" "-" "*" "**" "/" "//" "%" "|" "&" "^" "~" "<" ">" "<=" ">=" "==" "!=" "=" "+=" "-=" "*=" "/=" "//="
 "%="] @operator
["(" ")" "[" "]" "{" "}"] @punctuation.bracket
["," "." ":"] @punctuation.delimiter
(identifier) @variable
)q";

// A query holding only a comment is valid and compiles to no patterns.
constexpr std::string_view STARLARK_INJECTIONS = "; Starlark embeds no other language.\n";

// The patterns come in pairs with opposite tests on the start tag's text, so each script or style
// body gets one language. `<script lang="ts">` and `lang=tsx>` match and give typescript; `<script
// setup>` doesn't and gives javascript. `<style lang="scss" scoped>` gives scss, and any other
// style, `lang="less"` included, gives css. The closing character class requires the value to end
// there. As the literal is raw, each backslash before a quote reaches the query parser, which
// needs it inside its own strings.
constexpr std::string_view VUE_INJECTIONS = R"q(
(script_element (start_tag) @_tag (raw_text) @injection.content
  (#match? @_tag "lang *= *[\"']?tsx?[\"' >]") (#set! injection.language "typescript"))
(script_element (start_tag) @_tag (raw_text) @injection.content
  (#not-match? @_tag "lang *= *[\"']?tsx?[\"' >]") (#set! injection.language "javascript"))
(style_element (start_tag) @_tag (raw_text) @injection.content
  (#match? @_tag "lang *= *[\"']?scss[\"' >]") (#set! injection.language "scss"))
(style_element (start_tag) @_tag (raw_text) @injection.content
  (#not-match? @_tag "lang *= *[\"']?scss[\"' >]") (#set! injection.language "css"))
)q";

// Takes the grammar first, though it is the struct's last field. Locals come after injections, so
// a language with locals but no injections passes {} between them.
LanguageQueries make(const TSLanguage* grammar, std::string highlights, std::string injections = {},
                     std::string locals = {}) {
    return LanguageQueries{std::move(highlights), std::move(injections), std::move(locals), grammar};
}

// Needed because a string_view doesn't convert to std::string implicitly. The copy lets make own
// its text.
std::string s(std::string_view v) { return std::string(v); }

}  // namespace

// The array has static storage, so the span stays valid for the whole run.
std::span<const MissingGrammar> missing_grammars() { return MISSING; }

// Finds the first entry whose key isn't less than the one asked for, by binary search.
std::string_view published_query(std::string_view key) {
    auto* begin = grammar_data::QUERY_FILES;
    auto* end = begin + grammar_data::QUERY_FILE_COUNT;
    auto it =
        std::lower_bound(begin, end, key, [](const auto& e, std::string_view k) { return e.first < k; });
    // That entry may be the end of the table or merely the next greater key, so only an equal key
    // counts. A key that isn't listed reaches language_queries as an empty text, not as an error.
    return it != end && it->first == key ? it->second : std::string_view{};
}

// Drops each pattern whose line starts with "(postfix_deref" or "(slices", together with its
// continuation lines. Kept lines lose a trailing carriage return and end in a newline, even if the
// last one had none.
std::string filter_perl_highlights(std::string_view query) {
    std::string out;
    // Brackets still open in the pattern being dropped; it stays 0 while lines are kept, as only
    // dropped lines are counted.
    long depth = 0;
    std::size_t start = 0;
    while (start < query.size()) {
        auto end = query.find('\n', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view line = query.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        start = end + 1;
        // Only a name at the very start of a line begins a drop, so an indented mention inside
        // another pattern stays. While depth is above 0, lines are dropped whatever they hold.
        if (depth == 0 && !line.starts_with("(postfix_deref") && !line.starts_with("(slices")) {
            out.append(line).push_back('\n');
            continue;
        }
        // For "(slices" followed by "  (x) @a) @b", the first line brings depth to 1; the second
        // opens one and closes two, giving 0, so the line after it is judged afresh.
        depth += std::count(line.begin(), line.end(), '(');
        depth -= std::count(line.begin(), line.end(), ')');
        // A dropped line may close more than it opened. A negative depth would fail the test for 0
        // above and drop the lines that follow.
        if (depth < 0) depth = 0;
    }
    return out;
}

// Takes away the outer group and its trailing anchor ".", which ties the expression to the last
// place among its siblings. The pattern then captures an expression holding an identifier as a
// type wherever it stands.
std::string edit_solidity_highlights(std::string_view query) {
    std::string out(query);
    replace_all(out, "((expression (identifier)) @type .)", "(expression (identifier)) @type");
    return out;
}

// Removes two whole lines, so the searched texts include their line breaks and, in the first, the
// two-space indent. Without them these patterns put no capture on a fenced block or its content.
std::string edit_markdown_highlights(std::string_view query) {
    std::string out(query);
    replace_all(out, "  (fenced_code_block)\n", "");
    replace_all(out, "(code_fence_content) @none\n", "");
    return out;
}

// Works on the pattern's closing bracket: the searched text ends with it, so the directive can be
// put inside the pattern. By tree-sitter's convention an injection leaves out the ranges of the
// content node's children; include-children hands over the node's full text.
std::string edit_markdown_injections(std::string_view query) {
    std::string out(query);
    replace_all(out, "(code_fence_content) @injection.content)",
                "(code_fence_content) @injection.content (#set! injection.include-children))");
    // Block-level Markdown leaves inline text unparsed, so paragraphs' inline nodes and table
    // cells go to the markdown_inline grammar, which has its own case in language_queries. The
    // leading newline keeps these patterns off the published text's last line.
    out +=
        "\n((inline) @injection.content (#set! injection.language \"markdown_inline\") "
        "(#set! injection.include-children))\n"
        "((pipe_table_cell) @injection.content (#set! injection.language \"markdown_inline\") "
        "(#set! injection.include-children))";
    return out;
}

// The node is matched as plain text: "(shebang)" with its brackets doesn't match a longer name
// such as "(shebang_line)". One mention is enough to drop a whole bracketed list with all its
// alternatives.
std::string drop_patterns_naming(std::string_view query, std::string_view node) {
    // Top-level patterns are found by bracket depth, skipping strings and comments.
    std::string out;
    std::size_t i = 0;
    while (i < query.size()) {
        char c = query[i];
        // Text between patterns is copied unchanged: a comment in one piece up to its line end, so
        // brackets in it start no pattern, and anything else one character at a time.
        if (c != '(' && c != '[') {
            std::size_t j = i;
            if (c == ';')
                j = query.find('\n', i);
            else
                ++j;
            if (j == std::string_view::npos) j = query.size();
            out.append(query.substr(i, j - i));
            i = j;
            continue;
        }
        std::size_t j = i;
        int depth = 0;
        bool in_string = false;
        for (; j < query.size(); ++j) {
            char d = query[j];
            if (in_string) {
                // Steps over the escaped character, so \" doesn't end the string.
                if (d == '\\')
                    ++j;
                else if (d == '"')
                    in_string = false;
                continue;
            }
            // In `["(" ")"] @x` only the square brackets count, as those in quotes are skipped.
            // For a comment, j goes to just before the line break, and the loop's increment then
            // lands on it.
            if (d == '"')
                in_string = true;
            else if (d == ';')
                j = std::min(query.find('\n', j), query.size()) - 1;
            else if (d == '(' || d == '[')
                ++depth;
            else if ((d == ')' || d == ']') && --depth == 0)
                break;
        }
        // The pattern's captures and predicates follow its closing bracket up to the line's end.
        std::size_t stop = std::min(query.find('\n', j), query.size());
        // For "(shebang) @comment", the bracket closes at offset 8 and the pattern runs to offset
        // 18, so its capture goes with it. If the brackets never balance, the rest of the text
        // counts as one pattern.
        std::string_view pattern = query.substr(i, stop - i);
        if (pattern.find(node) == std::string_view::npos) out.append(pattern);
        // The line break itself isn't part of the pattern; the next round copies it, so a dropped
        // pattern leaves an empty line.
        i = stop;
    }
    return out;
}

// The case numbers are positions in LanguageRegistry: reordering entries there means renumbering
// here. Each call builds its texts anew, starting with the few that several languages share.
LanguageQueries language_queries(std::size_t language) {
    auto js_highlights = pkg("javascript/highlights");
    auto ts_highlights = join(pkg("typescript/highlights"), js_highlights);
    auto c_highlights = pkg("c/highlights");
    auto html_highlights = pkg("html/highlights");
    auto css_highlights = pkg("css/highlights");
    // Both OCaml grammars use the same published files. The interface one loses the patterns
    // naming the shebang node, since a single unknown node would make the entire query fail to
    // compile.
    auto ocaml = [&](const TSLanguage* g, bool interface) {
        std::string highlights = s(pkg("ocaml/highlights"));
        if (interface) highlights = drop_patterns_naming(highlights, "(shebang)");
        return make(g, std::move(highlights), {}, s(pkg("ocaml/locals")));
    };
    switch (language) {
    case 0: return make(tree_sitter_rust(), s(pkg("rust/highlights")));
    case 1: return make(tree_sitter_python(), s(pkg("python/highlights")));
    case 2:
        return make(tree_sitter_javascript(), join(js_highlights, pkg("javascript/highlights-jsx")), {},
                    s(pkg("javascript/locals")));
    case 3: return make(tree_sitter_typescript(), ts_highlights, {}, s(pkg("typescript/locals")));
    case 4:
        return make(tree_sitter_tsx(), join(ts_highlights, pkg("javascript/highlights-jsx")), {},
                    s(pkg("typescript/locals")));
    case 5: return make(tree_sitter_go(), s(pkg("go/highlights")));
    case 6: return make(tree_sitter_json(), s(pkg("json/highlights")));
    case 7: return make(tree_sitter_c(), s(c_highlights));
    // The shared C patterns come first here, while Objective-C, GLSL and SCSS below put their own
    // before the borrowed ones. Swapping the arguments renumbers the patterns, which matters
    // wherever ties are settled by pattern order.
    case 8: return make(tree_sitter_cpp(), join(c_highlights, pkg("cpp/highlights")));
    case 9: return make(tree_sitter_bash(), s(pkg("bash/highlights")));
    case 10: return make(tree_sitter_css(), s(css_highlights));
    case 11: return make(tree_sitter_html(), s(html_highlights), s(pkg("html/injections")));
    case 12: return make(tree_sitter_java(), s(pkg("java/highlights")));
    case 13: return make(tree_sitter_ruby(), s(pkg("ruby/highlights")), {}, s(pkg("ruby/locals")));
    case 14: return make(tree_sitter_toml(), s(pkg("toml/highlights")));
    case 15: return make(tree_sitter_yaml(), s(pkg("yaml/highlights")));
    case 16: return make(tree_sitter_c_sharp(), s(pkg("c_sharp/highlights")));
    case 17: return make(tree_sitter_kotlin(), s(pkg("kotlin/highlights")));
    case 18: return make(tree_sitter_swift(), s(pkg("swift/highlights")), s(pkg("swift/injections")));
    case 19:
        // The package keeps the injection of its text as HTML in a file of its own.
        return make(tree_sitter_php(), s(pkg("php/highlights")),
                    join(pkg("php/injections"), pkg("php/injections-text")));
    case 20:
        return make(tree_sitter_markdown(), edit_markdown_highlights(pkg("markdown/highlights")),
                    edit_markdown_injections(pkg("markdown/injections")));
    case 21:
        return make(tree_sitter_markdown_inline(), s(pkg("markdown_inline/highlights")),
                    s(pkg("markdown_inline/injections")));
    case 22: return make(tree_sitter_sql(), s(pkg("sql/highlights")));
    case 23: return make(tree_sitter_lua(), s(pkg("lua/highlights")), s(pkg("lua/injections")));
    case 24: return make(tree_sitter_xml(), s(pkg("xml/highlights")));
    case 26: return make(tree_sitter_make(), s(pkg("make/highlights")));
    case 27: return make(tree_sitter_scala(), s(pkg("scala/highlights")), {}, s(pkg("scala/locals")));
    case 28: return make(tree_sitter_dart(), s(pkg("dart/highlights")));
    case 29: return make(tree_sitter_objc(), join(pkg("objc/highlights"), c_highlights));
    case 30: return make(tree_sitter_powershell(), s(pkg("powershell/highlights")));
    case 31: return make(tree_sitter_hcl(), s(HCL_HIGHLIGHTS));
    case 32: return make(tree_sitter_scss(), join(pkg("scss/highlights"), css_highlights));
    // Parsed and coloured as HTML; only the injections differ, choosing the languages of script
    // and style bodies from their tags.
    case 33: return make(tree_sitter_html(), s(html_highlights), s(VUE_INJECTIONS));
    case 34:
        // The Svelte grammar has no doctype node, so HTML's pattern for it can't compile there.
        return make(tree_sitter_svelte(),
                    join(pkg("svelte/highlights"), drop_patterns_naming(html_highlights, "(doctype)")),
                    s(pkg("svelte/injections")));
    case 35: return make(tree_sitter_elixir(), s(pkg("elixir/highlights")), s(pkg("elixir/injections")));
    case 36:
        return make(tree_sitter_haskell(), s(pkg("haskell/highlights")), s(pkg("haskell/injections")),
                    s(pkg("haskell/locals")));
    case 37: return make(tree_sitter_zig(), s(pkg("zig/highlights")), s(pkg("zig/injections")));
    case 38: return make(tree_sitter_nix(), s(pkg("nix/highlights")), s(pkg("nix/injections")));
    case 41: return make(tree_sitter_r(), s(pkg("r/highlights")), {}, s(pkg("r/locals")));
    case 45: return make(tree_sitter_batch(), s(BATCH_HIGHLIGHTS));
    case 47: return make(tree_sitter_regex(), s(pkg("regex/highlights")));
    case 48:
        return make(tree_sitter_perl(), filter_perl_highlights(pkg("perl/highlights")),
                    s(pkg("perl/injections")));
    case 49: return ocaml(tree_sitter_ocaml(), false);
    case 50: return ocaml(tree_sitter_ocaml_interface(), true);
    case 52: return make(tree_sitter_groovy(), s(pkg("groovy/highlights")), s(pkg("groovy/injections")));
    case 54:
        // Highlights and injections are the literals above, but the locals are the published ones.
        return make(tree_sitter_starlark(), s(STARLARK_HIGHLIGHTS), s(STARLARK_INJECTIONS),
                    s(pkg("starlark/locals")));
    case 56:
        return make(tree_sitter_elm(), s(pkg("elm/highlights")), s(pkg("elm/injections")),
                    s(pkg("elm/locals")));
    case 58:
        return make(tree_sitter_solidity(), edit_solidity_highlights(pkg("solidity/highlights")), {},
                    s(pkg("solidity/locals")));
    case 59: return make(tree_sitter_glsl(), join(pkg("glsl/highlights"), c_highlights));
    case 60:
        return make(tree_sitter_ssh_client_config(), s(pkg("ssh_config/highlights")),
                    s(pkg("ssh_config/injections")));
    case 63: return make(tree_sitter_dot(), s(pkg("dot/highlights")), s(pkg("dot/injections")));
    case 64: return make(tree_sitter_awk(), s(pkg("awk/highlights")));
    case 65: return make(tree_sitter_commonlisp(), s(COMMONLISP_HIGHLIGHTS));
    case 66: return make(tree_sitter_julia(), s(pkg("julia/highlights")));
    case 67:
        return make(tree_sitter_fsharp(), s(pkg("fsharp/highlights")), s(pkg("fsharp/injections")),
                    s(pkg("fsharp/locals")));
    case 69: return make(tree_sitter_gitattributes(), s(pkg("gitattributes/highlights")));
    // Also taken for an index past the table's end. The value holds three empty strings and a null
    // grammar.
    default: return {};  // a language of the missing table
    }
}

}  // namespace tavrine::app
