/*
 * Splits a version text into numbers and identifiers, and orders two such versions. parse_semver()
 * cuts the text from the back, build first, then pre-release, then the three numbers, and gives up
 * at the first bad part. The comparison relies on what parsing has ruled out, above all leading
 * zeros in numeric identifiers.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace tavrine::app::updater {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// "0" passes and "01" does not. A value too large for 64 bits is refused and not wrapped, because
// from_chars reports it as an error.
std::optional<uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Empty parts are kept: "a..b" gives three and an empty text gives one. That is how "1.2.3-" and
// "1.2.3+" get refused, as identifier_chars() rejects an empty part.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The build goes first because it may hold dashes: in "1.2.3+a-b" the dash starts no
    // pre-release.
    if (size_t plus = text.find('+'); plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        for (std::string_view id : split(build, '.'))
            if (!identifier_chars(id)) return std::nullopt;
        v.build = build;
        text = text.substr(0, plus);
    }
    if (size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (std::string_view id : split(text.substr(dash + 1), '.')) {
            if (!identifier_chars(id)) return std::nullopt;
            // Numeric identifiers stay text, so they may have any length. The comparison by length
            // needs them free of leading zeros.
            if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
            v.pre.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // A release ranks above its own pre-releases: 1.0.0-rc.1 comes before 1.0.0.
    if (pre.empty() != other.pre.empty())
        return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (size_t i = 0; i < pre.size() && i < other.pre.size(); ++i) {
        const std::string &a = pre[i], &b = other.pre[i];
        bool an = all_digits(a), bn = all_digits(b);
        if (an && bn) {
            // Equal-length digit strings without leading zeros compare as numbers by their text.
            if (auto c = a.size() <=> b.size(); c != 0) return c;
            if (auto c = a <=> b; c != 0) return c;
        } else if (an != bn) {
            // Numbers rank below words, so 1.0.0-1 comes before 1.0.0-alpha.
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a <=> b; c != 0) {
            return c;
        }
    }
    // All shared identifiers are equal here, so the longer list wins: alpha comes before alpha.1.
    return pre.size() <=> other.pre.size();
}

bool is_newer(std::string_view candidate, std::string_view running) {
    auto c = parse_semver(candidate), r = parse_semver(running);
    return c && r && *c > *r;
}

}  // namespace tavrine::app::updater
