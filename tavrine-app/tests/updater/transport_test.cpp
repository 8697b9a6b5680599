/*
 * Runs the updater's fetch functions against a local HTTPS server and checks what they return, how
 * their errors begin and which requests reach the server. The certificates and the signing key are
 * made once for the suite, while each test gets its own server. A test registers its routes first,
 * then fetches with an agent built on the trusted identity's authority. Registering a path again
 * replaces its answer, which lets one test walk through several states of the manifest.
 */
#include <gtest/gtest.h>

#include "updater/download.h"
#include "updater/transport.h"
#include "updater_fixtures.h"

using namespace tavrine::app::updater;
using namespace updater_test;

namespace {

class UpdaterTransport : public ::testing::Test {
protected:
    // The folder comes first because the identities and the key are made in paths beneath it.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        trusted_ = new Identity(Identity::make(dir_->path / "trusted"));
        foreign_ = new Identity(Identity::make(dir_->path / "foreign"));
        key_ = new SigningKey(SigningKey::make(dir_->path / "key"));
    }
    // Reverse dependency order: the folder goes last, after what was made inside it.
    static void TearDownTestSuite() {
        delete trusted_;
        delete foreign_;
        delete key_;
        delete dir_;
    }
    Agent agent() const {
        Agent a = update_agent(trusted_->ca);
        a.total_timeout_seconds = 20;
        return a;
    }
    static TempDir* dir_;
    static Identity *trusted_, *foreign_;
    static SigningKey* key_;
    // Not static, so googletest's new fixture object per test brings a new server with no routes
    // or recorded requests. It is built after SetUpTestSuite has run, so trusted_ is already set.
    HttpsServer server_{*trusted_};
};
TempDir* UpdaterTransport::dir_ = nullptr;
Identity* UpdaterTransport::trusted_ = nullptr;
Identity* UpdaterTransport::foreign_ = nullptr;
SigningKey* UpdaterTransport::key_ = nullptr;

}  // namespace

TEST_F(UpdaterTransport, FetchesOverHttpsWithTheTestAuthority) {
    server_.route("/f", Response{200, "hello"});
    server_.route("/moved", Response{302, "", {"Location: " + server_.origin() + "/f"}});
    EXPECT_EQ(fetch_limited(agent(), server_.origin() + "/f", 5).value(), "hello")
        << "a body of exactly the limit";
    EXPECT_EQ(fetch_limited(agent(), server_.origin() + "/moved", 100).value(), "hello")
        << "an https redirect";
}

TEST_F(UpdaterTransport, FailuresSayWhetherTheFetchOrTheDownloadFailed) {
    const std::string o = server_.origin();
    // Ten bytes of body against a stated length of 100, so the connection ends before the body is
    // complete.
    server_.route("/cut", Response{200, "0123456789", {}, 100});
    server_.route("/big", Response{200, std::string(MANIFEST_LIMIT + 1, 'x')});
    server_.route("/to-http", Response{302, "", {"Location: http://127.0.0.1:1/f"}});
    server_.route("/server-error", Response{500, "oops"});
    struct Case {
        const char* name;
        std::string url;
        const char* kind;
    };
    // The wording depends on how far the request got: a body that is cut or too long is a failed
    // download, while a bad status, a refused redirect or a refused scheme is a failed fetch.
    const Case cases[] = {
        {"cut body", o + "/cut", "couldn't download "},
        {"1 MiB + 1", o + "/big", "couldn't download "},
        {"404", o + "/missing", "couldn't fetch "},
        {"500", o + "/server-error", "couldn't fetch "},
        {"redirect to http", o + "/to-http", "couldn't fetch "},
        {"plain http", "http://127.0.0.1:1/f", "couldn't fetch "},
        {"file", "file:///etc/passwd", "couldn't fetch "},
    };
    for (const Case& c : cases) {
        auto body = fetch_limited(agent(), c.url, MANIFEST_LIMIT);
        ASSERT_FALSE(body) << c.name;
        // The error names the URL that was asked for, so the redirect case expects /to-http and
        // not the address it points to.
        EXPECT_TRUE(body.error().full().starts_with(std::string(c.kind) + c.url + ": "))
            << c.name << ": " << body.error().full();
    }
}

TEST_F(UpdaterTransport, ABodyWithoutLengthStopsAtTheLimitAsItArrives) {
    // 3 MiB without a stated length, against a limit of 1 MiB: no header gives the size away, so
    // the bytes must be counted as they come.
    server_.route("/stream", Response{200, "", {}, std::nullopt, 3 << 20, true});
    uint64_t seen = 0;
    // The sink accepts each piece, so the failure below comes from the fetch's own limit and not
    // from the sink.
    BodySink sink = [&](std::string_view piece) -> tavrine::Status {
        seen += piece.size();
        return {};
    };
    Agent a = agent();
    auto r = fetch_streamed(a, server_.origin() + "/stream", uint64_t{1} << 20, sink);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().full().starts_with("couldn't download ")) << r.error().full();
    EXPECT_LE(seen, uint64_t{1} << 20);
}

TEST_F(UpdaterTransport, AForeignCertificateIsRefused) {
    // This server shows a certificate from the other identity, whose authority the agent was not
    // given. The handshake fails before a body starts, hence "couldn't fetch".
    HttpsServer foreign(*foreign_);
    foreign.route("/f", Response{200, "hello"});
    auto body = fetch_limited(agent(), foreign.origin() + "/f", 100);
    ASSERT_FALSE(body);
    EXPECT_TRUE(body.error().full().starts_with("couldn't fetch " + foreign.origin() + "/f: "))
        << body.error().full();
}

TEST_F(UpdaterTransport, TheManifestIsCheckedBeforeItIsRead) {
    const std::string manifest = R"({"version": "1.2.0", "assets": {}})";
    server_.route("/tavrine/latest.json", Response{200, manifest});
    server_.route("/tavrine/latest.json.minisig", Response{200, key_->sign(manifest)});
    const std::string base = server_.origin() + "/tavrine";
    auto m = fetch_manifest(agent(), base, key_->public_key, 1'700'000'123);
    ASSERT_TRUE(m) << m.error().full();
    EXPECT_EQ(m->version, "1.2.0");
    // The clock is divided into steps of 300 seconds: 1'700'000'123 / 300 is 5666667, and so is
    // any time from 1'700'000'100 to 1'700'000'399. Requests within one step share their URLs.
    const std::string t = std::to_string(1'700'000'123 / 300);
    // Exactly two requests, the manifest and then its signature, both with the same t.
    EXPECT_EQ(server_.requests(), (std::vector<std::string>{"/tavrine/latest.json?t=" + t,
                                                            "/tavrine/latest.json.minisig?t=" + t}));

    // Malformed JSON with a signature of other bytes: the signature fails first, the JSON is never read.
    server_.route("/tavrine/latest.json", Response{200, "{not json"});
    auto bad = fetch_manifest(agent(), base, key_->public_key, -5);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().full().starts_with("latest.json: signature check failed: "))
        << bad.error().full();
    EXPECT_TRUE(server_.requests().back().ends_with("?t=0")) << "a clock before the epoch asks for t=0";

    // Now the signature matches the broken bytes, so the check passes and the parser's error comes
    // through.
    server_.route("/tavrine/latest.json.minisig", Response{200, key_->sign("{not json")});
    auto malformed = fetch_manifest(agent(), base, key_->public_key, 0);
    ASSERT_FALSE(malformed);
    EXPECT_TRUE(malformed.error().full().starts_with("latest.json is malformed: "))
        << malformed.error().full();
}
