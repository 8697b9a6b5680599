// Forward declarations of the application's common types, so that headers which only pass them along
// need not include their definitions.
#pragma once

#include <cstdint>

namespace tavrine::app {

// services
struct Palette;
struct Settings;
enum class Theme;
enum class SystemAppearance : std::uint8_t;
class AppearanceWatcher;

// the text field
struct ByteRange;
struct TextSelection;
struct TextChanged;
class TextInput;
class TextInputModel;
class Utf16Index;

namespace ui {

template <typename T>
class Global;
class ActionId;
class Keymap;
class Task;
struct RefBadge;
struct ScrollbarState;
struct ScrollbarFade;
class ScrollSource;
class OverlayScrollbar;
class Tooltip;
class DragGhost;
struct DraggedTab;
struct TruncatedLabel;
struct HighlightRange;
class LineCache;

}  // namespace ui
}  // namespace tavrine::app
