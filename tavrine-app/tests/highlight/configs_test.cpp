/*
 * Checks the steps that turn highlight queries into per-language configurations: Lua patterns
 * become regular expressions, captures are fitted to a list of known names, and query texts are
 * edited. The text steps are compared as string in, string out. A ConfigTable takes its query
 * source and its report sink as arguments, so tests can feed it a broken query, collect the
 * reported lines and count builds.
 */
#include "highlight/highlight_configs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "services/theme.h"

namespace tavrine::app {
namespace {

// In Lua a bare - is a lazy repeat, so a-b becomes a*?b, while inside a set it stays a range.
// Braces and | are plain characters in Lua but operators in a regex, hence the escapes, whose
// backslashes are doubled because they sit inside a query string.
TEST(HighlightConfigs, RewritesLuaPatterns) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"((#lua-match? @c "^[%u@][%u%d_]+$"))", R"((#match? @c "^[[:upper:]@][[:upper:][:digit:]_]+$"))"},
        {R"((#lua-match? @c "^gl_"))", R"((#match? @c "^gl_"))"},
        {R"((#lua-match? @c "%.%-"))", R"((#match? @c "\\.\\-"))"},
        {R"((#lua-match? @c "a-b"))", R"((#match? @c "a*?b"))"},
        {R"((#lua-match? @c "[a-z]"))", R"((#match? @c "[a-z]"))"},
        {R"((#lua-match? @c "%S%Z"))", R"((#match? @c "SZ"))"},
        {R"((#lua-match? @c "x{1}|y"))", R"((#match? @c "x\\{1\\}\\|y"))"},
        {"; lua-match? in a comment\n((x) @y (#eq? @y \"a-b\"))",
         "; match? in a comment\n((x) @y (#eq? @y \"a*?b\"))"},
        {"no predicate here", "no predicate here"},
        {"(#lua-match? @c", "(#match? @c"},
    };
    // The last cases pin that the rewrite works on text and does not parse the query: a mention in
    // a comment still converts the next quoted string, and an unclosed predicate is still renamed.
    for (auto c : cases) EXPECT_EQ(rewrite_lua_match(c.in), c.out) << c.in;
}

TEST(HighlightConfigs, CapturesTakeTheFittingNameWithMostParts) {
    // No fitting name becomes an empty string, so "spell" can be checked like the others.
    auto name = [](std::string_view capture) -> std::string_view {
        auto i = recognized_name(capture, HIGHLIGHT_NAMES);
        return i ? HIGHLIGHT_NAMES[*i] : "";
    };
    EXPECT_EQ(name("function.method.call"), "function.method");
    // The order of the parts does not matter: both parts of operator.keyword occur in the capture,
    // so it beats any name that fits with one part.
    EXPECT_EQ(name("keyword.operator"), "operator.keyword");
    EXPECT_EQ(name("string.special.key"), "string.special");
    EXPECT_EQ(name("keyword.conditional"), "conditional");
    EXPECT_EQ(name("keyword.repeat"), "keyword");
    // "function" comes before "keyword" in the list, and both fit with one part.
    EXPECT_EQ(name("keyword.function"), "function");
    EXPECT_EQ(name("spell"), "");
}

TEST(HighlightConfigs, EveryAvailableLanguageCompilesAndTheMissingOnesMatchTheTable) {
    ::testing::internal::CaptureStderr();
    std::vector<std::string> built, empty;
    // A null configuration puts the language in the empty list, which must then equal the table of
    // missing grammars in any order.
    for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i)
        (config_for_language(i) ? built : empty).emplace_back(LanguageRegistry[i].names[0]);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("tavrine: highlight query for"), std::string::npos) << err;
    std::vector<std::string> missing;
    for (auto& m : missing_grammars()) missing.emplace_back(m.language);
    EXPECT_THAT(empty, ::testing::UnorderedElementsAreArray(missing));
    EXPECT_EQ(built.size() + missing.size(), LANGUAGE_COUNT);
}

TEST(HighlightConfigs, BrokenQueryIsReportedOnceAndLeavesTheLanguagePlain) {
    std::vector<std::string> lines;
    ConfigTable table(
        [](std::size_t language) {
            auto q = language_queries(language);
            // The grammar has no such node, so compiling the query fails; the edit touches only
            // this local copy.
            q.highlights_query += "\n(no_such_node) @keyword\n";
            return q;
        },
        [&](std::string_view line) { lines.emplace_back(line); });
    // The failure is remembered: 50 requests give null each time but only one report.
    for (int file = 0; file < 50; ++file) EXPECT_EQ(table.get(0), nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("tavrine: highlight query for rust failed: "));
    EXPECT_TRUE(lines[0].ends_with("\n"));
}

TEST(HighlightConfigs, TwoThreadsAskingAtOnceBuildTheSlotOnce) {
    ConfigTable table(language_queries, [](std::string_view) {});
    const HighlightConfiguration* seen[2] = {};
    // Each thread writes its own element, and both are read only after the joins, so the test
    // itself has no data race.
    std::thread a([&] { seen[0] = table.get(8); });
    std::thread b([&] { seen[1] = table.get(8); });
    a.join();
    b.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(table.builds(8), 1);
    EXPECT_EQ(table.injected("C++"), seen[0]);
}

TEST(HighlightConfigs, PublishedQueriesAreEditedAsPinned) {
    auto md = published_query("markdown/highlights");
    // Empty text would let the absence check below pass without testing anything.
    ASSERT_FALSE(md.empty());
    auto edited = edit_markdown_highlights(md);
    EXPECT_NE(edited, md);
    EXPECT_EQ(edited.find("(code_fence_content) @none"), std::string::npos);
    auto inj = edit_markdown_injections(published_query("markdown/injections"));
    EXPECT_NE(inj.find("(code_fence_content) @injection.content (#set! injection.include-children))"),
              std::string::npos);
    EXPECT_TRUE(inj.ends_with("(#set! injection.include-children))"));

    auto perl = filter_perl_highlights(published_query("perl/highlights"));
    EXPECT_TRUE(perl.ends_with("\n"));
    // The leading newline limits the search to patterns that start a line.
    EXPECT_EQ(perl.find("\n(postfix_deref"), std::string::npos);
    EXPECT_EQ(perl.find("\n(slices"), std::string::npos);
}

TEST(HighlightConfigs, TextEditsRemoveWholePatterns) {
    // A removed pattern may span lines and hold nested parentheses, so its end is found by
    // balance, not at the first closing one.
    EXPECT_EQ(filter_perl_highlights("(a) @x\n(postfix_deref\n  (b (c)) @y)\n(slices) @z\r\n(d) @w"),
              "(a) @x\n(d) @w\n");
    EXPECT_EQ(edit_solidity_highlights("(s type: ((expression (identifier)) @type .))"),
              "(s type: (expression (identifier)) @type)");
    // Unlike the Perl filter, this leaves the line break of the dropped pattern, hence the blank
    // line.
    EXPECT_EQ(drop_patterns_naming("(a) @x\n[(b) (shebang)] @comment\n(c) @y\n", "(shebang)"),
              "(a) @x\n\n(c) @y\n");
}

}  // namespace
}  // namespace tavrine::app
