/*
 * Builds the lower-cased paths that the filter searches, once per model, and counts the distinct
 * ones. files_index returns what the model's slot holds, or fills it through append_lower_case
 * first. The reference it returns points into that slot, not to a copy.
 */
#include "sidebar/files_index.h"

#include <unicode/unistr.h>

#include <unordered_set>

namespace tavrine::app {

void append_lower_case(std::string& out, std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        size_t at = out.size();
        out.append(text);
        for (size_t i = at; i < out.size(); ++i)
            if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
        return;
    }
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
}

std::string lower_case(std::string_view text) {
    std::string out;
    append_lower_case(out, text);
    return out;
}

const FilesIndex& files_index(const model::DiffModel& model) {
    // Shared by models without data. It has no ends, so lowered() must not be called on it.
    static const FilesIndex empty;
    if (!model.shared) return empty;
    auto& slot = model.shared->derived[FILES_INDEX_SLOT];
    if (const auto* ready = slot.get()) return *static_cast<const FilesIndex*>(ready->get());
    auto index = std::make_shared<FilesIndex>();
    const auto& files = model.shared->files;
    index->ends.reserve(files.size());
    size_t bytes = 0;
    for (const auto& file : files) bytes += file->path.size();
    index->lowered_text.reserve(bytes);
    std::unordered_set<std::string_view> paths;
    paths.reserve(files.size());
    for (const auto& file : files) {
        append_lower_case(index->lowered_text, file->path);
        // Taken from the output, not from the path's size, since lower-casing can change the byte
        // count: the Kelvin sign's three bytes become a one-byte "k".
        index->ends.push_back(index->lowered_text.size());
        paths.insert(file->path);
    }
    index->distinct_paths = paths.size();
    // Another caller may have set it meanwhile; both computed the same.
    slot.set(std::static_pointer_cast<const void>(std::shared_ptr<const FilesIndex>(std::move(index))));
    // Read back from the slot because index has been moved from.
    return *static_cast<const FilesIndex*>(slot.get()->get());
}

}  // namespace tavrine::app
