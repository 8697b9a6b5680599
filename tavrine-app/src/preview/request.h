// What a preview is asked for: where its content comes from (a git blob or a work-tree file), the key it
// is kept under in the store, and one queued job. Plain values, copied into the worker, so that a decode
// never points into view or store state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "forward.h"

namespace tavrine::app::preview {

// A git blob id, compared byte for byte.
struct BlobKey {
    std::string id;
    bool operator==(const BlobKey&) const = default;
};
// A work-tree file whose blob id is unknown: its absolute path and the key of the diff content it was
// shown with, so that editing the file again makes a new entry. Paths compare component by component.
struct FileKey {
    std::string path;
    uint64_t content_key = 0;
    bool operator==(const FileKey& other) const;
};
using PreviewKey = std::variant<BlobKey, FileKey>;

struct PreviewKeyHash {
    std::size_t operator()(const PreviewKey& key) const;
};

// Read with git.
struct BlobSource {
    std::string id;
};
// Read from disk: an absolute path inside the repository's work tree.
struct FileSource {
    std::string path;
};
using PreviewSource = std::variant<BlobSource, FileSource>;

// One pane's picture as the diff hands it over; a side without a picture is no PreviewSide at all.
struct PreviewSide {
    PreviewSource source;
    std::optional<uint64_t> size_hint;  // the blob's or file's size when the diff knows it
    PreviewKey key;
};

// One queued job, owning everything the decode needs.
struct PreviewRequest {
    PreviewSource source;
    std::optional<uint64_t> size_hint;
    PreviewKey key;
    std::shared_ptr<const Repo> repo;
    bool is_svg = false;
};

}  // namespace tavrine::app::preview
