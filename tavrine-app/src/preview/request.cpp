/*
 * Gives preview keys the equality and hash the store's map relies on. The two must agree: keys
 * that compare equal have to hash alike, so a change to one needs the other checked.
 */
#include "preview/request.h"

#include <filesystem>
#include <functional>

namespace tavrine::app::preview {

// Purely lexical: "a//b" equals "a/b", but "a/./b" does not, and the disk is not consulted.
bool FileKey::operator==(const FileKey& other) const {
    return content_key == other.content_key &&
           std::filesystem::path(path) == std::filesystem::path(other.path);
}

std::size_t PreviewKeyHash::operator()(const PreviewKey& key) const {
    std::hash<std::string_view> text;
    if (const auto* blob = std::get_if<BlobKey>(&key)) return text(blob->id);
    const auto& file = std::get<FileKey>(key);
    // Component by component, as equality compares, so "a//b" and "a/b" land together.
    std::size_t h = std::hash<uint64_t>{}(file.content_key) ^ 0x9e3779b97f4a7c15ull;
    for (const auto& part : std::filesystem::path(file.path)) h = h * 31 + text(part.native());
    return h;
}

}  // namespace tavrine::app::preview
