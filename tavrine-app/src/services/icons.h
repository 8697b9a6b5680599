// The program's line icons: SVG files built into the program, drawn as one-colour masks in the colour
// the caller gives. `IconAssets` serves the files by their exact path.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class QRectF;

namespace tavrine::app {

enum class Icon : uint8_t {
    DiffUnified,
    DiffSplit,
    Settings,
    Plus,
    Close,
    ChevronDown,
    Unfold,
    UnfoldUp,
    UnfoldDown,
    Sync,
    ArrowDown,
    ArrowUp,
    Sidebar,
    Tag,
    Branch,
};

// "icons/tag.svg" and so on.
[[nodiscard]] std::string_view icon_path(Icon icon);

// The default size of a drawn icon, in logical pixels; callers that want another size pass it.
inline constexpr QSize ICON_SIZE{16, 16};

// The icon drawn in `color` at `size` logical pixels for a screen of `device_pixel_ratio`: every pixel it
// covers has that colour, with the shape's coverage as extra transparency. Made once per combination
// and then served from a cache (main thread only).
[[nodiscard]] QPixmap icon(Icon icon, const QColor& color, QSize size = ICON_SIZE,
                           qreal device_pixel_ratio = 1.0);
// Draws the icon centred in `rect` at the rectangle's size, sharp on the painter's device.
void paint_icon(QPainter& painter, const QRectF& rect, Icon icon, const QColor& color);

// The asset source of the icon files: the fifteen drawn icons and six more (expand-all, collapse-all
// and the window controls).
class IconAssets {
public:
    // The file's bytes when `path` is exactly one of the files' paths; never an error.
    [[nodiscard]] static std::optional<std::string_view> load(std::string_view path);
    // Lists nothing, for every prefix.
    [[nodiscard]] static std::vector<std::string> list(std::string_view prefix);
    // Every file's path, in a fixed order.
    [[nodiscard]] static const std::vector<std::string_view>& paths();
};

}  // namespace tavrine::app
