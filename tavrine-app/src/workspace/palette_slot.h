// The window's command palette: the slot that holds the open palette inside its scrim (the palette
// centred 78 px below the window's top; a press beside it closes it), the entries built from the
// window and the active tab each time it opens, and what the window does with a chosen entry.
#pragma once

#include <QWidget>

#include <vector>

#include "pickers/palette.h"

namespace tavrine::app {

class Workspace;

inline constexpr int PALETTE_TOP = 78;

// The scrim over the whole window, holding the open palette. Closed by a press outside the palette.
class PaletteSlot : public QWidget {
    Q_OBJECT
public:
    PaletteSlot(Workspace& workspace, std::vector<PaletteEntry> entries);
    [[nodiscard]] CommandPalette* palette() const { return palette_; }
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Workspace& workspace_;
    CommandPalette* palette_ = nullptr;
};

// The entries as the palette would show them now: the commands with the hints in effect at the active
// tab's diff view (or the window), then the active tab's own.
[[nodiscard]] std::vector<PaletteEntry> window_palette_entries(Workspace& workspace);

// `tavrine::OpenCommandPalette`: opens the palette, or closes it when it is open.
void open_command_palette(Workspace& workspace);
// Empties the slot and gives the focus back to the active tab; nothing when it is empty.
void close_command_palette(Workspace& workspace);
// The open palette, if any.
[[nodiscard]] PaletteSlot* palette_slot(const Workspace& workspace);

// The window's answer to the palette: closes it, then runs the chosen entry (a command once the
// focus is back where the palette opened from).
void on_palette_event(Workspace& workspace, const PaletteEvent& event);

}  // namespace tavrine::app
