// What every `tavrine` command works on, shared by the commands and the reports they print.
#pragma once

#include <string>

#include "git/repo.h"
#include "review/review.h"

namespace tavrine::cli {

// The repository of the folder, its branch, and the agent's identity.
struct Context {
    Repo repo;
    std::string branch;
    Via via;
    bool json = false;
    // The branch's review, writing events as this agent.
    [[nodiscard]] Store store() const;
};

}  // namespace tavrine::cli
