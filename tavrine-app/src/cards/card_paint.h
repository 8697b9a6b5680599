// Draws a row's element list and turns its interactive parts into the frame's hit regions.
#pragma once

#include <functional>

#include "cards/card_elements.h"
#include "ui/hits.h"
#include "ui/text_runs.h"

class QPainter;

namespace tavrine::app::diff_view {

[[nodiscard]] ui::LabelStyle label_style(const TextLook& look, const QColor& color);

// Paints `elements` in order; hover looks follow `hits`.
void paint_elements(QPainter& painter, const CardElements& elements, const ui::Hits& hits);

// What the widget does for a click or press on an element: the action, whether Shift was held, and the
// pointer in the element's coordinates.
using ActionRunner = std::function<void(const CardAction& action, QPointF at)>;

// Adds a region per element with an id, in order (later ones lie on top).
void add_hits(ui::Hits& hits, const CardElements& elements, const ActionRunner& run);

}  // namespace tavrine::app::diff_view
