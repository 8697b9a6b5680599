/*
 * Runs the install step on real folders in a temporary directory: the installed Contents is moved
 * aside to a hidden backup, the staged one takes its place, and the backup and the update folder
 * are removed. Layout builds the two folders, and InstallOps lets a test replace the rename call
 * so that chosen moves fail with a chosen errno. When a later step fails, the old folder has to be
 * back in place with no trace of the new one. The remaining tests cover the helpers around that
 * step: clearing leftovers, copying and removing trees, checking an unpacked update and finding
 * the installed folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "updater/install.h"
#include "updater_fixtures.h"

using namespace tavrine::app::updater;
using namespace updater_test;

namespace {

// Uses lstat, so a link is not followed to its target. A missing file gives 0, which fails a
// comparison with a real mode instead of passing unnoticed.
mode_t mode_of(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An installed bundle and an unpacked update beside it, as the updater leaves them.
struct Layout {
    // Declared first because the paths below are initialised from it in order of declaration.
    TempDir dir;
    fs::path bundle = dir.path / "lib/tavrine";
    fs::path contents = bundle / "Contents";
    fs::path update_dir = dir.path / "cache/update";
    fs::path staged = update_dir / "1.2.0/tavrine/Contents";

    Layout() {
        write_file(contents / "bin/tavrine-app", "old");
        write_file(staged / "bin/tavrine-app", "new");
        fs::permissions(staged / "bin/tavrine-app", fs::perms(0755));
        write_file(staged / "lib/libtavrine.so.1.2", "lib");
        // The target is relative, so the link still resolves after the folder has moved.
        fs::create_symlink("libtavrine.so.1.2", staged / "lib/libtavrine.so");
        // 0640 is not what a new file gets under the common umask of 022 (0644), so a copy that
        // forgets modes is noticed.
        fs::permissions(staged / "lib/libtavrine.so.1.2", fs::perms(0640));
    }
};

// A rename that fails as between two volumes for whatever comes from `from`.
InstallOps across_volumes(fs::path from) {
    // The path is captured by value because the returned function outlives this call. Renames from
    // other sources really happen, so moving the installed folder aside, and back again, still
    // works.
    return InstallOps{[from](const char* a, const char* b) {
        if (fs::path(a) == from) {
            errno = EXDEV;
            return -1;
        }
        return std::rename(a, b);
    }};
}

}  // namespace

TEST(UpdaterInstall, ARenameSwapsContentsAndCleansUp) {
    Layout l;
    auto installed = install_staged(l.contents, l.staged, l.update_dir);
    ASSERT_TRUE(installed) << installed.error().full();
    EXPECT_TRUE(*installed);
    EXPECT_EQ(read_file(l.contents / "bin/tavrine-app"), "new");
    // symlink_status does not follow links, so even a dangling link under the backup's name would
    // count as a leftover.
    EXPECT_FALSE(fs::exists(fs::symlink_status(l.bundle / ".Contents.old")));
    EXPECT_FALSE(fs::exists(l.update_dir));
}

TEST(UpdaterInstall, AcrossVolumesLinksStayLinksWithTheirModes) {
    Layout l;
    // Only the rename of the staged folder fails, with EXDEV, which makes the installer copy the
    // tree instead.
    auto installed = install_staged(l.contents, l.staged, l.update_dir, across_volumes(l.staged));
    ASSERT_TRUE(installed) << installed.error().full();
    EXPECT_EQ(read_file(l.contents / "bin/tavrine-app"), "new");
    EXPECT_EQ(mode_of(l.contents / "bin/tavrine-app"), 0755u);
    EXPECT_EQ(mode_of(l.contents / "lib/libtavrine.so.1.2"), 0640u);
    ASSERT_TRUE(fs::is_symlink(l.contents / "lib/libtavrine.so"));
    // The link's text is compared, not the file it leads to: a copy that made the target absolute
    // would fail here.
    EXPECT_EQ(fs::read_symlink(l.contents / "lib/libtavrine.so"), "libtavrine.so.1.2");
    EXPECT_FALSE(fs::exists(l.staged)) << "the source goes after a complete copy";
}

TEST(UpdaterInstall, ACopyFailingHalfWayPutsTheOldFolderBack) {
    Layout l;
    // The copy cannot take a FIFO over, so it fails with the installed folder already moved aside.
    // Unlike a file without read permission, this also stops a test run as root.
    ASSERT_EQ(::mkfifo((l.staged / "zz-pipe").c_str(), 0600), 0);
    auto installed = install_staged(l.contents, l.staged, l.update_dir, across_volumes(l.staged));
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().full().starts_with("couldn't move " + l.staged.string() + " to " +
                                                     l.contents.string() + ": "))
        << installed.error().full();
    EXPECT_EQ(read_file(l.contents / "bin/tavrine-app"), "old");
    EXPECT_FALSE(fs::exists(l.contents / "lib")) << "nothing of the partial copy is left";
    EXPECT_FALSE(fs::exists(fs::symlink_status(l.bundle / ".Contents.old")));
}

TEST(UpdaterInstall, ABundleThatCannotMoveAsideIsLeftAlone) {
    Layout l;
    InstallOps ops{[&](const char* a, const char* b) {
        // The very first move fails, so there is nothing to roll back and the installed folder has
        // never left its place.
        if (fs::path(a) == l.contents) {
            errno = EACCES;
            return -1;
        }
        return std::rename(a, b);
    }};
    auto installed = install_staged(l.contents, l.staged, l.update_dir, ops);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().full().starts_with("couldn't move " + l.contents.string() + " aside: "));
    EXPECT_EQ(read_file(l.contents / "bin/tavrine-app"), "old");
}

TEST(UpdaterInstall, AStrayBackupGoesAtStart) {
    Layout l;
    write_file(l.bundle / ".Contents.old/bin/tavrine-app", "older");
    write_file(l.bundle / ".Contents.new/bin/tavrine-app", "never installed");
    // Given the path of Contents, it clears both hidden siblings, the backup and the copy that was
    // never installed, and keeps Contents itself.
    remove_stale_backup(l.contents);
    EXPECT_FALSE(fs::exists(l.bundle / ".Contents.old"));
    EXPECT_FALSE(fs::exists(l.bundle / ".Contents.new"));
    EXPECT_TRUE(fs::exists(l.contents / "bin/tavrine-app"));
}

TEST(UpdaterInstall, BackupNames) {
    EXPECT_EQ(old_backup_name("/opt/x/Contents"), "/opt/x/.Contents.old");
    // The byte 0xFF is not UTF-8 and becomes U+FFFD (EF BF BD) in the name, so the backup's name
    // is always valid text but not always the exact bytes of the folder's name.
    EXPECT_EQ(old_backup_name("/opt/x/a\xff"), "/opt/x/.a\xEF\xBF\xBD.old");
}

TEST(UpdaterInstall, RemovalsAndCopiesFollowNoLink) {
    TempDir dir;
    write_file(dir.path / "outside/keep", "x");
    write_file(dir.path / "tree/file", "y");
    // The link leads out of the tree. Following it would copy "outside" into the copy, and
    // removing either tree would then delete the kept file.
    fs::create_directory_symlink(dir.path / "outside", dir.path / "tree/link");
    ASSERT_TRUE(copy_tree(dir.path / "tree", dir.path / "copy"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "copy/link"));
    ASSERT_TRUE(remove_tree(dir.path / "tree"));
    ASSERT_TRUE(remove_tree(dir.path / "copy"));
    EXPECT_EQ(read_file(dir.path / "outside/keep"), "x");
    EXPECT_FALSE(fs::exists(dir.path / "tree"));
    // A path that does not exist counts as removed, so callers need not check first.
    EXPECT_TRUE(remove_tree(dir.path / "missing"));
}

TEST(UpdaterInstall, TheUnpackedUpdateHoldsOneFolderWithContents) {
    struct Case {
        const char* name;
        // Receives the version folder and may also create things beside it, through its parent.
        std::function<void(const fs::path&)> make;
        const char* error;  // nullptr: found
    };
    const Case cases[] = {
        {"one folder and a stray file",
         [](const fs::path& d) {
             fs::create_directories(d / "tavrine/Contents");
             write_file(d / "README", "x");
         },
         nullptr},
        {"two folders",
         [](const fs::path& d) {
             fs::create_directories(d / "a/Contents");
             fs::create_directories(d / "b/Contents");
         },
         "the update should hold one folder"},
        {"no folder", [](const fs::path& d) { write_file(d / "README", "x"); },
         "the update should hold one folder"},
        {"a top-level link to a folder",
         [](const fs::path& d) {
             // The link's target would pass if it were followed; it is refused because the entry
             // itself is a link.
             fs::create_directories(d.parent_path() / "elsewhere/Contents");
             fs::create_directory_symlink(d.parent_path() / "elsewhere", d / "tavrine");
         },
         "the update should hold one folder"},
        {"no Contents", [](const fs::path& d) { fs::create_directories(d / "tavrine/bin"); },
         "the update has no "},
        {"Contents a link",
         [](const fs::path& d) {
             // "real" lies in the same folder, so even a link that stays inside the update is not
             // accepted as Contents.
             fs::create_directories(d / "tavrine/real");
             fs::create_directory_symlink("real", d / "tavrine/Contents");
         },
         "the update has no "},
    };
    for (const Case& c : cases) {
        // A new directory for each case, since some cases write beside the version folder and
        // would otherwise leave entries for the next one.
        TempDir dir;
        fs::path folder = dir.path / "1.2.0";
        fs::create_directories(folder);
        c.make(folder);
        auto found = check_update_folder("/opt/tavrine/Contents", folder);
        if (!c.error) {
            ASSERT_TRUE(found) << c.name << ": " << found.error().full();
            EXPECT_EQ(*found, folder / "tavrine/Contents");
        } else {
            ASSERT_FALSE(found) << c.name;
            EXPECT_TRUE(found.error().full().starts_with(c.error)) << c.name << ": " << found.error().full();
        }
    }
}

TEST(UpdaterInstall, TheBundleIsFoundFromTheResolvedProgram) {
    TempDir dir;
    fs::path contents = dir.path / "lib/tavrine/Contents";
    write_file(contents / "bin/tavrine-app", "x");
    fs::create_directories(dir.path / "bin");
    fs::create_symlink(contents / "bin/tavrine-app", dir.path / "bin/tavrine-app");
    // The expected path is made canonical too, as the temporary directory may itself be reached
    // through a link.
    EXPECT_EQ(find_install_dir(contents / "bin/tavrine-app"), fs::canonical(contents));
    EXPECT_EQ(find_install_dir(dir.path / "bin/tavrine-app"), fs::canonical(contents))
        << "through the command link";
    write_file(dir.path / "build/tavrine-app", "x");
    EXPECT_EQ(find_install_dir(dir.path / "build/tavrine-app"), std::nullopt) << "a build folder";
    // The search writes a file into the bundle's folder to probe it. Listing the folder finds a
    // leftover under whatever name.
    for (const auto& e : fs::directory_iterator(dir.path / "lib/tavrine"))
        EXPECT_EQ(e.path().filename(), "Contents") << "the probe file is removed";
}
