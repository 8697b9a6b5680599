// The rules every FileDiff that the diff line grammar finishes must keep, whatever it was fed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "diff/model.h"
#include "diff/parse.h"

namespace tavrine::fuzz {

inline void check_optional_text(const std::optional<std::string>& text) {
    if (text) FUZZ_CHECK(utf8(*text));
}

// `last_of_stream`: the file that was being read when the output ended, whose last hunk may be cut off.
inline void check_file(const FileDiff& file, bool last_of_stream) {
    check_optional_text(file.old_path);
    check_optional_text(file.new_path);
    check_optional_text(file.old_mode);
    check_optional_text(file.new_mode);
    check_optional_text(file.old_id);
    check_optional_text(file.new_id);
    if (file.old_id)
        FUZZ_CHECK(!file.old_id->empty() && file.old_id->find_first_not_of('0') != std::string::npos);
    if (file.new_id)
        FUZZ_CHECK(!file.new_id->empty() && file.new_id->find_first_not_of('0') != std::string::npos);
    if (file.status == FileStatus::ModeChanged) FUZZ_CHECK(file.hunks.empty());
    if (file.lfs) FUZZ_CHECK(file.hunks.empty() && file.added == 0 && file.removed == 0);
    if (diff::link_or_submodule(file)) FUZZ_CHECK(!file.lfs);

    uint32_t added = 0, removed = 0;
    for (size_t h = 0; h < file.hunks.size(); ++h) {
        const Hunk& hunk = file.hunks[h];
        FUZZ_CHECK(utf8(hunk.section));
        // Line numbers run without gaps from where the header says, each on its own side only.
        uint32_t old_line = hunk.old_start + (hunk.old_count == 0 ? 1 : 0);
        uint32_t new_line = hunk.new_start + (hunk.new_count == 0 ? 1 : 0);
        uint64_t old_side = 0, new_side = 0;
        for (const DiffLine& line : hunk.lines) {
            FUZZ_CHECK(utf8(line.text));
            FUZZ_CHECK(line.text.find('\n') == std::string_view::npos);
            switch (line.kind) {
            case LineKind::Context:
                FUZZ_CHECK(line.old_line == old_line && line.new_line == new_line);
                ++old_line, ++new_line, ++old_side, ++new_side;
                break;
            case LineKind::Removed:
                FUZZ_CHECK(line.old_line == old_line && !line.new_line);
                ++old_line, ++old_side, ++removed;
                break;
            case LineKind::Added:
                FUZZ_CHECK(!line.old_line && line.new_line == new_line);
                ++new_line, ++new_side, ++added;
                break;
            default: FUZZ_CHECK(false && "a line kind outside the three");
            }
        }
        // A hunk is left only once both its counts are reached; only the very last one can fall short.
        if (!(last_of_stream && h + 1 == file.hunks.size())) {
            FUZZ_CHECK(old_side >= hunk.old_count && new_side >= hunk.new_count);
        }
    }
    FUZZ_CHECK(file.added == added && file.removed == removed);
}

// Feeds the bytes to the grammar line by line, as the diff stream does, and checks every finished file.
inline std::vector<FileDiff> parse_and_check(std::string_view bytes) {
    std::vector<FileDiff> files;
    diff::Grammar grammar([&](FileDiff file) { files.push_back(std::move(file)); });
    for_each_line(bytes, [&](std::string_view line) { grammar.line(line); });
    bool cut_off = grammar.in_hunk();
    grammar.end();
    for (size_t i = 0; i < files.size(); ++i) check_file(files[i], cut_off && i + 1 == files.size());
    return files;
}

}  // namespace tavrine::fuzz
