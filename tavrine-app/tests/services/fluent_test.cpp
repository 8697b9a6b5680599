/*
 * Runs small Fluent sources through the parser and the formatter and checks the text and errors
 * that come out. A source is parsed into a Resource, which moves into a Bundle; a message is then
 * found by its id and its pattern formatted with arguments. Syntax errors belong to the parsed
 * resource, while failures such as a missing argument show up only when a message is formatted,
 * next to a fallback text. The fixture keeps one bundle for the whole test, so later loads add to
 * earlier ones.
 */
#include "services/fluent.h"

#include <gtest/gtest.h>

namespace tavrine::app::fluent {
namespace {

// Keeps the errors beside the text, because some fallback texts look like ordinary output.
struct Formatted {
    std::string text;
    std::vector<std::string> errors;
};

class FluentTest : public ::testing::Test {
protected:
    // The errors are copied before the resource is moved away, as its content cannot be relied on
    // afterwards. They are replaced on each call, so check them before loading again.
    void load(std::string_view source) {
        Resource resource = parse(source);
        parse_errors = resource.errors;
        bundle.add_resource(std::move(resource));
    }
    // An id that is not found gives the text "<missing>" with no errors, so a test that expects
    // real text fails on the comparison instead of dereferencing null.
    Formatted format(std::string_view id, std::initializer_list<Arg> args = {}) {
        Formatted out;
        const Pattern* pattern = bundle.find(id);
        if (!pattern) {
            out.text = "<missing>";
            return out;
        }
        // The array behind the initializer list lives until the caller's full expression ends, so
        // the arguments stay valid for this call even if Args only points at them.
        out.text = bundle.format(*pattern, Args(args.begin(), args.size()), &out.errors);
        return out;
    }

    Bundle bundle{"en-US"};
    std::vector<ParseError> parse_errors;
};

TEST_F(FluentTest, FormatsTextVariablesAndReferences) {
    load(R"(# a comment
## a group comment
### a resource comment
hello = Hello, { $name }!
brand = Tavrine
-term = the { $what } term
about = About { brand }
term-use = Using { -term(what: "named") }
literal = { "{" }braces{ "}" } and { "\u00e9\\" }
number-literal = { 1234.5 }
nested = { { $name } }
)");
    // Also shows that the comments with one, two and three marks are accepted.
    EXPECT_TRUE(parse_errors.empty());
    struct Case {
        const char* id;
        std::string expected;
    } cases[] = {
        {"hello", "Hello, Ada!"},        {"about", "About Tavrine"},    {"term-use", "Using the named term"},
        {"literal", "{braces} and é\\"}, {"number-literal", "1,234.5"}, {"nested", "Ada"},
    };
    for (const auto& c : cases) {
        // Each message gets the same argument, so those that do not use it must ignore it without
        // an error.
        auto out = format(c.id, {{"name", "Ada"}});
        EXPECT_EQ(out.text, c.expected) << c.id;
        EXPECT_TRUE(out.errors.empty()) << c.id;
    }
    // Argument values are inserted as they are: no U+2068/U+2069 isolation marks, no escaping.
    EXPECT_EQ(format("hello", {{"name", "{ $x }"}}).text, "Hello, { $x }!");
    std::string isolated = format("hello", {{"name", "Ada"}}).text + format("about").text;
    EXPECT_EQ(isolated.find("\u2068"), std::string::npos);
    EXPECT_EQ(isolated.find("\u2069"), std::string::npos);
}

TEST_F(FluentTest, NumbersUseTheLocaleAndPluralCategories) {
    load(R"(files = { $count ->
    [0] no files
    [one] one file
   *[other] { $count } files
}
kind = { $kind ->
    [tag] a tag
   *[branch] a branch
}
)");
    ASSERT_TRUE(parse_errors.empty());
    // In English, 0 has the plural category "other", so "no files" can come only from the exact
    // key [0]. 1 has the category "one", while 2, 1.5 and 12345 fall to the default. The text "0"
    // does not match the number key and gives "0 files".
    struct Case {
        Value value;
        std::string expected;
    } cases[] = {
        {0, "no files"},    {1, "one file"},         {2, "2 files"},
        {1.5, "1.5 files"}, {12345, "12,345 files"}, {"0", "0 files"},
    };
    for (const auto& c : cases) EXPECT_EQ(format("files", {{"count", c.value}}).text, c.expected);
    load(R"(size = { NUMBER($n, minimumFractionDigits: 1, maximumFractionDigits: 1) } MB
plain = { NUMBER($n, useGrouping: "false") }
picked = { NUMBER($n) ->
    [one] one
   *[other] other
}
)");
    ASSERT_TRUE(parse_errors.empty());
    // With both limits at one digit, 2 is padded to 2.0 and 1234.56 is rounded to 1,234.6.
    EXPECT_EQ(format("size", {{"n", 2}}).text, "2.0 MB");
    EXPECT_EQ(format("size", {{"n", 1234.56}}).text, "1,234.6 MB");
    EXPECT_EQ(format("plain", {{"n", 12345}}).text, "12345");
    // The result of NUMBER still works as a number in a selector, so 1 finds its plural category.
    EXPECT_EQ(format("picked", {{"n", 1}}).text, "one");
    // A text selector matches identifier keys only, never number keys; the default catches the rest.
    EXPECT_EQ(format("kind", {{"kind", "tag"}}).text, "a tag");
    EXPECT_EQ(format("kind", {{"kind", "remote"}}).text, "a branch");
}

TEST_F(FluentTest, MultiLinePatternsAreDedented) {
    load(
        "inline = First\n      indented\n    second\n\n    after a blank line\nblock =\n    Starts below\n"
        "      and keeps relative indent\ncrlf = one\r\n  two\r\nend-spaces = text   \n\n\nnext = ok\n");
    ASSERT_TRUE(parse_errors.empty());
    // The smallest indent of the continuation lines is removed from all of them; the text beside
    // the id and the blank line do not count. Here the indents are 6, 4 and 4, so 4 go and
    // "indented" keeps 2.
    EXPECT_EQ(format("inline").text, "First\n  indented\nsecond\n\nafter a blank line");
    EXPECT_EQ(format("block").text, "Starts below\n  and keeps relative indent");
    // CRLF line ends come out as a single line feed.
    EXPECT_EQ(format("crlf").text, "one\ntwo");
    // Spaces at the end of the pattern and the blank lines before the next entry are not part of
    // the text.
    EXPECT_EQ(format("end-spaces").text, "text");
    EXPECT_EQ(format("next").text, "ok");

    load(R"(block-select =
    { $n ->
        [one] One line
       *[other] First of
            two lines
    } after
)");
    ASSERT_TRUE(parse_errors.empty());
    EXPECT_EQ(format("block-select", {{"n", 1}}).text, "One line after");
    // The variant has one continuation line, so its whole indent is the common one and is removed.
    // The text after the closing brace joins the last line of the variant.
    EXPECT_EQ(format("block-select", {{"n", 2}}).text, "First of\ntwo lines after");
}

TEST_F(FluentTest, AttributesAreFoundByDottedId) {
    load("button = Send\n    .tooltip = Send { $count } comments\nonly-attrs =\n    .label = Label\n");
    ASSERT_TRUE(parse_errors.empty());
    EXPECT_EQ(format("button").text, "Send");
    EXPECT_EQ(format("button.tooltip", {{"count", 3}}).text, "Send 3 comments");
    EXPECT_EQ(format("only-attrs.label").text, "Label");
    // A message with attributes alone has no value to return, yet its attributes are still found
    // by their dotted ids.
    EXPECT_EQ(bundle.find("only-attrs"), nullptr);
    EXPECT_EQ(bundle.find("button.nope"), nullptr);
}

TEST_F(FluentTest, ErrorsRenderInFluentForm) {
    load(R"(missing-arg = Hello { $name }
missing-message = See { nowhere } and { nowhere.attr }
missing-term = Use { -nothing }
function = { LENGTH($n) }
select-missing = { $n ->
    [one] one
   *[other] other
}
-scoped = term sees { $name }
number-of-missing = { NUMBER($n) }
number-of-text = { NUMBER("text") }
term-scope = { -scoped }
cycle-a = A { cycle-b }
cycle-b = B { cycle-a }
)");
    // Each entry is valid syntax, so the parser has nothing to report and the failures wait until
    // formatting.
    ASSERT_TRUE(parse_errors.empty());
    struct Case {
        const char* id;
        std::string expected;
    } cases[] = {
        {"missing-arg", "Hello {$name}"},
        {"missing-message", "See {nowhere} and {nowhere.attr}"},
        {"missing-term", "Use {-nothing}"},
        {"function", "{LENGTH()}"},
        {"number-of-missing", "{$n}"},
        {"number-of-text", "{NUMBER()}"},
        {"select-missing", "other"},
        {"term-scope", "term sees {$name}"},  // the caller's arguments do not reach a term
        {"cycle-a", "A B {???}"},
    };
    for (const auto& c : cases) {
        auto out = format(c.id);
        EXPECT_EQ(out.text, c.expected) << c.id;
        // For select-missing the text is just the default variant, so the error list is the only
        // sign of the missing selector.
        EXPECT_FALSE(out.errors.empty()) << c.id;
    }
    EXPECT_EQ(format("term-scope", {{"name", "caller"}}).text, "term sees {$name}");
}

TEST_F(FluentTest, BrokenEntriesBecomeJunkAndTheRestLoads) {
    load(R"(good-1 = One
bad-brace = Text { $x
good-2 = Two
bad-close = Text } here
no-default = { $n ->
    [one] one
    [other] other
}
#no space after the mark
1digit = starts with a digit
empty =
dup = first
dup = second
good-3 = Three
)");
    for (const char* id : {"good-1", "good-2", "good-3"}) EXPECT_NE(bundle.find(id), nullptr) << id;
    for (const char* id : {"bad-brace", "bad-close", "no-default", "empty", "1digit"}) {
        EXPECT_EQ(bundle.find(id), nullptr) << id;
    }
    EXPECT_EQ(format("dup").text, "first");
    std::vector<std::size_t> lines;
    for (const auto& e : parse_errors) lines.push_back(e.line);
    EXPECT_EQ(lines, (std::vector<std::size_t>{2, 4, 5, 9, 11, 13}));
}

TEST_F(FluentTest, NumberOptionsOutsideTheDigitRangeAreClamped) {
    // 99999999999 does not fit into 32 bits, so the clamping has to cope with values beyond the
    // range of an int.
    load(R"(huge-min = { NUMBER($n, minimumFractionDigits: 99999999999) }
huge-max = { NUMBER($n, maximumFractionDigits: 99999999999) }
negative-min = { NUMBER($n, minimumFractionDigits: -4, maximumFractionDigits: 1) }
max-below-min = { NUMBER($n, minimumFractionDigits: 2, maximumFractionDigits: 0) }
)");
    ASSERT_TRUE(parse_errors.empty());
    // 2.25 with one digit gives 2.2, since a tie goes to the even digit. When the maximum is below
    // the minimum, the minimum of 2 wins and 1.5 becomes 1.50.
    struct Case {
        const char* id;
        double n;
        std::string expected;
    } cases[] = {
        {"huge-min", 1, "1.00000000000000000000"},  // twenty digits, the most there are
        {"huge-max", 1.234567, "1.234567"},         // a given maximum, not the default of three
        {"negative-min", 2.25, "2.2"},
        {"max-below-min", 1.5, "1.50"},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.id, {{"n", c.n}}).text, c.expected) << c.id;
}

TEST_F(FluentTest, DeepNestingIsASkippedEntryNotAStackOverflow) {
    // Each source has one entry that is nested too deeply, followed by a good one. In the second
    // case the braces are balanced, so only the depth can be the reason to refuse it.
    struct Case {
        const char* name;
        std::string source;
    } cases[] = {
        {"braces", "a = " + std::string(9000, '{') + "\nafter = ok\n"},
        {"closed braces", "a = " + std::string(9000, '{') + "$x" + std::string(9000, '}') + "\nafter = ok\n"},
        {"selects",
         [] {
             std::string s = "a = ";
             for (int i = 0; i < 3000; ++i) s += "{ $n ->\n *[x] ";
             return s + "\nafter = ok\n";
         }()},
    };
    for (const auto& c : cases) {
        // The cases share the ids "a" and "after", so a common bundle would keep the first ones
        // and hide later results.
        Bundle fresh{"en-US"};
        Resource resource = parse(c.source);
        // The whole nest must count as one error, not one per level.
        ASSERT_EQ(resource.errors.size(), 1u) << c.name;
        EXPECT_EQ(resource.errors[0].line, 1u) << c.name;
        fresh.add_resource(std::move(resource));
        EXPECT_EQ(fresh.find("a"), nullptr) << c.name;
        ASSERT_NE(fresh.find("after"), nullptr) << c.name;
        EXPECT_EQ(fresh.format(*fresh.find("after"), {}), "ok") << c.name;
    }
    // Nesting as deep as resources really use still loads.
    load("shallow = " + std::string(8, '{') + "\"deep\"" + std::string(8, '}') + "\n");
    ASSERT_TRUE(parse_errors.empty());
    EXPECT_EQ(format("shallow").text, "deep");
}

TEST_F(FluentTest, TransformAppliesToLiteralTextOnly) {
    load(R"(open = Couldn't open { $name }
count = { $n ->
    [one] one { "literal" }
   *[other] many
}
)");
    // Set after the load, so it must also reach messages that are already in the bundle. The angle
    // brackets show where each piece of literal text starts and ends.
    bundle.set_transform([](std::string_view s) { return "<" + std::string(s) + ">"; });
    EXPECT_EQ(format("open", {{"name", "repo"}}).text, "<Couldn't open >repo");
    // The string literal inside the placeable stays outside the brackets, so it does not count as
    // literal text for the transform.
    EXPECT_EQ(format("count", {{"n", 1}}).text, "<one >literal");
    EXPECT_EQ(format("count", {{"n", 5}}).text, "<many>");
    // Resources added after the transform get it too.
    load("later = Later\n");
    EXPECT_EQ(format("later").text, "<Later>");
}

}  // namespace
}  // namespace tavrine::app::fluent
