/*
 * Makes an ed25519 key pair in a temporary folder and enters its paths in a repository's own git
 * config. Those paths end with the folder, so the key object must outlive the signing and
 * checking.
 */
#include "ssh_signing.h"

#include <gtest/gtest.h>

namespace tavrine::testing {

SshSigningKey::SshSigningKey() {
    auto made =
        run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "tester", "-f", dir_ / "key"});
    EXPECT_TRUE(made.success()) << made.err;
    made_ = made.success();
}

void SshSigningKey::sign_in(const TempRepo& repo) const {
    repo.git({"config", "gpg.format", "ssh"});
    repo.git({"config", "user.signingkey", public_key_path()});
}

void SshSigningKey::allow_in(const TempRepo& repo, const std::string& principal) const {
    // Writes one line, the principal and then the public key. A later call overwrites it, so
    // repositories sharing this key also share the last principal.
    write_file(dir_ / "allowed", principal + " " + read_file(public_key_path()));
    repo.git({"config", "gpg.ssh.allowedSignersFile", dir_ / "allowed"});
}

}  // namespace tavrine::testing
