/*
 * Finds the texts of the interface by message id. A request, taken from the environment or the
 * system's languages, is negotiated against the embedded languages, and each chosen one is parsed
 * into a bundle; `Loader` keeps the bundles in order of preference and formats from the first that
 * has the id. The process shares one loader, built at the first use of `init_i18n`, `t` or `tq`
 * and constant afterwards. Pseudo-localisation, when asked for, is a transform set on the bundles,
 * so callers do not notice it.
 */
#include "services/i18n.h"

#include "services/qstring_utf8.h"

#include <QLocale>
#include <QResource>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "text/text.h"

// The resource compiler's registration of messages.qrc; a static library needs it called explicitly.
static void init_message_resources() { Q_INIT_RESOURCE(messages); }

namespace tavrine::app {

namespace {

constexpr std::string_view DOMAIN_FILE = "tavrine-app.ftl";
constexpr std::string_view FALLBACK = "en-US";

}  // namespace

// The returned view stays valid for the rest of the run, as it points into a static byte array.
std::optional<std::string_view> EmbeddedMessages::load(std::string_view path) {
    std::string normalized(path);
    // Lets a path written with backslashes match too.
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    if (normalized != RESOURCE) return std::nullopt;
    // Filled once, at the first matching call. The resources must be registered before `QResource`
    // looks the file up, or it would not be found.
    static const QByteArray bytes = [] {
        init_message_resources();
        QResource resource(QStringLiteral(":/en-US/tavrine-app.ftl"));
        return resource.isValid() ? resource.uncompressedData() : QByteArray();
    }();
    if (bytes.isEmpty()) return std::nullopt;
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<std::string> EmbeddedMessages::list() { return {std::string(RESOURCE)}; }

namespace i18n {

namespace {

// The cast matters: the character functions are undefined for negative values, which bytes above
// 127 can be. An empty string gives true, so callers check the length as well.
bool all_of(std::string_view s, int (*pred)(int)) {
    return std::all_of(s.begin(), s.end(),
                       [pred](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

struct LanguageParts {
    std::string language, script, region;
};

// Splits a tag by the length of its parts: "zh-hant-tw" gives "zh", "hant" and "tw", and "es-419"
// has region "419". Letter case is kept, so the caller lowers it before comparing.
LanguageParts parts_of(std::string_view tag) {
    LanguageParts parts;
    auto subtags = text::split(tag, '-');
    parts.language = subtags.empty() ? "" : std::string(subtags[0]);
    for (std::size_t i = 1; i < subtags.size(); ++i) {
        if (subtags[i].size() == 4 && parts.region.empty())
            parts.script = subtags[i];
        else if (subtags[i].size() == 2 || (subtags[i].size() == 3 && all_of(subtags[i], isdigit)))
            parts.region = subtags[i];
    }
    return parts;
}

// Prints an id only the first time it is missing; a label that is drawn again and again would
// otherwise flood the output. The lock guards the set and keeps the check and the insertion
// together.
void log_unknown_id(std::string_view id) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> logged;
    std::lock_guard lock(mutex);
    if (logged.contains(id)) return;
    logged.emplace(id);
    std::fprintf(stderr, "tavrine: no localization for id: \"%.*s\"\n", static_cast<int>(id.size()),
                 id.data());
}

}  // namespace

// "1.6" gives 1.6 and "+1.6" the same; "1" and "0.5" act as a plain switch and give 1.4; "0",
// "-2", "nan" and "1.6x" give nothing.
std::optional<float> parse_pseudo_factor(std::string_view value) {
    value = text::trim(value);
    // `from_chars` does not accept a leading plus sign.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    float number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    if (std::isnan(number)) return std::nullopt;
    // The cap also covers "inf", which `from_chars` reads as a number.
    if (number > 1) return std::min(number, MAX_PSEUDO_FACTOR);
    if (number > 0) return 1.4f;
    return std::nullopt;
}

// Brings a tag into its usual form: "ZH_hant_tw" becomes "zh-Hant-TW". Parts must come in the
// order language, script, region, variants; one bad part refuses the whole tag.
std::optional<std::string> parse_language(std::string_view value) {
    auto subtags = text::split(value, value.find('_') != std::string_view::npos ? '_' : '-');
    // Mixed separators are refused, so a locale name such as "en_US.UTF-8" gives nothing.
    if (value.find('_') != std::string_view::npos && value.find('-') != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t i = 0;
    auto is_alnum = [](std::string_view s) { return all_of(s, isalnum); };
    std::string_view language = subtags[i++];
    // Two to three or five to eight letters. Four is left out, as that length marks a script, and
    // the "C" locale is too short.
    if (!((language.size() >= 2 && language.size() <= 3) || (language.size() >= 5 && language.size() <= 8)) ||
        !all_of(language, isalpha)) {
        return std::nullopt;
    }
    std::string out = lower(language);
    if (i < subtags.size() && subtags[i].size() == 4 && all_of(subtags[i], isalpha)) {
        std::string script = lower(subtags[i++]);
        script[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(script[0])));
        out += "-" + script;
    }
    if (i < subtags.size() && ((subtags[i].size() == 2 && all_of(subtags[i], isalpha)) ||
                               (subtags[i].size() == 3 && all_of(subtags[i], isdigit)))) {
        out += "-" + upper(subtags[i++]);
    }
    // What remains must be variants: "de-1996" passes by its leading digit and "sl-rozaj" by its
    // length, but "en-US-x" is refused.
    for (; i < subtags.size(); ++i) {
        std::string_view variant = subtags[i];
        bool long_form = variant.size() >= 5 && variant.size() <= 8 && is_alnum(variant);
        bool digit_form =
            variant.size() == 4 && std::isdigit(static_cast<unsigned char>(variant[0])) && is_alnum(variant);
        if (!long_form && !digit_form) return std::nullopt;
        out += "-" + lower(variant);
    }
    return out;
}

// A given `lang` replaces the system's languages even when it does not parse; the list then stays
// empty and negotiation leaves just the fallback. One that is not UTF-8 counts as not given.
Request request_from(std::optional<std::string_view> lang, std::optional<std::string_view> pseudo) {
    Request request;
    if (lang && text::is_utf8(*lang)) {
        if (auto language = parse_language(*lang)) request.languages.push_back(*language);
    } else {
        for (const QString& name : QLocale::system().uiLanguages()) {
            if (auto language = parse_language(to_utf8(name))) request.languages.push_back(*language);
        }
    }
    if (pseudo && text::is_utf8(*pseudo)) request.pseudo_factor = parse_pseudo_factor(*pseudo);
    return request;
}

Request request_from_environment() {
    // A variable that is set but empty gives an empty view, which is not the same as an unset one.
    // The views point into the environment, and `request_from` is done with them when it returns.
    auto env = [](const char* name) -> std::optional<std::string_view> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string_view(value);
    };
    return request_from(env("TAVRINE_LANG"), env("TAVRINE_PSEUDO"));
}

// For "pt-BR" with "pt-PT", "pt-BR" and "en-US" available and "en-US" as fallback, the result is
// "pt-BR", "pt-PT", "en-US": the same region first, then the same language elsewhere, then the
// fallback.
std::vector<std::string> negotiate(const std::vector<std::string>& requested,
                                   const std::vector<std::string>& available, const std::string& fallback) {
    std::vector<std::string> chosen;
    auto add = [&](const std::string& language) {
        if (std::find(chosen.begin(), chosen.end(), language) == chosen.end()) chosen.push_back(language);
    };
    for (const auto& want : requested) {
        LanguageParts w = parts_of(lower(want));
        std::vector<std::string> same_region, same_language;
        for (const auto& have : available) {
            LanguageParts h = parts_of(lower(have));
            if (h.language != w.language) continue;
            // Scripts exclude each other only when both are named: "zh-Hant" refuses "zh-Hans" but
            // accepts "zh-TW".
            if (!w.script.empty() && !h.script.empty() && w.script != h.script) continue;
            // A request without a region matches every region, so "pt" takes the available ones in
            // their given order.
            bool region_matches = w.region.empty() || h.region == w.region;
            (region_matches ? same_region : same_language).push_back(have);
        }
        for (const auto& language : same_region) add(language);
        for (const auto& language : same_language) add(language);
    }
    // Added last, so the result is never empty; if the fallback was chosen earlier, it keeps that
    // better place.
    add(fallback);
    return chosen;
}

// Makes text look foreign and longer while it stays readable. "Save " with factor 1.4 has four
// characters to grow by 1.6, rounded up to 2, and becomes "[ŠáṽéŠá] ".
std::string pseudo_localize(std::string_view piece, float factor) {
    // The 26 small letters come first, then the 26 capitals, so a capital's index starts at 26.
    // Both halves must stay complete and in alphabetical order.
    static constexpr char32_t ACCENTED[] = U"áƀçđéƒĝĥíĵķĺɱñóþǫŕšţúṽŵẋýžÁƁÇĐÉƑĜĤÍĴĶĹṀÑÓÞǪŔŠŢÚṼŴẊÝŽ";
    factor = std::min(factor, MAX_PSEUDO_FACTOR);

    std::vector<char32_t> chars;
    chars.reserve(piece.size());
    // `U8_NEXT` moves `i` past each character and gives a negative value for malformed bytes,
    // which become the replacement character.
    for (int32_t i = 0, n = static_cast<int32_t>(piece.size()); i < n;) {
        UChar32 c;
        U8_NEXT(piece.data(), i, n, c);
        chars.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    std::size_t begin = 0, end = chars.size();
    while (begin < end && u_isUWhiteSpace(static_cast<UChar32>(chars[begin]))) ++begin;
    while (end > begin && u_isUWhiteSpace(static_cast<UChar32>(chars[end - 1]))) --end;
    // A piece of nothing but white space, such as the gap between two placeholders, stays as it
    // is, without brackets.
    if (begin == end) return std::string(piece);

    auto append = [](std::string& out, char32_t c) {
        char buffer[4];
        int32_t length = 0;
        UBool error = false;
        U8_APPEND(buffer, length, 4, static_cast<UChar32>(c), error);
        (void)error;  // every code point here is valid and fits
        out.append(buffer, static_cast<std::size_t>(length));
    };
    auto is_letter = [](char32_t c) { return c < 0x80 ? std::isalpha(static_cast<int>(c)) != 0 : false; };
    auto is_alphabetic = [&](char32_t c) {
        return is_letter(c) || (c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC));
    };

    std::vector<char32_t> body;
    body.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        char32_t c = chars[i];
        if (c >= 'a' && c <= 'z')
            c = ACCENTED[c - 'a'];
        else if (c >= 'A' && c <= 'Z')
            c = ACCENTED[26 + (c - 'A')];
        body.push_back(c);
    }
    // Growth counts characters, not bytes, since accented letters take several bytes in UTF-8.
    // Short pieces still get two.
    float growth = (factor - 1.0f) * static_cast<float>(body.size());
    auto padding = std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(growth)));

    // The padding repeats letters alone, so digits and signs are not doubled: "123" becomes
    // "[123]".
    std::vector<char32_t> letters;
    for (char32_t c : body) {
        if (is_alphabetic(c)) letters.push_back(c);
    }

    std::string out;
    for (std::size_t i = 0; i < begin; ++i) append(out, chars[i]);
    out += '[';
    for (char32_t c : body) append(out, c);
    // The test for empty comes first, or the remainder would divide by zero.
    for (std::size_t i = 0; !letters.empty() && i < padding; ++i) append(out, letters[i % letters.size()]);
    // The outer white space stays outside the brackets, so the spacing to neighbouring pieces is
    // unchanged.
    out += ']';
    for (std::size_t i = end; i < chars.size(); ++i) append(out, chars[i]);
    return out;
}

// Gives nothing when not even the fallback language can be loaded.
std::optional<Loader> Loader::create(const Request& request) {
    std::vector<std::string> available;
    for (const auto& name : EmbeddedMessages::list()) {
        // The part before the slash is the language: "en-US/tavrine-app.ftl" offers "en-US". Names
        // with another file part are passed over.
        auto slash = name.find('/');
        if (slash != std::string::npos && std::string_view(name).substr(slash + 1) == DOMAIN_FILE) {
            available.push_back(name.substr(0, slash));
        }
    }
    auto load = [](const std::string& language) -> std::optional<fluent::Bundle> {
        auto source = EmbeddedMessages::load(language + "/" + std::string(DOMAIN_FILE));
        if (!source) return std::nullopt;
        fluent::Resource resource = fluent::parse(*source);
        // Errors in a message file are printed but do not stop the load; what did parse goes into
        // the bundle.
        for (const auto& error : resource.errors) {
            std::fprintf(stderr, "tavrine: %s/%.*s:%zu: %s\n", language.c_str(),
                         static_cast<int>(DOMAIN_FILE.size()), DOMAIN_FILE.data(), error.line,
                         error.message.c_str());
        }
        fluent::Bundle bundle(language);
        bundle.add_resource(std::move(resource));
        return bundle;
    };

    Loader loader;
    for (const auto& language : negotiate(request.languages, available, std::string(FALLBACK))) {
        // The order of the bundles is the order `format` searches, so it must stay that of the
        // negotiation. A language without a source is left out.
        if (auto bundle = load(language)) loader.bundles_.push_back(std::move(*bundle));
    }
    if (loader.bundles_.empty()) {
        auto bundle = load(std::string(FALLBACK));
        if (!bundle) return std::nullopt;
        loader.bundles_.push_back(std::move(*bundle));
    }
    if (request.pseudo_factor) {
        float factor = std::min(*request.pseudo_factor, MAX_PSEUDO_FACTOR);
        loader.pseudo_factor_ = factor;
        for (auto& bundle : loader.bundles_) {
            // The factor is captured by value, because the transform runs long after this function
            // has returned.
            bundle.set_transform([factor](std::string_view piece) { return pseudo_localize(piece, factor); });
        }
    }
    return loader;
}

std::vector<std::string> Loader::languages() const {
    std::vector<std::string> out;
    for (const auto& bundle : bundles_) out.push_back(bundle.locale());
    return out;
}

bool Loader::has(std::string_view id) const {
    return std::any_of(bundles_.begin(), bundles_.end(),
                       [&](const auto& b) { return b.find(id) != nullptr; });
}

// The search runs for each message, so a text missing in the preferred language comes from the
// next bundle. An id that no bundle has gives a visible sentence, not an empty label.
std::string Loader::format(std::string_view id, fluent::Args args) const {
    for (const auto& bundle : bundles_) {
        if (const fluent::Pattern* pattern = bundle.find(id)) return bundle.format(*pattern, args);
    }
    log_unknown_id(id);
    return "No localization for id: \"" + std::string(id) + "\"";
}

// The environment is read once, at the first call, so changing the variables later has no effect.
// The static is initialised once even if several threads arrive together.
const Loader& init_i18n() {
    static const Loader instance = [] {
        auto created = Loader::create(request_from_environment());
        // Without a single bundle there is no text to show, so the program stops here.
        if (!created) {
            std::fprintf(stderr, "tavrine: fatal: the bundled English messages load\n");
            std::abort();
        }
        return std::move(*created);
    }();
    return instance;
}

}  // namespace i18n

std::string t(std::string_view id) { return i18n::init_i18n().format(id, {}); }
std::string t(std::string_view id, std::initializer_list<FluentArg> args) {
    // The array behind the braced list lives until the caller's expression ends, so a pointer and
    // a count are enough for the formatting.
    return i18n::init_i18n().format(id, fluent::Args(args.begin(), args.size()));
}
std::string t(std::string_view id, fluent::Args args) { return i18n::init_i18n().format(id, args); }

QString tq(std::string_view id) { return to_qstring(t(id)); }
QString tq(std::string_view id, std::initializer_list<FluentArg> args) { return to_qstring(t(id, args)); }
QString tq(std::string_view id, fluent::Args args) { return to_qstring(t(id, args)); }

}  // namespace tavrine::app
