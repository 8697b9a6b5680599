/*
 * Checks how the updater reads an update's description: comparing version numbers, parsing the
 * JSON manifest and turning its addresses into ones to download or to show. Most tests are tables
 * of inputs that are run through one function. Anything unreadable falls on the quiet side: a
 * malformed version is never newer, a malformed manifest is an error with a cause, and an unusable
 * page address gives way to the base address. Archive addresses are held to stricter rules than
 * the page shown to the user.
 */
#include <gtest/gtest.h>

#include "updater/manifest.h"
#include "updater/semver.h"

using namespace tavrine::app::updater;

TEST(UpdaterVersion, NewerThanTheRunningBuild) {
    struct Case {
        const char* candidate;
        bool newer;
    };
    // Every candidate is compared with 1.1.17. A pre-release ranks below its release, so
    // 1.1.17-rc.1 is older. The malformed ones would mostly be newer if read leniently, such as
    // 01.2.0 as 1.2.0. The twenty-digit number does not fit in 64 bits and is refused, not wrapped
    // round.
    const Case cases[] = {
        {"1.2.0-beta.1", true},
        {"1.1.18", true},
        {"2.0.0", true},
        {"1.1.17", false},
        {"1.1.16", false},
        {"1.1.17-rc.1", false},
        {"1.1.17+build.5", false},  // build metadata is no newer version, or such a build updates for ever
        {"1.2", false},
        {"01.2.0", false},
        {"1.2.0-", false},
        {"1.2.0-01", false},
        {"1.2.0+", false},
        {"v1.2.0", false},
        {" 1.2.0", false},
        {"1.2.0-beta..1", false},
        {"99999999999999999999.0.0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_newer(c.candidate, "1.1.17"), c.newer) << c.candidate;
}

TEST(UpdaterVersion, PreReleasesFollowSemanticVersioningPrecedence) {
    // Numeric parts compare as numbers, so beta.2 comes before beta.11 although text order says
    // otherwise. A number ranks below a word (alpha.1 before alpha.beta), and a longer list above
    // its own beginning (alpha before alpha.1).
    const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
    // Eight versions give seven neighbouring pairs, each tried in both directions so that a
    // comparison that is always true cannot pass.
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_TRUE(is_newer(ascending[i + 1], ascending[i])) << ascending[i + 1] << " > " << ascending[i];
        EXPECT_FALSE(is_newer(ascending[i], ascending[i + 1]));
    }
    EXPECT_FALSE(is_newer("1.0.0", "not a version")) << "an unreadable running version is never behind";
}

TEST(UpdaterManifest, ReadsTheDocumentedKeys) {
    // Unknown keys such as later_key and size are skipped, so that later manifests can add some.
    // Even a key repeated inside an unknown value does no harm.
    auto m = parse_manifest(R"(  {"version": "1.2.0", "later_key": {"x": [1, {"x": 2, "x": 3}]},
        "assets": {"linux-x86_64": {"url": "a.tar.gz", "signature": "sig", "size": 5},
                   "macos-aarch64": {"url": "b", "signature": "s2"}},
        "notes_url": "https://example.org/notes"}
    )");
    ASSERT_TRUE(m) << m.error().full();
    EXPECT_EQ(m->version, "1.2.0");
    EXPECT_EQ(m->assets.size(), 2u);
    EXPECT_EQ(m->assets.at("linux-x86_64"), (Asset{"a.tar.gz", "sig"}));
    EXPECT_EQ(m->notes_url, "https://example.org/notes");

    auto null_notes = parse_manifest(R"({"version": "1.2.0", "assets": {}, "notes_url": null})");
    ASSERT_TRUE(null_notes);
    // A null is read like an absent key, not as a value of the wrong type.
    EXPECT_FALSE(null_notes->notes_url);
}

TEST(UpdaterManifest, APlatformKeyGivenTwiceKeepsTheLaterEntry) {
    // Platform names are entries of a map, where the later one wins. The fixed keys are stricter:
    // version or url given twice is refused in the next test.
    auto m = parse_manifest(R"({"version": "1.2.0", "assets": {
        "linux-x86_64": {"url": "old", "signature": "s1"},
        "linux-x86_64": {"url": "new", "signature": "s2"}}})");
    ASSERT_TRUE(m) << m.error().full();
    EXPECT_EQ(m->assets.at("linux-x86_64"), (Asset{"new", "s2"}));
}

TEST(UpdaterManifest, MalformedManifestsAreRefused) {
    struct Case {
        const char* name;
        const char* text;
    };
    // Each text breaks one rule, so a case that gets through points at the check that is gone.
    const Case cases[] = {
        {"version twice", R"({"version": "1.2.0", "version": "1.3.0", "assets": {}})"},
        {"trailing garbage", R"({"version": "1.2.0", "assets": {}} x)"},
        {"two objects", R"({"version": "1.2.0", "assets": {}} {})"},
        {"missing version", R"({"assets": {}})"},
        {"missing assets", R"({"version": "1.2.0"})"},
        {"version a number", R"({"version": 1, "assets": {}})"},
        {"assets a list", R"({"version": "1.2.0", "assets": []})"},
        {"asset not an object", R"({"version": "1.2.0", "assets": {"linux-x86_64": "x"}})"},
        {"asset without signature", R"({"version": "1.2.0", "assets": {"linux-x86_64": {"url": "a"}}})"},
        {"url twice in an asset",
         R"({"version": "1.2.0", "assets": {"k": {"url": "a", "url": "b", "signature": "s"}}})"},
        {"notes a number", R"({"version": "1.2.0", "assets": {}, "notes_url": 3})"},
        {"not an object", R"(["version"])"},
        {"empty", ""},
        {"invalid UTF-8", "{\"version\": \"1.2.0\xff\", \"assets\": {}}"},
    };
    for (const Case& c : cases) {
        auto m = parse_manifest(c.text);
        ASSERT_FALSE(m) << c.name;
        EXPECT_TRUE(m.error().full().starts_with("latest.json is malformed: "))
            << c.name << ": " << m.error().full();
        // The message opens with a fixed sentence, while the detail stays reachable as the error's
        // cause.
        EXPECT_NE(m.error().cause(), nullptr) << c.name;
    }
}

TEST(UpdaterManifest, ArchiveAddresses) {
    const std::string base = "https://updates.example.org/tavrine";
    // Leading slashes are dropped before joining, so "/a.tar.gz" stays below the base's /tavrine
    // path and does not go to the server's root, as it would by the usual rules for URLs.
    for (const char* relative : {"a.tar.gz", "/a.tar.gz", "//a.tar.gz"})
        EXPECT_EQ(asset_address(base, relative).value(), base + "/a.tar.gz") << relative;
    EXPECT_EQ(asset_address(base, "https://cdn.example.org/x.tar.gz").value(),
              "https://cdn.example.org/x.tar.gz");
    // The scheme is recognised in capitals as well, and the address is returned as written.
    EXPECT_EQ(asset_address(base, "HTTPS://cdn.example.org/x").value(), "HTTPS://cdn.example.org/x");
    EXPECT_EQ(asset_address(base, "a.tar.gz?u=http://x").value(), base + "/a.tar.gz?u=http://x")
        << "a scheme inside the query does not make the address absolute";
    // An address with another scheme is an error. It is not taken for a relative name and joined
    // to the base.
    for (const char* refused : {"http://cdn.example.org/a.tar.gz", "file:///etc/passwd", "ftp://x/a"})
        EXPECT_FALSE(asset_address(base, refused)) << refused;
}

TEST(UpdaterManifest, TheDownloadPageIsAWebAddressOrTheBase) {
    const std::string base = "https://updates.example.org/tavrine";
    Manifest m;
    EXPECT_EQ(download_page(m, base), base);
    m.notes_url = "https://example.org/releases/1.2.0";
    EXPECT_EQ(download_page(m, base), *m.notes_url);
    // Plain http is accepted here although asset_address refuses it: this is a page to show, not
    // an archive to install.
    m.notes_url = "http://example.org/r";
    EXPECT_EQ(download_page(m, base), *m.notes_url);
    // A relative name is not joined to the base either; the base alone is returned.
    for (const char* other : {"file:///etc/passwd", "javascript:alert(1)", "notes.html"}) {
        m.notes_url = other;
        EXPECT_EQ(download_page(m, base), base) << other;
    }
}
