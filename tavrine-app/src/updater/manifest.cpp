/*
 * Parses the update manifest and settles which addresses taken from it may be used. The reader
 * gets JSON events one by one and keeps a stack with a frame for each open object or array; the
 * top frame and its latest key tell what the next value means. A handler that returns false stops
 * the parse, and the first message becomes the error. The address functions then work on the
 * parsed strings, sharing one scheme parser.
 */
#include "updater/manifest.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

namespace tavrine::app::updater {

namespace {

using json = nlohmann::json;

// Reads the manifest's events straight into a `Manifest`, keeping track of where each value stands.
// Values of keys it does not know are skipped whole, whatever they hold.
class ManifestReader : public nlohmann::json_sax<json> {
public:
    // Filled while events arrive, so it may be half complete after a failure; parse_manifest hands
    // it out only on success.
    Manifest manifest;
    std::string error;
    bool saw_version = false, saw_assets = false;

    // All scalar events meet in `scalar`. Numbers, booleans and binary values share one kind
    // because no known field accepts them.
    bool null() override { return scalar(Kind::Null, {}); }
    bool boolean(bool) override { return scalar(Kind::Other, {}); }
    bool number_integer(number_integer_t) override { return scalar(Kind::Other, {}); }
    bool number_unsigned(number_unsigned_t) override { return scalar(Kind::Other, {}); }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other, {}); }
    bool string(string_t& value) override { return scalar(Kind::String, value); }
    bool binary(binary_t&) override { return scalar(Kind::Other, {}); }

    bool start_object(std::size_t) override {
        // The place is worked out before the new frame is pushed, as it depends on the enclosing
        // frame and its key.
        Place place = place_of_value();
        if (place == Place::Invalid) return false;
        if (place == Place::Root || place == Place::Assets || place == Place::Asset ||
            place == Place::Ignored) {
            if (place == Place::Assets) saw_assets = true;
            if (place == Place::Asset) {
                // A platform key given twice: the later entry replaces the earlier one.
                manifest.assets[frames_.back().key] = Asset{};
            }
            frames_.push_back(Frame{place, true, {}, {}});
            return true;
        }
        return wrong_type(place);
    }
    bool key(string_t& key) override {
        Frame& frame = frames_.back();
        // A repeated name is an error in the root and in an asset, even for an unknown key. In
        // `assets` the later platform wins, and ignored objects are not checked.
        if (frame.place != Place::Ignored && frame.place != Place::Assets && !frame.keys.insert(key).second)
            return fail(fmt::format("duplicate field `{}`", key));
        frame.key = key;
        return true;
    }
    bool end_object() override {
        // Popped before the checks, so that `frames_.back()` is the `assets` frame and its key
        // names the platform in the message.
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (frame.place == Place::Asset) {
            for (const char* name : {"url", "signature"})
                if (!frame.keys.contains(name))
                    return fail(fmt::format("missing field `{}` in assets.{}", name, frames_.back().key));
        }
        // Only presence is tested here, as types were checked when the values arrived. An empty
        // `assets` object passes.
        if (frame.place == Place::Root) {
            if (!frame.keys.contains("version")) return fail("missing field `version`");
            if (!frame.keys.contains("assets")) return fail("missing field `assets`");
        }
        return true;
    }
    bool start_array(std::size_t) override {
        Place place = place_of_value();
        if (place == Place::Invalid) return false;
        if (place != Place::Ignored) return wrong_type(place);
        // Arrays are accepted only inside ignored values. The frame makes every element ignored as
        // well, until end_array pops it.
        frames_.push_back(Frame{Place::Ignored, false, {}, {}});
        return true;
    }
    bool end_array() override {
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // A message set earlier is kept over the parser's own.
        if (error.empty()) error = ex.what();
        return false;
    }

private:
    enum class Place { Invalid, Root, Version, Assets, Notes, Asset, Url, Signature, Ignored };
    enum class Kind { Null, String, Other };
    // `keys` holds the names seen so far, for the duplicate and missing-field checks; `key` is the
    // latest one, to which the next value belongs.
    struct Frame {
        Place place;
        bool object;
        std::set<std::string> keys;
        std::string key;
    };
    std::vector<Frame> frames_;

    // Returns false so that a handler can report and stop the parse in one statement.
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    // Where the value about to start stands.
    Place place_of_value() {
        // For {"assets":{"linux":{"url":"x"}}} the answers are Root, Assets, Asset and Url in
        // turn, and "x" ends up in the `url` of `assets["linux"]`.
        if (frames_.empty()) return Place::Root;
        const Frame& frame = frames_.back();
        switch (frame.place) {
        case Place::Root:
            if (frame.key == "version") return Place::Version;
            if (frame.key == "assets") return Place::Assets;
            if (frame.key == "notes_url") return Place::Notes;
            return Place::Ignored;
        case Place::Assets: return Place::Asset;
        case Place::Asset:
            if (frame.key == "url") return Place::Url;
            if (frame.key == "signature") return Place::Signature;
            return Place::Ignored;
        // Reached inside an ignored object or array, so everything nested below it is ignored too.
        default: return Place::Ignored;
        }
    }

    bool wrong_type(Place place) {
        switch (place) {
        case Place::Root: return fail("not a JSON object");
        case Place::Version: return fail("`version` is not a string");
        case Place::Assets: return fail("`assets` is not an object");
        case Place::Notes: return fail("`notes_url` is not a string or null");
        case Place::Asset: return fail(fmt::format("assets.{} is not an object", frames_.back().key));
        case Place::Url: return fail("an asset's `url` is not a string");
        case Place::Signature: return fail("an asset's `signature` is not a string");
        default: return fail("unexpected value");
        }
    }

    bool scalar(Kind kind, const std::string& text) {
        Place place = place_of_value();
        switch (place) {
        case Place::Ignored: return true;
        case Place::Version:
            if (kind != Kind::String) return wrong_type(place);
            manifest.version = text;
            return true;
        case Place::Notes:
            // An explicit null means the same as leaving the field out: no notes address.
            if (kind == Kind::Null) {
                manifest.notes_url.reset();
                return true;
            }
            if (kind != Kind::String) return wrong_type(place);
            manifest.notes_url = text;
            return true;
        case Place::Url:
        case Place::Signature: {
            if (kind != Kind::String) return wrong_type(place);
            // With an asset open the stack is root, assets, asset, so the second frame from the
            // top holds the platform name as its key.
            const std::string& platform = frames_[frames_.size() - 2].key;
            Asset& asset = manifest.assets[platform];
            (place == Place::Url ? asset.url : asset.signature) = text;
            return true;
        }
        // A scalar where an object belongs: the whole document, `assets`, or a platform's entry.
        default: return wrong_type(place);
        }
    }
};

bool scheme_char(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view bytes) {
    ManifestReader reader;
    // The final `true` asks for strict parsing, so text after the closing brace is an error.
    bool ok = json::sax_parse(bytes.begin(), bytes.end(), &reader, json::input_format_t::json, true);
    if (!ok || !reader.error.empty()) {
        std::string reason = reader.error.empty() ? std::string("not JSON") : reader.error;
        return fail(Error(std::move(reason)).context("latest.json is malformed"));
    }
    // The explicit move is needed because a member of a local object is not moved from implicitly
    // on return.
    return std::move(reader.manifest);
}

// Gives the scheme in lower case, or nothing when the text before the first colon is not a valid
// one: `HTTPS:` gives `https`, while `a/b:c` gives nothing because of the slash.
std::optional<std::string> url_scheme(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        if (!scheme_char(url[i], i == 0)) return std::nullopt;
        scheme += static_cast<char>(url[i] >= 'A' && url[i] <= 'Z' ? url[i] - 'A' + 'a' : url[i]);
    }
    return scheme;
}

Result<std::string> asset_address(std::string_view base, std::string_view url) {
    // Whatever has a scheme must be https; the rest counts as relative to `base`. Leading slashes
    // are dropped first, so `//host/x` becomes `{base}/host/x` and does not name another host.
    if (auto scheme = url_scheme(url)) {
        if (*scheme != "https") return fail(fmt::format("the update address {} is not https", url));
        return std::string(url);
    }
    while (url.starts_with('/')) url.remove_prefix(1);
    return fmt::format("{}/{}", base, url);
}

std::string download_page(const Manifest& manifest, std::string_view base) {
    if (manifest.notes_url) {
        auto scheme = url_scheme(*manifest.notes_url);
        // Other schemes, and text without one, fall back to `base`, so the page is either a web
        // address from the manifest or the base itself.
        if (scheme && (*scheme == "https" || *scheme == "http")) return *manifest.notes_url;
    }
    return std::string(base);
}

}  // namespace tavrine::app::updater
