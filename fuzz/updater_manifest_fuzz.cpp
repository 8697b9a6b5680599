// The update manifest, as the updater reads it after its signature held: any bytes are refused with a
// "latest.json is malformed" error or read into a manifest whose texts came from the input; a version
// the reader accepts compares with itself as equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "updater/manifest.h"
#include "updater/semver.h"

using namespace tavrine::app::updater;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto manifest = parse_manifest(bytes);
    if (!manifest) {
        FUZZ_CHECK(manifest.error().message() == "latest.json is malformed");
        FUZZ_CHECK(manifest.error().cause() != nullptr);
        return 0;
    }
    FUZZ_CHECK(tavrine::fuzz::utf8(manifest->version));
    if (auto version = parse_semver(manifest->version)) {
        FUZZ_CHECK(*version == *version);
        FUZZ_CHECK(!is_newer(manifest->version, manifest->version));
    }
    for (const auto& [platform, asset] : manifest->assets) {
        auto address = asset_address("https://updates.example.org/tavrine", asset.url);
        if (address) FUZZ_CHECK(url_scheme(*address) == "https");
    }
    auto page = url_scheme(download_page(*manifest, "https://updates.example.org/tavrine"));
    FUZZ_CHECK(page == "https" || page == "http");
    return 0;
}
