// A shaper for the diff's text tests: every character advances a fixed width (East Asian wide ones a
// wider one), and it counts the lines it shapes.
#pragma once

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "ui/shaped_line.h"

namespace tavrine::app::test {

class FixedShaper final : public ui::Shaper {
public:
    explicit FixedShaper(float advance = 8, float wide = 16) : advance_(advance), wide_(wide) {}

    ui::ShapedLine shape(std::string_view text, std::span<const ui::TextRun> runs,
                         std::optional<float>) const override {
        ++shapes;
        texts.emplace_back(text);
        run_lists.emplace_back(runs.begin(), runs.end());
        std::vector<ui::GlyphEdge> glyphs;
        float x = 0;
        for (int32_t i = 0, n = static_cast<int32_t>(text.size()); i < n;) {
            glyphs.push_back({static_cast<std::size_t>(i), x});
            UChar32 c;
            U8_NEXT(text.data(), i, n, c);
            auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
            x += width == U_EA_WIDE || width == U_EA_FULLWIDTH ? wide_ : advance_;
        }
        return ui::ShapedLine(std::string(text), {{0, x}}, std::move(glyphs));
    }

    mutable int shapes = 0;
    mutable std::vector<std::string> texts;
    mutable std::vector<std::vector<ui::TextRun>> run_lists;

private:
    float advance_, wide_;
};

// A text system that cannot measure anything.
class FailingShaper final : public ui::Shaper {
public:
    ui::ShapedLine shape(std::string_view, std::span<const ui::TextRun>,
                         std::optional<float>) const override {
        return {};
    }
};

}  // namespace tavrine::app::test
