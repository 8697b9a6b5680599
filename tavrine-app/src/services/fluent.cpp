/*
 * Reads translations in Fluent syntax and turns them into text for a locale. The parser moves one
 * cursor through the source; an error costs only the entry it occurs in, because parsing resumes
 * at the next line that starts like an entry or a comment. A bundle then gathers parsed resources,
 * keeps the first definition of each id and can pass their literal text through a transform.
 * Formatting walks a pattern with a resolver made for that one call, which follows references
 * through the bundle's entries. Bad references leave a visible placeholder and an error, and
 * numbers and plural categories come from ICU.
 */
#include "services/fluent.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>

namespace tavrine::app::fluent {

namespace {

// -- parsing ---------------------------------------------------------------------------------------------

struct SyntaxError {
    // Thrown from any depth while an entry is read and caught in parse_entry; run() adds the line
    // number.
    std::string message;
};

// These compare ASCII ranges by hand, so the bytes of a multi-byte UTF-8 character never count as
// letters and the C locale has no say.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }

// Recursive descent with pos_ as the only cursor. A method that looks ahead works on a local copy
// or restores pos_ when the guess was wrong. The parser only views the source, which must outlive
// it; the resource it returns holds copies.
class Parser {
public:
    explicit Parser(std::string_view source) : src_(source) {}

    // Each turn starts at a line with content and either takes a whole comment or entry, or
    // records an error and skips at least one line, so the loop always advances.
    Resource run() {
        Resource resource;
        while (true) {
            skip_blank_lines();
            if (at_end()) break;
            std::size_t start = pos_;
            // Asked before the entry is read, so an error is reported at the first line of its
            // entry, not at the line where parsing gave up.
            std::size_t line = line_of(start);
            char c = peek();
            if (c == '#') {
                if (skip_comment()) continue;
                resource.errors.push_back({line, "a comment needs a space after its # marks"});
                skip_junk();
                continue;
            }
            if (is_alpha(c) || c == '-') {
                bool term = c == '-';
                // The dash is not part of the stored id. Terms have their own map, so "-brand" and
                // "brand" can exist side by side.
                if (term) ++pos_;
                std::optional<std::string> error;
                std::string id;
                Entry entry;
                if (!parse_entry(term, id, entry, error)) {
                    resource.errors.push_back({line, error.value_or("syntax error")});
                    // Parsing may have run on into later entries before it failed. With "a = { $x"
                    // followed by the line "b = B", the missing brace is noticed only at "b";
                    // going back to the start drops the first line alone, and b is still read.
                    pos_ = start;
                    skip_junk();
                    continue;
                }
                auto& map = term ? resource.terms : resource.messages;
                if (!map.emplace(id, std::move(entry)).second) {
                    resource.errors.push_back({line, "\"" + std::string(term ? "-" : "") + id +
                                                         "\" is defined twice; the first one is kept"});
                }
                continue;
            }
            resource.errors.push_back({line, "expected a message, a term or a comment"});
            skip_junk();
        }
        return resource;
    }

private:
    // Placeables nest through select variants and braces inside braces; real resources nest two or three
    // deep, and a bound keeps a malformed resource from exhausting the stack.
    static constexpr int MAX_DEPTH = 64;

    std::string_view src_;
    std::size_t pos_ = 0;
    // line_ is the 1-based line number of offset line_at_.
    std::size_t line_ = 1, line_at_ = 0;
    int depth_ = 0;

    [[nodiscard]] bool at_end() const { return pos_ >= src_.size(); }
    // Gives '\0' past the end, which matches no syntax character, so callers can test for a
    // character without checking the end first.
    [[nodiscard]] char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
    }
    // The end of the source counts as a line end, and so does "\r\n"; a lone "\r" is ordinary
    // text.
    [[nodiscard]] bool at_line_end(std::size_t at) const {
        return at >= src_.size() || src_[at] == '\n' ||
               (src_[at] == '\r' && at + 1 < src_.size() && src_[at + 1] == '\n');
    }
    [[nodiscard]] bool at_line_end() const { return at_line_end(pos_); }
    void skip_line_end() {
        if (peek() == '\r') ++pos_;
        if (peek() == '\n') ++pos_;
    }
    // Entries are met in order, so the line count moves forward from the last question.
    std::size_t line_of(std::size_t at) {
        // Counts only the line breaks since the last question. `at` must not lie before line_at_,
        // or the range would run backwards.
        line_ += static_cast<std::size_t>(std::count(src_.begin() + line_at_, src_.begin() + at, '\n'));
        line_at_ = at;
        return line_;
    }
    void skip_inline_blank() {
        while (peek() == ' ') ++pos_;
    }
    // Spaces and line ends.
    void skip_blank() {
        while (!at_end() && (peek() == ' ' || peek() == '\n' || (peek() == '\r' && peek(1) == '\n'))) ++pos_;
    }
    // Stops at the start of the line, not at its first visible character, so run() sees the space
    // of an indented line and reports it instead of taking it for an entry.
    void skip_blank_lines() {
        while (!at_end()) {
            std::size_t p = pos_;
            while (p < src_.size() && src_[p] == ' ') ++p;
            if (p < src_.size() && !at_line_end(p)) return;
            pos_ = p;
            skip_line_end();
        }
    }
    void skip_rest_of_line() {
        while (!at_line_end()) ++pos_;
        skip_line_end();
    }
    // Junk runs up to the next line that starts like an entry or a comment.
    void skip_junk() {
        // The current line goes unconditionally: it usually starts like an entry itself, and the
        // loop below would stop on it at once.
        skip_rest_of_line();
        while (!at_end() && !(is_alpha(peek()) || peek() == '-' || peek() == '#')) skip_rest_of_line();
    }
    bool skip_comment() {
        // Counts up to four marks so that "####" can be told from the three that are allowed. On
        // refusal pos_ has not moved.
        std::size_t p = pos_;
        int marks = 0;
        while (p < src_.size() && src_[p] == '#' && marks < 4) ++p, ++marks;
        // "#" alone on a line and "# text" are comments; "#text" is not.
        if (marks > 3 || !(at_line_end(p) || src_[p] == ' ')) return false;
        pos_ = p;
        skip_rest_of_line();
        return true;
    }

    std::string parse_identifier() {
        if (!is_alpha(peek())) throw SyntaxError{"expected an identifier"};
        std::size_t start = pos_;
        while (is_ident_char(peek())) ++pos_;
        return std::string(src_.substr(start, pos_ - start));
    }
    void expect(char c, const char* what) {
        if (peek() != c) throw SyntaxError{std::string("expected ") + what};
        ++pos_;
    }

    // On success pos_ stands at the line end after the entry. On failure pos_ may be anywhere and
    // `entry` half filled, so the caller has to drop the entry and reset the position.
    bool parse_entry(bool term, std::string& id, Entry& entry, std::optional<std::string>& error) {
        // An error thrown inside a placeable leaves depth_ raised, so each entry starts again from
        // zero.
        depth_ = 0;
        try {
            id = parse_identifier();
            skip_inline_blank();
            expect('=', "\"=\" after the identifier");
            skip_inline_blank();
            // No pattern is not an error yet: a message may consist of attributes alone, which is
            // known only after they have been read.
            if (auto value = parse_pattern()) {
                entry.has_value = true;
                entry.value = std::move(*value);
            }
            parse_attributes(entry);
            if (term && !entry.has_value) throw SyntaxError{"a term needs a value"};
            if (!entry.has_value && entry.attributes.empty()) {
                throw SyntaxError{"a message needs a value or attributes"};
            }
            if (!at_line_end()) throw SyntaxError{"unexpected text after the entry"};
            return true;
        } catch (const SyntaxError& e) {
            error = e.message;
            return false;
        }
    }

    void parse_attributes(Entry& entry) {
        while (true) {
            // Looks across line ends for a dot. Without one the position goes back to the line
            // end, and the blank lines and whatever follows are left to the caller.
            std::size_t save = pos_;
            skip_blank();
            if (peek() != '.') {
                pos_ = save;
                return;
            }
            ++pos_;
            std::string name = parse_identifier();
            skip_inline_blank();
            expect('=', "\"=\" after the attribute name");
            skip_inline_blank();
            auto value = parse_pattern();
            if (!value) throw SyntaxError{"an attribute needs a value"};
            entry.attributes.emplace_back(std::move(name), std::move(*value));
        }
    }

    // Raw pieces of a pattern before dedenting: text, a placeable, or the line break and indentation that
    // start a continuation line.
    struct Piece {
        enum class Kind { Text, Placeable, Indent } kind;
        std::string text;
        // The line break count and the indentation are set for Indent pieces only, and the
        // expression for Placeable pieces only.
        std::size_t newlines = 0;
        std::size_t indent = 0;
        std::shared_ptr<const Expr> expr;
    };

    // At a line end: when the following lines continue the pattern, consumes the line breaks and the
    // indentation and gives the number of line breaks and the indentation.
    std::optional<std::pair<std::size_t, std::size_t>> continuation() {
        // Works on a copy of the position, so when nothing continues the caller still stands at
        // its line end. For "x", an empty line and "    y", the result is 2 line breaks and an
        // indentation of 4.
        std::size_t p = pos_;
        std::size_t newlines = 0;
        while (true) {
            if (p >= src_.size()) return std::nullopt;
            if (src_[p] == '\r') ++p;
            if (p >= src_.size() || src_[p] != '\n') return std::nullopt;
            ++p;
            ++newlines;
            std::size_t indent = 0;
            while (p < src_.size() && src_[p] == ' ') ++p, ++indent;
            if (p < src_.size() && at_line_end(p)) continue;  // a blank line
            // A line without indentation belongs to the next entry, and trailing blank lines at
            // the end of the source belong to nothing.
            if (p >= src_.size() || indent == 0) return std::nullopt;
            char c = src_[p];
            // These characters start a variant, a default variant or an attribute, or close a
            // placeable, so the line belongs to the enclosing construct. Text that begins a line
            // with one of them has to be written as a string literal, such as {"["}.
            if (c == '[' || c == '*' || c == '.' || c == '}') return std::nullopt;
            pos_ = p;
            return std::pair{newlines, indent};
        }
    }

    // Works in two passes: the pieces are collected first, as the indentation to remove is the
    // smallest of all continuation lines and is known only at the end. Gives nothing when there is
    // no content.
    std::optional<Pattern> parse_pattern() {
        std::vector<Piece> pieces;
        // Callers have skipped the spaces after "=" or "]", so a line end here means that the
        // value begins on a following line.
        bool starts_inline = !at_line_end();
        while (!at_end()) {
            char c = peek();
            if (c == '{') {
                ++pos_;
                pieces.push_back({Piece::Kind::Placeable, {}, 0, 0, parse_placeable()});
            } else if (c == '}') {
                // The brace that closes a select expression must start a line of its own: there
                // continuation() ends the last variant before it. On the same line as the
                // variant's text it ends up here.
                throw SyntaxError{"a closing brace without an opening one"};
            } else if (at_line_end()) {
                auto next = continuation();
                if (!next) break;
                pieces.push_back({Piece::Kind::Indent, {}, next->first, next->second, nullptr});
            } else {
                std::size_t start = pos_;
                while (!at_end() && peek() != '{' && peek() != '}' && !at_line_end()) ++pos_;
                pieces.push_back(
                    {Piece::Kind::Text, std::string(src_.substr(start, pos_ - start)), 0, 0, nullptr});
            }
        }
        if (pieces.empty()) return std::nullopt;

        // SIZE_MAX remains only when there is no Indent piece, and then nothing subtracts it.
        // Blank lines do not lower the minimum, since continuation() folds them into the line
        // break count.
        std::size_t common = SIZE_MAX;
        for (const auto& piece : pieces) {
            if (piece.kind == Piece::Kind::Indent) common = std::min(common, piece.indent);
        }
        Pattern pattern;
        // Neighbouring texts are merged, so a pattern without placeables ends up as one element,
        // however many lines it has; Bundle::format has a short path for exactly that.
        auto append_text = [&](std::string text) {
            if (text.empty()) return;
            if (!pattern.elements.empty() && !pattern.elements.back().expr) {
                pattern.elements.back().text += text;
            } else {
                pattern.elements.push_back({std::move(text), nullptr});
            }
        };
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            auto& piece = pieces[i];
            switch (piece.kind) {
            case Piece::Kind::Text: append_text(std::move(piece.text)); break;
            case Piece::Kind::Placeable: pattern.elements.push_back({{}, std::move(piece.expr)}); break;
            case Piece::Kind::Indent:
                // A pattern that starts on the next line drops that first line break.
                if (i == 0 && !starts_inline) {
                    // Indentation beyond the common one is kept even here: first lines indented by
                    // 6 and 4 give two spaces before the first and none before the second.
                    append_text(std::string(piece.indent - common, ' '));
                } else {
                    // For "x" followed by lines indented by 6 and 4, the common indentation is 4,
                    // and the text becomes "x", a line break, two spaces and the second line, then
                    // a line break and the third.
                    append_text(std::string(piece.newlines, '\n') + std::string(piece.indent - common, ' '));
                }
                break;
            }
        }
        // Only a trailing text is trimmed, so {" "} at the end keeps a wanted space. As texts are
        // merged, the element before it is a placeable and one removal is enough.
        if (!pattern.elements.empty() && !pattern.elements.back().expr) {
            auto& text = pattern.elements.back().text;
            while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            if (text.empty()) pattern.elements.pop_back();
        }
        if (pattern.elements.empty()) return std::nullopt;
        return pattern;
    }

    // After "{": the expression and the closing brace.
    std::shared_ptr<const Expr> parse_placeable() {
        if (depth_ >= MAX_DEPTH) throw SyntaxError{"placeables are nested too deeply"};
        ++depth_;
        skip_blank();
        // The expression is read before it is known whether "->" follows; if it does, it becomes
        // the selector of a new select expression.
        Expr expr = parse_inline_expression();
        skip_blank();
        if (peek() == '-' && peek(1) == '>') {
            pos_ += 2;
            Expr select;
            select.kind = Expr::Kind::Select;
            select.selector = std::make_shared<const Expr>(std::move(expr));
            parse_variants(select);
            expr = std::move(select);
            skip_blank();
        }
        expect('}', "\"}\" to close the placeable");
        --depth_;
        return std::make_shared<const Expr>(std::move(expr));
    }

    // Reads variants until something other than "[" follows and leaves the closing brace to
    // parse_placeable.
    void parse_variants(Expr& select) {
        skip_inline_blank();
        bool seen_default = false;
        while (true) {
            skip_blank();
            bool is_default = false;
            if (peek() == '*') {
                ++pos_;
                is_default = true;
            }
            if (peek() != '[') {
                if (is_default) throw SyntaxError{"expected \"[\" after \"*\""};
                break;
            }
            ++pos_;
            skip_blank();
            Variant variant;
            if (is_digit(peek()) || peek() == '-') {
                Expr number = parse_number();
                variant.numeric = true;
                // The value is kept beside the written key because the selector is compared by
                // value: a key written [1.0] matches the number 1.
                variant.number = number.number;
                variant.key = number.name;
            } else {
                variant.key = parse_identifier();
            }
            skip_blank();
            expect(']', "\"]\" after the variant key");
            skip_inline_blank();
            auto value = parse_pattern();
            if (!value) throw SyntaxError{"a variant needs a value"};
            variant.value = std::move(*value);
            if (is_default) {
                if (seen_default) throw SyntaxError{"a select expression has one default variant"};
                seen_default = true;
                // The index is taken before the variant is added, so it is the one this variant
                // gets. The default need not come last.
                select.default_variant = select.variants.size();
            }
            select.variants.push_back(std::move(variant));
        }
        if (select.variants.empty()) throw SyntaxError{"a select expression needs variants"};
        // Resolver::select indexes the default variant without a check and relies on this rule.
        if (!seen_default) throw SyntaxError{"a select expression needs a default variant marked with *"};
    }

    // Keeps both the text as written, in `name`, and its value. A point without a digit after it
    // is not part of the number.
    Expr parse_number() {
        std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (!is_digit(peek())) throw SyntaxError{"expected a number"};
        while (is_digit(peek())) ++pos_;
        if (peek() == '.' && is_digit(peek(1))) {
            ++pos_;
            while (is_digit(peek())) ++pos_;
        }
        Expr expr;
        expr.kind = Expr::Kind::Number;
        expr.name = std::string(src_.substr(start, pos_ - start));
        // from_chars ignores the C locale, so the point is the decimal mark whatever language the
        // program runs in.
        std::from_chars(expr.name.data(), expr.name.data() + expr.name.size(), expr.number);
        return expr;
    }

    // Expects a valid code point; the caller has replaced surrogates and values that are too
    // large. U+20AC falls into the third case and becomes E2 82 AC.
    static void append_utf8(std::string& out, char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // The literal's content goes into `name` with its escapes resolved. Braces have no meaning
    // inside it, so {"{"} is the way to show a brace.
    Expr parse_string() {
        ++pos_;  // the opening quote
        Expr expr;
        expr.kind = Expr::Kind::String;
        while (true) {
            // This also catches the end of the source, so the read below stays inside it.
            if (at_line_end()) throw SyntaxError{"a string literal ends at the end of its line"};
            char c = src_[pos_++];
            if (c == '"') break;
            if (c != '\\') {
                expr.name += c;
                continue;
            }
            char e = peek();
            if (e == '"' || e == '\\') {
                expr.name += e;
                ++pos_;
            } else if (e == 'u' || e == 'U') {
                std::size_t digits = e == 'u' ? 4 : 6;
                ++pos_;
                if (pos_ + digits > src_.size()) throw SyntaxError{"a short unicode escape"};
                unsigned value = 0;
                auto [end, ec] = std::from_chars(src_.data() + pos_, src_.data() + pos_ + digits, value, 16);
                if (ec != std::errc{} || end != src_.data() + pos_ + digits) {
                    throw SyntaxError{"a broken unicode escape"};
                }
                pos_ += digits;
                bool valid = value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
                append_utf8(expr.name, valid ? value : 0xFFFD);
            } else {
                throw SyntaxError{"an unknown escape in a string literal"};
            }
        }
        return expr;
    }

    // Used for functions and terms alike. An empty list and a comma before the closing parenthesis
    // are both accepted.
    void parse_call_arguments(Expr& call) {
        ++pos_;  // "("
        while (true) {
            skip_blank();
            if (peek() == ')') {
                ++pos_;
                return;
            }
            // A leading name may label a named argument or begin an expression such as a message
            // reference; only the ":" after it decides. Without one the position goes back and the
            // name is read again as an expression.
            std::size_t save = pos_;
            if (is_alpha(peek())) {
                std::string name = parse_identifier();
                skip_blank();
                if (peek() == ':') {
                    ++pos_;
                    skip_blank();
                    // Named arguments are literals only, which lets the resolver evaluate them
                    // without any variables.
                    Expr value = peek() == '"' ? parse_string() : parse_number();
                    call.named.push_back({std::move(name), std::move(value)});
                } else {
                    pos_ = save;
                    call.positional.push_back(parse_inline_expression());
                }
            } else {
                call.positional.push_back(parse_inline_expression());
            }
            skip_blank();
            if (peek() == ',') {
                ++pos_;
            } else if (peek() != ')') {
                throw SyntaxError{"expected \",\" or \")\" in the call arguments"};
            }
        }
    }

    Expr parse_inline_expression() {
        char c = peek();
        if (c == '"') return parse_string();
        // Has to come before the test for a term, as both can start with a dash: "-1" is a number,
        // "-brand" a term.
        if (is_digit(c) || (c == '-' && is_digit(peek(1)))) return parse_number();
        if (c == '{') {
            ++pos_;
            // The inner expression is taken over as it is, so {{ $x }} means the same as { $x }.
            return *parse_placeable();
        }
        Expr expr;
        if (c == '$') {
            ++pos_;
            expr.kind = Expr::Kind::Variable;
            expr.name = parse_identifier();
            return expr;
        }
        bool term = c == '-';
        if (term) ++pos_;
        expr.name = parse_identifier();
        // The parenthesis must follow the function name directly. After a space the name is taken
        // as a message reference, and the "(" then fails as a missing closing brace.
        if (!term && peek() == '(') {
            expr.kind = Expr::Kind::Function;
            parse_call_arguments(expr);
            return expr;
        }
        expr.kind = term ? Expr::Kind::Term : Expr::Kind::Message;
        if (peek() == '.') {
            ++pos_;
            expr.attribute = parse_identifier();
        }
        if (term) {
            // After a term, unlike after a function name, blanks may come before the arguments.
            std::size_t save = pos_;
            skip_blank();
            if (peek() == '(') {
                parse_call_arguments(expr);
            } else {
                pos_ = save;
            }
        }
        return expr;
    }
};

}  // namespace

// Syntax errors do not leave as exceptions: they are listed in the resource's errors next to the
// entries that could be read.
Resource parse(std::string_view source) { return Parser(source).run(); }

// -- formatting ------------------------------------------------------------------------------------------

struct Bundle::Icu {
    icu::Locale locale;
    // Null when ICU has no rules to give; plural_category then answers "other" for every number.
    std::unique_ptr<icu::PluralRules> plural;
    icu::number::LocalizedNumberFormatter numbers;
    // Counts in rows are small whole numbers: their text and plural category are made once, since ICU
    // takes about a microsecond for each.
    static constexpr int SMALL = 1024;
    // Both lists are indexed by the number itself and stay empty until the constructor has
    // computed all of them.
    std::vector<std::string> small_text;
    std::vector<std::string> small_category;

    // Gives 0 to 1023 for whole numbers in that range and -1 for the rest, such as 1.5. The range
    // is tested before the cast, since converting a double that does not fit an int is undefined;
    // NaN fails the first comparison.
    [[nodiscard]] static int small_index(double number) {
        return number >= 0 && number < SMALL && number == static_cast<double>(static_cast<int>(number))
                   ? static_cast<int>(number)
                   : -1;
    }
};

Bundle::Bundle(std::string locale) : locale_(std::move(locale)), icu_(std::make_unique<Icu>()) {
    UErrorCode status = U_ZERO_ERROR;
    icu_->locale = icu::Locale::forLanguageTag(locale_, status);
    // An unusable language tag falls back to ICU's root locale, so a bundle can always format.
    if (U_FAILURE(status)) icu_->locale = icu::Locale::getRoot();
    // ICU calls do nothing when they are handed a failed status, so an earlier failure must be
    // cleared first.
    status = U_ZERO_ERROR;
    icu_->plural.reset(icu::PluralRules::forLocale(icu_->locale, status));
    if (U_FAILURE(status)) icu_->plural.reset();
    // At most three decimals by default: 1234.5678 becomes "1,234.568" in English.
    icu_->numbers = icu::number::NumberFormatter::withLocale(icu_->locale)
                        .precision(icu::number::Precision::maxFraction(3));
    // Filled in local lists on purpose. The two functions called below use the members as soon as
    // they are not empty; with only the text for 0 stored, asking for 1 would read past the end.
    std::vector<std::string> texts, categories;
    texts.reserve(Icu::SMALL);
    categories.reserve(Icu::SMALL);
    for (int i = 0; i < Icu::SMALL; ++i) {
        texts.push_back(format_number(i));
        categories.push_back(plural_category(i));
    }
    icu_->small_text = std::move(texts);
    icu_->small_category = std::move(categories);
}

// Defined here and not in the class because unique_ptr needs the complete Icu type to destroy it,
// and that type is defined in this file.
Bundle::~Bundle() = default;
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;

std::string Bundle::format_number(double number) const {
    // While the constructor is still filling the lists the member is empty, and the number goes on
    // to ICU.
    if (int i = Icu::small_index(number); i >= 0 && !icu_->small_text.empty()) return icu_->small_text[i];
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = icu_->numbers.formatDouble(number, status);
    std::string out;
    if (U_FAILURE(status)) return std::to_string(number);
    formatted.toString(status).toUTF8String(out);
    return out;
}

std::string Bundle::format_number(double number, int min_fraction, int max_fraction, bool grouping) const {
    // Negative digits mean "not set". With no option set the plain version gives the same result
    // and can use the prepared texts.
    if (min_fraction < 0 && max_fraction < 0 && grouping) return format_number(number);
    min_fraction = std::clamp(min_fraction, 0, 20);
    // An unset maximum is 3, or the minimum if that is larger: a minimum of 5 gives exactly 5
    // decimals. A maximum below the minimum is raised to it, as ICU rejects a reversed pair.
    max_fraction = max_fraction < 0 ? std::max(3, min_fraction) : std::clamp(max_fraction, min_fraction, 20);
    // The settings make a new formatter; the one shared by the bundle stays unchanged.
    auto formatter =
        icu_->numbers.precision(icu::number::Precision::minMaxFraction(min_fraction, max_fraction))
            .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter.formatDouble(number, status);
    std::string out;
    if (U_FAILURE(status)) return std::to_string(number);
    formatted.toString(status).toUTF8String(out);
    return out;
}

// Gives the CLDR keyword that variant keys are compared with: in English "one" for 1 and "other"
// for 0 or 2.
std::string Bundle::plural_category(double number) const {
    if (!icu_->plural) return "other";
    if (int i = Icu::small_index(number); i >= 0 && !icu_->small_category.empty())
        return icu_->small_category[i];
    std::string out;
    icu_->plural->select(number).toUTF8String(out);
    return out;
}

namespace {

// Declared ahead because patterns contain select expressions, whose variants contain patterns
// again.
void transform_pattern(Pattern& pattern, const std::function<std::string(std::string_view)>& transform);

// Only the variants' values are rewritten. The selector, the variant keys and the arguments stay
// as they are, so the choice of a variant does not change.
void transform_expr(Expr& expr, const std::function<std::string(std::string_view)>& transform) {
    for (auto& variant : expr.variants) transform_pattern(variant.value, transform);
}

// Works on literal text elements; variables and string literals inside placeables are not passed
// through the transform.
void transform_pattern(Pattern& pattern, const std::function<std::string(std::string_view)>& transform) {
    for (auto& element : pattern.elements) {
        if (!element.expr) {
            element.text = transform(element.text);
        } else if (element.expr->kind == Expr::Kind::Select) {
            // Patterns are built once and owned by the bundle alone, so the copy-on-write is cheap.
            auto copy = std::make_shared<Expr>(*element.expr);
            transform_expr(*copy, transform);
            element.expr = std::move(copy);
        }
    }
}

void transform_entries(StringMap<Entry>& entries, const std::function<std::string(std::string_view)>& fn) {
    for (auto& [id, entry] : entries) {
        if (entry.has_value) transform_pattern(entry.value, fn);
        for (auto& [name, pattern] : entry.attributes) transform_pattern(pattern, fn);
    }
}

}  // namespace

// The returned list holds only clashes with entries that are already in the bundle. Syntax errors
// stay in the resource's own list, so a caller has to read them before handing the resource over.
std::vector<std::string> Bundle::add_resource(Resource resource) {
    std::vector<std::string> errors;
    // Applied before the entries are stored, so resources added after set_transform get the same
    // treatment as those added before it.
    if (transform_) {
        transform_entries(resource.messages, transform_);
        transform_entries(resource.terms, transform_);
    }
    for (auto& [id, entry] : resource.messages) {
        if (!messages_.emplace(id, std::move(entry)).second) errors.push_back("duplicate message: " + id);
    }
    for (auto& [id, entry] : resource.terms) {
        if (!terms_.emplace(id, std::move(entry)).second) errors.push_back("duplicate term: -" + id);
    }
    return errors;
}

// Rewrites the stored entries in place and keeps no original. A second transform therefore works
// on the result of the first, and an empty one only stops the rewriting of later resources.
void Bundle::set_transform(std::function<std::string(std::string_view)> transform) {
    transform_ = std::move(transform);
    if (!transform_) return;
    transform_entries(messages_, transform_);
    transform_entries(terms_, transform_);
}

namespace {

// An empty attribute name asks for the entry's value. The result points into the entry, or is null
// when that part is absent; of two attributes with the same name the first is found.
const Pattern* entry_pattern(const Entry& entry, std::string_view attribute) {
    if (attribute.empty()) return entry.has_value ? &entry.value : nullptr;
    for (const auto& [name, pattern] : entry.attributes) {
        if (name == attribute) return &pattern;
    }
    return nullptr;
}

}  // namespace

// Takes "id" or "id.attribute", split at the first dot. Terms are not searched: they are reachable
// only from within patterns. The pointer leads into the bundle's entry and must not outlive it.
const Pattern* Bundle::find(std::string_view id) const {
    std::string_view attribute;
    if (auto dot = id.find('.'); dot != std::string_view::npos) {
        attribute = id.substr(dot + 1);
        id = id.substr(0, dot);
    }
    auto it = messages_.find(id);
    return it == messages_.end() ? nullptr : entry_pattern(it->second, attribute);
}

// A resolved expression: a text, a number, or nothing (an error already rendered as `text`).
struct Resolved {
    enum class Kind { Text, Number, None } kind = Kind::None;
    std::string text;
    double number = 0;
    // NUMBER()'s options for showing a number; negative digits: the locale's default.
    int min_fraction = -1, max_fraction = -1;
    bool grouping = true;
};

// One resolver serves one format call, so the cycle check and the placeable count cover the
// pattern together with all it refers to.
struct Resolver {
    // Bounds the work of one lookup, so that a resource that references itself in a fan cannot run away.
    static constexpr int MAX_PLACEABLES = 100;

    const Bundle& bundle;
    std::vector<std::string>* errors;
    // A pattern is recognised by its address. It is listed only while it is being resolved, so
    // using the same message twice in a row is no cycle.
    std::vector<const Pattern*> active;  // patterns being resolved, to catch cycles
    int placeables = 0;

    void error(std::string message) const {
        if (errors) errors->push_back(std::move(message));
    }

    void pattern(const Pattern& p, Args args, std::string& out) {
        // Each level of nesting costs a placeable, so the list holds about a hundred patterns at
        // most and a linear search is enough.
        if (std::find(active.begin(), active.end(), &p) != active.end()) {
            error("a message references itself");
            out += "{???}";
            return;
        }
        active.push_back(&p);
        for (const auto& element : p.elements) {
            if (!element.expr) {
                out += element.text;
                continue;
            }
            // The count runs across nested patterns and is never reset: the 101st placeable ends
            // its pattern, and each outer pattern then stops at its own next placeable.
            if (++placeables > MAX_PLACEABLES) {
                error("too many placeables");
                out += "{???}";
                // Leaves only the loop, so the pattern is still taken off the active list below.
                break;
            }
            Resolved value = expr(*element.expr, args);
            // Numbers become text only here. Until then a select can test the value itself, and
            // the options set by NUMBER travel with it.
            if (value.kind == Resolved::Kind::Number) {
                out += bundle.format_number(value.number, value.min_fraction, value.max_fraction,
                                            value.grouping);
            } else {
                out += value.text;
            }
        }
        active.pop_back();
    }

    static const Value* find_arg(Args args, std::string_view name) {
        for (const auto& arg : args) {
            if (arg.name == name) return &arg.value;
        }
        return nullptr;
    }

    // The result is always text, even when the pattern shows nothing but a number, so it cannot
    // choose a plural variant. `p` must not be null.
    Resolved referenced(const Pattern* p, Args args) {
        Resolved r;
        r.kind = Resolved::Kind::Text;
        pattern(*p, args, r.text);
        return r;
    }

    // Formatting goes on after a failure: the placeholder, such as "{$count}", appears in the
    // output and the message goes to the error list.
    Resolved none(std::string shown, std::string message) const {
        error(std::move(message));
        return {Resolved::Kind::None, std::move(shown), 0};
    }

    Resolved expr(const Expr& e, Args args) {
        switch (e.kind) {
        case Expr::Kind::String: return {Resolved::Kind::Text, e.name, 0};
        case Expr::Kind::Number: return {Resolved::Kind::Number, {}, e.number};
        case Expr::Kind::Variable: {
            const Value* value = find_arg(args, e.name);
            if (!value) return none("{$" + e.name + "}", "unknown variable: $" + e.name);
            if (value->is_number()) return {Resolved::Kind::Number, {}, value->number()};
            return {Resolved::Kind::Text, value->text(), 0};
        }
        case Expr::Kind::Message: {
            std::string shown = e.attribute.empty() ? e.name : e.name + "." + e.attribute;
            auto it = bundle.messages_.find(e.name);
            const Pattern* p =
                it == bundle.messages_.end() ? nullptr : entry_pattern(it->second, e.attribute);
            if (!p) return none("{" + shown + "}", "unknown message: " + shown);
            // A message, unlike a term, is resolved with the caller's arguments.
            return referenced(p, args);
        }
        case Expr::Kind::Term: {
            std::string shown = e.attribute.empty() ? "-" + e.name : "-" + e.name + "." + e.attribute;
            auto it = bundle.terms_.find(e.name);
            const Pattern* p = it == bundle.terms_.end() ? nullptr : entry_pattern(it->second, e.attribute);
            if (!p) return none("{" + shown + "}", "unknown term: " + shown);
            // A term sees only the arguments given to it, never the caller's.
            std::vector<Arg> own;
            // Positional arguments given to a term are ignored.
            for (const auto& [name, value] : e.named) {
                Resolved r = expr(value, {});
                if (r.kind == Resolved::Kind::Number) {
                    own.push_back({name, Value(r.number)});
                } else {
                    own.push_back({name, Value(r.text)});
                }
            }
            return referenced(p, own);
        }
        case Expr::Kind::Function:
            if (e.name == "NUMBER") return number_function(e, args);
            return none("{" + e.name + "()}", "unknown function: " + e.name);
        case Expr::Kind::Select: return select(e, args);
        }
        return {};
    }

    Resolved number_function(const Expr& e, Args args) {
        if (e.positional.size() != 1) return none("{NUMBER()}", "NUMBER takes one number");
        Resolved value = expr(e.positional[0], args);
        // Passed on unchanged, so NUMBER($n) without an argument n shows "{$n}" and reports the
        // variable, not the function.
        if (value.kind == Resolved::Kind::None) return value;
        // A text is not converted, even if it reads like a number.
        if (value.kind != Resolved::Kind::Number) return none("{NUMBER()}", "NUMBER of a text");
        // A literal may hold any number; it is brought into the range of digits before it becomes an int.
        auto digits = [](double number) { return static_cast<int>(std::clamp(number, 0.0, 20.0)); };
        // Unknown options, and digit options given as a string, are skipped without an error.
        for (const auto& [name, option] : e.named) {
            if (name == "minimumFractionDigits" && option.kind == Expr::Kind::Number) {
                value.min_fraction = digits(option.number);
            } else if (name == "maximumFractionDigits" && option.kind == Expr::Kind::Number) {
                value.max_fraction = digits(option.number);
            } else if (name == "useGrouping") {
                // Grouping is compared by its written text: only "false" turns it off, and other
                // values leave it on.
                value.grouping = option.name != "false";
            }
        }
        return value;
    }

    Resolved select(const Expr& e, Args args) {
        Resolved selector = expr(*e.selector, args);
        const Variant* chosen = &e.variants[e.default_variant];
        // When the selector failed, its error is recorded already and the default variant is used.
        if (selector.kind != Resolved::Kind::None) {
            std::string category;
            if (selector.kind == Resolved::Kind::Number) category = bundle.plural_category(selector.number);
            // The first match in source order wins. With [0], [one] and *[other] in English, 0
            // takes the exact key, 1 takes "one" and 5 takes "other"; an exact [1] placed after
            // [one] would never be chosen.
            for (const auto& variant : e.variants) {
                bool match = false;
                if (selector.kind == Resolved::Kind::Text) {
                    // A text matches identifier keys only: the text "1" does not choose the
                    // variant [1].
                    match = !variant.numeric && variant.key == selector.text;
                } else if (variant.numeric) {
                    match = variant.number == selector.number;
                } else {
                    match = variant.key == category;
                }
                if (match) {
                    chosen = &variant;
                    break;
                }
            }
        }
        return referenced(&chosen->value, args);
    }
};

std::string Bundle::format(const Pattern& pattern, Args args, std::vector<std::string>* errors) const {
    // A pattern of plain text needs no resolver and is returned as it is.
    if (pattern.elements.size() == 1 && !pattern.elements[0].expr) return pattern.elements[0].text;
    // `errors` may be null, in which case problems show only as placeholders in the text.
    Resolver resolver{*this, errors, {}, 0};
    std::string out;
    resolver.pattern(pattern, args, out);
    return out;
}

}  // namespace tavrine::app::fluent
