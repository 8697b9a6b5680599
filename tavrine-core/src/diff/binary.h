// What kind of file a binary file is, told from its name or its first bytes, and the text that describes
// how its size changed. Pure functions: they read no files and run no commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrine::binary {

enum class Category : uint8_t {
    Image = 0,
    Svg = 1,
    Pdf = 2,
    Archive = 3,
    Font = 4,
    Audio = 5,
    Video = 6,
    Executable = 7,
    Database = 8,
    Office = 9,
    Other = 10,
};

// A file's kind; `label` is static text shown to the user as it stands ("PNG image").
struct FileType {
    std::string_view label;
    Category category = Category::Other;

    bool operator==(const FileType&) const = default;
};

// The kind named by the last extension of the last path component (case-insensitive, at most 8 bytes).
[[nodiscard]] std::optional<FileType> by_extension(std::string_view path);
// The kind named by a signature in the first bytes (16 are enough for every check).
[[nodiscard]] std::optional<FileType> by_magic(std::string_view head);
// "1.5 KB → 1.0 KB (−500 B)", "5 B (same size)", one size alone, or nothing without sizes.
[[nodiscard]] std::optional<std::string> describe_sizes(std::optional<uint64_t> old_size,
                                                        std::optional<uint64_t> new_size);
// One size in decimal units: "999 B", "1.0 KB", "999.9 KB", "1.0 MB".
[[nodiscard]] std::string format_size(uint64_t bytes);

}  // namespace tavrine::binary
