// The three colour palettes (dark, light, high contrast) and the process-wide choice of one of them.
// Views never pick colours themselves: they read `palette()` while they draw, so a change of theme shows
// at the next paint. The syntax colours are indexed by the highlighter's capture names.
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "services/state.h"

class QDBusVariant;
class QWidget;

namespace tavrine::app {

// The capture names whose colours a palette holds; the highlighter reports a range by its index here.
// clang-format off
inline constexpr std::array<std::string_view, 59> HIGHLIGHT_NAMES = {
    "attribute",        "boolean",          "character",         "comment",
    "conditional",      "constant",         "constant.builtin",  "constructor",
    "delimiter",        "embedded",         "escape",            "exception",
    "field",            "float",            "function",          "function.builtin",
    "function.macro",   "function.method",  "include",           "keyword",
    "label",            "markup",           "markup.heading",    "markup.link",
    "markup.list",      "markup.quote",     "markup.raw",        "method",
    "module",           "namespace",        "none",              "number",
    "operator",         "operator.keyword", "parameter",         "preproc",
    "property",         "punctuation",      "punctuation.bracket", "punctuation.delimiter",
    "punctuation.special", "regexp",        "repeat",            "storageclass",
    "string",           "string.escape",    "string.special",    "tag",
    "text.emphasis",    "text.literal",     "text.reference",    "text.strong",
    "text.title",       "text.uri",         "type",              "type.builtin",
    "variable",         "variable.builtin", "variable.parameter",
};
// clang-format on

// The index of a capture name in HIGHLIGHT_NAMES (whole names only: "markup.list" is not "markup").
[[nodiscard]] std::optional<std::size_t> highlight_index(std::string_view capture);

// The syntax roles, in the order of a scheme's colours; every capture name takes its role's colour and
// a name that no role lists takes `Default`.
enum class SyntaxRole : uint8_t {
    Attribute,
    Comment,
    Constant,
    Type,
    Special,
    Escape,
    Function,
    Keyword,
    Tag,
    Operator,
    Property,
    Punctuation,
    String,
    Parameter,
    Default,
};
inline constexpr std::size_t SYNTAX_ROLES = 15;
[[nodiscard]] SyntaxRole syntax_role(std::string_view capture);

// One palette's syntax colours by role, each 0xRRGGBB (opaque).
using SyntaxScheme = std::array<uint32_t, SYNTAX_ROLES>;

struct Palette {
    QColor background;     // window and content background
    QColor panel;          // title bar, tab rail and sidebar surfaces
    QColor sunken;         // text fields, the tab strip
    QColor raised;         // cards and panel sections
    QColor popover;        // tooltips, menus, the dragged tab, button fills
    QColor hover;          // overlay on a hovered row or button
    QColor pressed;        // overlay on a pressed or active item
    QColor selection;      // selected rows and selected text
    QColor border;         // ordinary borders and dividers
    QColor border_strong;  // popovers, tooltips, focused controls
    QColor text;           // primary text
    QColor text_muted;     // secondary text
    QColor text_faint;     // hints, placeholders, disabled text
    QColor accent;         // links, focus, primary buttons
    QColor accent_subtle;  // the active pane, tab or chip
    QColor on_accent;      // text on accent fills
    QColor warning;        // cautions: a finished conflict, a notice that asks for care
    QColor danger;         // failures: a failed toast's border, errors
    QColor diff_highlight_strong;
    QColor scrim;  // backdrop behind a modal panel
    QColor added_background;
    QColor added_word;
    QColor added_gutter;
    QColor added_text;  // added marks and counts (+N)
    QColor removed_background;
    QColor removed_word;
    QColor removed_gutter;
    QColor removed_text;  // removed marks and counts, destructive buttons
    QColor diff_highlight_faint;
    QColor diff_text_dim;
    QColor diff_text_dimmer;
    QColor diff_highlight;
    QColor file_header_background;
    QColor preview_bg;     // behind image and drawing previews
    QColor shadow;         // under floating parts
    QColor severity_info;  // severities in order info, minor, major, critical
    QColor severity_minor;
    QColor severity_major;
    QColor severity_critical;
    QColor lane_1;  // history graph lanes, taken in turn
    QColor lane_2;
    QColor lane_3;
    QColor lane_4;
    QColor lane_5;
    QColor lane_6;
    std::array<QColor, HIGHLIGHT_NAMES.size()> syntax;  // by index into HIGHLIGHT_NAMES
    bool dark = true;                                   // a dark look (dark and high contrast)

    // The lane colour of colour number n (from 0): lane_1 ... lane_6, then again.
    [[nodiscard]] const QColor& lane(std::size_t n) const;
    // The severity colour by the severity's position: info, minor, major, critical.
    [[nodiscard]] const QColor& severity(std::size_t position) const;
    // The syntax colour of a capture name (the default colour for names outside HIGHLIGHT_NAMES).
    [[nodiscard]] const QColor& syntax_color(std::string_view capture) const;
};

// The interface colours by name, in palette order, for code that walks them (tests, the Qt palette).
struct PaletteColor {
    std::string_view name;
    QColor Palette::*member;
};
extern const std::array<PaletteColor, 45> PALETTE_COLORS;

// The same role's colour with its alpha multiplied ("the text colour at 0.5").
[[nodiscard]] QColor with_alpha(const QColor& color, float factor);

void fill_syntax_colors(std::span<QColor, HIGHLIGHT_NAMES.size()> target, const SyntaxScheme& scheme);
[[nodiscard]] std::array<Palette, 3> build_palettes();

// PALETTES: index 0 dark, 1 light, 2 high contrast; built once, on first use, and never changed.
[[nodiscard]] const std::array<Palette, 3>& palettes();
// ACTIVE_PALETTE: the index in use; 0 until the launch sets it, then changed only by `apply_theme`.
extern std::atomic<uint8_t> ACTIVE_PALETTE;
inline constexpr uint8_t DARK_PALETTE = 0, LIGHT_PALETTE = 1, HIGH_CONTRAST_PALETTE = 2;

// The active palette; every view reads it while it draws.
[[nodiscard]] const Palette& palette();

// The desktop's light or dark look.
enum class SystemAppearance : uint8_t { Light, VibrantLight, Dark, VibrantDark };

// Dark 0, Light 1, HighContrast 2; System follows the appearance and never picks high contrast.
[[nodiscard]] uint8_t palette_for_theme(Theme theme, SystemAppearance appearance);

// The desktop's appearance: TAVRINE_APPEARANCE ("light" or "dark") when set, else the desktop portal's
// colour scheme over D-Bus, else the lightness of the platform's window colour.
[[nodiscard]] SystemAppearance system_appearance();
// The portal's "color-scheme" value: 1 prefers dark, 2 prefers light, anything else says nothing.
[[nodiscard]] std::optional<SystemAppearance> appearance_from_color_scheme(uint32_t value);
[[nodiscard]] SystemAppearance appearance_from_palette(const QPalette& platform);

// Tells when the desktop's appearance may have changed: the portal's colour scheme changed, or the
// platform's palette or theme did. Receivers call `apply_theme` again, which decides whether anything
// changed for the window. Main thread only.
class AppearanceWatcher : public QObject {
    Q_OBJECT
public:
    explicit AppearanceWatcher(QObject* parent = nullptr);

signals:
    void changed();

private slots:
    void portal_setting_changed(const QString& group, const QString& key, const QDBusVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A Qt palette from ours, for the widgets and dialogs Qt draws itself.
[[nodiscard]] QPalette qt_palette(const Palette& palette);

// Makes the theme's palette the active one and gives `window` the matching look: our palette for a
// fixed theme, the platform's for System. Gives true when ACTIVE_PALETTE changed; a null window only
// changes the index. The first form reads the theme from the Settings global and asks the desktop.
bool apply_theme(QWidget* window);
bool apply_theme(QWidget* window, Theme theme, SystemAppearance appearance);

}  // namespace tavrine::app
