/*
 * Tells what kind of file a path or a file's leading bytes point to, and turns sizes into short
 * texts. Both lookups walk constant tables, one of extensions and one of byte signatures, and
 * return the label and category of the first row that fits, or nothing. Adding a kind therefore
 * means adding a row, not code, though a signature's place in its table can matter. The size texts
 * don't depend on the tables. Nothing here is modified after start-up, and the caller decides
 * which lookup to trust.
 */
#include "diff/binary.h"

#include <fmt/format.h>

#include <array>
#include <initializer_list>

namespace tavrine::binary {
namespace {

// The lists only refer to their elements. Because the struct is a plain aggregate, those elements
// live as long as the static table that is initialised from them.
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

// A head that ends before offset plus length doesn't match. This check also keeps substr from
// throwing for an offset past the end.
bool has_at(std::string_view head, size_t offset, std::string_view bytes) {
    return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}

using namespace std::string_view_literals;

// One signature: every test must hold, each test being bytes (any of the given) at an offset.
struct Test {
    // Counted from the start of the file. A test whose list of alternatives is empty can never
    // hold.
    size_t offset;
    std::initializer_list<std::string_view> any_of;
};
// A row without tests would match every head. The row count of the table must therefore be exact:
// a larger one would add empty rows at the end, and unknown files would get an empty label.
struct Magic {
    std::string_view label;
    Category category;
    std::initializer_list<Test> all_of;
    // Smallest head the row accepts, for signatures too short to be convincing alone: "BM" needs
    // 26 bytes. Rows that leave it out get 0, which excludes nothing.
    size_t min_size = 0;
};

// Tested in this order; the first match names the kind.
const std::array<Magic, 27> MAGIC_ROWS = {{
    {"PNG image", Category::Image, {{0, {"\x89PNG\r\n\x1a\n"sv}}}},
    {"JPEG image", Category::Image, {{0, {"\xFF\xD8\xFF"sv}}}},
    {"GIF image", Category::Image, {{0, {"GIF87a"sv, "GIF89a"sv}}}},
    {"WebP image", Category::Image, {{0, {"RIFF"sv}}, {8, {"WEBP"sv}}}},
    {"WAV audio", Category::Audio, {{0, {"RIFF"sv}}, {8, {"WAVE"sv}}}},
    {"BMP image", Category::Image, {{0, {"BM"sv}}}, 26},
    {"Icon", Category::Image, {{0, {"\x00\x00\x01\x00"sv}}}},
    {"TIFF image", Category::Image, {{0, {"II\x2A\x00"sv, "MM\x00\x2A"sv}}}},
    {"PDF document", Category::Pdf, {{0, {"%PDF-"sv}}}},
    {"ZIP archive", Category::Archive, {{0, {"PK\x03\x04"sv, "PK\x05\x06"sv}}}},
    {"gzip archive", Category::Archive, {{0, {"\x1F\x8B"sv}}}},
    {"7-Zip archive", Category::Archive, {{0, {"7z\xBC\xAF\x27\x1C"sv}}}},
    {"RAR archive", Category::Archive, {{0, {"Rar!\x1A\x07"sv}}}},
    {"ELF executable", Category::Executable, {{0, {"\x7F\x45\x4C\x46"sv}}}},
    {"Mach-O executable",
     Category::Executable,
     {{0, {"\xCF\xFA\xED\xFE"sv, "\xCE\xFA\xED\xFE"sv, "\xCA\xFE\xBA\xBE"sv}}}},
    {"Windows executable", Category::Executable, {{0, {"MZ"sv}}}},
    {"WebAssembly module", Category::Executable, {{0, {"\x00\x61\x73\x6D"sv}}}},
    {"SQLite database", Category::Database, {{0, {"SQLite format 3\x00"sv}}}},
    {"Web font", Category::Font, {{0, {"wOFF"sv, "wOF2"sv}}}},
    {"OpenType font", Category::Font, {{0, {"OTTO"sv}}}},
    {"TrueType font", Category::Font, {{0, {"\x00\x01\x00\x00"sv}}}},
    {"FLAC audio", Category::Audio, {{0, {"fLaC"sv}}}},
    {"Ogg audio", Category::Audio, {{0, {"OggS"sv}}}},
    {"MP3 audio", Category::Audio, {{0, {"ID3"sv}}}},
    {"QuickTime video", Category::Video, {{4, {"ftyp"sv}}, {8, {"qt"sv}}}},
    {"MP4 video", Category::Video, {{4, {"ftyp"sv}}}},
    {"Matroska video", Category::Video, {{0, {"\x1A\x45\xDF\xA3"sv}}}},
}};

}  // namespace

// Cuts the path down to its last component, then to what follows the last dot, and compares that
// without regard to ASCII case: "img/Photo.JPG" finds the row of "jpg".
std::optional<FileType> by_extension(std::string_view path) {
    std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0: the whole text
    size_t dot = name.rfind('.');
    // Names without a dot, and hidden files whose only dot comes first, such as ".zip", have no
    // extension.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view raw = name.substr(dot + 1);
    // Drops a trailing dot's empty extension, and keeps the copy below within its 8 bytes. Every
    // extension in the table fits; a longer one would never be found unless the buffer grew too.
    if (raw.empty() || raw.size() > 8) return std::nullopt;
    char lowered[8];
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // A view of the local buffer, good only until the function returns; the result is built from
    // the row instead.
    std::string_view extension(lowered, raw.size());
    for (const Row& row : EXTENSION_ROWS) {
        for (std::string_view e : row.extensions) {
            if (e == extension) return FileType{row.label, row.category};
        }
    }
    return std::nullopt;
}

// Goes through the rows in table order, which settles overlaps: "ftyp" followed by "qt" fits both
// the QuickTime and the MP4 row, and QuickTime stands first.
std::optional<FileType> by_magic(std::string_view head) {
    for (const Magic& magic : MAGIC_ROWS) {
        if (head.size() < magic.min_size) continue;
        // Starts true and is cleared by a failing test, while `any` starts false and is set by a
        // fitting alternative. For "RIFF", four size bytes and "WAVE", the WebP row passes its
        // first test and fails its second; the WAV row passes both.
        bool all = true;
        for (const Test& test : magic.all_of) {
            bool any = false;
            for (std::string_view bytes : test.any_of) any = any || has_at(head, test.offset, bytes);
            all = all && any;
        }
        if (all) return FileType{magic.label, magic.category};
    }
    return std::nullopt;
}

std::string format_size(uint64_t bytes) {
    if (bytes < 1000) return fmt::format("{} B", bytes);
    static constexpr std::string_view units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    // Moves up a unit as soon as rounding to one decimal would show "1000.0", so 999,950 bytes
    // read "1.0 MB". The second condition keeps the index inside the list; the largest 64-bit size
    // reads "18446.7 PB".
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, units[unit]);
}

// Gives both sizes with the signed change, or a single size when only one side has one. Nothing
// comes back when neither is known; a size of 0 counts as known.
std::optional<std::string> describe_sizes(std::optional<uint64_t> old_size,
                                          std::optional<uint64_t> new_size) {
    if (!old_size && !new_size) return std::nullopt;
    if (!old_size) return format_size(*new_size);
    if (!new_size) return format_size(*old_size);
    // Compares exact bytes, not their texts: 1001 and 1002 both read "1.0 KB" but are reported
    // with a change of "+1 B".
    if (*old_size == *new_size) return fmt::format("{} (same size)", format_size(*old_size));
    bool grew = *new_size > *old_size;
    // The order of the operands follows the direction, so the unsigned subtraction can't wrap; the
    // sign is added as text. For 2000 and 1500 the result is "2.0 KB → 1.5 KB (−500 B)".
    uint64_t difference = grew ? *new_size - *old_size : *old_size - *new_size;
    return fmt::format("{} \u2192 {} ({}{})", format_size(*old_size), format_size(*new_size),
                       grew ? "+" : "\u2212", format_size(difference));
}

}  // namespace tavrine::binary
