// Interface text: every label, tooltip and message is a Fluent message looked up by its id with named
// arguments, from the English resource built into the program (also the fallback for every language).
//
//     t("menu-fetch")                                   -> "Fetch"
//     t("toast-open-failed", {{"name", folder}})        -> "Couldn't open tavrine"
//     t("time-ago", {{"count", 5}, {"unit", "minutes"}}) -> "5m ago"
//
// TAVRINE_LANG picks the language (else the system's preferred ones) and TAVRINE_PSEUDO switches on the
// pseudo-localisation that shows untranslated or clipped texts; both are read once, at the first lookup.
#pragma once

#include <QString>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/fluent.h"

namespace tavrine::app {

using FluentArg = fluent::Arg;
using FluentValue = fluent::Value;

// The text of a message. An unknown id gives `No localization for id: "<id>"` (and a line on standard
// error, once per id); an argument the message names but the call lacks shows as "{$name}".
[[nodiscard]] std::string t(std::string_view id);
[[nodiscard]] std::string t(std::string_view id, std::initializer_list<FluentArg> args);
[[nodiscard]] std::string t(std::string_view id, fluent::Args args);
// The same as a QString, for widgets.
[[nodiscard]] QString tq(std::string_view id);
[[nodiscard]] QString tq(std::string_view id, std::initializer_list<FluentArg> args);
[[nodiscard]] QString tq(std::string_view id, fluent::Args args);

// The asset source of the message resources: exactly one file, "en-US/tavrine-app.ftl".
class EmbeddedMessages {
public:
    static constexpr std::string_view RESOURCE = "en-US/tavrine-app.ftl";
    // The resource's bytes when `path`, with backslashes read as slashes, names it exactly.
    [[nodiscard]] static std::optional<std::string_view> load(std::string_view path);
    [[nodiscard]] static std::vector<std::string> list();
};

namespace i18n {

// What the environment asks for: the requested languages in priority order and the pseudo-localisation
// factor (none: off).
struct Request {
    std::vector<std::string> languages;
    std::optional<float> pseudo_factor;
};

// Pseudo-localisation grows each text by this factor at most: larger requests (up to inf) are cut to it,
// since the padding is allocated.
inline constexpr float MAX_PSEUDO_FACTOR = 10.0f;

// TAVRINE_PSEUDO's value: above 1 it is the factor (at most MAX_PSEUDO_FACTOR), above 0 up to 1 gives
// 1.4, anything else (0, negative, not a number) none.
[[nodiscard]] std::optional<float> parse_pseudo_factor(std::string_view value);
// A BCP 47 language identifier ("de-CH", "sr-Latn-RS") in its canonical case; none when malformed.
[[nodiscard]] std::optional<std::string> parse_language(std::string_view value);
// The request from TAVRINE_LANG and TAVRINE_PSEUDO (unset: nullopt), else the system's languages.
[[nodiscard]] Request request_from(std::optional<std::string_view> lang,
                                   std::optional<std::string_view> pseudo);
[[nodiscard]] Request request_from_environment();

// Filtering negotiation: each requested language keeps the available ones that match it (same language
// subtag, then the same region when both name one ahead of the rest), and the fallback comes last.
[[nodiscard]] std::vector<std::string> negotiate(const std::vector<std::string>& requested,
                                                 const std::vector<std::string>& available,
                                                 const std::string& fallback);

// One literal piece of text, accented and padded in brackets: "Fetch" -> "[ƑéţçĥƑé]" at the factor 1.4.
// Surrounding whitespace stays outside the brackets; a piece of only whitespace comes back unchanged.
[[nodiscard]] std::string pseudo_localize(std::string_view piece, float factor = 1.4f);

// The message loader: the chosen languages, each a bundle, looked up in priority order.
class Loader {
public:
    // Never fails for the built-in English resource; `nullopt` only when it cannot be loaded at all.
    [[nodiscard]] static std::optional<Loader> create(const Request& request);

    [[nodiscard]] std::vector<std::string> languages() const;
    [[nodiscard]] std::optional<float> pseudo_factor() const { return pseudo_factor_; }
    [[nodiscard]] bool has(std::string_view id) const;
    [[nodiscard]] std::string format(std::string_view id, fluent::Args args) const;

private:
    std::vector<fluent::Bundle> bundles_;
    std::optional<float> pseudo_factor_;
};

// LOADER, the process-wide loader: built from the environment at the first call (under a once guard;
// a concurrent first caller waits), then the same for the life of the process.
[[nodiscard]] const Loader& init_i18n();

}  // namespace i18n
}  // namespace tavrine::app
