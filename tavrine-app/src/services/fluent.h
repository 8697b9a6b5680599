// A small Fluent engine: parses resources of messages and terms and formats them with named arguments,
// plural categories from ICU and locale-aware numbers. It covers what the program's resources use:
// text, variables, message and term references, string and number literals, select expressions on
// strings, numbers and plural categories, NUMBER() with its digit and grouping options, multi-line
// patterns, attributes and comments.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrine::app::fluent {

// An argument value: a text, inserted as it is, or a number, formatted for the locale and taking part in
// plural selection.
class Value {
public:
    Value(std::string text) : text_(std::move(text)) {}
    Value(std::string_view text) : text_(text) {}
    Value(const char* text) : text_(text) {}
    template <typename N>
    requires((std::integral<N> || std::floating_point<N>)&&!std::same_as<N, bool>) Value(N number)
        : number_(static_cast<double>(number)), is_number_(true) {}

    [[nodiscard]] bool is_number() const { return is_number_; }
    [[nodiscard]] double number() const { return number_; }
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    std::string text_;
    double number_ = 0;
    bool is_number_ = false;
};

struct Arg {
    std::string_view name;
    Value value;
};
using Args = std::span<const Arg>;

struct Expr;

// One piece of a pattern: literal text, or a placeable (`expr` set).
struct Element {
    std::string text;
    std::shared_ptr<const Expr> expr;
};

struct Pattern {
    std::vector<Element> elements;
};

struct Variant {
    std::string key;  // an identifier, or a number literal's source when `numeric`
    double number = 0;
    bool numeric = false;
    Pattern value;
};

struct NamedArgument;

struct Expr {
    enum class Kind { String, Number, Variable, Message, Term, Function, Select };
    Kind kind = Kind::String;
    std::string name;       // variable, message, term or function name; a literal's text
    std::string attribute;  // message or term attribute, empty for the value
    double number = 0;
    std::vector<Expr> positional;          // call arguments of a term or function
    std::vector<NamedArgument> named;      // named call arguments
    std::shared_ptr<const Expr> selector;  // Select only
    std::vector<Variant> variants;
    std::size_t default_variant = 0;
};

// A named argument of a call ("minimumFractionDigits: 1"); its value is a string or number literal.
struct NamedArgument {
    std::string name;
    Expr value;
};

struct Entry {
    bool has_value = false;
    Pattern value;
    std::vector<std::pair<std::string, Pattern>> attributes;
};

struct ParseError {
    std::size_t line;  // 1-based line where the broken entry starts
    std::string message;
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T>
using StringMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

struct Resource {
    StringMap<Entry> messages;
    StringMap<Entry> terms;  // without the leading "-"
    std::vector<ParseError> errors;
};

// Parses a whole resource. Broken entries are skipped up to the next line that may start an entry, and
// reported in `errors`; everything else is kept.
[[nodiscard]] Resource parse(std::string_view source);

// The messages of one language, ready to format.
class Bundle {
public:
    // `locale` is a BCP 47 tag such as "en-US"; it picks the plural rules and the number format.
    explicit Bundle(std::string locale);
    ~Bundle();
    Bundle(Bundle&&) noexcept;
    Bundle& operator=(Bundle&&) noexcept;

    [[nodiscard]] const std::string& locale() const { return locale_; }

    // Adds the entries of a parsed resource; an id that exists already keeps its first definition and is
    // reported as an error.
    std::vector<std::string> add_resource(Resource resource);

    // Installs a transform of every literal piece of text (never of argument values). Applied once, to the
    // entries held now and to those added later, so that formatting costs the same with or without it.
    void set_transform(std::function<std::string(std::string_view)> transform);

    // The pattern of a message ("id") or of one of its attributes ("id.attribute"); null when absent.
    [[nodiscard]] const Pattern* find(std::string_view id) const;

    // Formats a pattern; problems (a missing argument or reference, a cycle) are appended to `errors`
    // and rendered in the text in Fluent's error form ("{$name}", "{message}", "{-term}").
    [[nodiscard]] std::string format(const Pattern& pattern, Args args,
                                     std::vector<std::string>* errors = nullptr) const;

    // Number formatting and plural category of the bundle's locale ("one", "other", ...).
    [[nodiscard]] std::string format_number(double number) const;
    // The same with NUMBER()'s options: fraction digits (negative: the default) and grouping.
    [[nodiscard]] std::string format_number(double number, int min_fraction, int max_fraction,
                                            bool grouping) const;
    [[nodiscard]] std::string plural_category(double number) const;

private:
    struct Icu;
    friend struct Resolver;
    std::string locale_;
    StringMap<Entry> messages_;
    StringMap<Entry> terms_;
    std::function<std::string(std::string_view)> transform_;
    std::unique_ptr<Icu> icu_;
};

}  // namespace tavrine::app::fluent
