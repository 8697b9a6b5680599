/*
 * Signs data with freshly made minisign keys and checks which signatures the updater accepts, both
 * on whole data and on a hash built up in pieces. The keys are made once and shared by the tests,
 * which only read them. Each refusal has to give its own reason, so the tests compare the start of
 * the message and not just the failure.
 */
#include <gtest/gtest.h>

#include "updater/minisign.h"
#include "updater_fixtures.h"

using namespace tavrine::app::updater;
using namespace updater_test;

namespace {

class UpdaterSignature : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created first and deleted last, because both keys are made at paths inside it.
        dir_ = new TempDir;
        key_ = new SigningKey(SigningKey::make(dir_->path / "key"));
        other_ = new SigningKey(SigningKey::make(dir_->path / "other"));
    }
    static void TearDownTestSuite() {
        delete key_;
        delete other_;
        delete dir_;
    }
    static TempDir* dir_;
    static SigningKey *key_, *other_;
};
TempDir* UpdaterSignature::dir_ = nullptr;
SigningKey* UpdaterSignature::key_ = nullptr;
SigningKey* UpdaterSignature::other_ = nullptr;

// The index counts from zero, and one past the end throws from at(). Every line of the result ends
// in a newline, whether or not the input's last one did.
std::string replace_line(const std::string& sig, size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::stringstream in(sig);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace

TEST_F(UpdaterSignature, AcceptsWhatMinisignSigned) {
    const std::string data = "{\"version\": \"1.2.0\"}";
    std::string sig = key_->sign(data);
    EXPECT_TRUE(verify_signature(key_->public_key, data, sig));
    EXPECT_TRUE(verify_signature("  " + key_->public_key + "\n", data, sig)) << "white space around the key";
    Blake2b hasher;
    // Splitting after five bytes has to give the same hash as the whole text, as a download
    // arrives in pieces of arbitrary size.
    hasher.update(data.substr(0, 5));
    hasher.update(data.substr(5));
    EXPECT_TRUE(verify_signature_hashed(key_->public_key, hasher.finish(), sig)) << "hashed in pieces";
}

TEST_F(UpdaterSignature, RefusesWhatItShouldNot) {
    const std::string data = "the update's bytes";
    const std::string sig = key_->sign(data);
    std::string flipped = data;
    // One changed bit with the length kept, so that only the hash can tell the difference.
    flipped[3] ^= 1;
    std::string trusted = replace_line(sig, 2, "trusted comment: timestamp:2 file:evil");
    struct Case {
        const char* name;
        std::string data, sig;
        std::string reason;
    };
    // For "three lines", the search starts two characters from the end and so skips the final
    // newline; it finds the one before the fourth line, and cutting there drops that line. The
    // second argument of sign() asks for the legacy form.
    const Case cases[] = {
        {"flipped byte", flipped, sig, "signature check failed: the signature does not match the data"},
        {"another key", data, other_->sign(data), "signature check failed: signed with another key"},
        {"legacy signature", data, key_->sign(data, true),
         "signature check failed: legacy signatures are not accepted"},
        {"changed trusted comment", data, trusted,
         "signature check failed: the trusted comment does not match"},
        {"three lines", data, sig.substr(0, sig.rfind('\n', sig.size() - 2)), "unreadable signature: "},
        {"not base64", data, replace_line(sig, 1, "!!!!"), "unreadable signature: "},
        {"empty", data, "", "unreadable signature: "},
    };
    for (const Case& c : cases) {
        tavrine::Status s = verify_signature(key_->public_key, c.data, c.sig);
        ASSERT_FALSE(s) << c.name;
        EXPECT_TRUE(s.error().full().starts_with(c.reason)) << c.name << ": " << s.error().full();
    }
}

TEST_F(UpdaterSignature, ABadKeyIsSaidSo) {
    const std::string data = "x";
    const std::string sig = key_->sign(data);
    // The signature is good throughout, so the key alone can be the reason. The last key is
    // well-formed base64 but too short: eight characters with two of padding hold four bytes.
    for (std::string key : {std::string(""), std::string("not base64!"), key_->public_key.substr(0, 40),
                            std::string("QUJDRA==")}) {
        tavrine::Status s = verify_signature(key, data, sig);
        ASSERT_FALSE(s) << key;
        EXPECT_TRUE(s.error().full().starts_with("bad update key: ")) << s.error().full();
    }
}
