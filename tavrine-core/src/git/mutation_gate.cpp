/*
 * Hands out one process-wide gate per repository: gate_for finds or creates it under a mutex, and
 * try_hold flips its flag or returns nothing at once.
 */
#include "git/mutation_gate.h"

#include <map>
#include <mutex>

#include "git/repo.h"

namespace tavrine::mutation {

std::shared_ptr<Gate> gate_for(const std::string& common_dir) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::shared_ptr<Gate>> registry;
    std::string key = git::normalize(common_dir);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    std::lock_guard lock(registry_mutex);
    auto& slot = registry[key];
    if (!slot) slot = std::make_shared<Gate>();
    return slot;
}

std::optional<Hold> try_hold(const std::string& common_dir) {
    auto gate = gate_for(common_dir);
    bool expected = false;
    // Acquire pairs with the release store in Hold::release, so a new holder sees the last one's
    // writes.
    if (!gate->held.compare_exchange_strong(expected, true, std::memory_order_acquire)) return std::nullopt;
    return Hold(std::move(gate));
}

}  // namespace tavrine::mutation
