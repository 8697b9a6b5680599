// The ring that shows which control holds the keyboard focus. One watcher for the application draws it
// for every control, in the palette's accent, round the control or round the frame its owner paints for
// it (a text field's box). A field shows it whenever it has the focus; other controls when the focus
// came from the keyboard (Tab, or a key whose handler moved it), not from a click.
#pragma once

#include <QMargins>
#include <QRect>

#include <cstdint>
#include <optional>

class QWidget;

namespace tavrine::app::ui {

enum class FocusRingShown : uint8_t {
    FromKeyboard,  // after Tab or a key; a click gives the focus without a ring
    Always,        // text fields: the ring stands for the field being the one typed into
    Never,         // the control shows its focus itself (a menu's selected row)
};

// Where a control's ring goes: the control's rectangle grown by `outset` (negative margins draw it
// inside), with corners of `radius`.
struct FocusFrame {
    QMargins outset;
    double radius = 4;
    FocusRingShown shown = FocusRingShown::FromKeyboard;
};

inline constexpr double FOCUS_RING_WIDTH = 2;

// The margins that grow a widget at `geometry` to `frame` (both in its parent's coordinates).
[[nodiscard]] QMargins outset_to(const QRectF& frame, const QRect& geometry);

// Sets how `widget` shows its focus; a widget never given one is ringed round its rectangle from the
// keyboard. The owner of a frame calls it again when the frame's place beside the widget changes.
void set_focus_frame(QWidget* widget, FocusFrame frame);

// Starts the watcher (once per application; later calls do nothing).
void install_focus_rings();

// The rectangle the ring of `window` is drawn round, in that window's coordinates; none when no ring
// shows there.
[[nodiscard]] std::optional<QRect> focus_ring_rect(const QWidget* window);

}  // namespace tavrine::app::ui
