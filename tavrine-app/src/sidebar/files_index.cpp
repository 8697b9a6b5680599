#include "sidebar/files_index.h"

#include <unicode/unistr.h>

#include <unordered_set>

namespace tavrine::app {

std::string lower_case(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

const FilesIndex& files_index(const model::DiffModel& model) {
    static const FilesIndex empty;
    if (!model.shared) return empty;
    auto& slot = model.shared->derived[FILES_INDEX_SLOT];
    if (const auto* ready = slot.get()) return *static_cast<const FilesIndex*>(ready->get());
    auto index = std::make_shared<FilesIndex>();
    const auto& files = model.shared->files;
    index->lowered.reserve(files.size());
    std::unordered_set<std::string_view> paths;
    paths.reserve(files.size());
    for (const auto& file : files) {
        index->lowered.push_back(lower_case(file->path));
        paths.insert(file->path);
    }
    index->distinct_paths = paths.size();
    // Another caller may have set it meanwhile; both computed the same.
    slot.set(std::static_pointer_cast<const void>(std::shared_ptr<const FilesIndex>(std::move(index))));
    return *static_cast<const FilesIndex*>(slot.get()->get());
}

}  // namespace tavrine::app
