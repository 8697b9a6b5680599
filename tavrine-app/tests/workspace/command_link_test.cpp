// The `tavrine` command link under a home folder of the test's own: the bundle check, the exact bytes
// of the link, what an older link, a file or a folder in its place becomes, and the toasts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "repo_view_test_support.h"
#include "workspace/command_link.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace {

namespace fs = std::filesystem;
using test::install_settings;
using test::pump_until;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_executable_file;
using testing::write_file;

// Gives the link's stored bytes unresolved, so a target that does not exist can still be compared.
// Anything but a link yields a marker string, which makes a failed comparison readable.
std::string read_link(const fs::path& link) {
    std::string out(4096, '\0');
    // readlink adds no closing zero and returns the byte count, so the buffer is cut to n below. A
    // target longer than 4096 bytes would come back shortened.
    ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
    if (n < 0) return "<not a link>";
    out.resize(static_cast<size_t>(n));
    return out;
}

// An installed bundle: <root>/Tavrine/Contents/bin holding the application and the command.
struct Bundle {
    // Declared before bin, whose initialiser calls root.path(): members are built in declaration
    // order.
    TempDir root;
    fs::path bin = fs::path(root.path()) / "Tavrine" / "Contents" / "bin";
    Bundle() {
        fs::create_directories(bin);
        write_executable_file(bin / "tavrine-app", "#!/bin/sh\n");
        write_executable_file(bin / "tavrine", "#!/bin/sh\n");
    }
};

TEST(CommandLink, OnlyAnInstalledBundleOffersItsCommand) {
    Bundle bundle;
    // The expected path is canonical because the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(bundled_cli(bundle.bin / "tavrine-app"), fs::canonical(bundle.bin / "tavrine"));

    TempDir elsewhere;
    // The folder of this link holds no command and is no Contents/bin, so the right answer can
    // come only from resolving the link before looking at its neighbours.
    fs::create_symlink(bundle.bin / "tavrine-app", fs::path(elsewhere.path()) / "tavrine-app");
    EXPECT_EQ(bundled_cli(fs::path(elsewhere.path()) / "tavrine-app"), fs::canonical(bundle.bin / "tavrine"))
        << "a link to the bundle's program is followed first";

    TempDir build;
    // Both programs sit side by side here just as in the bundle; what differs is that bin has no
    // Contents above it.
    fs::create_directories(fs::path(build.path()) / "bin");
    write_executable_file(fs::path(build.path()) / "bin" / "tavrine-app", "#!/bin/sh\n");
    write_executable_file(fs::path(build.path()) / "bin" / "tavrine", "#!/bin/sh\n");
    EXPECT_FALSE(bundled_cli(fs::path(build.path()) / "bin" / "tavrine-app"))
        << "a build folder is no bundle";

    fs::remove(bundle.bin / "tavrine");
    // A folder of the same name still exists at that path, so a mere existence check would accept
    // it.
    fs::create_directory(bundle.bin / "tavrine");
    EXPECT_FALSE(bundled_cli(bundle.bin / "tavrine-app")) << "the command must be a regular file";
}

TEST(CommandLink, LinkHoldsTheTargetsExactBytesAndReplacesWhatWasThere) {
    TempDir home;
    // HOME has to be replaced before cli_link_path() is asked, since the link is expected under
    // it.
    ScopedEnv env("HOME", home.path());
    auto link = cli_link_path();
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, fs::path(home.path()) / ".local" / "bin" / "tavrine");

    // Space, quotes, backslash and the byte 0xff, which is not valid UTF-8, would show any quoting
    // or text conversion on the way to the link. Nothing exists at this path, so installing must
    // not require its target. The slash after \xff ends the escape; a hex digit there would be
    // read as part of it.
    const std::string odd = home.path() + "/it's a \\ \"bundle\" \xff/Contents/bin/tavrine";
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"no bin folder yet", [] {}},
        {"an older link", [&] { fs::create_symlink("/old/tavrine", *link); }},
        {"a file", [&] { write_file(link->string(), "old\n"); }},
    };
    for (const Case& c : cases) {
        // Each case starts without .local, so nothing left by the one before can help it pass.
        fs::remove_all(fs::path(home.path()) / ".local");
        // The first case is picked out by its name and gets no parent folder, so install_cli_link
        // has to create .local/bin itself. Renaming that case means changing this comparison too.
        if (std::string(c.name) != "no bin folder yet") fs::create_directories(link->parent_path());
        c.before();
        ASSERT_TRUE(install_cli_link(odd, *link)) << c.name;
        EXPECT_EQ(read_link(*link), odd) << c.name;
        // The distance between the iterators is the number of entries: 1 is the link alone.
        EXPECT_EQ(std::distance(fs::directory_iterator(link->parent_path()), fs::directory_iterator()), 1)
            << c.name << ": no temporary link is left";
    }
}

TEST(CommandLink, FolderInThePlaceOfTheLinkFailsAndStays) {
    TempDir home;
    ScopedEnv env("HOME", home.path());
    auto link = cli_link_path();
    // Makes the link's own path a folder with something in it, which an install must not delete to
    // get its way.
    fs::create_directories(*link / "inside");
    auto outcome = install_cli_link("/somewhere/tavrine", *link);
    ASSERT_FALSE(outcome);
    // This is the system's text for EISDIR, so the error has to carry the cause and not just say
    // that it failed.
    EXPECT_NE(outcome.error().full().find("Is a directory"), std::string::npos) << outcome.error().full();
    EXPECT_TRUE(fs::is_directory(*link / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(link->parent_path()), fs::directory_iterator()), 1);
}

TEST(CommandLink, ToastsTellInstalledFailedAndNotBundled) {
    TempDir config;
    ScopedEnv config_env("TAVRINE_CONFIG_DIR", config.path());
    install_settings();
    TempDir home;
    ScopedEnv env("HOME", home.path());
    Bundle bundle;
    TempDir build;
    fs::create_directories(fs::path(build.path()) / "bin");
    write_executable_file(fs::path(build.path()) / "bin" / "tavrine-app", "#!/bin/sh\n");
    write_executable_file(fs::path(build.path()) / "bin" / "tavrine", "#!/bin/sh\n");
    std::string executable;
    WorkspaceOptions options;
    // Read through a reference at each call, so one workspace can act as the build's program first
    // and the bundle's afterwards.
    options.executable = [&] { return executable; };
    Workspace workspace(AppState{}, std::move(options));

    executable = (fs::path(build.path()) / "bin" / "tavrine-app").string();
    workspace.install_cli();
    // The refusal is there as soon as install_cli() returns. The two installs below report through
    // the event loop and need pump_until.
    ASSERT_EQ(workspace.toasts.list().size(), 1u);
    EXPECT_EQ(workspace.toasts.list()[0].message, "Couldn't install the tavrine command");
    EXPECT_EQ(workspace.toasts.list()[0].detail, "Run the installed Tavrine to install the command.");
    // The refusal comes before anything is created under the home folder.
    EXPECT_FALSE(fs::exists(fs::path(home.path()) / ".local"));

    executable = (bundle.bin / "tavrine-app").string();
    workspace.install_cli();
    ASSERT_TRUE(pump_until([&] { return workspace.toasts.list().size() == 2; }));
    const Toast& installed = workspace.toasts.list()[1];
    EXPECT_EQ(installed.message, "Installed the tavrine command");
    EXPECT_TRUE(installed.success);
    const std::string link = (fs::path(home.path()) / ".local" / "bin" / "tavrine");
    EXPECT_EQ(installed.detail, link +
                                    " now runs this app's CLI. Run tavrine setup in a terminal to teach your "
                                    "agents the command.");
    EXPECT_EQ(read_link(link), fs::canonical(bundle.bin / "tavrine").string());

    // remove() takes away the link and not the bundle's command it points to; the folder can then
    // be made under the same name.
    fs::remove(link);
    fs::create_directory(link);
    workspace.install_cli();
    ASSERT_TRUE(pump_until([&] { return workspace.toasts.list().size() == 3; }));
    EXPECT_EQ(workspace.toasts.list()[2].message, "Couldn't install the tavrine command");
    EXPECT_FALSE(workspace.toasts.list()[2].success);
}

}  // namespace
}  // namespace tavrine::app
