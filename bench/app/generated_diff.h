// A generated diff for the diff view's benchmarks: one file whose every line names its number, a run of
// three removed then three added lines in every 20, every seventh line TAB-indented.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "model/diff_model.h"

namespace tavrine::bench {

inline std::shared_ptr<app::model::FileModel> generated_file(uint32_t lines) {
    namespace model = app::model;
    auto file = std::make_shared<model::FileModel>();
    file->path = "src/generated.cpp";
    file->key = file->path;
    uint32_t old_no = 1, new_no = 1;
    for (uint32_t i = 0; i < lines; ++i) {
        model::ModelLine line;
        model::LineNo no;
        line.text_start = static_cast<uint32_t>(file->text.size());
        if (i % 7 == 0) {
            file->tab_lines().push_back(i);
            file->tab_offsets().push_back(static_cast<uint32_t>(file->tab_map().size()));
            file->tab_map() += static_cast<char>(0);
            file->tab_map() += static_cast<char>(4);
        }
        const uint32_t k = i % 20;
        if (k >= 8 && k < 11) {
            line.kind = LineKind::Removed;
            no.old_no = old_no++;
        } else if (k >= 11 && k < 14) {
            line.kind = LineKind::Added;
            no.new_no = new_no++;
        } else {
            no.old_no = old_no++;
            no.new_no = new_no++;
        }
        file->add_line(no, line.text_start, line.kind);
        file->text +=
            "    auto value_" + std::to_string(i) + " = compute(inputs[" + std::to_string(i) + "]);";
    }
    file->hunks.push_back({"generated", 0, file->lines.size(), 1, old_no, 0});
    return file;
}

// The model of that one file, as the work tree's grouped diff shows it when `unstaged`.
inline std::shared_ptr<const app::model::DiffModel> generated_diff(uint32_t lines, bool unstaged = false) {
    namespace model = app::model;
    auto file = generated_file(lines);
    auto shared = std::make_shared<model::DiffShared>();
    if (unstaged) {
        file->group = {model::DiffSource::Tag::Unstaged, 0};
        file->lines_below = 0;
        shared->grouped = true;
        shared->to_worktree = true;
    }
    shared->files.push_back(std::move(file));
    auto diff = std::make_shared<model::DiffModel>();
    diff->shared = std::move(shared);
    return diff;
}

inline double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tavrine::bench
