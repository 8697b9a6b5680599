// The single-instance socket's rules without a window: the socket's name, the request's lines.
#include "instance/instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_repo.h"
#include "text/siphash.h"

namespace tavrine::instance {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using text::siphash13;
namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// SipHash eats eight bytes at a time and then a tail. The 8 and 64 byte inputs leave no tail, and
// 15 bytes leave the longest one, seven.
TEST(InstanceHash, SipHash13KnownVectors) {
    struct Case {
        std::string input;
        uint64_t want;
    };
    // Both strings begin with a zero byte, so they are built byte by byte; a C string literal
    // would end there.
    std::string fifteen, sixty_four;
    for (int i = 0; i < 15; ++i) fifteen += static_cast<char>(i);
    for (int i = 0; i < 64; ++i) sixty_four += static_cast<char>(i);
    const Case cases[] = {
        {"a", 0x407448d2b89b1813},           {"abc", 0xc03bc3a0042630f2},
        {"hello world", 0xb1b1f2e707e4ac8a}, {"0123456789abcdef0123", 0x560ed5360a9a319a},
        {fifteen, 0xf30eb725bb91c9ea},       {sixty_four.substr(0, 8), 0xead411e67ebe2eea},
        {sixty_four, 0x75e05fd5bbc870c6},
    };
    for (const auto& c : cases) EXPECT_EQ(siphash13(c.input), c.want) << c.input.size() << " bytes";
}

TEST(InstanceHash, EquivalentSpellingsOfOnePathHashAlike) {
    const uint64_t ab = config_dir_hash("/a/b");
    // Empty and "." components don't count, nor does the leading slash, so even the relative "a/b"
    // matches.
    for (const char* same : {"/a/./b", "/a//b/", "a/b", "/a/b/.", "//a/b//", "/./a/b"}) {
        EXPECT_EQ(config_dir_hash(same), ab) << same;
    }
    // Component borders and order count, and only an exact "." is dropped: "/a/../b" would equal
    // "/a/b" if ".." were skipped as well.
    for (const char* other : {"/ab", "/a/b/c", "/a/.b", "/a/../b", "/b/a"}) {
        EXPECT_NE(config_dir_hash(other), ab) << other;
    }
}

TEST(InstanceSocketPath, HundredByteRule) {
    TempDir runtime;
    // With no XDG_RUNTIME_DIR the moved socket goes below TMPDIR, which points at the test's own
    // folder.
    ScopedEnv a("XDG_RUNTIME_DIR", std::nullopt), b("TMPDIR", runtime.path());
    // "/" + folder + "/app.sock": 99 bytes keep app.sock, 100 move it.
    std::string folder99 = "/" + std::string(89, 'x');
    std::string folder100 = "/" + std::string(90, 'x');
    ASSERT_EQ((fs::path(folder99) / "app.sock").native().size(), 99u);
    EXPECT_EQ(instance_socket_path(folder99), fs::path(folder99) / "app.sock");

    auto moved = instance_socket_path(folder100);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->parent_path(), fs::path(runtime.path()) / ("tavrine-" + std::to_string(geteuid())));
    // The longest name takes 8 characters, 16 hex digits, 5 more and the terminator, 30 bytes in
    // all.
    char name[64];
    std::snprintf(name, sizeof name, "tavrine-%llx.sock",
                  static_cast<unsigned long long>(config_dir_hash(folder100)));
    EXPECT_EQ(moved->filename(), name);
    EXPECT_EQ(instance_socket_path(folder100 + "/./"), moved) << "one folder, one socket";
}

TEST(InstanceRequest, Lines) {
    struct Case {
        const char* name;
        std::string bytes;
        Paths want;
    };
    // One byte that isn't UTF-8 empties the whole request, so the valid "/ok" before it is lost
    // too.
    const Case cases[] = {
        {"CRLF and no final line feed", "a\r\nb", {"a", "b"}},
        {"line feeds", "/x/y\n/z\n", {"/x/y", "/z"}},
        {"blank lines skipped, spaces kept", "\n\n /s p \n\r\n", {" /s p "}},
        {"empty request", "", {}},
        {"not UTF-8", "/ok\n/bad\xff\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_instance_request(c.bytes), c.want) << c.name;
}

TEST(InstanceRequest, LineIsCanonicalOrAsTyped) {
    TempDir dir;
    fs::create_directory(fs::path(dir.path()) / "repo");
    fs::create_directory_symlink(fs::path(dir.path()) / "repo", fs::path(dir.path()) / "link");
    EXPECT_EQ(instance_request_line(dir / "link/../link/."), dir / "repo" + "\n");
    // A path that doesn't exist can't be resolved, so it goes out as typed.
    EXPECT_EQ(instance_request_line(dir / "missing/x"), dir / "missing/x" + "\n");
    // The bad byte becomes U+FFFD, since the parser above would otherwise throw away the whole
    // request.
    EXPECT_EQ(instance_request_line("/missing/\xff"), "/missing/\xEF\xBF\xBD\n");
}

// A configuration folder with its socket path, and raw socket calls for the peers the tests play.

TEST(InstanceRequest, NamesWithLineBreaksAreNotSent) {
    TempDir dir;
    fs::create_directory(dir / "a\nb");
    const fs::path socket = fs::path(dir.path()) / "app.sock";
    // A real listener is bound so that the refusal below comes from the name and not from a failed
    // connection.
    cmd::Fd listener = bind_instance_socket(socket, dir.path());
    ASSERT_TRUE(listener);
    // Sent as it is, "a\nb" would be read as two paths, and the "\r" at the end would be taken for
    // part of the line break.
    for (const std::string& path : {dir / "a\nb", std::string("/tmp/x\r")}) {
        // The harmless path comes first to show that nothing is sent before all names are checked.
        auto forwarded = forward_to_instance(socket, {dir / "fine", path});
        ASSERT_FALSE(forwarded) << path;
        EXPECT_NE(forwarded.error().message().find("its name holds a line break"), std::string::npos);
        // accept returns because the forwarder had already connected; the read of 0 is then the
        // end of a stream that was closed without a byte.
        cmd::Fd connection(accept(listener.get(), nullptr, nullptr));
        char byte;
        EXPECT_EQ(read(connection.get(), &byte, 1), 0) << "nothing at all was sent";
    }
}

}  // namespace
}  // namespace tavrine::instance
