// Keys of diff content: what decides that a file model from an earlier load can be shown again as it
// is. SipHash-1-3 with both keys 0, fed field by field; keys are compared within one run only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "diff/model.h"
#include "git/target.h"
#include "services/siphash.h"

namespace tavrine::app::model {

using app::SipHasher;

void hash_endpoint(SipHasher& hasher, const target::Endpoint& endpoint);
// Every field of the parsed file, its hunks and their lines, in a fixed order.
void hash_file_diff(SipHasher& hasher, const FileDiff& file);

// The key of a file of a scope's group diff.
[[nodiscard]] uint64_t scope_content_key(const target::Endpoint& from, const target::Endpoint& to,
                                         const FileDiff& file, uint64_t tab_width);
// The key of a file of a file history (revision or uncommitted part).
[[nodiscard]] uint64_t history_content_key(const target::Endpoint& from, const target::Endpoint& to,
                                           const FileDiff& file, uint64_t tab_width);
// The key of the whole-file model made from the hunk model with key `key`.
[[nodiscard]] uint64_t whole_content_key(uint64_t key);

}  // namespace tavrine::app::model
