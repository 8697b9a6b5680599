/*
 * Checks the colour tables, the choice of a palette for a theme and a desktop appearance, and what
 * applying a theme does to a window. The first tests only read the shared palettes and compare
 * them, as hex text, with the literal tables below. The later ones change process-wide state: the
 * active palette index, the global settings and the TAVRINE_APPEARANCE variable. The fixture puts
 * these back after each of its tests, so that one test's theme does not leak into the next.
 * Widgets and qApp are used directly, so a QApplication must exist before the tests run.
 */
#include "theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QWidget>

#include "ui/global.h"

namespace tavrine::app {
namespace {

// Writes a colour the way the tables spell it: lowercase, alpha last, and no alpha when the colour
// is opaque. White gives "#ffffff", and white with alpha 13 gives "#ffffff0d". An entry written as
// "#ffffffff" could therefore never match.
std::string hex(const QColor& c) {
    // The longest result is nine characters and the terminating null, so it is never cut short.
    char buffer[16];
    if (c.alpha() == 255) {
        std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c.red(), c.green(), c.blue());
    } else {
        std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x%02x", c.red(), c.green(), c.blue(), c.alpha());
    }
    return buffer;
}

// The interface colours as the design's table gives them: dark, light, high contrast.
struct Expected {
    // Compared with the PALETTE_COLORS entry at the same index, so the rows must keep that order.
    std::string_view name;
    // The column number is also the index into palettes(), here and in Role.
    std::array<std::string_view, 3> values;
};
const Expected INTERFACE[] = {
    {"background", {"#16181d", "#ffffff", "#0a0b0d"}},
    {"panel", {"#1b1e24", "#f6f8fa", "#101216"}},
    {"sunken", {"#131519", "#eef1f4", "#131519"}},
    {"raised", {"#1f2229", "#f6f8fa", "#15181d"}},
    {"popover", {"#262a32", "#ffffff", "#1e2229"}},
    {"hover", {"#ffffff0d", "#1f23280f", "#ffffff1a"}},
    {"pressed", {"#ffffff12", "#1f232814", "#ffffff24"}},
    {"selection", {"#4c8dff2e", "#0969da21", "#4c8dff4d"}},
    {"border", {"#2a2e36", "#dde2e7", "#4a505c"}},
    {"border_strong", {"#383d47", "#c8d0d8", "#6b7280"}},
    {"text", {"#d4d7dd", "#1f2328", "#f2f4f8"}},
    {"text_muted", {"#9097a3", "#59636e", "#c4cad4"}},
    {"text_faint", {"#5f6673", "#8c959f", "#9aa2ae"}},
    {"accent", {"#5b9bff", "#0969da", "#79b0ff"}},
    {"accent_subtle", {"#5b9bff26", "#0969da1f", "#79b0ff33"}},
    {"on_accent", {"#ffffff", "#ffffff", "#0a0b0d"}},
    {"diff_highlight_strong", {"#4c8dff5c", "#0969da40", "#4c8dff80"}},
    {"scrim", {"#00000080", "#1f232859", "#000000a6"}},
    {"added_background", {"#2ea0431f", "#2da44e21", "#2ea04338"}},
    {"added_word", {"#3fb9505c", "#2da44e52", "#3fb95080"}},
    {"added_gutter", {"#2ea04326", "#2da44e30", "#2ea04352"}},
    {"added_text", {"#56d364", "#1a7f37", "#7ee787"}},
    {"removed_background", {"#f851491f", "#cf222e1a", "#f8514938"}},
    {"removed_word", {"#f851495c", "#cf222e40", "#f8514980"}},
    {"removed_gutter", {"#f8514926", "#cf222e26", "#f8514952"}},
    {"removed_text", {"#f47067", "#cf222e", "#ff8a80"}},
    {"diff_highlight_faint", {"#5b9bff14", "#0969da12", "#79b0ff26"}},
    {"diff_text_dim", {"#7d8aa3", "#57606a", "#aab6cc"}},
    {"diff_text_dimmer", {"#4f5663", "#8c959f", "#8a93a3"}},
    {"diff_highlight", {"#5b9bff47", "#0969da33", "#79b0ff59"}},
    {"file_header_background", {"#1f2229", "#f6f8fa", "#15181d"}},
    {"shadow", {"#0000001f", "#1f23280a", "#00000059"}},
    {"severity_info", {"#6cb6ff", "#0969da", "#8cc8ff"}},
    {"severity_minor", {"#c8a2ff", "#8250df", "#d7bbff"}},
    {"severity_major", {"#f0b35b", "#9a6700", "#ffc66b"}},
    {"severity_critical", {"#ff6b6b", "#cf222e", "#ff8080"}},
    {"lane_1", {"#5b9bff", "#0969da", "#79b0ff"}},
    {"lane_2", {"#c8a2ff", "#8250df", "#d7bbff"}},
    {"lane_3", {"#f0b35b", "#bc4c00", "#ffc66b"}},
    {"lane_4", {"#56b6c2", "#1b7c83", "#6fd8e6"}},
    {"lane_5", {"#e0848c", "#cf222e", "#ff9aa2"}},
    {"lane_6", {"#98c379", "#1a7f37", "#a8e08a"}},
};

// The syntax roles with their colours and the capture names they take.
struct Role {
    std::array<std::string_view, 3> values;
    // Looked up by name, so these rows may stand in any order, unlike those of INTERFACE.
    std::vector<std::string_view> names;
};
const Role ROLES[] = {
    {{"#e5c07b", "#8a5d00", "#f0d08a"}, {"attribute", "module", "namespace"}},
    {{"#737c8c", "#6e7781", "#a3acba"}, {"comment"}},
    {{"#d19a66", "#0550ae", "#ffb77a"},
     {"boolean", "constant", "constant.builtin", "float", "markup", "number", "text.emphasis",
      "text.strong"}},
    {{"#5fc6c6", "#0e7480", "#7ee0e0"}, {"constructor", "type", "type.builtin"}},
    {{"#c678dd", "#9a32a8", "#dcaaf5"}, {"embedded", "markup.list", "punctuation.special"}},
    {{"#56b6c2", "#0e7480", "#6fd8e6"}, {"escape", "string.escape", "string.special"}},
    {{"#61afef", "#1f5fbf", "#82c0ff"},
     {"function", "function.builtin", "function.macro", "function.method", "markup.link", "method",
      "text.reference", "text.uri"}},
    {{"#c678dd", "#9a32a8", "#dcaaf5"},
     {"conditional", "exception", "include", "keyword", "operator.keyword", "preproc", "repeat",
      "storageclass"}},
    {{"#e06c75", "#b3242e", "#ff8a95"}, {"label", "markup.heading", "tag", "text.title"}},
    {{"#a9b2c3", "#4d5562", "#d0d6e0"}, {"operator"}},
    {{"#e0848c", "#b3242e", "#ff9aa2"}, {"field", "property"}},
    {{"#8b93a3", "#57606a", "#b4bcc8"},
     {"delimiter", "punctuation", "punctuation.bracket", "punctuation.delimiter"}},
    {{"#98c379", "#2a7a2f", "#a8e08a"}, {"character", "markup.raw", "regexp", "string", "text.literal"}},
    {{"#e5a96b", "#9c4a00", "#ffc08a"}, {"parameter", "variable.builtin", "variable.parameter"}},
    {{"#d4d7dd", "#1f2328", "#f2f4f8"}, {"markup.quote", "none", "variable"}},
};

TEST(Palettes, InterfaceColoursMatchTheTable) {
    const auto& all = palettes();
    // Stops the test on a length mismatch, because the loop uses one index for both tables and
    // would read past the end of a shorter INTERFACE.
    ASSERT_EQ(std::size(INTERFACE), PALETTE_COLORS.size());
    for (std::size_t i = 0; i < PALETTE_COLORS.size(); ++i) {
        EXPECT_EQ(PALETTE_COLORS[i].name, INTERFACE[i].name);
        for (std::size_t p = 0; p < 3; ++p) {
            // Each PALETTE_COLORS entry holds a pointer to a Palette member, so the same entry
            // reads its colour from all three palettes.
            EXPECT_EQ(hex(all[p].*PALETTE_COLORS[i].member), INTERFACE[i].values[p])
                << INTERFACE[i].name << " " << p;
        }
    }
    EXPECT_TRUE(all[DARK_PALETTE].dark);
    EXPECT_FALSE(all[LIGHT_PALETTE].dark);
    EXPECT_TRUE(all[HIGH_CONTRAST_PALETTE].dark);
}

TEST(Palettes, EveryCaptureNameTakesItsRolesColour) {
    const auto& all = palettes();
    std::size_t covered = 0;
    for (const auto& role : ROLES) {
        for (std::string_view name : role.names) {
            auto index = highlight_index(name);
            // Must be an ASSERT: the index is dereferenced below.
            ASSERT_TRUE(index.has_value()) << name;
            ++covered;
            for (std::size_t p = 0; p < 3; ++p) {
                EXPECT_EQ(hex(all[p].syntax[*index]), role.values[p]) << name << " " << p;
                // The lookup by name has to agree with the indexed syntax array checked just
                // above.
                EXPECT_EQ(hex(all[p].syntax_color(name)), role.values[p]) << name << " " << p;
            }
        }
    }
    EXPECT_EQ(covered, HIGHLIGHT_NAMES.size());  // the table names every capture exactly once
    // Whole names only: a longer or unknown name is not its prefix's.
    EXPECT_EQ(syntax_role("markup.list"), SyntaxRole::Special);
    // Special and Keyword have the same colours in all three palettes (#c678dd in the dark one),
    // so the colour checks above cannot tell them apart; comparing the roles can.
    EXPECT_EQ(syntax_role("operator.keyword"), SyntaxRole::Keyword);
    EXPECT_EQ(syntax_role("punctuation.special"), SyntaxRole::Special);
    EXPECT_EQ(syntax_role("variable"), SyntaxRole::Default);
    EXPECT_EQ(highlight_index("function.call"), std::nullopt);
    // A name without an index still gets a colour, the one "variable" has, and not the #61afef of
    // "function".
    EXPECT_EQ(hex(all[DARK_PALETTE].syntax_color("function.call")), "#d4d7dd");
}

TEST(Palettes, LanesAndSeveritiesByPosition) {
    const Palette& p = palettes()[DARK_PALETTE];
    // Addresses are compared, not colours: lane() and severity() return references to the
    // palette's own members.
    EXPECT_EQ(&p.lane(0), &p.lane_1);
    EXPECT_EQ(&p.lane(5), &p.lane_6);
    // Lanes repeat after six, so 6 gives the first again and 13 the second (13 - 2 * 6 = 1).
    EXPECT_EQ(&p.lane(6), &p.lane_1);
    EXPECT_EQ(&p.lane(13), &p.lane_2);
    EXPECT_EQ(&p.severity(0), &p.severity_info);
    EXPECT_EQ(&p.severity(3), &p.severity_critical);
    // The text colour is opaque, so half of 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(with_alpha(p.text, 0.5f).alpha(), 128);
    // The factor scales the alpha the colour already has and does not replace it: 0x0d is 13, and
    // twice that is 26.
    EXPECT_EQ(with_alpha(p.hover, 2.0f).alpha(), 26);  // #ffffff0d doubled
}

TEST(Theme, PaletteForTheme) {
    using A = SystemAppearance;
    struct Case {
        Theme theme;
        A appearance;
        uint8_t index;
    } cases[] = {
        {Theme::Dark, A::Light, DARK_PALETTE},
        {Theme::Light, A::Dark, LIGHT_PALETTE},
        {Theme::HighContrast, A::Light, HIGH_CONTRAST_PALETTE},
        {Theme::System, A::Light, LIGHT_PALETTE},
        {Theme::System, A::VibrantLight, LIGHT_PALETTE},
        {Theme::System, A::Dark, DARK_PALETTE},
        {Theme::System, A::VibrantDark, DARK_PALETTE},
    };
    // The fixed themes are paired with an appearance that disagrees with them or says nothing of
    // high contrast, which shows that only System looks at it.
    for (const auto& c : cases) {
        EXPECT_EQ(palette_for_theme(c.theme, c.appearance), c.index) << to_string(c.theme);
    }
}

TEST(Theme, SystemAppearanceSources) {
    // These are the values of the desktop portal's color-scheme setting, where 0 means no
    // preference and so yields no appearance.
    EXPECT_EQ(appearance_from_color_scheme(1), SystemAppearance::Dark);
    EXPECT_EQ(appearance_from_color_scheme(2), SystemAppearance::Light);
    EXPECT_EQ(appearance_from_color_scheme(0), std::nullopt);
    // A round trip: our palette is turned into a Qt one, and the appearance is read back from its
    // colours. High contrast comes back as Dark, since its background is nearly black.
    EXPECT_EQ(appearance_from_palette(qt_palette(palettes()[LIGHT_PALETTE])), SystemAppearance::Light);
    EXPECT_EQ(appearance_from_palette(qt_palette(palettes()[HIGH_CONTRAST_PALETTE])), SystemAppearance::Dark);

    qputenv("TAVRINE_APPEARANCE", "light");
    EXPECT_EQ(system_appearance(), SystemAppearance::Light);
    // The second value must be seen at once, so the variable has to be read on each call and not
    // remembered from the first.
    qputenv("TAVRINE_APPEARANCE", "dark");
    EXPECT_EQ(system_appearance(), SystemAppearance::Dark);
    // This test does not use the fixture, so it clears the variable itself.
    qunsetenv("TAVRINE_APPEARANCE");
}

class ApplyTheme : public ::testing::Test {
protected:
    // GoogleTest runs this even when a test stops at a failed ASSERT, so the state is restored in
    // that case too.
    void TearDown() override {
        ACTIVE_PALETTE = DARK_PALETTE;
        ui::Global<Settings>::set(Settings{});
        qunsetenv("TAVRINE_APPEARANCE");
    }
    // Replaces the whole global settings with defaults apart from the theme.
    void use(Theme theme) {
        Settings settings;
        settings.theme = theme;
        ui::Global<Settings>::set(settings);
    }
    // Lightness runs from 0 to 255: the light background #ffffff gives 255, the high contrast one
    // #0a0b0d about 11.
    static bool looks_dark(const QWidget& w) { return w.palette().color(QPalette::Window).lightness() < 128; }
};

TEST_F(ApplyTheme, FixedThemesSetTheWindowsLook) {
    QWidget window;
    // The result says whether anything changed. The Dark appearance is there to be ignored, as
    // Light is a fixed theme.
    EXPECT_TRUE(apply_theme(&window, Theme::Light, SystemAppearance::Dark));
    EXPECT_EQ(ACTIVE_PALETTE.load(), LIGHT_PALETTE);
    // palette() must return the shared object the active index points to, not a copy.
    EXPECT_EQ(&palette(), &palettes()[LIGHT_PALETTE]);
    EXPECT_FALSE(looks_dark(window));
    EXPECT_FALSE(apply_theme(&window, Theme::Light, SystemAppearance::Dark));  // the same again: no change

    EXPECT_TRUE(apply_theme(&window, Theme::HighContrast, SystemAppearance::Light));
    EXPECT_TRUE(looks_dark(window));
    EXPECT_EQ(window.palette().color(QPalette::Window), palettes()[HIGH_CONTRAST_PALETTE].background);

    // System follows the desktop and hands the window back to the platform's palette.
    EXPECT_TRUE(apply_theme(&window, Theme::System, SystemAppearance::Light));
    EXPECT_EQ(ACTIVE_PALETTE.load(), LIGHT_PALETTE);
    // Qt sets this attribute while a widget has a palette of its own, so a cleared one means that
    // the window inherits again.
    EXPECT_FALSE(window.testAttribute(Qt::WA_SetPalette));
    EXPECT_EQ(window.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));

    // A null window is accepted; with the light palette already active there is nothing to change.
    EXPECT_FALSE(apply_theme(nullptr, Theme::System, SystemAppearance::Light));
}

TEST_F(ApplyTheme, ReadsTheSettingAndTheDesktop) {
    QWidget window;
    qputenv("TAVRINE_APPEARANCE", "light");
    use(Theme::System);
    // Without explicit arguments the theme comes from the global settings and the appearance from
    // system_appearance(), which the variable steers here.
    EXPECT_TRUE(apply_theme(&window));
    EXPECT_EQ(ACTIVE_PALETTE.load(), LIGHT_PALETTE);
    EXPECT_FALSE(apply_theme(&window));

    qputenv("TAVRINE_APPEARANCE", "dark");
    EXPECT_TRUE(apply_theme(&window));
    EXPECT_EQ(ACTIVE_PALETTE.load(), DARK_PALETTE);  // never high contrast

    // The variable still says "dark", so only the setting can bring about this change.
    use(Theme::HighContrast);
    EXPECT_TRUE(apply_theme(&window));
    EXPECT_EQ(ACTIVE_PALETTE.load(), HIGH_CONTRAST_PALETTE);
}

TEST(AppearanceWatcherTest, ReportsPaletteThemeAndPortalChanges) {
    AppearanceWatcher watcher;
    QSignalSpy spy(&watcher, &AppearanceWatcher::changed);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack and the count can be read straight away.
    QEvent palette_change(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(qApp, &palette_change);
    EXPECT_EQ(spy.count(), 1);
    QEvent theme_change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(qApp, &theme_change);
    EXPECT_EQ(spy.count(), 2);
    QEvent other(QEvent::FontChange);
    QCoreApplication::sendEvent(qApp, &other);
    EXPECT_EQ(spy.count(), 2);

    // The portal announces every setting; only the colour scheme matters.
    auto announce = [&](const char* group, const char* key) {
        // Calls the slot by name, so its name and argument types must match these strings at run
        // time; a mismatch would not fail to compile. Watcher and caller share a thread, so the
        // call is direct and the spy is up to date afterwards.
        QMetaObject::invokeMethod(&watcher, "portal_setting_changed", Q_ARG(QString, group),
                                  Q_ARG(QString, key), Q_ARG(QDBusVariant, QDBusVariant(1u)));
    };
    announce("org.freedesktop.appearance", "color-scheme");
    EXPECT_EQ(spy.count(), 3);
    // Each of these two has only one half right, first the group and then the key, so both must be
    // compared.
    announce("org.freedesktop.appearance", "accent-color");
    announce("org.gnome.desktop.interface", "color-scheme");
    EXPECT_EQ(spy.count(), 3);
}

}  // namespace
}  // namespace tavrine::app
