// Hand-offs of a person's feedback to the agents working on a branch, what has not been sent yet, and the
// agents that wait for it (announced by waiting files that the `tavrine` program writes).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "review/review.h"
#include "review/waiting.h"

namespace tavrine {

// One past hand-off: what it carried and who picked it up.
struct Handoff {
    std::string id;  // "h" and six hex digits
    std::string author;
    std::vector<std::string> acks;      // authors of the acks naming it, in event order, repeats kept
    std::vector<review::Event> events;  // the person's events it carried
    std::optional<std::string> note;
    int64_t ts = 0;
    bool operator==(const Handoff&) const = default;
};

namespace feedback {

// A person's event: add, reply, status or edit without via.
[[nodiscard]] bool is_persons(const review::Event& event);
// The person's events after the last hand-off (all of them when there is none), in order.
[[nodiscard]] std::vector<const review::Event*> unsent(std::span<const review::Event> events);
// How many comments the unsent events touch.
[[nodiscard]] size_t unsent_threads(std::span<const review::Event> events);
[[nodiscard]] std::vector<Handoff> handoffs(std::span<const review::Event> events);

// The shared waiting folder, then each work tree's.
[[nodiscard]] std::vector<std::string> waiting_dirs(const Repo& repo);
// The live agents waiting on `branch`; stale files (90 s untouched, or dated ahead) and files of gone
// processes are removed on the way.
[[nodiscard]] std::vector<Waiting> waiting(const Repo& repo, const std::string& branch);
[[nodiscard]] std::vector<Waiting> waiting_at(const Repo& repo, const std::string& branch,
                                              std::chrono::system_clock::time_point now);

}  // namespace feedback
}  // namespace tavrine
