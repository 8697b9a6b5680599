/*
 * Checks the path of a message from the embedded English resource to the finished text: parsing
 * the resource, choosing languages, filling in arguments and, when asked for, pseudo-localizing.
 * Most tests build their own loader from explicit request values, so they do not depend on the
 * language of the machine; the process-wide lookup is tried apart from them. The smaller functions
 * for negotiation, factor parsing and accenting are also called directly, with tables of inputs
 * and exact results.
 */
#include "services/i18n.h"
#include "services/qstring_utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrine::app::i18n {
namespace {

// Pass a language here: with nullopt the request would take the system's languages. Leaving
// `pseudo` out counts as the variable being unset.
Loader make_loader(std::optional<std::string_view> lang,
                   std::optional<std::string_view> pseudo = std::nullopt) {
    auto loader = Loader::create(request_from(lang, pseudo));
    EXPECT_TRUE(loader.has_value());
    return std::move(*loader);
}

std::string format(const Loader& loader, std::string_view id, std::initializer_list<FluentArg> args = {}) {
    // Args is built from a pointer and a count over the initializer list, whose array lives until
    // the caller's full expression ends, long enough for this call.
    return loader.format(id, fluent::Args(args.begin(), args.size()));
}

TEST(Messages, ResourceParsesCleanlyAndHoldsTheProgramsIds) {
    auto source = EmbeddedMessages::load(EmbeddedMessages::RESOURCE);
    ASSERT_TRUE(source.has_value());
    // The newline is part of the expected prefix, so a resource embedded with CRLF line ends fails
    // here too.
    EXPECT_TRUE(
        source->starts_with("# Tavrine's English text, and the fallback for every other language.\n"));
    fluent::Resource resource = fluent::parse(*source);
    // Reports each parse error as its own failure with its line, so one run shows them all instead
    // of stopping at the first.
    for (const auto& error : resource.errors) ADD_FAILURE() << "line " << error.line << ": " << error.message;

    Loader loader = make_loader("en-US");
    // Kept by hand: an id in this list that the resource lacks fails below under its own name.
    const char* ids[] = {
        "app-name",
        "window-title",
        "toast-open-failed",
        "toast-reopen-failed",
        "toast-update-check-failed",
        "comment-apply",
        "flash-comment-applied",
        "send-to-agent",
        "flash-refreshed",
        "flash-no-discard-to-undo",
        "status-no-hidden-lines",
        "files-filter",
        "commit-summary",
        "commit-description",
        "composer-comment-placeholder",
        "composer-reply-placeholder",
        "palette-placeholder",
        "picker-base",
        "picker-switch",
        "picker-worktree-folder-placeholder",
        "history-find",
        "settings-git-placeholder",
        "time-just-now",
        "time-ago",
        "time-span",
        "month-short",
        "date",
        "date-time",
        "menu-app",
        "menu-about",
        "menu-check-updates",
        "menu-settings",
        "menu-install-cli",
        "menu-quit",
        "menu-file",
        "menu-open-repo",
        "menu-close-tab",
        "menu-switch-branch",
        "menu-refresh",
        "menu-repository",
        "menu-fetch",
        "menu-pull",
        "menu-push",
        "menu-stage-all",
        "menu-undo-discard",
        "menu-view",
        "menu-command-palette",
        "menu-toggle-sidebar",
        "menu-toggle-layout",
        "menu-toggle-all-branches",
        "menu-file-history",
        "menu-collapse-all",
        "menu-expand-all",
        "menu-more-context",
        "menu-whole-file",
        "menu-go",
        "menu-next-hunk",
        "menu-prev-hunk",
        "menu-next-file",
        "menu-prev-file",
        "menu-next-comment",
        "menu-prev-comment",
        "menu-next-tab",
        "menu-prev-tab",
    };
    for (const char* id : ids) EXPECT_TRUE(loader.has(id)) << id;
}

TEST(Messages, EnglishTextsWithArguments) {
    Loader loader = make_loader("en-US");
    EXPECT_EQ(format(loader, "menu-open-repo"), "Open Repository…");
    EXPECT_EQ(format(loader, "window-title", {{"repo", "tavrine"}}), "tavrine — Tavrine");
    EXPECT_EQ(format(loader, "toast-open-failed", {{"name", "my repo"}}), "Couldn't open my repo");
    EXPECT_EQ(format(loader, "flash-comment-applied", {{"id", "a1b2c3"}}), "Applied suggestion #a1b2c3");
    // The unit argument picks the suffix: minutes give "m" and months "mo", so 5 minutes and 5
    // months stay distinct.
    EXPECT_EQ(format(loader, "time-ago", {{"count", 5}, {"unit", "minutes"}}), "5m ago");
    EXPECT_EQ(format(loader, "time-span", {{"count", 4}, {"unit", "months"}}), "4mo");
    // The month goes in as a number that selects its short name, 1 giving "Jan". The year goes in
    // as text, so its digits come out as given, without grouping.
    EXPECT_EQ(format(loader, "date", {{"day", 5}, {"month", 1}, {"year", "10000"}}), "5 Jan 10000");
    EXPECT_EQ(format(loader, "date", {{"day", 29}, {"month", 2}, {"year", "2000"}}), "29 Feb 2000");
}

TEST(Messages, UnknownIdAndMissingArgument) {
    Loader loader = make_loader("en-US");
    ::testing::internal::CaptureStderr();
    // Capturing stderr around this one lookup ties the logged line to the unknown id. The caller
    // still gets a visible text naming the id, not an empty one.
    std::string text = format(loader, "nope");
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "No localization for id: \"nope\"");
    EXPECT_NE(logged.find("\"nope\""), std::string::npos) << logged;
    // A known message with an argument left out keeps its text and shows the placeholder in
    // braces.
    EXPECT_EQ(format(loader, "toast-open-failed"), "Couldn't open {$name}");
}

TEST(Messages, ProcessWideLookup) {
    EXPECT_EQ(t("app-name"), "Tavrine");
    // The ä and the dash take more than one byte in UTF-8, so a conversion to QString that treated
    // bytes as characters would fail here.
    EXPECT_EQ(tq("window-title", {{"repo", std::string("räpo")}}), QString("räpo — Tavrine"));
}

TEST(Languages, RequestAndFallback) {
    // Well-formed tags are normalised: an underscore becomes a hyphen, the language goes to lower
    // case, the script to title case and the region to upper case, so "EN-latn-us" is requested as
    // "en-Latn-US". A malformed tag, or one with a "-u-" extension, leaves the list empty.
    struct Case {
        std::string_view lang;
        std::vector<std::string> requested;
    } cases[] = {
        {"fr-FR", {"fr-FR"}},
        {"de_ch", {"de-CH"}},
        {"EN-latn-us", {"en-Latn-US"}},
        {"sl-rozaj-biske", {"sl-rozaj-biske"}},
        {"not a language", {}},
        {"", {}},
        {"en-", {}},
        {"x", {}},
        {"en-US-u-ca-buddhist", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(request_from(c.lang, std::nullopt).languages, c.requested) << c.lang;
        Loader loader = make_loader(c.lang);
        // Whatever was asked for, the loader ends up with English alone, so even a rejected tag
        // still gives usable text.
        EXPECT_EQ(loader.languages(), std::vector<std::string>{"en-US"}) << c.lang;
        EXPECT_EQ(format(loader, "menu-fetch"), "Fetch") << c.lang;
    }
    // A value that is not UTF-8 counts as unset: the system's languages are asked for.
    EXPECT_EQ(request_from("\xff\xfe", std::nullopt).languages,
              request_from(std::nullopt, std::nullopt).languages);
}

TEST(Languages, NegotiationKeepsRequestedOrderAndAddsTheFallback) {
    std::vector<std::string> available{"en-US", "en-GB", "de-DE", "fr"};
    EXPECT_EQ(negotiate({"en-GB"}, available, "en-US"), (std::vector<std::string>{"en-GB", "en-US"}));
    // A bare "de" matches the regional "de-DE", and "fr-CA" falls back to the bare "fr". Results
    // follow the order of the request, not that of `available`, with the fallback last.
    EXPECT_EQ(negotiate({"de", "fr-CA"}, available, "en-US"),
              (std::vector<std::string>{"de-DE", "fr", "en-US"}));
    EXPECT_EQ(negotiate({"ja"}, available, "en-US"), (std::vector<std::string>{"en-US"}));
    EXPECT_EQ(negotiate({}, available, "en-US"), (std::vector<std::string>{"en-US"}));
}

TEST(Pseudo, FactorFromTheEnvironmentValue) {
    // Spaces around the number and a plus sign are accepted. Positive values up to 1 would not
    // lengthen anything and give 1.4, so "0.5" and "1" read alike. Zero, negatives, NaN and text
    // that is not wholly a number leave the feature off.
    struct Case {
        std::string_view value;
        std::optional<float> factor;
    } cases[] = {
        {"2", 2.0f},
        {" 3.5 ", 3.5f},
        {"+2", 2.0f},
        {"1", 1.4f},
        {"0.5", 1.4f},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"yes", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {"2x", std::nullopt},
        // Huge factors would pad every text beyond any memory: they stop at the cap.
        {"inf", MAX_PSEUDO_FACTOR},
        {"1e30", MAX_PSEUDO_FACTOR},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_pseudo_factor(c.value), c.factor) << c.value;
}

TEST(Pseudo, AccentsAndPads) {
    // Padding repeats the accented letters from the start. "Open Repository…" has 16 characters,
    // and 16 times 1.4 is 22.4, so seven letters are added to reach 23, skipping the space. Very
    // short pieces still gain two letters. Outer whitespace, the no-break space included, stays
    // outside the brackets, a blank piece is unchanged, and a piece without letters gets brackets
    // only.
    struct Case {
        std::string_view piece;
        float factor;
        std::string_view expected;
    } cases[] = {
        {"Fetch", 1.4f, "[ƑéţçĥƑé]"},
        {"Fetch", 2.0f, "[ƑéţçĥƑéţçĥ]"},
        {"Open Repository…", 1.4f, "[Óþéñ Ŕéþóšíţóŕý…ÓþéñŔéþ]"},
        {"a", 1.4f, "[ááá]"},
        {" of ", 1.4f, " [óƒóƒ] "},
        {"   ", 1.4f, "   "},
        {"", 1.4f, ""},
        {"…", 1.4f, "[…]"},
        {"42!", 1.4f, "[42!]"},
        {"zZ", 1.4f, "[žŽžŽ]"},
        {"Ünï 1", 1.4f, "[Üñï 1Üñ]"},
        {"\u00a0x\u2003", 1.4f, "\u00a0[ẋẋẋ]\u2003"},
    };
    for (const auto& c : cases) EXPECT_EQ(pseudo_localize(c.piece, c.factor), c.expected) << c.piece;
    // Even an unbounded factor gives a bounded text.
    std::string huge = pseudo_localize("Fetch", std::numeric_limits<float>::infinity());
    // Infinity is passed straight in, past the parser, so the cap has to hold inside
    // pseudo_localize as well.
    EXPECT_EQ(huge, pseudo_localize("Fetch", MAX_PSEUDO_FACTOR));
    EXPECT_LT(huge.size(), 200u);
}

TEST(Pseudo, LoaderTransformsLiteralsButNotArguments) {
    Loader loader = make_loader("en-US", "1");
    EXPECT_EQ(loader.pseudo_factor(), 1.4f);
    EXPECT_EQ(format(loader, "menu-fetch"), "[ƑéţçĥƑé]");
    // The literal before the argument is one piece: its trailing space stays outside the brackets,
    // and "repo" comes through unaccented, as names and paths must remain readable.
    EXPECT_EQ(format(loader, "toast-open-failed", {{"name", "repo"}}), "[Çóúĺđñ'ţ óþéñÇóúĺđñ] repo");
    Loader off = make_loader("en-US", "yes");
    EXPECT_EQ(off.pseudo_factor(), std::nullopt);
    EXPECT_EQ(format(off, "menu-fetch"), "Fetch");
    Loader capped = make_loader("en-US", "inf");
    EXPECT_EQ(capped.pseudo_factor(), MAX_PSEUDO_FACTOR);
    EXPECT_EQ(format(capped, "menu-fetch"), pseudo_localize("Fetch", MAX_PSEUDO_FACTOR));
}

TEST(Messages, EmbeddedSourceMatchesItsOneNameExactly) {
    EXPECT_EQ(EmbeddedMessages::list(), std::vector<std::string>{"en-US/tavrine-app.ftl"});
    // A backslash is taken as a separator. Otherwise the name must match exactly: other case, a
    // leading slash or a trailing space finds nothing.
    EXPECT_TRUE(EmbeddedMessages::load("en-US\\tavrine-app.ftl").has_value());
    for (std::string_view path : {"en-us/tavrine-app.ftl", "/en-US/tavrine-app.ftl", "en-US/tavrine-app.ftl ",
                                  "en-US/", "tavrine-app.ftl"}) {
        EXPECT_FALSE(EmbeddedMessages::load(path).has_value()) << path;
    }
}

}  // namespace
}  // namespace tavrine::app::i18n
