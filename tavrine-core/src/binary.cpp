/*
 * Names the kind of a file from its path or from its first bytes, and words file sizes for
 * display. The two lookups are independent and return a label with a category, or nothing when
 * they don't know the file; choosing between them is left to the caller. Extensions are looked up
 * in a constant table, while leading bytes go through a chain of tests whose order matters in
 * places. The size functions build on each other, the comparison of two sizes using the formatter
 * for each number. No state changes between calls.
 */
#include "binary.h"

#include <fmt/format.h>

#include <array>
#include <initializer_list>

namespace tavrine::binary {
namespace {

// Has no constructor, so the braced lists in the table initialise the member directly and live as
// long as the table. A constructor that stored its list argument would leave the member dangling.
struct Row {
    std::string_view label;
    Category category;
    std::initializer_list<std::string_view> extensions;
};

// One row per label; an extension stands in one row only.
const std::array<Row, 58> EXTENSION_ROWS = {{
    {"PNG image", Category::Image, {"png", "apng"}},
    {"JPEG image", Category::Image, {"jpg", "jpeg", "jpe", "jfif"}},
    {"GIF image", Category::Image, {"gif"}},
    {"WebP image", Category::Image, {"webp"}},
    {"BMP image", Category::Image, {"bmp", "dib"}},
    {"Icon", Category::Image, {"ico", "cur"}},
    {"TIFF image", Category::Image, {"tif", "tiff"}},
    {"TGA image", Category::Image, {"tga"}},
    {"QOI image", Category::Image, {"qoi"}},
    {"PNM image", Category::Image, {"pbm", "pgm", "ppm", "pnm"}},
    {"SVG image", Category::Svg, {"svg"}},
    {"HEIC image", Category::Other, {"heic", "heif"}},
    {"AVIF image", Category::Other, {"avif"}},
    {"Photoshop document", Category::Other, {"psd"}},
    {"macOS icon", Category::Other, {"icns"}},
    {"PDF document", Category::Pdf, {"pdf"}},
    {"ZIP archive", Category::Archive, {"zip"}},
    {"gzip archive", Category::Archive, {"gz", "tgz"}},
    {"bzip2 archive", Category::Archive, {"bz2", "tbz2"}},
    {"xz archive", Category::Archive, {"xz", "txz"}},
    {"Zstandard archive", Category::Archive, {"zst"}},
    {"7-Zip archive", Category::Archive, {"7z"}},
    {"RAR archive", Category::Archive, {"rar"}},
    {"tar archive", Category::Archive, {"tar"}},
    {"Java archive", Category::Archive, {"jar", "war", "aar"}},
    {"Python wheel", Category::Archive, {"whl"}},
    {"Android package", Category::Archive, {"apk"}},
    {"Disk image", Category::Archive, {"dmg"}},
    {"ISO image", Category::Archive, {"iso"}},
    {"Package", Category::Archive, {"deb", "rpm"}},
    {"TrueType font", Category::Font, {"ttf"}},
    {"OpenType font", Category::Font, {"otf"}},
    {"Web font", Category::Font, {"woff", "woff2"}},
    {"Embedded OpenType font", Category::Font, {"eot"}},
    {"MP3 audio", Category::Audio, {"mp3"}},
    {"WAV audio", Category::Audio, {"wav"}},
    {"Ogg audio", Category::Audio, {"ogg", "oga", "opus"}},
    {"FLAC audio", Category::Audio, {"flac"}},
    {"AAC audio", Category::Audio, {"m4a", "aac"}},
    {"MP4 video", Category::Video, {"mp4", "m4v"}},
    {"QuickTime video", Category::Video, {"mov"}},
    {"WebM video", Category::Video, {"webm"}},
    {"Matroska video", Category::Video, {"mkv"}},
    {"AVI video", Category::Video, {"avi"}},
    {"Windows executable", Category::Executable, {"exe", "msi"}},
    {"Windows library", Category::Executable, {"dll"}},
    {"Shared library", Category::Executable, {"so"}},
    {"macOS library", Category::Executable, {"dylib"}},
    {"Static library", Category::Executable, {"a", "lib"}},
    {"Object file", Category::Executable, {"o", "obj"}},
    {"WebAssembly module", Category::Executable, {"wasm"}},
    {"Java class", Category::Executable, {"class"}},
    {"Python bytecode", Category::Executable, {"pyc"}},
    {"SQLite database", Category::Database, {"sqlite", "sqlite3", "db"}},
    {"Word document", Category::Office, {"docx", "doc", "odt", "rtf", "pages"}},
    {"Spreadsheet", Category::Office, {"xlsx", "xls", "ods", "numbers"}},
    {"Presentation", Category::Office, {"pptx", "ppt", "odp", "key"}},
    {"Binary data", Category::Other, {"bin", "dat"}},
}};

// The length is tested first: substr throws when the offset lies past the end, and a short head
// should simply not match.
bool has_at(std::string_view head, size_t offset, std::string_view bytes) {
    return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}

using namespace std::string_view_literals;

}  // namespace

// Looks at the last extension of the last path component, so "v1.zip/readme" has none and
// "x.tar.gz" counts as "gz". ASCII case is ignored.
std::optional<FileType> by_extension(std::string_view path) {
    std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0: the whole text
    size_t dot = name.rfind('.');
    // A dot in front marks a hidden file, not an extension: ".png" gives nothing.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view raw = name.substr(dot + 1);
    // The limit is the size of the buffer below. The longest extensions in the table, such as
    // "sqlite3", have 7 characters; one longer than 8 would need both numbers raised.
    if (raw.empty() || raw.size() > 8) return std::nullopt;
    char lowered[8];
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // Only ASCII letters are lowered, independently of the locale; other bytes pass through
        // and match no row.
        lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view extension(lowered, raw.size());
    for (const Row& row : EXTENSION_ROWS) {
        for (std::string_view e : row.extensions) {
            if (e == extension) return FileType{row.label, row.category};
        }
    }
    return std::nullopt;
}

// Tests the start of a file against known signatures and returns at the first match. A head too
// short for a signature fails that test alone, so even an empty one is accepted and gives nothing.
std::optional<FileType> by_magic(std::string_view h) {
    auto kind = [](std::string_view label, Category category) { return FileType{label, category}; };
    // The sv suffix keeps the length of the literal. Without it, a signature starting with a zero
    // byte would become an empty text, which matches every head.
    if (has_at(h, 0, "\x89PNG\r\n\x1a\n"sv)) return kind("PNG image", Category::Image);
    if (has_at(h, 0, "\xFF\xD8\xFF"sv)) return kind("JPEG image", Category::Image);
    if (has_at(h, 0, "GIF87a"sv) || has_at(h, 0, "GIF89a"sv)) return kind("GIF image", Category::Image);
    // RIFF is a container shared by several formats, so the form name at offset 8 decides; the
    // four bytes between hold a size and are skipped.
    if (has_at(h, 0, "RIFF"sv) && has_at(h, 8, "WEBP"sv)) return kind("WebP image", Category::Image);
    if (has_at(h, 0, "RIFF"sv) && has_at(h, 8, "WAVE"sv)) return kind("WAV audio", Category::Audio);
    // Two letters are weak evidence, as plain text may start with them, so a head under 26 bytes
    // isn't taken for an image.
    if (has_at(h, 0, "BM"sv) && h.size() >= 26) return kind("BMP image", Category::Image);
    if (has_at(h, 0, "\x00\x00\x01\x00"sv)) return kind("Icon", Category::Image);
    if (has_at(h, 0, "II\x2A\x00"sv) || has_at(h, 0, "MM\x00\x2A"sv)) return kind("TIFF image", Category::Image);
    if (has_at(h, 0, "%PDF-"sv)) return kind("PDF document", Category::Pdf);
    // Formats packed as ZIP, such as docx or jar, also start this way and are called a ZIP archive
    // here; by_extension tells them apart.
    if (has_at(h, 0, "PK\x03\x04"sv) || has_at(h, 0, "PK\x05\x06"sv)) return kind("ZIP archive", Category::Archive);
    if (has_at(h, 0, "\x1F\x8B"sv)) return kind("gzip archive", Category::Archive);
    if (has_at(h, 0, "7z\xBC\xAF\x27\x1C"sv)) return kind("7-Zip archive", Category::Archive);
    if (has_at(h, 0, "Rar!\x1A\x07"sv)) return kind("RAR archive", Category::Archive);
    // The literal is split because "E" is a hex digit and would be read as part of the escape.
    if (has_at(h, 0, "\x7F" "ELF"sv)) return kind("ELF executable", Category::Executable);
    if (has_at(h, 0, "\xCF\xFA\xED\xFE"sv) || has_at(h, 0, "\xCE\xFA\xED\xFE"sv) ||
        has_at(h, 0, "\xCA\xFE\xBA\xBE"sv)) {
        return kind("Mach-O executable", Category::Executable);
    }
    if (has_at(h, 0, "MZ"sv)) return kind("Windows executable", Category::Executable);
    if (has_at(h, 0, "\x00" "asm"sv)) return kind("WebAssembly module", Category::Executable);
    if (has_at(h, 0, "SQLite format 3\x00"sv)) return kind("SQLite database", Category::Database);
    if (has_at(h, 0, "wOFF"sv) || has_at(h, 0, "wOF2"sv)) return kind("Web font", Category::Font);
    if (has_at(h, 0, "OTTO"sv)) return kind("OpenType font", Category::Font);
    if (has_at(h, 0, "\x00\x01\x00\x00"sv)) return kind("TrueType font", Category::Font);
    if (has_at(h, 0, "fLaC"sv)) return kind("FLAC audio", Category::Audio);
    if (has_at(h, 0, "OggS"sv)) return kind("Ogg audio", Category::Audio);
    if (has_at(h, 0, "ID3"sv)) return kind("MP3 audio", Category::Audio);
    // Has to come before the next test, which accepts any "ftyp" and would call QuickTime files
    // MP4.
    if (has_at(h, 4, "ftyp"sv) && has_at(h, 8, "qt"sv)) return kind("QuickTime video", Category::Video);
    if (has_at(h, 4, "ftyp"sv)) return kind("MP4 video", Category::Video);
    if (has_at(h, 0, "\x1A\x45\xDF\xA3"sv)) return kind("Matroska video", Category::Video);
    return std::nullopt;
}

// Uses decimal units, 1000 bytes to the KB, with one decimal from KB upwards.
std::string format_size(uint64_t bytes) {
    if (bytes < 1000) return fmt::format("{} B", bytes);
    static constexpr std::string_view units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    // The limit is 999.95 rather than 1000 because one decimal would round such a value up to
    // "1000.0": 999,949 bytes give "999.9 KB" and 999,950 give "1.0 MB". The last unit stays at PB
    // however large the value.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, units[unit]);
}

// An empty size means that side has no file size to show, which differs from 0: with one side
// empty the other stands alone, while 0 and 1500 give "0 B → 1.5 KB (+1.5 KB)".
std::optional<std::string> describe_sizes(std::optional<uint64_t> old_size, std::optional<uint64_t> new_size) {
    if (!old_size && !new_size) return std::nullopt;
    if (!old_size) return format_size(*new_size);
    if (!new_size) return format_size(*old_size);
    if (*old_size == *new_size) return fmt::format("{} (same size)", format_size(*old_size));
    bool grew = *new_size > *old_size;
    // Subtracts the smaller from the larger, as an unsigned result below zero would wrap. The
    // exact bytes are used, not the rounded texts: 1040 and 1060 give "1.0 KB → 1.1 KB (+20 B)".
    uint64_t difference = grew ? *new_size - *old_size : *old_size - *new_size;
    return fmt::format("{} \u2192 {} ({}{})", format_size(*old_size), format_size(*new_size), grew ? "+" : "\u2212",
                       format_size(difference));
}

}  // namespace tavrine::binary
