/*
 * Holds the patch texts behind the catalogue, the list that walks them all, and the helpers that
 * turn a diff text into comparable values and print them. A test takes a patch, feeds its text
 * through parse(), and compares the FileDiff values it gets. When such a comparison fails,
 * googletest calls the PrintTo functions at the end, which write out a whole file with its hunks
 * and lines. The patch texts are exact bytes: hunk counts, line ends and escapes must agree with
 * each other and with the stored contents of both sides.
 */
#include "patches.h"

#include <array>
#include <ostream>

#include "diff/parse.h"

namespace tavrine::testing::patches {

// "b" is removed and added again although its letters stay the same: the old "b" has no line feed
// and the new one has. The hunk thus counts 2 old lines (a, b) and 3 new ones (a, b, three). Lines
// starting with a backslash count on neither side; they speak of the line just before them.
const Patch MISSING_FINAL_NEWLINE{
    "missing final newline", "notes.txt",
    "diff --git a/notes.txt b/notes.txt\n"
    "index 0a207c060e61f3b88eaee0a8cd0696f46fb155eb..ea8ccea1eb8e0e0b8b0c02dfec7671efa9f01f7a 100644\n"
    "--- a/notes.txt\n"
    "+++ b/notes.txt\n"
    "@@ -1,2 +1,3 @@\n"
    " a\n"
    "-b\n"
    "\\ No newline at end of file\n"
    "+b\n"
    "+three\n"
    "\\ No newline at end of file\n",
    "a\nb", "a\nb\nthree"};

// The marker comes twice, once for the removed line and once for the added one, so a parser has to
// tie each to its own line and not to the hunk as a whole.
const Patch NO_NEWLINE_BOTH_SIDES{
    "no newline on both sides", "end.txt",
    "diff --git a/end.txt b/end.txt\n"
    "index 0a207c060e61f3b88eaee0a8cd0696f46fb155eb..817f660e4423f7df2dfc7d4bff0e01b2092a8ce9 100644\n"
    "--- a/end.txt\n"
    "+++ b/end.txt\n"
    "@@ -1,2 +1,2 @@\n"
    " a\n"
    "-b\n"
    "\\ No newline at end of file\n"
    "+c\n"
    "\\ No newline at end of file\n",
    "a\nb", "a\nc"};

// The CR belongs to the line's content, as only the LF ends a line of the patch. The header lines
// end in a bare LF, as git writes them, so the text mixes both line ends.
const Patch CRLF{
    "CRLF line ends", "dos.txt",
    "diff --git a/dos.txt b/dos.txt\n"
    "index 4e349b596c5c9d38a82829fafbaf52281c21e319..24fe5dc7f193e822dd1bd11e21bd6a626bcb7980 100644\n"
    "--- a/dos.txt\n"
    "+++ b/dos.txt\n"
    "@@ -1,2 +1,2 @@\n"
    " one\r\n"
    "-two\r\n"
    "+TWO\r\n",
    "one\r\ntwo\r\n", "one\r\nTWO\r\n"};

// The range -0,0 stands for an old side without lines. The all-zero id and /dev/null say the same
// in the header, while the "diff --git" line still names the path on both sides.
const Patch ADDED_FILE{
    "added file", "hello.txt",
    "diff --git a/hello.txt b/hello.txt\n"
    "new file mode 100644\n"
    "index 0000000000000000000000000000000000000000..94954abda49de8615a048f8d2e64b5de848e27a1\n"
    "--- /dev/null\n"
    "+++ b/hello.txt\n"
    "@@ -0,0 +1,2 @@\n"
    "+hello\n"
    "+world\n",
    std::nullopt, std::nullopt};

const Patch DELETED_FILE{
    "deleted file", "hello.txt",
    "diff --git a/hello.txt b/hello.txt\n"
    "deleted file mode 100644\n"
    "index 94954abda49de8615a048f8d2e64b5de848e27a1..0000000000000000000000000000000000000000\n"
    "--- a/hello.txt\n"
    "+++ /dev/null\n"
    "@@ -1,2 +0,0 @@\n"
    "-hello\n"
    "-world\n",
    std::nullopt, std::nullopt};

// There are no "---" and "+++" lines here, so the path can come from the "diff --git" line alone,
// and the mode from the "new file mode" line.
const Patch EMPTY_FILE{
    "empty file", "empty.txt",
    "diff --git a/empty.txt b/empty.txt\n"
    "new file mode 100644\n"
    "index 0000000000000000000000000000000000000000..e69de29bb2d1d6434b8b29ae775ad8c2e48c5391\n",
    std::nullopt, std::nullopt};

// There is no index line either, hence no blob ids; the paths stand bare after "rename from" and
// "rename to", without the a/ and b/ prefixes.
const Patch RENAME{"rename", "new.txt",
                   "diff --git a/old.txt b/new.txt\n"
                   "similarity index 100%\n"
                   "rename from old.txt\n"
                   "rename to new.txt\n",
                   std::nullopt, std::nullopt};

// The two mode lines carry the whole change: with equal content git writes no index line, no ids
// and no hunks.
const Patch MODE_CHANGE{"mode change", "run.sh",
                        "diff --git a/run.sh b/run.sh\n"
                        "old mode 100644\n"
                        "new mode 100755\n",
                        std::nullopt, std::nullopt};

// One "Binary files" line takes the place of the "---" and "+++" lines and the hunks, so the patch
// has ids but no content that could be applied.
const Patch BINARY{
    "binary", "logo.bin",
    "diff --git a/logo.bin b/logo.bin\n"
    "index 2fa992c0b8b5c6acd2bdd4fa31de29d29799bdd5..f0f23074642919bb50ab5b6e4ec489706127f061 100644\n"
    "Binary files a/logo.bin and b/logo.bin differ\n",
    std::nullopt, std::nullopt};

const Patch TWO_HUNKS{
    "two hunks", "list.txt",
    "diff --git a/list.txt b/list.txt\n"
    "index f00c965d8307308469e537302baa73048488f162..4e225123de583efa2daabc575451a5e1528e65ac 100644\n"
    "--- a/list.txt\n"
    "+++ b/list.txt\n"
    "@@ -1,3 +1,4 @@ first\n"
    " 1\n"
    "+1a\n"
    " 2\n"
    " 3\n"
    "@@ -8,3 +9,2 @@ second\n"
    " 8\n"
    "-9\n"
    " 10\n",
    "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "1\n1a\n2\n3\n4\n5\n6\n7\n8\n10\n"};

// The path field holds the real TAB and the two UTF-8 bytes, whereas the text doubles each
// backslash so that the patch itself holds the escapes as git prints them. The range "-1" without
// a count means one line.
const Patch QUOTED_PATHS{
    "quoted paths", "tab\there/\303\251.txt",
    "diff --git \"a/tab\\there/\\303\\251.txt\" \"b/tab\\there/\\303\\251.txt\"\n"
    "index 2fa992c0b8b5c6acd2bdd4fa31de29d29799bdd5..94954abda49de8615a048f8d2e64b5de848e27a1 100644\n"
    "--- \"a/tab\\there/\\303\\251.txt\"\n"
    "+++ \"b/tab\\there/\\303\\251.txt\"\n"
    "@@ -1 +1,2 @@\n"
    "-keep\n"
    "+hello\n"
    "+world\n",
    "keep\n", "hello\nworld\n"};

// A hex escape in C++ takes as many hex digits as follow; here the backslash of the line feed ends
// it. A letter from a to f straight after it would become part of the escape.
const Patch LATIN1_LINE{
    "Latin-1 line", "menu.txt",
    "diff --git a/menu.txt b/menu.txt\n"
    "index 892c7706477b63db851f3d6987c564e4dec81efb..ff2636195e3546c289736e4009655e11df6c2490 100644\n"
    "--- a/menu.txt\n"
    "+++ b/menu.txt\n"
    "@@ -1,2 +1,2 @@\n"
    " tea\n"
    "-cafe\n"
    "+caf\xe9\n",
    "tea\ncafe\n", "tea\ncaf\xe9\n"};

// The hunk covers all three lines of the pointer, with the version line as context, so both the
// old and the new pointer can be read from the patch alone.
const Patch LFS_POINTER{
    "LFS pointer", "video.mp4",
    "diff --git a/video.mp4 b/video.mp4\n"
    "index 84def6d61a32c1b69e4addf998b50f1d84ca3f10..5f21f0a8e3583657c6c0026368eb03a815ceef93 100644\n"
    "--- a/video.mp4\n"
    "+++ b/video.mp4\n"
    "@@ -1,3 +1,3 @@\n"
    " version https://git-lfs.github.com/spec/v1\n"
    "-oid sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"
    "-size 1500\n"
    "+oid sha256:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "+size 1000\n",
    std::nullopt, std::nullopt};

// Mode 160000 marks a submodule entry, whose ids are commits and not blobs. The hunk repeats the
// same two ids as text, and vendor/lib is a folder in the work tree, not a file with content.
const Patch SUBMODULE{
    "submodule", "vendor/lib",
    "diff --git a/vendor/lib b/vendor/lib\n"
    "index 1111111111111111111111111111111111111111..2222222222222222222222222222222222222222 160000\n"
    "--- a/vendor/lib\n"
    "+++ b/vendor/lib\n"
    "@@ -1 +1 @@\n"
    "-Subproject commit 1111111111111111111111111111111111111111\n"
    "+Subproject commit 2222222222222222222222222222222222222222\n",
    std::nullopt, std::nullopt};

// Mode 120000 marks a symbolic link, whose content is its target path, hence the one added line
// without a final line feed. The link's own name ends in .png, though its content is no image.
const Patch SYMLINK{
    "symbolic link", "link.png",
    "diff --git a/link.png b/link.png\n"
    "new file mode 120000\n"
    "index 0000000000000000000000000000000000000000..3333333333333333333333333333333333333333\n"
    "--- /dev/null\n"
    "+++ b/link.png\n"
    "@@ -0,0 +1 @@\n"
    "+target.png\n"
    "\\ No newline at end of file\n",
    std::nullopt, std::nullopt};

// The first file is complete. The second hunk announces 3 lines on each side, but the text ends
// after 1, so 2 are still due. The path names the second file, the one that is cut.
const Patch CUT_OFF{
    "cut off", "b.txt",
    "diff --git a/a.txt b/a.txt\n"
    "index 1111111111111111111111111111111111111111..2222222222222222222222222222222222222222 100644\n"
    "--- a/a.txt\n"
    "+++ b/a.txt\n"
    "@@ -1 +1 @@\n"
    "-old\n"
    "+new\n"
    "diff --git a/b.txt b/b.txt\n"
    "index 3333333333333333333333333333333333333333..4444444444444444444444444444444444444444 100644\n"
    "--- a/b.txt\n"
    "+++ b/b.txt\n"
    "@@ -1,3 +1,3 @@\n"
    " one\n",
    std::nullopt, std::nullopt};

// The counts are what decides here: after " intro" the hunk still expects 1 old and 2 new lines.
// The "diff --git" line, taken as context, uses one of each, and "+added" the last new one, which
// fills -1,2 +1,3 exactly.
const Patch HEADER_INSIDE_HUNK{
    "file header inside a hunk", "doc.md",
    "diff --git a/doc.md b/doc.md\n"
    "index 1111111111111111111111111111111111111111..2222222222222222222222222222222222222222 100644\n"
    "--- a/doc.md\n"
    "+++ b/doc.md\n"
    "@@ -1,2 +1,3 @@\n"
    " intro\n"
    "diff --git a/other b/other\n"
    "+added\n",
    std::nullopt, std::nullopt};

// The last line starts with @@ but has no ranges, so the two signs alone must not pass for a hunk
// header. The path is empty as no file is named.
const Patch NOT_A_PATCH{"not a patch", "", "hello world\nthis is not a diff\n@@ nothing @@\n", std::nullopt,
                        std::nullopt};

// A new patch must be entered here too, or tests that walk the catalogue miss it. The array's size
// is written out: with fewer entries than that, the rest would be null pointers.
std::span<const Patch* const> all() {
    static const std::array<const Patch*, 18> list = {
        &MISSING_FINAL_NEWLINE,
        &NO_NEWLINE_BOTH_SIDES,
        &CRLF,
        &ADDED_FILE,
        &DELETED_FILE,
        &EMPTY_FILE,
        &RENAME,
        &MODE_CHANGE,
        &BINARY,
        &TWO_HUNKS,
        &QUOTED_PATHS,
        &LATIN1_LINE,
        &LFS_POINTER,
        &SUBMODULE,
        &SYMLINK,
        &CUT_OFF,
        &HEADER_INSIDE_HUNK,
        &NOT_A_PATCH,
    };
    // The span only points at the array, which is static and therefore still there after the
    // return.
    return list;
}

std::vector<FileDiff> parse(std::string_view text) {
    std::vector<FileDiff> files;
    // The callback writes into `files`, which is declared first and so outlives the grammar.
    diff::Grammar grammar([&](FileDiff file) { files.push_back(std::move(file)); });
    while (!text.empty()) {
        size_t nl = text.find('\n');
        // The line goes in without its LF but with a CR if it has one. Without a further LF,
        // substr takes the whole rest, so an unfinished last line is read as well.
        grammar.line(text.substr(0, nl));
        // The check for npos is needed: npos + 1 wraps to 0, nothing would be removed and the loop
        // would not end. A text that ends in LF yields no extra empty line.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    // Must come after the last line and before the return, so that files the grammar hands over
    // only at the end are in the result.
    grammar.end();
    return files;
}

}  // namespace tavrine::testing::patches

namespace tavrine {
namespace {

// Writes " name=value", or "none" for an empty optional. The type is chosen at compile time, so a
// type without a stream operator still compiles and shows as "set".
template <class T>
void optional_to(std::ostream& out, const char* name, const std::optional<T>& value) {
    out << ' ' << name << '=';
    if (!value) {
        out << "none";
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        // A stream prints uint8_t as a character: 100 would come out as "d". This case must stand
        // before the integral one, which would match uint8_t as well.
        out << unsigned(*value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_integral_v<T>) {
        out << *value;
    } else {
        out << "set";
    }
}

}  // namespace

// googletest finds PrintTo through the namespace of the printed type, so these overloads must not
// move into tavrine::testing. The text is written unescaped: a CR or a Latin-1 byte reaches the
// output as it is.
void PrintTo(const DiffLine& line, std::ostream* out) {
    *out << "{kind=" << int(line.kind) << " text=\"" << line.text << '"';
    optional_to(*out, "old", line.old_line);
    optional_to(*out, "new", line.new_line);
    *out << (line.no_newline ? " no_newline" : "") << '}';
}

void PrintTo(const FileDiff& file, std::ostream* out) {
    *out << "FileDiff{status=" << int(file.status);
    optional_to(*out, "old_path", file.old_path);
    optional_to(*out, "new_path", file.new_path);
    optional_to(*out, "old_mode", file.old_mode);
    optional_to(*out, "new_mode", file.new_mode);
    optional_to(*out, "old_id", file.old_id);
    optional_to(*out, "new_id", file.new_id);
    optional_to(*out, "similarity", file.similarity);
    optional_to(*out, "old_size", file.old_size);
    optional_to(*out, "new_size", file.new_size);
    *out << " added=" << file.added << " removed=" << file.removed;
    // Only flags that are set are printed. The first entry spells out std::pair so that the list's
    // type can be deduced; the others take that type.
    for (auto [flag, name] : {std::pair{file.binary, "binary"},
                              {file.untracked, "untracked"},
                              {file.not_utf8, "not_utf8"},
                              {file.too_large, "too_large"},
                              {file.lfs, "lfs"}}) {
        if (flag) *out << ' ' << name;
    }
    *out << " file_type=" << (file.file_type ? file.file_type->label : "none");
    // Each hunk starts a line of its own and its lines are indented below it, so two unequal
    // values can be compared line by line in the failure text.
    for (const Hunk& hunk : file.hunks) {
        *out << "\n  @@ -" << hunk.old_start << ',' << hunk.old_count << " +" << hunk.new_start << ','
             << hunk.new_count << " @@ " << hunk.section;
        for (const DiffLine& line : hunk.lines) {
            *out << "\n    ";
            PrintTo(line, out);
        }
    }
    *out << '}';
}

}  // namespace tavrine
