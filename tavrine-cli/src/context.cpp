/*
 * Builds a fresh Store on each call, stamped with the context's via.
 */
#include "context.h"

namespace tavrine::cli {

Store Context::store() const {
    auto store = Store::for_branch(repo, branch);
    store.via = via;
    return store;
}

}  // namespace tavrine::cli
