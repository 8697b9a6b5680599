/*
 * Checks the private folders and files used for temporary work: which folders pass as private, how
 * fresh ones are made under TMPDIR, and how one is removed at the end of a scope. The tests work
 * on real files below a temporary folder and compare whole error texts. The ownership case gives a
 * folder away with chown, which needs the rights of root and an account called "nobody".
 */
#include "process/platform.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "temp_repo.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

TEST(PrivateFolder, OnlyARealFolderOfOursClosedToOthersPasses) {
    TempDir dir;
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody);
    auto folder = [&](const std::string& name, mode_t mode) {
        std::string path = dir / name;
        // The mode is set by a separate chmod because the umask can take bits away from the mode a
        // folder is created with.
        fs::create_directory(path);
        ::chmod(path.c_str(), mode);
        return path;
    };
    std::string own = folder("own", 0700);
    std::string open = folder("open", 0755);
    // Has the right mode, so that only its owner can make it fail.
    std::string theirs = folder("theirs", 0700);
    ASSERT_EQ(::chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // Leads to a folder that passes, so a check that followed the link would accept it.
    fs::create_directory_symlink(own, dir / "link");
    testing::write_file(dir / "file", "");

    const struct {
        const char* name;
        std::string path;
        // Empty when the folder must pass.
        std::string error;
    } cases[] = {
        {"own", own, ""},
        {"open to others", open, open + " is open to other users"},
        {"another user's", theirs, theirs + " belongs to another user"},
        {"a link to our folder", dir / "link", dir / "link is not a folder"},
        {"a file", dir / "file", dir / "file is not a folder"},
        {"missing", dir / "missing", dir / "missing: No such file or directory"},
    };
    for (auto& c : cases) {
        auto checked = platform::check_private_folder(c.path);
        EXPECT_EQ(checked ? "" : checked.error().full(), c.error) << c.name;
    }
}

TEST(PrivateFolder, MadeInTheTemporaryFolderUnderAFreshName) {
    TempDir tmp;
    ScopedEnv env("TMPDIR", tmp.path());
    auto a = platform::make_private_dir("tavrine-index");
    auto b = platform::make_private_dir("tavrine-index");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(fs::path(*a).parent_path(), tmp.path());
    EXPECT_TRUE(fs::path(*a).filename().string().starts_with("tavrine-index-"));
    EXPECT_TRUE(platform::check_private_folder(*a));

    auto file = platform::make_private_file(*a, "index");
    ASSERT_TRUE(file);
    struct stat st {};
    // Asks the open descriptor, so the mode is that of the very file that was handed out.
    ASSERT_EQ(::fstat(file->fd.get(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::path(file->path).parent_path(), *a);

    // Hides the earlier TMPDIR until the end of the test. A relative value falls back to /tmp,
    // while the absolute but missing folder below gives an error instead.
    ScopedEnv relative("TMPDIR", "relative/tmp");
    EXPECT_EQ(platform::temp_base(), "/tmp") << "a relative TMPDIR would move with the current folder";
    ScopedEnv missing("TMPDIR", tmp / "missing");
    auto none = platform::make_private_dir("tavrine-objects");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().full(), "No such file or directory");
}

TEST(PrivateFolder, RemovedWithItsContentOnEveryWayOut) {
    TempDir tmp;
    std::string path = tmp / "work";
    {
        // The folder does not exist yet when the guard takes its path; what counts is what stands
        // there when the scope ends.
        platform::RemovedFolder removed(path);
        testing::write_file(path + "/a/b", "x");
    }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace tavrine
