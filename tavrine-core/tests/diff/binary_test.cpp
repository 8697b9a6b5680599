/*
 * Tables of literal inputs check three independent functions: naming a file type from a path,
 * naming it from the first bytes of the content, and wording a pair of sizes. No repository is
 * needed. The byte signatures are `s` literals, which keep the embedded NULs that a plain C string
 * would end at.
 */
#include "diff/binary.h"

#include <gtest/gtest.h>

namespace tavrine::binary {
namespace {

using namespace std::string_literals;

TEST(ByExtension, Cases) {
    struct Case {
        const char* path;
        std::optional<FileType> expected;
    };
    // Letter case does not matter and only the last extension counts, so "backup.tar.gz" is gzip.
    // The dot has to be in the file name itself: the one in "dir.old/README" belongs to the
    // folder.
    const Case cases[] = {
        {"Photo.JPG", FileType{"JPEG image", Category::Image}},
        {"assets/logo.png", FileType{"PNG image", Category::Image}},
        {"backup.tar.gz", FileType{"gzip archive", Category::Archive}},
        {"icon.svg", FileType{"SVG image", Category::Svg}},
        {"a/b/pic.HEIC", FileType{"HEIC image", Category::Other}},
        {"deck.key", FileType{"Presentation", Category::Office}},
        {"lib.a", FileType{"Static library", Category::Executable}},
        {"data.sqlite3", FileType{"SQLite database", Category::Database}},
        {"blob.dat", FileType{"Binary data", Category::Other}},
        {"x.woff2", FileType{"Web font", Category::Font}},
        {"dir.old/README", std::nullopt},
        {"file.", std::nullopt},
        {".env", std::nullopt},
        {"x.abcdefghi", std::nullopt},
        {"x.abcdefgh", std::nullopt},  // eight bytes is allowed, but names nothing
        {"main.cpp", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(by_extension(c.path), c.expected) << c.path;
}

TEST(ByMagic, SignaturesInOrder) {
    struct Case {
        const char* name;
        std::string head;
        std::optional<std::string_view> label;
    };
    // "BM" and 23 NULs make 25 bytes; the table appends one more NUL to reach the 26 at which a
    // BMP is accepted.
    std::string bmp25 = "BM" + std::string(23, '\0');
    // RIFF files are told apart by the four bytes after the size field, at offset 8. Some literals
    // are cut in two because a hex escape takes every hex digit that follows: "\x7FELF" would read
    // the E as part of the number.
    const Case cases[] = {
        {"png", "\x89PNG\r\n\x1a\n rest"s, "PNG image"},
        {"jpeg", "\xFF\xD8\xFF\xE0"s, "JPEG image"},
        {"gif", "GIF89a..."s, "GIF image"},
        {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "WebP image"},
        {"wav", "RIFF\x10\0\0\0WAVEfmt "s, "WAV audio"},
        {"riff of something else", "RIFF\x10\0\0\0AVI LIST"s, std::nullopt},
        {"bmp of 25 bytes", bmp25, std::nullopt},
        {"bmp of 26 bytes", bmp25 + '\0', "BMP image"},
        {"icon", "\0\0\1\0\1\0"s, "Icon"},
        {"tiff little endian", "II*\0"s, "TIFF image"},
        {"pdf", "%PDF-1.7"s, "PDF document"},
        {"zip", "PK\3\4"s, "ZIP archive"},
        {"gzip in two bytes", "\x1F\x8B"s, "gzip archive"},
        {"elf",
         "\x7F"
         "ELF\2\1"s,
         "ELF executable"},
        {"fat mach-o and java class", "\xCA\xFE\xBA\xBE"s, "Mach-O executable"},
        {"wasm", "\0asm\1\0\0\0"s, "WebAssembly module"},
        {"sqlite", "SQLite format 3\0"s, "SQLite database"},
        {"sqlite cut short", "SQLite format 3"s, std::nullopt},
        {"truetype", "\0\1\0\0\0\x0c"s, "TrueType font"},
        {"quicktime brand",
         "\0\0\0\x14"
         "ftypqt  "s,
         "QuickTime video"},
        {"mp4 brand",
         "\0\0\0\x18"
         "ftypisom"s,
         "MP4 video"},
        {"webm reads as matroska", "\x1A\x45\xDF\xA3"s, "Matroska video"},
        {"empty", ""s, std::nullopt},
        {"text", "hello world, plain text"s, std::nullopt},
    };
    for (const Case& c : cases) {
        auto kind = by_magic(c.head);
        EXPECT_EQ(kind ? std::optional(kind->label) : std::nullopt, c.label) << c.name;
    }
    // The five bytes of the signature are enough, with no version after them.
    EXPECT_EQ(by_magic("%PDF-")->category, Category::Pdf);
}

TEST(DescribeSizes, Cases) {
    struct Case {
        std::optional<uint64_t> old_size, new_size;
        std::optional<std::string> expected;
    };
    // Units step by 1000. 999950 bytes would round to "1000.0 KB", so it moves up to "1.0 MB",
    // while 999949 stays at "999.9 KB". PB is the last unit, so there 1000.0 is printed as it is.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, 1000, "1.0 KB"},
        {999, std::nullopt, "999 B"},
        {5, 5, "5 B (same size)"},
        {0, 1, "0 B \u2192 1 B (+1 B)"},
        {1500, 1000, "1.5 KB \u2192 1.0 KB (\u2212500 B)"},
        {999949, 999950, "999.9 KB \u2192 1.0 MB (+1 B)"},
        {1000000000000000000ULL, std::nullopt, "1000.0 PB"},
        {UINT64_MAX, UINT64_MAX, "18446.7 PB (same size)"},
        {1250, 1350, "1.2 KB \u2192 1.4 KB (+100 B)"},  // 1.25 is exact and rounds to even
    };
    for (const Case& c : cases) EXPECT_EQ(describe_sizes(c.old_size, c.new_size), c.expected);
}

}  // namespace
}  // namespace tavrine::binary
