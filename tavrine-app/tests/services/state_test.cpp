/*
 * Checks the path of the application state from memory to JSON text, to the file on disk and back,
 * together with the correction of settings and the globals filled from a loaded state.
 * golden_state() and golden() are two sides of one fixture, the state in memory and the exact text
 * it must serialize to, so they have to be changed together. The file tests run load and save in
 * turn, because a load keeps a rejected file aside and a later save must not cost the user that
 * copy. Tests that could block, or that need fresh globals or another user, run the call in a
 * child process.
 */
#include "services/state.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "services/global.h"
#include "temp_repo.h"

namespace tavrine::app {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The macro is joined to the file name as adjacent string literals, so the build has to define it
// as a quoted path.
std::string golden() { return read_file(TAVRINE_APP_TEST_DATA "/state_golden.json"); }

TEST(StateParse, EmptyObjectGivesTheDefaults) {
    auto state = parse_state("{}");
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, AppState{});
    // Comparing with AppState{} would hold whatever the defaults are; these literals pin the
    // values themselves.
    EXPECT_EQ(state->settings.theme, Theme::Dark);
    EXPECT_EQ(state->settings.fetch_interval, 5u);
    EXPECT_EQ(state->settings.font_size, 13.0f);
    EXPECT_TRUE(state->settings.auto_update);
}

TEST(StateParse, RejectsTheWholeFile) {
    struct Case {
        const char* name;
        const char* text;
    };
    // One broken value costs the whole file: the first case has a valid repos list that must not
    // survive alone. 4294967296 is 2^32, one more than 32 unsigned bits hold, and 1e300 fits a
    // double but not a float. Reading into a map would quietly merge equal keys, so the duplicates
    // need a check of their own, also inside objects the reader otherwise ignores.
    const Case cases[] = {
        {"wrong-case theme", R"({"repos": ["/r"], "theme": "dark"})"},
        {"unknown theme", R"({"theme": "Solarized"})"},
        {"negative context", R"({"context": -1})"},
        {"context beyond 32 bits", R"({"context": 4294967296})"},
        {"fractional tab width", R"({"tab_width": 4.5})"},
        {"whole float for a count", R"({"tab_width": 4.0})"},
        {"negative active", R"({"active": -2})"},
        {"duplicate key", R"({"repos": ["/a"], "repos": ["/b"]})"},
        {"duplicate key in drafts", R"({"commit_drafts": {"k": "a", "k": "b"}})"},
        {"duplicate key in an unknown object", R"({"later": [{"x": 1, "y": 2, "x": 3}], "repos": []})"},
        {"null repos", R"({"repos": null})"},
        {"number in repos", R"({"repos": ["/a", 3]})"},
        {"draft not text", R"({"commit_drafts": {"k": 1}})"},
        {"boolean as number", R"({"sidebar_hidden": 0})"},
        {"git path number", R"({"git_path": 7})"},
        {"float out of range", R"({"font_size": 1e300})"},
        {"not an object", R"(["repos"])"},
        {"trailing text", R"({} {})"},
        {"not JSON", "repos = []"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parse_state(c.text)) << c.name;
    }
}

TEST(StateParse, AcceptsWhatTheFormatAllows) {
    // The counterpart of the rejections: a whole number is fine for a float field, while 4.0 is
    // refused for a count. Null means no git path, and blanks around the object are allowed.
    // Parsing neither checks active against the list of repos, which is missing here, nor sorts
    // one_branch.
    auto state = parse_state(R"(  {"git_path": null, "unknown_key": {"x": [1, 2]}, "font_size": 16,
                                 "active": 3, "one_branch": ["/b", "/a"]}  )");
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->settings.git_path);
    EXPECT_EQ(state->settings.font_size, 16.0f);
    EXPECT_EQ(state->active, 3u);
    EXPECT_EQ(state->one_branch, (std::vector<std::string>{"/b", "/a"}));
}

TEST(Settings, Normalized) {
    struct Case {
        const char* name;
        Settings in;
        Settings want;
    };
    // Starts from the defaults and changes one field. As whole Settings are compared, a case also
    // fails if normalized() touches a field it should leave alone.
    auto with = [](auto change) {
        Settings s;
        change(s);
        return s;
    };
    // Font sizes end up whole and between 10 and 20: 14.5 gives 15, where rounding half to even
    // would give 14, and 23 is cut to 20. Tab width and interval move to an offered value, 3 to 4
    // and 7 to 5. Comparisons with NaN are false, so a plain clamp could let it through; it must
    // become 10.
    const Case cases[] = {
        {"font 9.6", with([](Settings& s) { s.font_size = 9.6f; }),
         with([](Settings& s) { s.font_size = 10; })},
        {"font 14.5 rounds away", with([](Settings& s) { s.font_size = 14.5f; }),
         with([](Settings& s) { s.font_size = 15; })},
        {"font 23", with([](Settings& s) { s.font_size = 23; }), with([](Settings& s) { s.font_size = 20; })},
        {"tab width 3", with([](Settings& s) { s.tab_width = 3; }),
         with([](Settings& s) { s.tab_width = 4; })},
        {"tab width 8 kept", with([](Settings& s) { s.tab_width = 8; }),
         with([](Settings& s) { s.tab_width = 8; })},
        {"interval 7", with([](Settings& s) { s.fetch_interval = 7; }),
         with([](Settings& s) { s.fetch_interval = 5; })},
        {"interval 60 kept", with([](Settings& s) { s.fetch_interval = 60; }),
         with([](Settings& s) { s.fetch_interval = 60; })},
        {"context 12000", with([](Settings& s) { s.context = 12000; }),
         with([](Settings& s) { s.context = 9999; })},
        {"font NaN", with([](Settings& s) { s.font_size = NAN; }),
         with([](Settings& s) { s.font_size = 10; })},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.in.normalized(), c.want) << c.name;
    }
}

TEST(Settings, WidthRules) {
    struct Case {
        float saved, rail, sidebar;
    };
    // Zero and negative mean that no width was saved and give 224 and 300. The sidebar is held
    // between 220 and 560. The rail has a gap: 129.9 falls to 84 but 150 rises to 180, so the
    // switch lies between those two; above it the width is kept up to 320, as 250 shows.
    const Case cases[] = {
        {0, 224, 300},   {-5, 224, 300},  {100, 84, 220},    {150, 180, 220},
        {400, 320, 400}, {900, 320, 560}, {129.9f, 84, 220}, {250, 250, 250},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rail_width_for(c.saved), c.rail) << c.saved;
        EXPECT_EQ(sidebar_width_for(c.saved), c.sidebar) << c.saved;
    }
}

// Sets values that are hard to write or read back, such as a path beyond ASCII and a draft with
// quotes and line breaks. A change here needs the same change in the golden file.
AppState golden_state() {
    AppState s;
    s.repos = {"/home/ada/tavrine", "/home/ada/src/ünïcode"};
    s.active = 1;
    s.sidebar_hidden = true;
    s.rail_width = 224;
    // No float is exactly 0.1; widened to double it reads 0.10000000149011612. The golden text
    // therefore pins how floats are written.
    s.sidebar_width = 0.1f;
    s.settings.layout = Layout::Split;
    s.settings.context = 5;
    s.settings.ignore_whitespace = true;
    // normalized() would make this 15, yet SaveThenLoad expects 14.5 back: loading does not
    // normalize, install_state_globals does.
    s.settings.font_size = 14.5f;
    s.settings.tab_width = 8;
    s.settings.show_whitespace = ShowWhitespace::Leading;
    s.settings.tab_position = TabPosition::Left;
    s.settings.theme = Theme::HighContrast;
    s.settings.auto_update = false;
    s.settings.fetch_interval = 15;
    s.settings.git_path = "/opt/git/bin/git";
    s.commit_drafts = {{"/home/ada/tavrine", "Fix the \"quoted\" line\n\nBody"}};
    s.commit_all_confirmed = true;
    // Out of order and with one entry twice, so that a save and load has something to tidy up.
    s.one_branch = {"/home/ada/b", "/home/ada/a", "/home/ada/b"};
    return s;
}

TEST(StateSerialize, MatchesTheGoldenFile) { EXPECT_EQ(serialize_state(golden_state()), golden()); }

TEST(StateSerialize, ReadingAndWritingDropsUnknownKeysAndKeepsTheRest) {
    std::string text = golden();
    // Position 1 is just behind the opening brace, so the unknown key becomes the first member and
    // its comma joins it to the old first one.
    text.insert(1, "\n  \"from_a_later_version\": [1, {\"a\": null}],");
    auto state = parse_state(text);
    ASSERT_TRUE(state);
    EXPECT_EQ(serialize_state(*state), golden());
}

TEST(StateSerialize, DraftsAreEscapedAsTheJsonWriterDoes) {
    AppState state;
    // Covers the short escapes, control characters without one, characters that JSON lets stand as
    // they are, and UTF-8. The third draft looks like the member itself, so unescaped quotes or
    // line breaks in it would be taken for structure.
    state.commit_drafts = {{"/a", "tab\there \"q\" back\\slash\n\r\b\f \x01\x1f\x7f / ünï ✓"},
                           {"/b\x02", ""},
                           {"/c", "{\n  \"commit_drafts\": {}\n}"}};
    // The expected text comes from the JSON library, independent of serialize_state. The ordered
    // type keeps the order of insertion, here the key order of the map.
    nlohmann::ordered_json drafts = nlohmann::ordered_json::object();
    for (const auto& [key, value] : state.commit_drafts) drafts[key] = value;
    nlohmann::ordered_json wrapper = {{"commit_drafts", drafts}};
    // The dump starts with a brace and a line break and ends with a line break and a brace.
    // Cutting two characters at each end gives start 2 and length size - 4, and leaves the
    // two-space indent in place.
    std::string want = wrapper.dump(2);
    want = want.substr(2, want.size() - 4);  // the member alone, as it stands in the file
    std::string text = serialize_state(state);
    // The comma belongs to the match: commit_drafts is not the last member of the file.
    EXPECT_NE(text.find(want + ",\n"), std::string::npos) << text;
    auto back = parse_state(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->commit_drafts, state.commit_drafts);
}

TEST(StateSerialize, EmptyContainersAndUnsetGitPath) {
    AppState state;
    state.settings.git_path = "";
    std::string text = serialize_state(state);
    EXPECT_NE(text.find("\"repos\": [],\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"commit_drafts\": {},\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"git_path\": null,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"font_size\": 13.0,\n"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}');
    // The empty git path was written as null and comes back as none, so the result equals the
    // defaults and not the state that went in.
    EXPECT_EQ(parse_state(text), AppState{});
}

TEST(StateSerialize, TextsThatAreNotUtf8AreLeftOut) {
    AppState state;
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so these entries cannot be written as
    // JSON text. Linux allows such paths, and one of them must not make the whole save unreadable.
    state.repos = {"/ok/one", "/bad/\xff", "/ok/two"};
    state.active = 2;  // "/ok/two"
    state.one_branch = {"/bad/\xfe", "/ok/one"};
    state.commit_drafts = {{"/bad/\xff", "draft"}, {"/ok/one", "keep"}};
    auto back = parse_state(serialize_state(state));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->repos, (std::vector<std::string>{"/ok/one", "/ok/two"}));
    // With the entry at index 1 left out, "/ok/two" moves from 2 to 1 and active has to follow.
    // Left at 2, it would point past the end of the two remaining repos.
    EXPECT_EQ(back->active, 1u);
    EXPECT_EQ(back->one_branch, std::vector<std::string>{"/ok/one"});
    EXPECT_EQ(back->commit_drafts, (std::map<std::string, std::string>{{"/ok/one", "keep"}}));
}

TEST(StateFile, SaveThenLoad) {
    TempDir dir;
    // Neither folder exists yet; the save has to create both.
    fs::path config = fs::path(dir.path()) / "nested" / "config";
    ASSERT_TRUE(save_state_to(config, golden_state()));
    EXPECT_EQ(read_file(state_file(config)), golden());
    AppState want = golden_state();
    // The saved list was b, a, b. parse_state keeps the order it reads, so the sorting seen here
    // is done elsewhere on the way through save and load.
    want.one_branch = {"/home/ada/a", "/home/ada/b"};
    EXPECT_EQ(load_state_from(config), want);
    // Only the state file is left: the temporary file became it.
    EXPECT_EQ(std::distance(fs::directory_iterator(config), fs::directory_iterator()), 1);
}

TEST(StateFile, ARejectedFileIsKeptAsideAndTheSaveReplacesIt) {
    TempDir dir;
    fs::path config = dir.path();
    const std::string bad = R"({"repos": ["/home/ada/work"], "theme": "dark"})";
    write_file(state_file(config), bad);
    // This load does two things: it gives the defaults and keeps the bad text aside, before a save
    // can overwrite it.
    EXPECT_EQ(load_state_from(config), AppState{});
    EXPECT_EQ(read_file(rejected_state_file(config)), bad);
    ASSERT_TRUE(save_state_to(config, AppState{}));
    // The file is valid again, so this load must leave the kept copy as it is.
    EXPECT_EQ(load_state_from(config), AppState{});
    EXPECT_EQ(read_file(rejected_state_file(config)), bad);
}

// A commit draft of megabytes (an agent's output pasted, or the file written by another program) is
// not read into the window: it is left out, the rest of the file loads, and the file is kept aside
// first so that the next save cannot lose the text.
TEST(StateFile, DraftsOverTheLimitAreLeftOutAndTheFileIsKeptAside) {
    TempDir dir;
    fs::path config = dir.path();
    // The limit is 65,536 bytes and still allowed; 65,537 is the first size over it. The letters
    // are one byte each, so length and bytes agree.
    const std::string huge(10 * 1024 * 1024, 'x'), limit(65'536, 'y'), over(65'537, 'z');
    // In a format string a doubled brace stands for one brace, so the four at the end close the
    // drafts and the outer object.
    const std::string text =
        fmt::format(R"({{"repos": ["/home/ada/work"], "commit_drafts": {{"/r/.git#huge": "{}",
        "/r/.git#limit": "{}", "/r/.git#over": "{}", "/r/.git#main": "fix it"}}}})",
                    huge, limit, over);
    write_file(state_file(config), text);
    AppState loaded = load_state_from(config);
    EXPECT_EQ(loaded.repos, std::vector<std::string>{"/home/ada/work"});
    std::map<std::string, std::string> kept{{"/r/.git#limit", limit}, {"/r/.git#main", "fix it"}};
    EXPECT_EQ(loaded.commit_drafts, kept);
    ASSERT_TRUE(fs::exists(rejected_state_file(config)));
    EXPECT_EQ(read_file(rejected_state_file(config)), text);
    EXPECT_EQ(read_file(state_file(config)), text) << "the file itself is left as it was";

    // The next save writes what was loaded; the kept copy still holds every draft.
    ASSERT_TRUE(save_state_to(config, loaded));
    // A thousand characters are enough to search for, and they would also find a draft that was
    // shortened instead of left out.
    EXPECT_EQ(read_file(state_file(config)).find(huge.substr(0, 1000)), std::string::npos);
    EXPECT_EQ(read_file(rejected_state_file(config)), text);
    // A draft that passes the limit in memory is never written.
    AppState with_long = loaded;
    with_long.commit_drafts["/r/.git#over"] = over;
    // The long draft does not make the save fail; it is left out and the others are written.
    ASSERT_TRUE(save_state_to(config, with_long));
    EXPECT_EQ(load_state_from(config).commit_drafts, kept);
}

TEST(StateFile, NotUtf8IsRejectedButAMissingFileIsNot) {
    TempDir dir;
    // No file is the normal case of a first launch: defaults, and nothing to keep aside.
    EXPECT_EQ(load_state_from(dir.path()), AppState{});
    EXPECT_FALSE(fs::exists(rejected_state_file(dir.path())));
    // Reading is stricter than writing: a bad byte in the file rejects all of it, while
    // serialize_state leaves out just the entry concerned.
    write_file(state_file(dir.path()), "{\"repos\": [\"\xff\"]}");
    EXPECT_EQ(load_state_from(dir.path()), AppState{});
    EXPECT_TRUE(fs::exists(rejected_state_file(dir.path())));
}

TEST(StateFile, AFileThatCannotBeReadIsKeptAsideToo) {
    // A state file the user cannot read (mode 000 here) gives the defaults, but the launch's first save
    // must not replace it: it holds the user's tabs and settings all the same.
    if (geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    TempDir dir;
    // The child runs as user 65534 and has to pass through this folder to reach config.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    fs::path config = fs::path(dir.path()) / "config";
    fs::create_directory(config);
    const std::string good = R"({"repos": ["/home/ada/work"], "theme": "Light"})";
    write_file(state_file(config), good);
    ASSERT_EQ(chmod(state_file(config).c_str(), 0), 0);
    // Keeping a file aside and saving a new one change entries of the folder, so the child's user
    // must own it. Mode 000 stops that user from reading the file, but would not stop root, hence
    // the child.
    ASSERT_EQ(chown(config.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(state_file(config).c_str(), 65534, 65534), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: after setuid the process no longer has the right to change it. The
        // exit codes tell the failed step: 90 the switch of user, 91 the load, 92 the save.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
        if (load_state_from(config) != AppState{}) _exit(91);
        _exit(save_state_to(config, AppState{}) ? 0 : 92);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(rejected_state_file(config)), good);
    EXPECT_EQ(load_state_from(config), AppState{}) << "the save wrote the defaults";
}

TEST(StateFile, ALinkIsSavedThroughAndKept) {
    TempDir dir;
    fs::path config = fs::path(dir.path()) / "config";
    fs::path dotfiles = fs::path(dir.path()) / "dotfiles";
    fs::create_directories(config);
    fs::create_directories(dotfiles);
    write_file(dotfiles / "tavrine.json", R"({"theme": "Light"})");
    // A relative target is resolved from the folder of the link, config, and so leads to the
    // dotfiles folder beside it.
    fs::create_symlink("../dotfiles/tavrine.json", state_file(config));

    EXPECT_EQ(load_state_from(config).settings.theme, Theme::Light);
    ASSERT_TRUE(save_state_to(config, golden_state()));
    // Renaming a temporary file onto the link would replace the link itself, so the save has to
    // work on the file it leads to.
    EXPECT_TRUE(fs::is_symlink(state_file(config))) << "the link stays";
    EXPECT_EQ(read_file(dotfiles / "tavrine.json"), golden());
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1)
        << "no temporary file is left beside the target";

    // A link to a file not made yet: the save creates it.
    fs::remove(dotfiles / "tavrine.json");
    EXPECT_EQ(load_state_from(config), AppState{});
    EXPECT_FALSE(fs::exists(rejected_state_file(config))) << "a missing target is no rejected file";
    ASSERT_TRUE(save_state_to(config, AppState{}));
    EXPECT_TRUE(fs::is_symlink(state_file(config)));
    EXPECT_EQ(load_state_from(config), AppState{});

    // A rejected target is kept beside itself, and the link goes on leading to the new file.
    write_file(dotfiles / "tavrine.json", "not json");
    EXPECT_EQ(load_state_from(config), AppState{});
    // The copy takes the name and folder of the target, not those of the link.
    EXPECT_EQ(read_file(dotfiles / "tavrine.json.rejected"), "not json");
    ASSERT_TRUE(save_state_to(config, golden_state()));
    EXPECT_TRUE(fs::is_symlink(state_file(config)));
    EXPECT_EQ(read_file(dotfiles / "tavrine.json"), golden());
}

TEST(StateFile, EveryRejectedFileIsKeptUpToFive) {
    TempDir dir;
    fs::path config = dir.path();
    auto bad = [](int i) { return fmt::format(R"({{"theme": "bad {}"}})", i); };
    // Seven rejected files meet five places, so the loop has to push out the two oldest.
    for (int i = 0; i < 7; ++i) {
        write_file(state_file(config), bad(i));
        EXPECT_EQ(load_state_from(config), AppState{}) << i;
        ASSERT_TRUE(save_state_to(config, AppState{}));
    }
    // The oldest two went; the newest five stay, oldest first.
    for (size_t n = 0; n < MAX_REJECTED_STATE_FILES; ++n) {
        // Place n holds text n + 2: place 0 has "bad 2" and place 4 has "bad 6". The 2 is seven
        // rounds less the five places, so another limit needs another offset or loop count.
        EXPECT_EQ(read_file(rejected_state_file(config, n)), bad(int(n) + 2)) << n;
    }
    EXPECT_FALSE(fs::exists(rejected_state_file(config, MAX_REJECTED_STATE_FILES)));
    // Later places carry their number; the first has none, as "tavrine.json.rejected" in the link
    // test shows.
    EXPECT_EQ(rejected_state_file(config, 2).filename(), "state.json.rejected.2");
}

TEST(StateFile, AnythingButARegularFileIsRefusedAtOnceAndNeverWrittenTo) {
    struct Case {
        const char* name;
        // A plain function pointer is enough as the lambdas capture nothing, and ASSERT_EQ inside
        // one requires the void return type.
        void (*plant)(const fs::path& state);
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& state) { ASSERT_EQ(mkfifo(state.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& state) { fs::create_symlink("/dev/zero", state); }},
        {"a folder", [](const fs::path& state) { fs::create_directory(state); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path config = dir.path();
        c.plant(state_file(config));
        // In a child with an alarm: a reader that blocked on the FIFO or read /dev/zero to its end
        // would never come back.
        EXPECT_EXIT(
            {
                alarm(10);
                auto read = read_state_file(state_file(config));
                if (read || read.error().full().find("not a regular file") == std::string::npos) _exit(1);
                // Nor does a save write into it or replace it.
                auto saved = save_state_to(config, golden_state());
                _exit(saved ? 2 : 0);
            },
            ::testing::ExitedWithCode(0), "");
        struct stat before {};
        // lstat describes the entry itself; stat would follow the link and report on /dev/zero.
        ASSERT_EQ(lstat(state_file(config).c_str(), &before), 0);

        // The launch keeps the entry aside, as it was, and the first save then writes a file of its own.
        EXPECT_EXIT(
            {
                alarm(10);
                _exit(load_state_from(config) == AppState{} ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        struct stat kept {};
        ASSERT_EQ(lstat(rejected_state_file(config).c_str(), &kept), 0);
        // The same inode means the entry was moved and not copied. Copying would block on the FIFO
        // and never end on /dev/zero.
        EXPECT_EQ(kept.st_ino, before.st_ino);
        EXPECT_EQ(kept.st_mode, before.st_mode);
        // The same save was refused while the entry stood at this path; now the path is free.
        ASSERT_TRUE(save_state_to(config, golden_state()));
        EXPECT_EQ(read_file(state_file(config)), golden());
    }
}

TEST(StateGlobals, ReadingTheSettingsBeforeTheyAreSetUpStops) {
    if (!CHECKED_GLOBALS) GTEST_SKIP() << "a Release build gives the defaults";
    // A process of its own, so that no other test has installed the settings yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program anew for the child, whereas the fast style
    // forks and would inherit settings installed by an earlier test.
    EXPECT_DEATH((void)Settings::global(), "settings were read before the launch set them up");
    // with_globals reads the settings to fill in the state, so it meets the same stop.
    EXPECT_DEATH((void)with_globals(AppState{}), "settings were read before the launch set them up");
}

TEST(StateGlobals, InstalledFromTheLoadedStateAndCollectedForTheSave) {
    AppState loaded = golden_state();
    loaded.settings.font_size = 23;
    loaded.settings.git_path = "";
    // Installing is where the settings are corrected: 23 becomes 20 and the empty git path becomes
    // none.
    install_state_globals(loaded);
    EXPECT_EQ(Settings::global().font_size, 20.0f);
    EXPECT_FALSE(Settings::global().git_path) << "an empty git path means none";
    EXPECT_TRUE(is_one_branch("/home/ada/a"));
    EXPECT_FALSE(is_one_branch("/home/ada/c"));

    int saves = 0;
    QObject context;
    // Registered after the install, so the count covers just the two changes below, one notice for
    // each.
    Global<OneBranchRepos>::observe(&context, [&](const OneBranchRepos&) { ++saves; });
    set_one_branch("/home/ada/0", true);
    set_one_branch("/home/ada/a", false);
    EXPECT_EQ(saves, 2);

    AppState window;
    window.repos = {"/r"};
    // The window supplies its repos; the settings, drafts, confirmation and one-branch list come
    // from the globals.
    AppState saved = with_globals(window);
    EXPECT_EQ(saved.repos, window.repos);
    EXPECT_EQ(saved.settings, Settings::global());
    EXPECT_EQ(saved.commit_drafts, loaded.commit_drafts);
    EXPECT_TRUE(saved.commit_all_confirmed);
    // The installed set was a and b; adding 0 and removing a leaves 0 and b, in sorted order and
    // not in the order of the calls.
    EXPECT_EQ(saved.one_branch, (std::vector<std::string>{"/home/ada/0", "/home/ada/b"}));
}

// A save that fails says so once: the folder that refused it refuses every later save as well.
TEST(StateSave, FirstFailureIsReported) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so the config folder cannot be
    // created, not even by root.
    write_file(dir / "file", "not a folder");
    testing::ScopedEnv env("TAVRINE_CONFIG_DIR", dir / "file/tavrine");
    ::testing::internal::CaptureStderr();
    save_state(AppState{});
    save_state(AppState{});
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("tavrine: saving the state failed: ")) << said;
    // Two failed saves but one line break: the second said nothing. The calls share no object, so
    // what silences it outlives the first call.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
}  // namespace tavrine::app
