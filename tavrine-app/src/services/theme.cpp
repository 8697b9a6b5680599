/*
 * Expands colour tables into three palettes once, then lets the program switch between them
 * through an atomic index. build_palettes() does the expansion, palettes() keeps the result for
 * the life of the process, and palette() picks the entry that ACTIVE_PALETTE names. To change
 * theme, apply_theme() turns the setting and the desktop's appearance into an index, stores it and
 * gives the window a matching QPalette. The appearance comes from an environment variable, the
 * portal or Qt's own palette, in that order, and AppearanceWatcher signals when it is worth asking
 * again.
 */
#include "services/theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "services/global.h"

namespace tavrine::app {

namespace {

// Splits the value from the top byte down: 0x4c8dff2e gives red 76, green 141, blue 255 and alpha
// 46, about 18 % opaque.
QColor rgba(uint32_t value) {
    return QColor(static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xff),
                  static_cast<int>((value >> 8) & 0xff), static_cast<int>(value & 0xff));
}

// Interface colours, 0xRRGGBBAA, for the dark, light and high-contrast palettes.
struct ColorRow {
    std::string_view name;
    // The pointer to member lets one loop in build_palettes() fill every interface colour without
    // code for each field.
    QColor Palette::*member;
    // Indexed by palette number, so the order must match DARK_PALETTE, LIGHT_PALETTE and
    // HIGH_CONTRAST_PALETTE. A value left out of a row would become zero, which is fully
    // transparent.
    std::array<uint32_t, 3> values;
};

// A new colour needs a field in Palette, a row here and a higher count wherever PALETTE_COLORS is
// declared and defined. A field without a row would stay an invalid QColor.
const ColorRow COLOR_ROWS[] = {
    {"background", &Palette::background, {0x16181dff, 0xffffffff, 0x0a0b0dff}},
    {"panel", &Palette::panel, {0x1b1e24ff, 0xf6f8faff, 0x101216ff}},
    {"sunken", &Palette::sunken, {0x131519ff, 0xeef1f4ff, 0x131519ff}},
    {"raised", &Palette::raised, {0x1f2229ff, 0xf6f8faff, 0x15181dff}},
    {"popover", &Palette::popover, {0x262a32ff, 0xffffffff, 0x1e2229ff}},
    {"hover", &Palette::hover, {0xffffff0d, 0x1f23280f, 0xffffff1a}},
    {"pressed", &Palette::pressed, {0xffffff12, 0x1f232814, 0xffffff24}},
    {"selection", &Palette::selection, {0x4c8dff2e, 0x0969da21, 0x4c8dff4d}},
    {"border", &Palette::border, {0x2a2e36ff, 0xdde2e7ff, 0x4a505cff}},
    {"border_strong", &Palette::border_strong, {0x383d47ff, 0xc8d0d8ff, 0x6b7280ff}},
    {"text", &Palette::text, {0xd4d7ddff, 0x1f2328ff, 0xf2f4f8ff}},
    {"text_muted", &Palette::text_muted, {0x9097a3ff, 0x59636eff, 0xc4cad4ff}},
    {"text_faint", &Palette::text_faint, {0x5f6673ff, 0x8c959fff, 0x9aa2aeff}},
    {"accent", &Palette::accent, {0x5b9bffff, 0x0969daff, 0x79b0ffff}},
    {"accent_subtle", &Palette::accent_subtle, {0x5b9bff26, 0x0969da1f, 0x79b0ff33}},
    {"on_accent", &Palette::on_accent, {0xffffffff, 0xffffffff, 0x0a0b0dff}},
    {"warning", &Palette::warning, {0xf0b35bff, 0x9a6700ff, 0xffc66bff}},
    {"danger", &Palette::danger, {0xff6b6bff, 0xcf222eff, 0xff8080ff}},
    {"diff_highlight_strong", &Palette::diff_highlight_strong, {0x4c8dff5c, 0x0969da40, 0x4c8dff80}},
    {"scrim", &Palette::scrim, {0x00000080, 0x1f232859, 0x000000a6}},
    {"added_background", &Palette::added_background, {0x2ea0431f, 0x2da44e21, 0x2ea04338}},
    {"added_word", &Palette::added_word, {0x3fb9505c, 0x2da44e52, 0x3fb95080}},
    {"added_gutter", &Palette::added_gutter, {0x2ea04326, 0x2da44e30, 0x2ea04352}},
    {"added_text", &Palette::added_text, {0x56d364ff, 0x1a7f37ff, 0x7ee787ff}},
    {"removed_background", &Palette::removed_background, {0xf851491f, 0xcf222e1a, 0xf8514938}},
    {"removed_word", &Palette::removed_word, {0xf851495c, 0xcf222e40, 0xf8514980}},
    {"removed_gutter", &Palette::removed_gutter, {0xf8514926, 0xcf222e26, 0xf8514952}},
    {"removed_text", &Palette::removed_text, {0xf47067ff, 0xcf222eff, 0xff8a80ff}},
    {"diff_highlight_faint", &Palette::diff_highlight_faint, {0x5b9bff14, 0x0969da12, 0x79b0ff26}},
    {"diff_text_dim", &Palette::diff_text_dim, {0x7d8aa3ff, 0x57606aff, 0xaab6ccff}},
    {"diff_text_dimmer", &Palette::diff_text_dimmer, {0x4f5663ff, 0x8c959fff, 0x8a93a3ff}},
    {"diff_highlight", &Palette::diff_highlight, {0x5b9bff47, 0x0969da33, 0x79b0ff59}},
    {"file_header_background", &Palette::file_header_background, {0x1f2229ff, 0xf6f8faff, 0x15181dff}},
    {"preview_bg", &Palette::preview_bg, {0x101216ff, 0xf3f4f6ff, 0x000000ff}},
    {"shadow", &Palette::shadow, {0x0000001f, 0x1f23280a, 0x00000059}},
    {"severity_info", &Palette::severity_info, {0x6cb6ffff, 0x0969daff, 0x8cc8ffff}},
    {"severity_minor", &Palette::severity_minor, {0xc8a2ffff, 0x8250dfff, 0xd7bbffff}},
    {"severity_major", &Palette::severity_major, {0xf0b35bff, 0x9a6700ff, 0xffc66bff}},
    {"severity_critical", &Palette::severity_critical, {0xff6b6bff, 0xcf222eff, 0xff8080ff}},
    {"lane_1", &Palette::lane_1, {0x5b9bffff, 0x0969daff, 0x79b0ffff}},
    {"lane_2", &Palette::lane_2, {0xc8a2ffff, 0x8250dfff, 0xd7bbffff}},
    {"lane_3", &Palette::lane_3, {0xf0b35bff, 0xbc4c00ff, 0xffc66bff}},
    {"lane_4", &Palette::lane_4, {0x56b6c2ff, 0x1b7c83ff, 0x6fd8e6ff}},
    {"lane_5", &Palette::lane_5, {0xe0848cff, 0xcf222eff, 0xff9aa2ff}},
    {"lane_6", &Palette::lane_6, {0x98c379ff, 0x1a7f37ff, 0xa8e08aff}},
};

// The syntax scheme of each palette, in the order of SyntaxRole.
constexpr std::array<SyntaxScheme, 3> SCHEMES = {{
    {0xe5c07b, 0x737c8c, 0xd19a66, 0x5fc6c6, 0xc678dd, 0x56b6c2, 0x61afef, 0xc678dd, 0xe06c75, 0xa9b2c3,
     0xe0848c, 0x8b93a3, 0x98c379, 0xe5a96b, 0xd4d7dd},
    {0x8a5d00, 0x6e7781, 0x0550ae, 0x0e7480, 0x9a32a8, 0x0e7480, 0x1f5fbf, 0x9a32a8, 0xb3242e, 0x4d5562,
     0xb3242e, 0x57606a, 0x2a7a2f, 0x9c4a00, 0x1f2328},
    {0xf0d08a, 0xa3acba, 0xffb77a, 0x7ee0e0, 0xdcaaf5, 0x6fd8e6, 0x82c0ff, 0xdcaaf5, 0xff8a95, 0xd0d6e0,
     0xff9aa2, 0xb4bcc8, 0xa8e08a, 0xffc08a, 0xf2f4f8},
}};

// Which capture names each role colours; every other name takes the default role.
struct RoleNames {
    SyntaxRole role;
    std::initializer_list<std::string_view> names;
};
// Names match whole, so a dotted name needs its own entry: "string.escape" is listed under Escape
// and inherits nothing from "string". "markup.quote", "none" and "variable" stand in no list and
// so take the default colour.
const RoleNames ROLE_NAMES[] = {
    {SyntaxRole::Attribute, {"attribute", "module", "namespace"}},
    {SyntaxRole::Comment, {"comment"}},
    {SyntaxRole::Constant,
     {"boolean", "constant", "constant.builtin", "float", "markup", "number", "text.emphasis",
      "text.strong"}},
    {SyntaxRole::Type, {"constructor", "type", "type.builtin"}},
    {SyntaxRole::Special, {"embedded", "markup.list", "punctuation.special"}},
    {SyntaxRole::Escape, {"escape", "string.escape", "string.special"}},
    {SyntaxRole::Function,
     {"function", "function.builtin", "function.macro", "function.method", "markup.link", "method",
      "text.reference", "text.uri"}},
    {SyntaxRole::Keyword,
     {"conditional", "exception", "include", "keyword", "operator.keyword", "preproc", "repeat",
      "storageclass"}},
    {SyntaxRole::Tag, {"label", "markup.heading", "tag", "text.title"}},
    {SyntaxRole::Operator, {"operator"}},
    {SyntaxRole::Property, {"field", "property"}},
    {SyntaxRole::Punctuation, {"delimiter", "punctuation", "punctuation.bracket", "punctuation.delimiter"}},
    {SyntaxRole::String, {"character", "markup.raw", "regexp", "string", "text.literal"}},
    {SyntaxRole::Parameter, {"parameter", "variable.builtin", "variable.parameter"}},
};

}  // namespace

const std::array<PaletteColor, 45> PALETTE_COLORS = [] {
    std::array<PaletteColor, 45> out{};
    // Stops the build when a row is added or removed without changing the count, which would
    // otherwise leave rows out or read past the table.
    static_assert(std::size(COLOR_ROWS) == 45);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {COLOR_ROWS[i].name, COLOR_ROWS[i].member};
    return out;
}();

// Starts on a valid index, so palette() works even before the first apply_theme().
std::atomic<uint8_t> ACTIVE_PALETTE{DARK_PALETTE};

std::optional<std::size_t> highlight_index(std::string_view capture) {
    // The position found also serves as the index into Palette::syntax, because
    // fill_syntax_colors() writes that array in the order of HIGHLIGHT_NAMES.
    auto it = std::find(HIGHLIGHT_NAMES.begin(), HIGHLIGHT_NAMES.end(), capture);
    if (it == HIGHLIGHT_NAMES.end()) return std::nullopt;
    return static_cast<std::size_t>(it - HIGHLIGHT_NAMES.begin());
}

SyntaxRole syntax_role(std::string_view capture) {
    // The first entry that lists the name wins, so a name put under two roles would take the
    // earlier one.
    for (const auto& entry : ROLE_NAMES) {
        if (std::find(entry.names.begin(), entry.names.end(), capture) != entry.names.end())
            return entry.role;
    }
    return SyntaxRole::Default;
}

const QColor& Palette::lane(std::size_t n) const {
    const QColor* lanes[] = {&lane_1, &lane_2, &lane_3, &lane_4, &lane_5, &lane_6};
    // The remainder keeps the index in range for any n: 7 % 6 is 1, which gives lane_2.
    return *lanes[n % 6];
}

const QColor& Palette::severity(std::size_t position) const {
    const QColor* severities[] = {&severity_info, &severity_minor, &severity_major, &severity_critical};
    // Positions past the end count as critical, so 9 becomes 3 instead of reading outside the
    // array.
    return *severities[std::min<std::size_t>(position, 3)];
}

const QColor& Palette::syntax_color(std::string_view capture) const {
    if (auto index = highlight_index(capture)) return syntax[*index];
    // "none" belongs to no role, so its slot holds the default colour. It must stay in
    // HIGHLIGHT_NAMES, as the optional is dereferenced here without a check.
    return syntax[*highlight_index("none")];
}

QColor with_alpha(const QColor& color, float factor) {
    QColor out = color;
    // The clamp keeps the product in the range that setAlphaF accepts: alpha 0.8 with factor 2
    // gives 1.6 and ends as 1.0, fully opaque.
    out.setAlphaF(std::clamp(color.alphaF() * factor, 0.0f, 1.0f));
    return out;
}

void fill_syntax_colors(std::span<QColor, HIGHLIGHT_NAMES.size()> target, const SyntaxScheme& scheme) {
    std::array<QColor, SYNTAX_ROLES> colors;
    // Scheme colours have no alpha byte, so the shift makes room for an opaque one: 0xe5c07b
    // becomes 0xe5c07bff, the form rgba() reads.
    for (std::size_t i = 0; i < SYNTAX_ROLES; ++i) colors[i] = rgba((scheme[i] << 8) | 0xff);
    std::fill(target.begin(), target.end(), colors[static_cast<std::size_t>(SyntaxRole::Default)]);
    for (std::size_t i = 0; i < HIGHLIGHT_NAMES.size(); ++i) {
        target[i] = colors[static_cast<std::size_t>(syntax_role(HIGHLIGHT_NAMES[i]))];
    }
}

std::array<Palette, 3> build_palettes() {
    std::array<Palette, 3> out;
    for (std::size_t p = 0; p < out.size(); ++p) {
        // Each row hands its p-th value to the field it points at; for "sunken" and p = 1 that is
        // 0xeef1f4ff.
        for (const auto& row : COLOR_ROWS) out[p].*row.member = rgba(row.values[p]);
        fill_syntax_colors(out[p].syntax, SCHEMES[p]);
        out[p].dark = p != LIGHT_PALETTE;
    }
    return out;
}

const std::array<Palette, 3>& palettes() {
    // A local static is initialised once even if several threads arrive together, and references
    // into it stay valid until the program exits.
    static const std::array<Palette, 3> built = build_palettes();
    return built;
}

const Palette& palette() {
    // Loaded once into a local, so the range check and the lookup use the same value even if
    // another thread switches the theme in between.
    uint8_t index = ACTIVE_PALETTE.load();
    if (index > HIGH_CONTRAST_PALETTE) {
        std::fprintf(stderr, "tavrine: fatal: palette index %u out of range\n", index);
        std::abort();
    }
    return palettes()[index];
}

uint8_t palette_for_theme(Theme theme, SystemAppearance appearance) {
    switch (theme) {
    case Theme::Dark: return DARK_PALETTE;
    case Theme::Light: return LIGHT_PALETTE;
    case Theme::HighContrast: return HIGH_CONTRAST_PALETTE;
    // Leaves the switch so that the desktop's appearance decides below; the fixed themes have
    // already returned without looking at it.
    case Theme::System: break;
    }
    bool light = appearance == SystemAppearance::Light || appearance == SystemAppearance::VibrantLight;
    return light ? LIGHT_PALETTE : DARK_PALETTE;
}

std::optional<SystemAppearance> appearance_from_color_scheme(uint32_t value) {
    // An empty result, as for 0, makes system_appearance() go on to the platform's palette.
    if (value == 1) return SystemAppearance::Dark;
    if (value == 2) return SystemAppearance::Light;
    return std::nullopt;
}

SystemAppearance appearance_from_palette(const QPalette& platform) {
    // Lightness runs from 0 to 255, so 128 splits it in the middle: a white window (255) is light,
    // while 0x16181d, at about 25, is dark.
    return platform.color(QPalette::Window).lightness() < 128 ? SystemAppearance::Dark
                                                              : SystemAppearance::Light;
}

namespace {

// The freedesktop portal's colour scheme; none without a session bus, a portal or a preference.
std::optional<SystemAppearance> portal_appearance() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    constexpr int TIMEOUT_MS = 300;  // the portal answers at once or not at all
    // Makes one blocking call and gives back the bare value, or nothing on an error, a timeout or
    // an empty reply. Both attempts have their own time limit, so the caller may wait up to twice
    // TIMEOUT_MS.
    auto ask = [&](const char* method) -> std::optional<QVariant> {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                                           QStringLiteral("org.freedesktop.portal.Settings"),
                                                           QString::fromLatin1(method));
        call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        QDBusMessage reply = bus.call(call, QDBus::Block, TIMEOUT_MS);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        QVariant value = reply.arguments().first();
        // "Read" wraps the value in one more variant than "ReadOne".
        while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
        return value;
    };
    auto value = ask("ReadOne");
    // Portals without "ReadOne" answer it with an error, which ask() turns into an empty result,
    // so the older method gets its turn.
    if (!value) value = ask("Read");
    if (!value) return std::nullopt;
    bool ok = false;
    // A value that does not convert to a number counts as no preference instead of being read as
    // 0.
    uint32_t scheme = value->toUInt(&ok);
    return ok ? appearance_from_color_scheme(scheme) : std::nullopt;
}

}  // namespace

SystemAppearance system_appearance() {
    // The match is exact and in lower case. Any other value, such as "Dark", is ignored and the
    // desktop is asked as usual.
    if (const char* forced = std::getenv("TAVRINE_APPEARANCE")) {
        std::string_view value(forced);
        if (value == "dark") return SystemAppearance::Dark;
        if (value == "light") return SystemAppearance::Light;
    }
    if (auto appearance = portal_appearance()) return *appearance;
    // apply_theme() sets its palette on the window and not on the application, so our own colours
    // do not feed back into this reading.
    return appearance_from_palette(QGuiApplication::palette());
}

AppearanceWatcher::AppearanceWatcher(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus only the event filter below remains as a source of changes.
    if (bus.isConnected()) {
        bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"),
                    QStringLiteral("/org/freedesktop/portal/desktop"),
                    QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"), this,
                    SLOT(portal_setting_changed(QString, QString, QDBusVariant)));
    }
    // The filter needs an existing application object, so a watcher created before it would miss
    // palette and theme events.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void AppearanceWatcher::portal_setting_changed(const QString& group, const QString& key,
                                               const QDBusVariant&) {
    // The portal sends this signal for all its settings, hence the filter. The value it carries
    // goes unused: system_appearance() asks afresh, which keeps TAVRINE_APPEARANCE in first place.
    if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
        emit changed();
}

bool AppearanceWatcher::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application sees events for other objects too, so this check keeps events
    // delivered to single widgets or windows from emitting as well.
    if (watched == QCoreApplication::instance() &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
        emit changed();
    }
    // False lets the event travel on; returning true would keep the application from handling its
    // own palette change.
    return false;
}

QPalette qt_palette(const Palette& p) {
    QPalette out;
    // Writes the colour for the active, inactive and disabled groups at once.
    auto set = [&](QPalette::ColorRole role, const QColor& color) {
        out.setColor(QPalette::All, role, color);
    };
    set(QPalette::Window, p.background);
    set(QPalette::WindowText, p.text);
    set(QPalette::Base, p.sunken);
    set(QPalette::AlternateBase, p.raised);
    set(QPalette::ToolTipBase, p.popover);
    set(QPalette::ToolTipText, p.text);
    set(QPalette::PlaceholderText, p.text_faint);
    set(QPalette::Text, p.text);
    set(QPalette::Button, p.popover);
    set(QPalette::ButtonText, p.text);
    set(QPalette::BrightText, p.on_accent);
    set(QPalette::Light, p.border_strong);
    set(QPalette::Midlight, p.border_strong);
    set(QPalette::Mid, p.border);
    set(QPalette::Dark, p.border);
    set(QPalette::Shadow, p.shadow);
    set(QPalette::Highlight, p.accent);
    set(QPalette::HighlightedText, p.on_accent);
    set(QPalette::Link, p.accent);
    set(QPalette::LinkVisited, p.accent);
    // Must follow the calls above, since those also fill the disabled group and would overwrite
    // the faint text.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        out.setColor(QPalette::Disabled, role, p.text_faint);
    }
    return out;
}

bool apply_theme(QWidget* window, Theme theme, SystemAppearance appearance) {
    uint8_t index = palette_for_theme(theme, appearance);
    // exchange() stores the new index and returns the old one in a single step. Going from dark
    // (0) to light (1) gives true, applying light again gives false.
    bool changed = ACTIVE_PALETTE.exchange(index) != index;
    if (!window) return changed;
    // Every theme, System included, gives the window our palette: the platform's may disagree with the
    // desktop's colour scheme (a light Qt palette on a dark desktop), and the widgets Qt draws itself
    // (menus, dialogs) must match the views that paint from ours.
    window->setAttribute(Qt::WA_WindowPropagation);  // menus and dialogs are windows of their own
    // Runs even when the index did not change, so a newly opened window still gets its colours.
    window->setPalette(qt_palette(palettes()[index]));
    return changed;
}

bool apply_theme(QWidget* window) {
    // Only this form consults the environment and D-Bus; the other one works purely from its
    // arguments.
    return apply_theme(window, Global<Settings>::get().theme, system_appearance());
}

}  // namespace tavrine::app
