/*
 * Checks the action registry: how its names are formed and grouped, that ids are equal only for
 * the same action, and that an action can be built from its name. The tests walk all_actions() and
 * send the names back through find_action() and build_action(), so the list, the lookup and the
 * named constants must agree. Nothing here needs a widget or changes shared state.
 */
#include "ui/actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavrine::app::ui {
namespace {

// Digits are refused, and so is an empty string. The cast is needed because std::islower is
// undefined for negative char values.
bool is_snake_case(std::string_view s) {
    return !s.empty() && std::islower(static_cast<unsigned char>(s[0])) && std::ranges::all_of(s, [](char c) {
        return std::islower(static_cast<unsigned char>(c)) || c == '_';
    });
}
// Digits are allowed after the first letter, so "Tab1" passes.
bool is_camel_case(std::string_view s) {
    return !s.empty() && std::isupper(static_cast<unsigned char>(s[0])) &&
           std::ranges::all_of(s, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

TEST(Actions, RegistryGroupsEveryActionByNamespace) {
    // Namespaces in documented order, each with its number of actions.
    std::vector<std::pair<std::string, int>> groups;
    std::set<std::string> names;
    for (ActionId id : all_actions()) {
        std::string_view name = id.name();
        auto cut = name.find("::");
        // Must stop the test: the substr calls below rely on a real position. For "diff::Copy" the
        // cut is 4, and the action starts at 6.
        ASSERT_NE(cut, std::string_view::npos) << name;
        EXPECT_TRUE(is_snake_case(name.substr(0, cut))) << name;
        EXPECT_TRUE(is_camel_case(name.substr(cut + 2))) << name;
        EXPECT_EQ(id.name_space(), name.substr(0, cut));
        EXPECT_TRUE(names.insert(std::string(name)).second) << "twice: " << name;
        // A new group starts whenever the namespace differs from the previous action's. A
        // namespace split into two runs would be listed twice and fail the comparison below, so
        // each must stay contiguous.
        if (groups.empty() || groups.back().first != id.name_space()) groups.emplace_back(id.name_space(), 0);
        ++groups.back().second;
        EXPECT_FALSE(id.is_no_op());
        auto found = find_action(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(*found, id);
    }
    std::vector<std::pair<std::string, int>> expected = {
        {"tavrine", 30},    {"diff", 27},         {"text_input", 26}, {"commit_box", 2},
        {"commit_list", 5}, {"branch_picker", 7}, {"file_tree", 4},   {"settings", 1},
    };
    EXPECT_EQ(groups, expected);
    // The sum of the counts above; adding an action means changing its group's count and this
    // total.
    EXPECT_EQ(all_actions().size(), 102u);
    for (const char* name :
         {"tavrine::Tab1", "tavrine::Tab9", "tavrine::OpenLicenses", "diff::CancelComment",
          "text_input::ShowCharacterPalette", "branch_picker::ShowInGraph", "settings::CloseSettings"}) {
        EXPECT_TRUE(names.count(name)) << name;
    }
}

TEST(Actions, EqualExactlyWhenTheSameAction) {
    auto all = all_actions();
    for (std::size_t i = 0; i < all.size(); ++i) {
        ActionId copy = all[i];
        EXPECT_EQ(copy, all[i]);
        EXPECT_NE(all[i], actions::NoAction);
        // Starting at i + 1 compares each pair once and never an action with itself.
        for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i], all[j]) << all[i].name();
    }
    // Namesakes in different namespaces are different actions.
    EXPECT_NE(actions::diff::Copy, actions::text_input::Copy);
    EXPECT_NE(actions::branch_picker::Confirm, actions::file_tree::Confirm);
    EXPECT_EQ(actions::diff::NextHunk, *find_action("diff::NextHunk"));
    EXPECT_TRUE(actions::NoAction.is_no_op());
}

TEST(Actions, BuildingDiscardsArgumentsAndRefusesUnknownNames) {
    // Even broken JSON and invalid UTF-8 must not stop the build.
    for (const char* arguments : {"", "null", "{}", "{\"count\": 3}", "{not json", "[1,", "\xff\xfe"}) {
        auto built = build_action("diff::NextHunk", arguments);
        ASSERT_TRUE(built) << arguments;
        EXPECT_EQ(*built, actions::diff::NextHunk);
    }
    // Mostly near misses, in letter case, spacing or colons: the name has to match exactly. The
    // no-op cannot be built by name either.
    for (const char* name : {"", "NextHunk", "diff::", "::NextHunk", "diff::nexthunk", "diff::NextHunk ",
                             "diff:NextHunk", "Diff::NextHunk", "ui::NoAction", "tavrine::Tab10"}) {
        auto built = build_action(name, "{}");
        ASSERT_FALSE(built) << name;
        // The message must quote the name as given, so an empty name shows up as a pair of quotes.
        EXPECT_NE(built.error().message().find(std::string("\"") + name + "\""), std::string::npos)
            << built.error().message();
    }
}

}  // namespace
}  // namespace tavrine::app::ui
