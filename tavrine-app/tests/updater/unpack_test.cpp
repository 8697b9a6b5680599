#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "updater/unpack.h"
#include "updater_fixtures.h"

using namespace tavrine::app::updater;
using namespace updater_test;
using E = TarEntry;

namespace {

struct Unpacked {
    TempDir dir;
    fs::path staging = dir.path / "staging";
    fs::path outside = dir.path / "outside";
    tavrine::Status status;
};

std::unique_ptr<Unpacked> unpack(const std::vector<TarEntry>& entries, UnpackLimits limits = {}) {
    auto u = std::make_unique<Unpacked>();
    fs::create_directories(u->staging / "a");
    fs::create_directories(u->outside);
    write_file(u->outside / "secret", "kept");
    u->status = unpack_archive_bytes(make_tar_gz(entries), u->staging / "a", limits);
    return u;
}

// Everything below the test folder but the staging folder and the untouched `outside`.
std::vector<std::string> written_outside(const Unpacked& u) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(u.dir.path)) {
        fs::path rel = fs::relative(e.path(), u.dir.path);
        std::string first = rel.begin()->string();
        if (first == "staging" || rel == "outside" || rel == "outside/secret") continue;
        found.push_back(rel.string());
    }
    if (read_file(u.outside / "secret") != "kept") found.push_back("outside/secret changed");
    return found;
}

mode_t mode_of(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST(UpdaterUnpack, HostileArchives) {
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        UnpackLimits limits;
        const char* error;  // the reason's start, or nullptr when the archive unpacks
        std::function<void(const fs::path& staging)> check;
    };
    const Case cases[] = {
        {"climbing path not written",
         {{"../evil", E::File, "x"}, {"b/../../evil2", E::File, "x"}},
         {},
         nullptr,
         [](const fs::path& s) { EXPECT_TRUE(fs::is_empty(s)); }},
        {"absolute path lands in staging",
         {{"/abs/file", E::File, "x"}},
         {},
         nullptr,
         [](const fs::path& s) { EXPECT_EQ(read_file(s / "abs/file"), "x"); }},
        {"symlink out",
         {{"b/link", E::Symlink, "../../../outside"}},
         {},
         "b/link: the link's target leads outside",
         {}},
        {"absolute symlink", {{"link", E::Symlink, "/etc"}}, {}, "link: the link's target is absolute", {}},
        {"entry through a symlink",
         {{"b/l", E::Symlink, "."}, {"b/l/f", E::File, "x"}},
         {},
         "b/l/f: leads through a link",
         {}},
        {"entry through a symlink out",
         {{"l", E::Symlink, "b/../c"}, {"l/f", E::File, "x"}},
         {},
         "l/f: leads through a link",
         {}},
        {"hard link out",
         {{"h", E::Hardlink, "../../outside/secret"}},
         {},
         "h: the hard link's target leads outside",
         {}},
        {"absolute hard link",
         {{"h", E::Hardlink, "/etc/passwd"}},
         {},
         "h: the hard link's target is not a file",
         {}},
        {"device node", {{"null", E::CharDevice}}, {}, "null: only files, folders and links", {}},
        {"fifo", {{"pipe", E::Fifo}}, {}, "pipe: only files, folders and links", {}},
        {"past the byte cap",
         {{"f", E::File, "0123456789"}, {"g", E::File, "x"}},
         {.max_bytes = 10},
         "more than 10 bytes",
         {}},
        {"past the entry cap",
         {{"f", E::File}, {"g", E::File}, {"h", E::File}},
         {.max_entries = 2},
         "more than 2 entries",
         {}},
        {"file over a symlink never writes through",
         {{"b/t", E::File, "orig"}, {"b/l", E::Symlink, "t"}, {"b/l", E::File, "new"}},
         {},
         nullptr,
         [](const fs::path& s) {
             EXPECT_EQ(read_file(s / "b/t"), "orig");
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s / "b/l")));
             EXPECT_EQ(read_file(s / "b/l"), "new");
         }},
        {"setuid dropped",
         {{"bin/x", E::File, "#!", 04777}, {"d", E::Dir, "", 02777}},
         {},
         nullptr,
         [](const fs::path& s) {
             EXPECT_EQ(mode_of(s / "bin/x") & 07777, 0755u);
             EXPECT_EQ(mode_of(s / "d") & 07777, 0755u);
         }},
        {"links inside are kept",
         {{"b/f", E::File, "x", 0640}, {"b/h", E::Hardlink, "b/f"}, {"b/cur", E::Symlink, "../b/f"}},
         {},
         nullptr,
         [](const fs::path& s) {
             EXPECT_TRUE(fs::equivalent(s / "b/f", s / "b/h"));
             EXPECT_EQ(fs::read_symlink(s / "b/cur"), "../b/f");
             EXPECT_EQ(mode_of(s / "b/f") & 07777, 0640u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = unpack(c.entries, c.limits);
        if (c.error) {
            ASSERT_FALSE(u->status);
            EXPECT_EQ(u->status.error().message(), "couldn't unpack the update");
            EXPECT_TRUE(
                u->status.error().full().starts_with(std::string("couldn't unpack the update: ") + c.error))
                << u->status.error().full();
        } else {
            ASSERT_TRUE(u->status) << u->status.error().full();
            c.check(u->staging / "a");
        }
        EXPECT_EQ(written_outside(*u), std::vector<std::string>{});
    }
}

TEST(UpdaterUnpack, NotAnArchive) {
    TempDir dir;
    for (std::string bytes :
         {std::string("not gzip at all"), make_tar_gz({{"f", E::File, "x"}}).substr(0, 30)}) {
        auto status = unpack_archive_bytes(bytes, dir.path);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message(), "couldn't unpack the update");
    }
}
