// The release manifest `latest.json` and the addresses it leads to. The manifest is read only after its
// signature was checked; reading is strict where a mistake would change what gets installed (a key given
// twice, a wrong type, text after the object) and lenient where a newer release process adds keys.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace tavrine::app::updater {

struct Asset {
    std::string url;        // absolute https address, or relative to the base address
    std::string signature;  // the whole text of the archive's .minisig file
    bool operator==(const Asset&) const = default;
};

struct Manifest {
    std::string version;
    std::map<std::string, Asset> assets;  // by platform key; a key given twice keeps the later entry
    std::optional<std::string> notes_url;
    bool operator==(const Manifest&) const = default;
};

// Errors are "latest.json is malformed" with the reason as cause.
[[nodiscard]] Result<Manifest> parse_manifest(std::string_view bytes);

// The scheme of an absolute address in lower case ("https"), or nothing for a relative one. A scheme is
// only what stands before the first ":" when nothing but scheme characters precede it, so a query such
// as `a.tar.gz?u=http://x` is relative.
[[nodiscard]] std::optional<std::string> url_scheme(std::string_view url);

// The archive's address: an absolute `url` as it stands when it is https (an error otherwise), else
// `base`, "/" and `url` without its leading slashes.
[[nodiscard]] Result<std::string> asset_address(std::string_view base, std::string_view url);

// The page offered to copies that cannot update themselves: `notes_url` when it is an http or https
// address, else the base address.
[[nodiscard]] std::string download_page(const Manifest& manifest, std::string_view base);

}  // namespace tavrine::app::updater
