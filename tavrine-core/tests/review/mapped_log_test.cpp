#include "review/mapped_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "review/review.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine {
namespace {

using namespace review;
using testing::TempDir;
using testing::TempRepo;
using testing::write_file;

const size_t PAGE = static_cast<size_t>(::sysconf(_SC_PAGESIZE));

// Reads every byte as the processor sees it now (not what the compiler may have kept).
std::string bytes_now(std::string_view bytes) {
    std::string out(bytes.size(), '\0');
    const volatile char* at = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = at[i];
    return out;
}

TEST(MappedLog, ACutWhileMappedReadsAsZerosPastTheCutAndTheProcessGoesOn) {
    TempDir dir;
    const std::string path = dir / "log.jsonl";
    const std::string text(3 * PAGE + 100, 'x');
    write_file(path, text);
    cmd::Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd);
    auto mapped = MappedLog::map(fd.get(), text.size());
    ASSERT_TRUE(mapped);
    EXPECT_EQ(bytes_now(mapped->bytes()), text);

    // A writer takes back all but the first 100 bytes: the pages past the new end are gone from the file.
    ASSERT_EQ(::ftruncate(fd.get(), 100), 0);
    std::string after = bytes_now(mapped->bytes());
    EXPECT_EQ(after.substr(0, 100), text.substr(0, 100));
    EXPECT_EQ(after.substr(100), std::string(text.size() - 100, '\0'));

    // Moved, the mapping keeps its bytes; an empty file maps to nothing.
    MappedLog moved = std::move(*mapped);
    EXPECT_EQ(moved.bytes().size(), text.size());
    EXPECT_FALSE(MappedLog::map(fd.get(), 0));
}

// Only the mappings' own pages are replaced: any other SIGBUS ends the process as it always did.
TEST(MappedLogDeathTest, ABusErrorElsewhereStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const std::string path = dir / "other";
    write_file(path, std::string(2 * PAGE, 'y'));
    EXPECT_EXIT(
        {
            cmd::Fd log(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            auto mapped = MappedLog::map(log.get(), PAGE);  // the handler is in place from here
            if (!mapped) ::_exit(3);
            int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            auto* other =
                static_cast<volatile char*>(::mmap(nullptr, 2 * PAGE, PROT_READ, MAP_SHARED, fd, 0));
            if (other == MAP_FAILED || ::ftruncate(fd, 0) != 0) ::_exit(4);
            char c = other[PAGE];  // past the end of the file
            ::_exit(c == 0 ? 5 : 6);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

// What reading the log means, line by line: the reference the store's read is held to.
std::vector<Event> reference_events(std::string_view text) {
    std::vector<LoggedEvent> read;
    std::vector<std::string> met;
    for (std::string_view rest = text; !rest.empty();) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r') && nl != std::string_view::npos) line.remove_suffix(1);
        if (text::trim(line).empty() || std::find(met.begin(), met.end(), line) != met.end()) continue;
        met.emplace_back(line);
        if (auto event = LoggedEvent::parse_line(line)) read.push_back(std::move(*event));
    }
    return merge(std::move(read));
}

std::string reply_line(std::string id, int64_t ts, uint64_t ts_us) {
    ReplyEvent e;
    e.id = std::move(id);
    e.ts = ts;
    e.author = "a";
    e.body = "a reply";
    return LoggedEvent{Event(e), ts_us}.encode_line();
}

// The main log is read in place when it can be mapped, and read into memory when it can't (here: every
// mapping a process may hold is taken). Both give what reading the lines means, for logs whose edges
// are where a mapping's could go wrong.
TEST(Store, TheMappedAndTheCopiedMainLogReadTheSame) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    auto store = Store::for_branch(repo.repo(), "main");

    std::string one = reply_line("c1", 10, 5), two = reply_line("c2", 9, 7);
    std::string page_long = one + two;
    page_long += std::string(PAGE - page_long.size() - 1, ' ') + "\n";  // exactly one page
    std::string many;
    for (int i = 0; i < 3000; ++i) many += reply_line("c" + std::to_string(i % 700), 100 + i % 50, i);
    const std::vector<std::pair<const char*, std::string>> logs = {
        {"a line too short to hold an event", "{}\n"},
        {"a short line that is not UTF-8", "\xFF\xFE\n"},
        {"one event without its line break", one.substr(0, one.size() - 1)},
        {"CRLF, blank lines and a repeated line", one + "\r\n \t\n" + two + one + "\n{\"op\":"},
        {"exactly one page", page_long},
        {"a page and one byte", page_long + "\n"},
        {"many pages, repeats across them", many + many.substr(0, many.size() / 2)},
    };

    TempDir holder;
    const std::string held = holder / "held";
    write_file(held, "x");
    for (auto& [what, text] : logs) {
        SCOPED_TRACE(what);
        write_file(store.main_log, text);
        auto expected = reference_events(text);

        std::vector<std::string> mapped_warnings, copied_warnings;
        auto mapped = store.events(&mapped_warnings);
        ASSERT_TRUE(mapped) << mapped.error().full();
        EXPECT_TRUE(*mapped == expected) << mapped->size() << " events, expected " << expected.size();
        EXPECT_EQ(mapped_warnings.size(), text::is_utf8(text) ? 0u : 1u);

        cmd::Fd fd(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
        std::vector<MappedLog> taken;
        while (auto more = MappedLog::map(fd.get(), 1)) taken.push_back(std::move(*more));
        ASSERT_EQ(taken.size(), MappedLog::MOST);
        auto copied = store.events(&copied_warnings);
        taken.clear();
        ASSERT_TRUE(copied) << copied.error().full();
        EXPECT_TRUE(*copied == expected) << copied->size() << " events, expected " << expected.size();
        EXPECT_EQ(copied_warnings, mapped_warnings);
    }
}

}  // namespace
}  // namespace tavrine
