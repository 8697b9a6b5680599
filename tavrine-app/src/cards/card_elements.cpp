/*
 * Makes text elements, searches element lists and measures labels for the diff's cards.
 * label_style turns a TextLook into font and colour, and text_width, text_height and the painting
 * of text elements go through it, so a label is drawn in the style it was measured in.
 */
#include "cards/card_elements.h"

#include <cmath>

#include "diff_rows/text_metrics.h"
#include "ui/line_cache.h"

namespace tavrine::app::diff_view {

const CardElement* find_element(const CardElements& elements, std::string_view id) {
    for (const CardElement& e : elements)
        if (e.id == id) return &e;
    return nullptr;
}

std::string element_texts(const CardElements& elements, char separator) {
    std::string out;
    for (const CardElement& e : elements) {
        if (e.kind != ElementKind::Text) continue;
        if (!out.empty()) out += separator;
        out += e.text;
    }
    return out;
}

ui::LabelStyle label_style(const TextLook& look, const QColor& color) {
    ui::LabelStyle style;
    if (look.mono) style.font = mono_font_at(look.size);
    // Pixel sizes are whole and at least 1: 11.5 becomes 12 and 10.5 becomes 11, in measuring and
    // painting alike.
    style.font.setPixelSize(std::max(int(std::lround(look.size)), 1));
    style.font.setWeight(QFont::Weight(look.weight));
    style.font.setItalic(look.italic);
    style.color = color;
    return style;
}

CardElement text_element(std::string text, const QRectF& rect, const QColor& color, TextLook look) {
    CardElement e;
    e.kind = ElementKind::Text;
    e.text = std::move(text);
    e.rect = rect;
    e.color = color;
    e.look = look;
    return e;
}

float text_width(std::string_view text, const TextLook& look) {
    if (text.empty()) return 0;
    QSizeF size =
        ui::line_cache().natural_size({std::string(text), {}, look.truncation}, label_style(look, {}), 1.0);
    return std::ceil(float(size.width()));
}

float text_height(const TextLook& look) {
    // Measured on fixed letters, so the height depends on the look alone and an empty text has it
    // too.
    return float(ui::line_cache().natural_size({"Ag", {}, {}}, label_style(look, {}), 1.0).height());
}

}  // namespace tavrine::app::diff_view
