// Loading ahead of the user: the hovered commit, the commits next to the one shown, then the branch's own
// diff, one at a time per tab, each result kept in the load cache for the click that follows.
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "highlight/whole_file_texts.h"
#include "loading/load.h"
#include "loading/load_cache.h"
#include "loading/scope_load.h"
#include "loading/scope_target.h"

namespace tavrine::app {

LoadKey LoadKey::make(const Resolved& resolved, const RepoLoadOptions& options, uint64_t generation) {
    LoadKey key{resolved.from, resolved.to, options, 0};
    if (!key.on_commits()) key.generation = generation;
    return key;
}

LoadKey LoadKey::placeholder(std::string_view name, const RepoLoadOptions& options, uint64_t generation) {
    LoadKey key = make(Resolved::commit(std::string(name), std::nullopt, ""), options, 0);
    key.generation = generation;
    return key;
}

bool LoadKey::on_commits() const {
    return from.kind == target::Endpoint::Kind::Commit && to.kind == target::Endpoint::Kind::Commit;
}

namespace {

// The one-shot load: the whole diff at once, coloured in advance when it is small enough.
}  // namespace

}  // namespace tavrine::app
