// A throwaway SSH key that signs a test repository's commits, and the allowed-signers file through which
// git can check them: signature checks tested without a keyring or a key of whoever runs the tests.
#pragma once

#include <string>

#include "temp_repo.h"

namespace tavrine::testing {

class SshSigningKey {
public:
    // Generates the key; the test fails when ssh-keygen does.
    SshSigningKey();
    [[nodiscard]] bool made() const { return made_; }
    [[nodiscard]] std::string public_key_path() const { return dir_ / "key.pub"; }

    // Commits made in `repo` with -S are signed with this key from now on.
    void sign_in(const TempRepo& repo) const;
    // Git checks the key's signatures in `repo` as those of `principal`.
    void allow_in(const TempRepo& repo, const std::string& principal) const;

private:
    TempDir dir_;
    bool made_ = false;
};

}  // namespace tavrine::testing
