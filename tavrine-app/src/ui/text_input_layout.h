// The lines of a multi-line text field: its displayed text split at line feeds, each line shaped and
// wrapped at the field's width. An edit reshapes only the lines whose text changed, so that typing in a
// long text costs one line's shaping and not the whole text's.
#pragma once

#include "ui/text_input_model.h"
#include "ui/text_runs.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrine::app {

class FieldLines {
public:
    // Lays out `text` (`key` changes whenever the text does); reuses every line at the start and at
    // the end whose text is unchanged; a new style or width reshapes all. True when the lines changed.
    bool update(std::string_view text, std::uint64_t key, const ui::LabelStyle& style, float width);

    [[nodiscard]] const std::vector<LaidOutLine>& lines() const { return lines_; }
    // Grows with every change of the lines.
    [[nodiscard]] std::uint64_t generation() const { return generation_; }
    [[nodiscard]] std::size_t rows() const;

private:
    std::vector<LaidOutLine> lines_;
    std::optional<std::uint64_t> key_;
    ui::LabelStyle style_;
    float width_ = -1;
    std::uint64_t generation_ = 0;
};

}  // namespace tavrine::app
