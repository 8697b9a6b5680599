// The stored names of the events' enumerations and what every operation carries.
#include "review/event.h"

#include <array>
#include <type_traits>

namespace tavrine {
namespace review {
namespace {

// Each table is indexed by the enumerator's value and searched for the way back, so names and
// enumerators must change together. Swapping two names alone would give events already stored
// another meaning. A size raised without a new name leaves an empty entry, which an empty text
// would then match.
constexpr std::array<std::string_view, 3> KIND_NAMES = {"comment", "question", "suggestion"};
constexpr std::array<std::string_view, 4> SEVERITY_NAMES = {"info", "minor", "major", "critical"};
constexpr std::array<std::string_view, 2> SIDE_NAMES = {"new", "old"};
constexpr std::array<std::string_view, 3> STATUS_NAMES = {"open", "resolved", "dismissed"};
constexpr std::array<std::string_view, 6> OP_NAMES = {"add", "reply", "status", "edit", "handoff", "ack"};

template <class E, size_t N>
std::optional<E> lookup(const std::array<std::string_view, N>& names, std::string_view text) {
    // The position found is the value: "question" is at index 1 and becomes Kind::Question. This
    // holds only while the enumerators count up from 0 without gaps.
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace

// The index is not range-checked, so the value must be a declared enumerator.
std::string_view name(Kind v) { return KIND_NAMES[static_cast<size_t>(v)]; }
std::string_view name(Severity v) { return SEVERITY_NAMES[static_cast<size_t>(v)]; }
std::string_view name(Side v) { return SIDE_NAMES[static_cast<size_t>(v)]; }
std::string_view name(CommentStatus v) { return STATUS_NAMES[static_cast<size_t>(v)]; }
std::string_view name(Op v) { return OP_NAMES[static_cast<size_t>(v)]; }
std::optional<Op> parse_op(std::string_view t) { return lookup<Op>(OP_NAMES, t); }
std::optional<Kind> parse_kind(std::string_view t) { return lookup<Kind>(KIND_NAMES, t); }
std::optional<Severity> parse_severity(std::string_view t) { return lookup<Severity>(SEVERITY_NAMES, t); }
std::optional<Side> parse_side(std::string_view t) { return lookup<Side>(SIDE_NAMES, t); }
std::optional<CommentStatus> parse_comment_status(std::string_view t) {
    return lookup<CommentStatus>(STATUS_NAMES, t);
}

const std::string& Event::id() const {
    // The spelled-out return type matters: a plain lambda would return a copy, and the reference
    // handed out would dangle.
    return std::visit([](auto& e) -> const std::string& { return e.id; }, *this);
}

int64_t Event::ts() const {
    return std::visit([](auto& e) { return e.ts; }, *this);
}

const std::string& Event::author() const {
    return std::visit([](auto& e) -> const std::string& { return e.author; }, *this);
}

// The pointer leads into the event itself and is good only as long as the event lives unchanged.
const Via* Event::via() const {
    return std::visit(
        [](auto& e) -> const Via* {
            // HandoffEvent has no `via` member, so the other branch must not even be compiled for
            // it; an ordinary `if` would not build.
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, HandoffEvent>) {
                return nullptr;
            } else {
                return e.via ? &*e.via : nullptr;
            }
        },
        *this);
}

}  // namespace review
}  // namespace tavrine
