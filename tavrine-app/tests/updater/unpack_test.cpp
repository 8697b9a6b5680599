/*
 * Feeds crafted archives to the unpacker and checks the status, the files left on disk and that
 * nothing appears beside the staging folder. Most archives are built in memory from lists of
 * entries, sparse ones directly with libarchive, and one is read from the fuzz corpus. The last
 * test goes through the whole download, from server and signature to unpacking, to see what a
 * failure leaves behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include <functional>

#include "updater/download.h"
#include "updater/unpack.h"
#include "updater_fixtures.h"

using namespace tavrine::app::updater;
using namespace updater_test;
using E = TarEntry;

namespace {

// The result of one unpacking together with the folders it ran in. dir must stay the first member,
// since staging and outside are initialised from its path.
struct Unpacked {
    TempDir dir;
    fs::path staging = dir.path / "staging";
    fs::path outside = dir.path / "outside";
    tavrine::Status status;
};

// Unpacks into staging/a, two levels below the test folder, with `outside` as a sibling of
// staging. That depth is what the hostile entries count on: from a/b, "../../../outside" arrives
// exactly at the outside folder, and from a, "../../outside/secret" at the file in it.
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
        fs::path rel = e.path().lexically_relative(u.dir.path);
        std::string first = rel.begin()->string();
        if (first == "staging" || rel == "outside" || rel == "outside/secret") continue;
        found.push_back(rel.string());
    }
    // The walk above skips this file by name, so a write through a link would show up just in its
    // content.
    if (read_file(u.outside / "secret") != "kept") found.push_back("outside/secret changed");
    return found;
}

// Uses lstat, so a symlink reports its own mode and not its target's. The result includes the file
// type bits, which is why callers mask it with 07777, and it is 0 when the path can't be read.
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
        // Gets staging/a, the folder unpacked into. It is called for each row whose error is
        // nullptr, so those rows must set it; calling an empty std::function throws.
        std::function<void(const fs::path& staging)> check;
    };
    // The "link out through" rows have targets that look harmless as text. With a/b/c/l pointing
    // to ".", the target "l/../../../../x" shortens on paper to x in the staging root, but l
    // really is a/b/c, and four steps up from there end above the root. In d/x the link y comes
    // later in the archive, so the answer isn't known until all links are.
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
             // Had the second b/l been written through the link, "new" would have landed in b/t.
             EXPECT_EQ(read_file(s / "b/t"), "orig");
             // symlink_status doesn't follow links, so this shows that the link itself was
             // replaced by a file.
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s / "b/l")));
             EXPECT_EQ(read_file(s / "b/l"), "new");
         }},
        {"setuid dropped",
         {{"bin/x", E::File, "#!", 04777}, {"d", E::Dir, "", 02777}},
         {},
         nullptr,
         [](const fs::path& s) {
             // 04777 becomes 0755: the setuid bit goes, and so does write permission for group and
             // others. The folder loses its setgid bit the same way.
             EXPECT_EQ(mode_of(s / "bin/x") & 07777, 0755u);
             EXPECT_EQ(mode_of(s / "d") & 07777, 0755u);
         }},
        {"link out through a link made before it",
         {{"a/b/c/l", E::Symlink, "."}, {"a/b/c/esc", E::Symlink, "l/../../../../x"}},
         {},
         "a/b/c/esc: the link's target leads outside",
         {}},
        {"link out through a link made after it",
         {{"d/x", E::Symlink, "y/../../z"}, {"d/y", E::Symlink, "."}},
         {},
         "d/x: the link's target leads outside",
         {}},
        {"link out through a chain of links",
         {{"a/up", E::Symlink, "b/.."}, {"a/b", E::Symlink, "."}, {"a/out", E::Symlink, "up/../x"}},
         {},
         "a/out: the link's target leads outside",
         {}},
        {"links of a framework resolve through each other inside",
         {{"F/Versions/A/lib", E::File, "x"},
          {"F/lib", E::Symlink, "Versions/Current/lib"},
          {"F/Versions/Current", E::Symlink, "A"},
          {"F/Versions/A/up", E::Symlink, "../Current/../../lib"}},
         {},
         nullptr,
         [](const fs::path& s) {
             // F/lib leads to Versions/Current/lib, Current leads to A, and so to the real file.
             // The link up goes through Current into A, climbs two levels to F and ends at F/lib,
             // which takes the first route again.
             EXPECT_EQ(read_file(s / "F/lib"), "x");
             EXPECT_EQ(read_file(s / "F/Versions/A/up"), "x");
         }},
        {"a loop of links is refused",
         {{"p", E::Symlink, "q"}, {"q", E::Symlink, "p"}},
         {},
         "p: too many links in a row",
         {}},
        {"links inside are kept",
         {{"b/f", E::File, "x", 0640}, {"b/h", E::Hardlink, "b/f"}, {"b/cur", E::Symlink, "../b/f"}},
         {},
         nullptr,
         [](const fs::path& s) {
             // The two kinds of link name their targets differently: the hard link's "b/f" counts
             // from the archive's root, the symlink's "../b/f" from the folder that holds it.
             // equivalent() confirms that both names are one file, not a copy.
             EXPECT_TRUE(fs::equivalent(s / "b/f", s / "b/h"));
             EXPECT_EQ(fs::read_symlink(s / "b/cur"), "../b/f");
             // A mode without special bits or write access for others is kept as it is, here 0640.
             EXPECT_EQ(mode_of(s / "b/f") & 07777, 0640u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = unpack(c.entries, c.limits);
        if (c.error) {
            ASSERT_FALSE(u->status);
            // message() is the short text alone; full() appends the reason after a colon.
            EXPECT_EQ(u->status.error().message(), "couldn't unpack the update");
            EXPECT_TRUE(
                u->status.error().full().starts_with(std::string("couldn't unpack the update: ") + c.error))
                << u->status.error().full();
        } else {
            ASSERT_TRUE(u->status) << u->status.error().full();
            c.check(u->staging / "a");
        }
        // Checked for both outcomes, since a refused archive may have had entries written before
        // the bad one was reached.
        EXPECT_EQ(written_outside(*u), std::vector<std::string>{});
    }
}

// libarchive leaves some failures without a text, such as this archive's deflate stream that ends inside
// a file's data (found by the archive fuzz target, kept in its corpus).
TEST(UpdaterUnpack, AFailureWithoutATextIsTheUnpackersOwnError) {
    TempDir dir;
    auto status = unpack_archive_bytes(
        read_file(TAVRINE_FUZZ_CORPUS "/updater_archive/truncated-without-error-text"), dir.path);
    ASSERT_FALSE(status);
    // The unpacker names the entry it was reading and puts "unreadable archive" where libarchive's
    // text would stand.
    EXPECT_EQ(status.error().full(),
              "couldn't unpack the update: tavrine/Contents/bin/tavrine-app: unreadable archive");
}

TEST(UpdaterUnpack, NotAnArchive) {
    TempDir dir;
    // One input that isn't gzip from its first byte, and one that starts as a real archive but
    // stops after 30 bytes.
    for (std::string bytes :
         {std::string("not gzip at all"), make_tar_gz({{"f", E::File, "x"}}).substr(0, 30)}) {
        auto status = unpack_archive_bytes(bytes, dir.path);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message(), "couldn't unpack the update");
    }
}

namespace {

// A gzip-compressed pax archive holding one sparse file of `apparent` bytes: 512 bytes of data at its
// start and at its end, a hole between (GNU's sparse map, as GNU tar writes it into pax headers).
std::string sparse_tar_gz(const std::string& path, int64_t apparent) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // libarchive hands its compressed output to this callback, which appends it to `out` and
    // returns the length to say that it took all of it.
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* user, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The header states the full apparent size, and the sparse map below says which parts hold
    // data. Both must be set before archive_write_header, which writes them out.
    archive_entry_set_size(entry, apparent);
    archive_entry_sparse_add_entry(entry, 0, 512);
    // For 8192 bytes the map covers 0 to 511 and 7680 to 8191. `apparent` has to be at least 1024,
    // or the two regions would overlap.
    archive_entry_sparse_add_entry(entry, apparent - 512, 512);
    archive_write_header(a, entry);
    std::string data(1024, 'x');
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(entry);
    // Closing flushes what the gzip filter still holds, so `out` isn't a complete archive before
    // this.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

}  // namespace

TEST(UpdaterUnpack, SparseFilesCountByTheirApparentSize) {
    struct Case {
        const char* name;
        int64_t apparent;
        UnpackLimits limits;
        bool unpacks;
    };
    // The two small rows sit on either side of the boundary: a file of exactly max_bytes unpacks,
    // one byte more does not.
    const Case cases[] = {
        {"64 GiB past the 4 GiB cap", int64_t{64} << 30, {}, false},
        {"just past a small cap", 8193, {.max_bytes = 8192}, false},
        {"within a small cap", 8192, {.max_bytes = 8192}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string archive = sparse_tar_gz("b/big", c.apparent);
        // The hole takes no room in the archive, so even the 64 GiB file arrives in less than 16
        // KiB. A limit on the compressed size would not notice it.
        ASSERT_LT(archive.size(), 16'384u) << "the archive itself stays small";
        auto status = unpack_archive_bytes(archive, dir.path, c.limits);
        // With an error_code, file_size reports a missing file through ec instead of throwing. A
        // refused archive may leave no file at all, so ec is tested before size, which has no
        // meaning then.
        std::error_code ec;
        auto size = fs::file_size(dir.path / "b/big", ec);
        if (c.unpacks) {
            ASSERT_TRUE(status) << status.error().full();
            EXPECT_EQ(size, static_cast<uint64_t>(c.apparent));
        } else {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().full(),
                      fmt::format("couldn't unpack the update: more than {} bytes", c.limits.max_bytes));
            EXPECT_TRUE(ec || size <= c.limits.max_bytes) << "no file past the cap: " << size;
        }
    }
}

// A signed archive that unpacks past the cap (a gzip bomb: three files of zeros, each within the cap,
// together over it) fails the download, and its staging folder goes with it.
TEST(UpdaterUnpack, AFailedUnpackLeavesNothingInTheCache) {
    TempDir dir;
    Identity identity = Identity::make(dir.path / "tls");
    SigningKey key = SigningKey::make(dir.path / "key");
    // 512 KiB each, with a cap of 1 MiB set below: a and b together reach exactly 1048576 bytes,
    // and c goes over it.
    const std::string zeros(512 << 10, '\0');
    std::string bomb = make_tar_gz({{"tavrine/Contents/a", E::File, zeros},
                                    {"tavrine/Contents/b", E::File, zeros},
                                    {"tavrine/Contents/c", E::File, zeros}});
    // Less than 10485 bytes compressed, so it is the unpacked size that breaks the limit.
    ASSERT_LT(bomb.size(), zeros.size() / 50);
    HttpsServer server(identity);
    server.route("/update.tar.gz", Response{200, bomb});

    fs::path update_dir = dir.path / "cache/update";
    // The signature is made over the bomb itself, so the signature check passes and the failure
    // comes from unpacking.
    DownloadRequest request{dir.path / "app/tavrine/Contents",
                            server.origin() + "/update.tar.gz",
                            key.sign(bomb),
                            update_dir,
                            "9.9.9",
                            key.public_key,
                            update_agent(identity.ca)};
    request.unpack_limits.max_bytes = 1 << 20;
    auto result = download_update(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), "couldn't unpack the update: more than 1048576 bytes");
    std::vector<std::string> left;
    // Lists whatever is left, including a staging folder under any name. The update folder itself
    // must still exist, because directory_iterator throws on a missing path.
    for (const auto& entry : fs::directory_iterator(update_dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{});
}
