/*
 * Checks what is worked out beside the patch itself: whether content is binary, the entries for
 * untracked files and nested repositories, blob sizes, and the decoding of lines that are not
 * UTF-8. Most tests build a temporary repository, put blobs into its object database or files into
 * its work tree, and ask about them through FileDiff values or paths. NewSide chooses where the
 * new side is read from, objects or work tree, so several tests make the two disagree. Answers for
 * a list come back in its order and are compared by index.
 */
#include "diff/complete.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "patches.h"
#include "temp_repo.h"

namespace tavrine::diff {
namespace {

using testing::TempRepo;

// Stores the content as a real object (`-w`) and returns its id without the newline hash-object
// prints, ready to be used as an old or new id.
std::string blob(const TempRepo& repo, const std::string& content) {
    auto out = repo.git_raw({"hash-object", "-w", "--stdin"}, content);
    EXPECT_TRUE(out.success()) << out.err;
    return out.out.substr(0, out.out.find('\n'));
}

// The same path on both sides and at most a new id; a case that needs an old id or the not_utf8
// mark sets it itself.
FileDiff held(const std::string& path, std::optional<std::string> new_id) {
    FileDiff file;
    file.old_path = file.new_path = path;
    file.new_id = std::move(new_id);
    return file;
}

TEST(BinaryAfterAll, HeadDecidesInFileOrder) {
    TempRepo repo;
    // The head is the first 8000 bytes: index 7999 is its last byte and 8000 the first one past
    // it. `cut` has 7999 letters before a two-byte character, so only the lead byte 0xC3 falls
    // inside.
    std::string nul_last(8500, 'a'), nul_after(8500, 'a'), cut(7999, 'a'), invalid(100, 'a');
    nul_last[7999] = '\0';
    nul_after[8000] = '\0';
    cut += "\xC3\xA9 and more";  // the head ends inside "é"
    invalid[50] = '\xFF';
    struct Case {
        const char* name;
        FileDiff file;
        bool expected;
    };
    // There is no id to read content from, so the mark alone has to decide; the "no ids" case
    // below is the same without the mark and stays text.
    FileDiff latin = held("latin.png", std::nullopt);
    latin.not_utf8 = true;
    FileDiff only_old = held("old.png", std::nullopt);
    only_old.old_id = blob(repo, std::string("\x89PNG\r\n\x1a\n", 8));
    std::vector<Case> cases = {
        {"NUL at 7999", held("a.png", blob(repo, nul_last)), true},
        {"NUL at 8000", held("b.png", blob(repo, nul_after)), false},
        {"character cut by the limit", held("c.png", blob(repo, cut)), false},
        {"invalid byte inside", held("d.png", blob(repo, invalid)), true},
        {"not UTF-8, nothing read", latin, true},
        {"signature of the old side", only_old, true},
        {"plain text", held("e.png", blob(repo, "hello\n")), false},
        {"no ids", held("f.png", std::nullopt), false},
        {"missing object", held("g.png", std::string(40, '1')), false},
        {"svg text", held("h.svg", blob(repo, "<svg xmlns='http://www.w3.org/2000/svg'/>\n")), false},
    };
    std::vector<FileDiff> files;
    for (auto& c : cases) files.push_back(c.file);
    auto flags = binary_after_all(repo.repo(), NewSide::Objects, files, Textconv::On);
    ASSERT_EQ(flags.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(flags[i], cases[i].expected) << cases[i].name;
}

TEST(InvalidUtf8Head, OnlyACharacterCutAtTheEndIsForgiven) {
    struct Case {
        std::string head;
        bool invalid;
    };
    // A cut character is forgiven only while some next byte could still complete it. After E0 the
    // second byte must be at least A0, and after ED at most 9F, so E0 80 and ED A0 are already
    // wrong. C0 can start no character, 80 is a continuation without a lead, and in the "(" case
    // the broken character is not at the end.
    const Case cases[] = {
        {"plain", false},        {"caf\xC3", false},  {"x\xF0\x90\x80", false}, {"x\xE0\xA0", false},
        {"x\xE0\x80", true},     {"x\xED\xA0", true}, {"x\xFF", true},          {"x\x80", true},
        {"\xC3(\xC3\xA9", true}, {"x\xC0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(invalid_utf8_head(c.head), c.invalid) << ::testing::PrintToString(c.head);
}

TEST(BinaryAfterAll, TextConversionAndTheWorkTree) {
    TempRepo repo;
    // The attribute ties *.conv to a driver whose textconv is `cat`, so git has a text form for
    // the file even though its bytes hold a NUL.
    repo.write(".gitattributes", "*.conv diff=show\n");
    repo.git({"config", "diff.show.textconv", "cat"});
    std::string binary_content("\0\1\2", 3);
    std::vector<FileDiff> files = {held("x.conv", blob(repo, binary_content)),
                                   held("w.png", blob(repo, "text\n"))};
    // The blob of w.png is text while the file now on disk is binary, so the answer shows which of
    // the two was read.
    repo.write("w.png", binary_content);

    auto converted = binary_after_all(repo.repo(), NewSide::Worktree, files, Textconv::On);
    EXPECT_EQ(converted, (std::vector<bool>{false, true}));  // a driver shows text; the work tree wins
    // Without text conversion the driver no longer counts, and with NewSide::Objects the blobs
    // decide: both answers turn around.
    auto objects = binary_after_all(repo.repo(), NewSide::Objects, files, Textconv::Off);
    EXPECT_EQ(objects, (std::vector<bool>{true, false}));
}

TEST(UntrackedFile, EntriesByContent) {
    TempRepo repo;
    repo.write("empty.txt", "");
    // Only LF ends a line, and every CR before it is dropped, so "two\r\r\n" reads "two". The last
    // line has no LF: it is marked no_newline and still loses its CR.
    repo.write("lines.txt", "one\r\ntwo\r\r\n\nlast\r");
    repo.write("lf.txt", "\n");
    // Named like an image but holding text: the content decides `binary`, while the file type
    // still follows the name.
    repo.write("photo.png", "not really an image\n");
    repo.write("real.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    repo.write("latin.txt", "ok\ncaf\xE9\n");

    auto empty = untracked_file(repo.repo(), "empty.txt");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, FileStatus::Added);
    EXPECT_TRUE(empty->untracked);
    EXPECT_TRUE(empty->hunks.empty());
    EXPECT_FALSE(empty->binary);
    EXPECT_EQ(empty->new_size, 0u);
    EXPECT_TRUE(empty->modified_at);
    EXPECT_EQ(empty->old_path, std::nullopt);
    EXPECT_EQ(empty->new_path, "empty.txt");

    auto lines = untracked_file(repo.repo(), "lines.txt");
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->hunks.size(), 1u);
    const Hunk& h = lines->hunks[0];
    EXPECT_EQ((std::tuple{h.old_start, h.old_count, h.new_start, h.new_count}), (std::tuple{0u, 0u, 1u, 4u}));
    EXPECT_EQ(h.lines, (DiffLines{{"one", std::nullopt, 1, false, LineKind::Added},
                                  {"two", std::nullopt, 2, false, LineKind::Added},
                                  {"", std::nullopt, 3, false, LineKind::Added},
                                  {"last", std::nullopt, 4, true, LineKind::Added}}));
    EXPECT_EQ(lines->added, 4u);

    auto lf = untracked_file(repo.repo(), "lf.txt");
    EXPECT_EQ(lf->hunks[0].lines, (DiffLines{{"", std::nullopt, 1, false, LineKind::Added}}));

    auto photo = untracked_file(repo.repo(), "photo.png");
    EXPECT_FALSE(photo->binary);
    EXPECT_EQ(photo->added, 1u);
    EXPECT_EQ(photo->file_type->label, "PNG image");

    auto real = untracked_file(repo.repo(), "real.png");
    EXPECT_TRUE(real->binary);
    EXPECT_TRUE(real->hunks.empty());
    EXPECT_EQ(real->new_size, 10u);

    auto latin = untracked_file(repo.repo(), "latin.txt");
    EXPECT_TRUE(latin->not_utf8);
    EXPECT_EQ(latin->hunks[0].lines[0].text, "ok");
    EXPECT_EQ(latin->hunks[0].lines[1].text, "caf\xC3\xA9");
}

TEST(UntrackedFile, SizeLimitIsInclusive) {
    TempRepo repo;
    std::string exact(UNTRACKED_LIMIT, 'x');
    // A newline as every 1024th byte makes lines of 1023 letters. The expected numbers follow from
    // that: one line per 1024 bytes, and a text size that is the limit less one byte for each
    // newline.
    for (size_t i = 1023; i < exact.size(); i += 1024) exact[i] = '\n';
    repo.write("exact.txt", exact);
    repo.write("over.txt", exact + "y");

    auto in_full = untracked_file(repo.repo(), "exact.txt");
    ASSERT_TRUE(in_full);
    EXPECT_FALSE(in_full->too_large);
    EXPECT_EQ(in_full->added, UNTRACKED_LIMIT / 1024);
    EXPECT_EQ(in_full->hunks[0].lines.text_bytes(), UNTRACKED_LIMIT - UNTRACKED_LIMIT / 1024);

    auto over = untracked_file(repo.repo(), "over.txt");
    ASSERT_TRUE(over);
    // One byte past the limit still gives an entry with its size, but no lines.
    EXPECT_TRUE(over->too_large);
    EXPECT_FALSE(over->binary);
    EXPECT_TRUE(over->hunks.empty());
    EXPECT_EQ(over->new_size, UNTRACKED_LIMIT + 1);
}

TEST(UntrackedFile, WhatIsNotARegularFileInsideTheWorkTree) {
    TempRepo repo;
    testing::TempDir outside;
    testing::write_file(outside / "secret", "secret\n");
    // The link sits in the work tree but leads out of it, so "out/secret" reaches an existing
    // regular file and must still give nothing.
    ASSERT_EQ(::symlink(outside.path().c_str(), (repo / "out").c_str()), 0);
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a blocking
    // open would stop the test for good.
    ASSERT_EQ(::mkfifo((repo / "pipe").c_str(), 0644), 0);
    repo.write("dir/file", "x\n");
    EXPECT_FALSE(untracked_file(repo.repo(), "missing"));
    EXPECT_FALSE(untracked_file(repo.repo(), "dir"));
    EXPECT_FALSE(untracked_file(repo.repo(), "pipe"));  // and opening it does not hang
    EXPECT_FALSE(untracked_file(repo.repo(), "out/secret"));
    EXPECT_FALSE(untracked_file(repo.repo(), "../x"));
}

TEST(UntrackedNestedRepo, OnlyFoldersHoldingGit) {
    TempRepo repo;
    // `.git` is a file here, as in a linked worktree; a check that looked only for a `.git` folder
    // would miss it.
    repo.write("linked/.git", "gitdir: /somewhere/else\n");
    repo.write("plain/file", "x\n");
    auto nested = untracked_nested_repo(repo.repo(), "linked");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->new_path, "linked");
    EXPECT_TRUE(nested->untracked);
    EXPECT_EQ(nested->file_type, std::nullopt);
    EXPECT_EQ(
        nested->hunks.at(0).lines,
        (DiffLines{{"Nested git repository (not a submodule)", std::nullopt, 1, false, LineKind::Added}}));
    EXPECT_FALSE(untracked_nested_repo(repo.repo(), "plain"));
}

TEST(BlobSizes, ObjectsAndTheWorkTree) {
    TempRepo repo;
    std::string small = blob(repo, "12345"), large = blob(repo, std::string(2000, 'z'));
    repo.write("now.txt", "1234567");
    repo.symlink("link", "now.txt");
    std::vector<SizeQuery> items = {
        {small, large, "now.txt"}, {std::nullopt, small, "link"}, {large, std::nullopt, "gone"}};

    auto objects = blob_sizes(repo.repo(), NewSide::Objects, items);
    EXPECT_EQ(objects, (std::vector<SizePair>{{5, 2000}, {std::nullopt, 5}, {2000, std::nullopt}}));
    // The new size now comes from the path and not from new_id: now.txt gives 7 although its id
    // names 2000 bytes. Old sizes still come from the objects.
    auto worktree = blob_sizes(repo.repo(), NewSide::Worktree, items);
    EXPECT_EQ(worktree, (std::vector<SizePair>{{5, 7}, {std::nullopt, 7}, {2000, std::nullopt}}));

    // With git failing, the sizes of objects are lost, while those read from the work tree remain.
    testing::FakeGitScope failing("", 1);
    auto failed = blob_sizes(repo.repo(), NewSide::Worktree, items);
    EXPECT_EQ(failed,
              (std::vector<SizePair>{{std::nullopt, 7}, {std::nullopt, 7}, {std::nullopt, std::nullopt}}));
}

TEST(DecodeText, OnlyLinesThatAreNotUtf8Change) {
    EXPECT_EQ(decode_text("abc\n\xE9"), "abc\n\xC3\xA9");
    // The decision is made line by line: decoding the first line as Latin-1 too would turn its é,
    // already two bytes, into two characters.
    EXPECT_EQ(decode_text("caf\xC3\xA9\nna\xEFve\n"), "caf\xC3\xA9\nna\xC3\xAFve\n");
    EXPECT_EQ(decode_text("plain"), "plain");
}

}  // namespace
}  // namespace tavrine::diff
