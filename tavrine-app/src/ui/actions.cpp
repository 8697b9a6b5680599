/*
 * Expands the action list into a name table and a registry in the same order, so an action's index
 * finds its name and lookups by name scan the registry.
 */
#include "ui/actions.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>

namespace tavrine::app::ui {
namespace {

constexpr std::size_t action_count = static_cast<std::size_t>(detail::ActionIndex::count);

// One entry longer than the registry: the no-op's index equals the action count, so its name must
// stay last.
constexpr std::array<std::string_view, action_count + 1> names = {
#define TAVRINE_ACTION_NAME(ns, name) #ns "::" #name,
    TAVRINE_ENUMERATE_ACTIONS(TAVRINE_ACTION_NAME)
#undef TAVRINE_ACTION_NAME
        "ui::NoAction",
};

constexpr std::array<ActionId, action_count> registry = {
#define TAVRINE_ACTION_VALUE(ns, name) actions::ns::name,
    TAVRINE_ENUMERATE_ACTIONS(TAVRINE_ACTION_VALUE)
#undef TAVRINE_ACTION_VALUE
};

}  // namespace

std::string_view ActionId::name() const { return names[index()]; }

std::string_view ActionId::name_space() const {
    std::string_view qualified = name();
    // For "diff::NextHunk" the separator is at 4, which leaves "diff".
    return qualified.substr(0, qualified.find("::"));
}

std::span<const ActionId> all_actions() { return registry; }

std::optional<ActionId> find_action(std::string_view qualified_name) {
    // Scans the registry, so "ui::NoAction" is not found.
    for (ActionId id : registry) {
        if (id.name() == qualified_name) return id;
    }
    return std::nullopt;
}

Result<ActionId> build_action(std::string_view qualified_name, std::string_view /*arguments*/) {
    if (auto id = find_action(qualified_name)) return *id;
    return fail(fmt::format("no action is named \"{}\"", qualified_name));
}

}  // namespace tavrine::app::ui
