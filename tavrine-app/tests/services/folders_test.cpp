/*
 * Sets environment variables and checks which configuration, cache and runtime folders follow from
 * them. ScopedEnv holds the variables for one scope, and the folders are asked for again after
 * each change, so the code under test must read the environment anew on each call. Two tests also
 * change the current folder, which belongs to the whole process just as the environment does, so
 * these tests cannot run side by side on threads. The runtime tests put obstacles at the expected
 * folder name and check which name is taken instead.
 */
#include "services/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/single_instance.h"
#include "services/state.h"
#include "temp_repo.h"

namespace tavrine::app {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;
using Env = std::optional<std::string>;

TEST(Folders, Rules) {
    struct Case {
        const char* name;
        // nullopt leaves a variable unset, which is a different input from an empty string even
        // where both must give the same result.
        Env config_var, home, xdg_config, xdg_cache;
        Env want_config, want_cache;
    };
    const Env none;
    // The configuration variable wins over the XDG folders and takes the cache below itself.
    // Otherwise each folder falls back on its own: with only the XDG configuration folder set
    // there is a configuration folder but no cache folder.
    const Case cases[] = {
        {"variable", "/cfg", "/home/u", "/xdg/c", "/xdg/k", "/cfg", "/cfg/cache"},
        {"variable not created or made absolute", "rel/cfg", none, none, none, "rel/cfg", "rel/cfg/cache"},
        {"variable not UTF-8", "/cfg/\xff", "/home/u", none, none, "/home/u/.config/tavrine",
         "/home/u/.cache/tavrine"},
        {"empty variable counts as unset", "", "/home/u", none, none, "/home/u/.config/tavrine",
         "/home/u/.cache/tavrine"},
        {"XDG folders", none, "/home/u", "/xdg/c", "/xdg/k", "/xdg/c/tavrine", "/xdg/k/tavrine"},
        {"relative XDG folders are ignored", none, "/home/u", "xdg/c", "", "/home/u/.config/tavrine",
         "/home/u/.cache/tavrine"},
        {"XDG without a home", none, none, "/xdg/c", none, "/xdg/c/tavrine", none},
        {"nothing at all", none, none, none, none, none, none},
        {"empty home", none, "", none, none, none, none},
    };
    for (const auto& c : cases) {
        // The four variables are set or unset together for one pass, so neither the real
        // environment nor the case before can show through.
        ScopedEnv a("TAVRINE_CONFIG_DIR", c.config_var), b("HOME", c.home),
            d("XDG_CONFIG_HOME", c.xdg_config), e("XDG_CACHE_HOME", c.xdg_cache);
        auto as_text = [](const std::optional<fs::path>& p) { return p ? Env(p->string()) : Env(); };
        EXPECT_EQ(as_text(config_dir()), c.want_config) << c.name;
        EXPECT_EQ(as_text(cache_dir()), c.want_cache) << c.name;
    }
}

TEST(Folders, NoFolderMeansNothingIsWritten) {
    TempDir dir;
    ScopedEnv a("TAVRINE_CONFIG_DIR", std::nullopt), b("HOME", std::nullopt),
        c("XDG_CONFIG_HOME", std::nullopt);
    fs::path before = fs::current_path();
    // From inside an empty folder, a file written through a relative path by mistake would land
    // here and be seen by the last check.
    fs::current_path(dir.path());
    save_state(AppState{});
    EXPECT_EQ(load_state(), AppState{});
    // Going back also keeps the process from standing in a folder that is about to be deleted.
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Folders, RelativeVariableIsMadeAbsoluteOnce) {
    TempDir dir;
    fs::path before = fs::current_path();
    fs::current_path(dir.path());
    ScopedEnv a("TAVRINE_CONFIG_DIR", "conf");
    // The value is resolved against the current folder of this moment. If it stayed "conf", it
    // would point somewhere else after the change back.
    settle_config_dir_env();
    fs::current_path(before);
    EXPECT_EQ(config_dir(), fs::path(dir.path()) / "conf");
    settle_config_dir_env();  // already absolute: unchanged wherever we are now
    EXPECT_EQ(config_dir(), fs::path(dir.path()) / "conf");
}

TEST(Folders, PrivateRuntimeFolder) {
    TempDir dir;
    fs::path mine = fs::path(dir.path()) / ("tavrine-" + std::to_string(geteuid()));
    {
        ScopedEnv a("XDG_RUNTIME_DIR", std::nullopt), b("TMPDIR", dir.path());
        EXPECT_EQ(private_runtime_dir(), mine);
        struct stat st {};
        ASSERT_EQ(lstat(mine.c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions, which must be exactly
        // those of the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(private_runtime_dir(), mine) << "the folder is found again";
    }
    {
        // An XDG runtime folder open to others is not private: the fallback is used.
        fs::path open_runtime = fs::path(dir.path()) / "runtime";
        fs::create_directory(open_runtime);
        // Set explicitly, because the mode of a newly created folder depends on the umask.
        chmod(open_runtime.c_str(), 0755);
        ScopedEnv a("XDG_RUNTIME_DIR", open_runtime.string()), b("TMPDIR", dir.path());
        EXPECT_EQ(private_runtime_dir(), mine);
        chmod(open_runtime.c_str(), 0700);
        // Once it is private, the XDG folder is returned itself, with no subfolder of the
        // program's own.
        EXPECT_EQ(private_runtime_dir(), open_runtime);
    }
}

TEST(Folders, RuntimeFallbackThatIsNotOursIsSteppedOver) {
    struct Case {
        const char* name;
        // Puts an obstacle at the first name that would be tried. The second path is a spare
        // place, used by the link case for its target. These are plain function pointers, so the
        // lambdas cannot capture anything.
        void (*plant)(const fs::path& folder, const fs::path& elsewhere);
    };
    const Case cases[] = {
        {"another user's folder",
         [](const fs::path& f, const fs::path&) {
             fs::create_directory(f);
             chmod(f.c_str(), 0700);
             ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
         }},
        {"a folder open to others",
         [](const fs::path& f, const fs::path&) {
             fs::create_directory(f);
             chmod(f.c_str(), 0777);
         }},
        {"a link to a private folder",
         [](const fs::path& f, const fs::path& elsewhere) {
             // The target passes the checks on owner and mode, so only a look at the link itself,
             // without following it, can tell that the name is taken.
             fs::create_directory(elsewhere);
             chmod(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, f);
         }},
        {"a file", [](const fs::path& f, const fs::path&) { testing::write_file(f, ""); }},
    };
    for (const auto& c : cases) {
        if (geteuid() != 0 && std::string_view(c.name) == "another user's folder") continue;  // needs root
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string name = "tavrine-" + std::to_string(geteuid());
        fs::path planted = fs::path(dir.path()) / name;
        c.plant(planted, fs::path(dir.path()) / "elsewhere");
        ScopedEnv a("XDG_RUNTIME_DIR", std::nullopt), b("TMPDIR", dir.path());
        // The taken name is left as it is, and a private folder of the next name is used.
        fs::path next = fs::path(dir.path()) / (name + "-1");
        EXPECT_EQ(private_runtime_dir(), next);
        struct stat st {};
        ASSERT_EQ(lstat(next.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(private_runtime_dir(), next) << "every launch finds the same one";
        // The instance socket of a long configuration path goes there too.
        auto socket = instance_socket_path("/" + std::string(120, 'x'));
        ASSERT_TRUE(socket);
        EXPECT_EQ(socket->parent_path(), next);
    }
}

TEST(Folders, RuntimeFallbackGivesUpWhenEveryNameIsTaken) {
    TempDir dir;
    const std::string name = "tavrine-" + std::to_string(geteuid());
    testing::write_file(fs::path(dir.path()) / name, "");
    // Together with the plain name these are ten names, the last ending in -9, each held by a
    // file. With no name left the result is nullopt.
    for (int n = 1; n < 10; ++n)
        testing::write_file(fs::path(dir.path()) / (name + "-" + std::to_string(n)), "");
    ScopedEnv a("XDG_RUNTIME_DIR", std::nullopt), b("TMPDIR", dir.path());
    EXPECT_EQ(private_runtime_dir(), std::nullopt);
}

}  // namespace
}  // namespace tavrine::app
