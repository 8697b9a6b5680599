/*
 * Checks that change_settings writes only when the normalised result differs from what is stored,
 * and that git paths are compared by component. Each case stores its starting settings, runs one
 * change and looks at the outcome from several sides: the return value, the calls and saved state
 * seen by a ShellObserver, and the global settings. The observer is created after the starting
 * settings are stored, so that only the change itself is counted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "settings/change_settings.h"
#include "settings_test_support.h"

using namespace settings_test;

namespace {

// Already Split, so that a case can choose Split again and change nothing.
Settings normal() {
    Settings s;
    s.layout = Layout::Split;
    return s;
}

}  // namespace

TEST(SettingsChange, WritesOnlyWhatDiffersAndNormalisesEveryField) {
    struct Case {
        const char* name;
        Settings start;
        std::function<void(Settings&)> change;
        bool written;
        std::function<void(const Settings&)> check;
    };
    Settings odd_tab = normal();
    odd_tab.tab_width = 3;
    Settings with_git = normal();
    with_git.git_path = "/usr/bin/git";
    Settings odd_interval = normal();
    odd_interval.fetch_interval = 7;
    // A write normalises the other fields along with the changed one: choosing a theme also turns
    // tab width 3 into 4, and flipping a switch turns interval 7 into 5. If the normalised result
    // equals the stored settings, as with font size 13.2, nothing is written.
    const Case cases[] = {
        {"theme change with a stored tab width of 3", odd_tab, [](Settings& s) { s.theme = Theme::Light; },
         true,
         [](const Settings& s) {
             EXPECT_EQ(s.theme, Theme::Light);
             EXPECT_EQ(s.tab_width, 4u);
         }},
        {"Split when already Split", normal(), [](Settings& s) { s.layout = Layout::Split; }, false, {}},
        {"a git path with a doubled slash", with_git, [](Settings& s) { s.git_path = "/usr//bin/git"; },
         false, [](const Settings& s) { EXPECT_EQ(s.git_path, "/usr/bin/git"); }},
        {"an emptied git path is stored as none", with_git, [](Settings& s) { s.git_path = ""; }, true,
         [](const Settings& s) { EXPECT_EQ(s.git_path, std::nullopt); }},
        {"a switch with an interval off the ladder", odd_interval,
         [](Settings& s) { s.auto_update = !s.auto_update; }, true,
         [](const Settings& s) {
             EXPECT_FALSE(s.auto_update);
             EXPECT_EQ(s.fetch_interval, 5u);
         }},
        {"a font size that normalises back to the stored one",
         normal(),
         [](Settings& s) { s.font_size = 13.2f; },
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Global<Settings>::set(c.start);
        ShellObserver shell;
        EXPECT_EQ(settings::change_settings(c.change), c.written);
        EXPECT_EQ(shell.calls, c.written ? 1 : 0);
        EXPECT_EQ(shell.written(), c.written);
        // Cases with nothing more to check leave this empty, and calling an empty std::function
        // would throw.
        if (c.check) c.check(Settings::global());
        if (c.written) {
            auto saved = shell.saved();
            // Fatal, because the saved state is dereferenced next.
            ASSERT_TRUE(saved);
            EXPECT_TRUE(same_settings(saved->settings, Settings::global()));
        }
    }
}

TEST(SettingsChange, GitPathsCompareByComponent) {
    using P = std::optional<std::string>;
    struct Case {
        P a, b;
        bool same;
    };
    // Doubled slashes, a trailing slash and a "." don't count as differences. A ".." isn't
    // resolved, so "/usr/bin/../bin/git" differs from "/usr/bin/git", and a relative path differs
    // from an absolute one.
    const Case cases[] = {
        {"/usr/bin/git", "/usr//bin/git", true},  {"/usr/bin/git", "/usr/bin/git/", true},
        {"/usr/./bin/git", "/usr/bin/git", true}, {"/usr/bin/git", "/usr/local/bin/git", false},
        {"usr/bin/git", "/usr/bin/git", false},   {std::nullopt, std::nullopt, true},
        {std::nullopt, "/usr/bin/git", false},    {"/usr/bin/../bin/git", "/usr/bin/git", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_git_path(c.a, c.b), c.same) << c.a.value_or("none") << " vs " << c.b.value_or("none");
        // Swapped arguments must give the same answer.
        EXPECT_EQ(same_git_path(c.b, c.a), c.same);
    }
}
