/*
 * Checks the colour palettes, the choice between them and the watcher that reports changes of the
 * desktop's look. The palette tests walk tables of roles and capture names and measure readability
 * with the contrast helper; the theme tests go from a theme and a system appearance to a palette
 * index, and from there to the Qt palette of a window. ACTIVE_PALETTE and Global<Settings> belong
 * to the whole process, so the ApplyTheme fixture puts both back after each test. Where the
 * desktop's appearance matters, a ScopedEnv overrides it through TAVRINE_APPEARANCE. The widget
 * and event tests need a running QApplication.
 */
#include "services/theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QWidget>

#include <cmath>
#include <optional>
#include <set>

#include "services/global.h"
#include "temp_repo.h"

namespace tavrine::app {
namespace {

using testing::ScopedEnv;

// Alpha is added as a fourth pair only when the colour isn't opaque: (31, 35, 40) gives "#1f2328",
// and white at alpha 13 gives "#ffffff0d". The longer form takes nine characters and a terminator,
// well within the buffer.
std::string hex(const QColor& c) {
    char buffer[16];
    if (c.alpha() == 255) {
        std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c.red(), c.green(), c.blue());
    } else {
        std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x%02x", c.red(), c.green(), c.blue(), c.alpha());
    }
    return buffer;
}

// WCAG's contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    // Alpha plays no part here, so a translucent colour is measured as if it were opaque. The
    // three weights add up to 1, which puts luminance between 0 for black and 1 for white.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    double la = luminance(a), lb = luminance(b);
    // Taking the larger luminance as the numerator makes the order of the arguments irrelevant.
    // The 0.05 also keeps the divisor above zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Labels for failure messages, indexed by position in palettes(), so the order here must follow
// the order there.
const char* NAMES[] = {"dark", "light", "high contrast"};

// PALETTE_COLORS pairs a role's name with a pointer to member, so one loop can read the listed
// roles from each palette. Those roles may be translucent but not fully transparent, while syntax
// colours have to be opaque.
TEST(Palettes, EveryRoleIsSetAndTheLookMatchesTheBackground) {
    for (std::size_t p = 0; p < 3; ++p) {
        const Palette& palette = palettes()[p];
        for (const PaletteColor& role : PALETTE_COLORS) {
            const QColor& color = palette.*role.member;
            EXPECT_TRUE(color.isValid()) << NAMES[p] << " " << role.name;
            EXPECT_GT(color.alpha(), 0) << NAMES[p] << " " << role.name;
        }
        for (std::size_t i = 0; i < HIGHLIGHT_NAMES.size(); ++i) {
            EXPECT_TRUE(palette.syntax[i].isValid()) << NAMES[p] << " " << HIGHLIGHT_NAMES[i];
            EXPECT_EQ(palette.syntax[i].alpha(), 255) << NAMES[p] << " " << HIGHLIGHT_NAMES[i];
        }
        // Lightness runs from 0 to 255, so 128 splits it in half: the palette's flag must agree
        // with the background it really has.
        EXPECT_EQ(palette.dark, palette.background.lightness() < 128) << NAMES[p];
    }
    // The names walked are the palette's roles in order, each once.
    std::set<std::string_view> seen;
    // insert().second is false for a name already in the set, so a role listed twice fails here
    // under its own name.
    for (const PaletteColor& role : PALETTE_COLORS) EXPECT_TRUE(seen.insert(role.name).second) << role.name;
    EXPECT_EQ(PALETTE_COLORS.front().name, "background");
    EXPECT_EQ(PALETTE_COLORS.back().name, "lane_6");
    EXPECT_TRUE(palettes()[DARK_PALETTE].dark);
    EXPECT_FALSE(palettes()[LIGHT_PALETTE].dark);
    EXPECT_TRUE(palettes()[HIGH_CONTRAST_PALETTE].dark);
}

TEST(Palettes, TextIsReadableOnEverySurface) {
    for (std::size_t p = 0; p < 3; ++p) {
        const Palette& c = palettes()[p];
        const std::pair<const char*, const QColor*> surfaces[] = {
            {"background", &c.background}, {"panel", &c.panel},
            {"sunken", &c.sunken},         {"raised", &c.raised},
            {"popover", &c.popover},       {"file header", &c.file_header_background},
        };
        for (const auto& [name, surface] : surfaces) {
            // 4.5 is WCAG's AA minimum for text of normal size, and muted text is held to it as
            // well.
            EXPECT_GE(contrast(c.text, *surface), 4.5) << NAMES[p] << " text on " << name;
            EXPECT_GE(contrast(c.text_muted, *surface), 4.5) << NAMES[p] << " muted text on " << name;
            // Hints and placeholders are meant to recede, but stay visible.
            EXPECT_GE(contrast(c.text_faint, *surface), 2.4) << NAMES[p] << " faint text on " << name;
        }
        for (const QColor* mark : {&c.accent, &c.added_text, &c.removed_text}) {
            EXPECT_GE(contrast(*mark, c.background), 4.5) << NAMES[p] << " " << hex(*mark);
        }
        // The minimums above don't keep the three text levels apart: muted and faint text could
        // both reach 5 and pass. These two comparisons force a strict order of text, muted, faint.
        EXPECT_GT(contrast(c.text, c.background), contrast(c.text_muted, c.background)) << NAMES[p];
        EXPECT_GT(contrast(c.text_muted, c.background), contrast(c.text_faint, c.background)) << NAMES[p];
        // Code is read for long stretches: every syntax colour keeps clear of the background.
        for (std::size_t i = 0; i < HIGHLIGHT_NAMES.size(); ++i) {
            EXPECT_GE(contrast(c.syntax[i], c.background), 4.0) << NAMES[p] << " " << HIGHLIGHT_NAMES[i];
        }
    }
    // High contrast earns its name against the dark look.
    EXPECT_GT(contrast(palettes()[HIGH_CONTRAST_PALETTE].text, palettes()[HIGH_CONTRAST_PALETTE].background),
              contrast(palettes()[DARK_PALETTE].text, palettes()[DARK_PALETTE].background));
}

// The capture names of each syntax role: names of one role share a colour in every palette.
const std::vector<std::vector<std::string_view>> ROLES = {
    {"attribute", "module", "namespace"},
    {"comment"},
    {"boolean", "constant", "constant.builtin", "float", "markup", "number", "text.emphasis", "text.strong"},
    {"constructor", "type", "type.builtin"},
    {"embedded", "markup.list", "punctuation.special"},
    {"escape", "string.escape", "string.special"},
    {"function", "function.builtin", "function.macro", "function.method", "markup.link", "method",
     "text.reference", "text.uri"},
    {"conditional", "exception", "include", "keyword", "operator.keyword", "preproc", "repeat",
     "storageclass"},
    {"label", "markup.heading", "tag", "text.title"},
    {"operator"},
    {"field", "property"},
    {"delimiter", "punctuation", "punctuation.bracket", "punctuation.delimiter"},
    {"character", "markup.raw", "regexp", "string", "text.literal"},
    {"parameter", "variable.builtin", "variable.parameter"},
    {"markup.quote", "none", "variable"},
};

// ROLES is matched by position: the list at index r holds the names that syntax_role must map to
// SyntaxRole(r). Reordering the lists or the enum alone breaks the test, and a new capture name
// has to be added to its list here.
TEST(Palettes, EveryCaptureNameTakesItsRolesColour) {
    // Fatal, because the loop turns each index into a SyntaxRole and a different number of lists
    // would make those casts meaningless.
    ASSERT_EQ(ROLES.size(), SYNTAX_ROLES);
    std::set<std::string_view> covered;
    for (std::size_t r = 0; r < ROLES.size(); ++r) {
        for (std::string_view name : ROLES[r]) {
            EXPECT_EQ(syntax_role(name), SyntaxRole(r)) << name;
            auto index = highlight_index(name);
            // Fatal, because the index is dereferenced in the palette loop below.
            ASSERT_TRUE(index.has_value()) << name;
            EXPECT_TRUE(covered.insert(name).second) << name;
            for (std::size_t p = 0; p < 3; ++p) {
                const Palette& palette = palettes()[p];
                // The first name of a list speaks for its role, so equality with it makes all
                // names of the list share one colour.
                EXPECT_EQ(palette.syntax[*index], palette.syntax_color(ROLES[r].front())) << name;
                // Compares addresses, so syntax_color has to return a reference to the palette's
                // own entry and not merely an equal colour.
                EXPECT_EQ(&palette.syntax_color(name), &palette.syntax[*index]) << name;
            }
        }
    }
    EXPECT_EQ(covered.size(), HIGHLIGHT_NAMES.size());  // every capture in exactly one role
    // Whole names only: a longer or unknown name is not its prefix's, and takes the default.
    EXPECT_EQ(highlight_index("function.call"), std::nullopt);
    for (std::size_t p = 0; p < 3; ++p) {
        const Palette& palette = palettes()[p];
        EXPECT_EQ(palette.syntax_color("function.call"), palette.syntax_color("variable"));
        // The default colour is the primary text colour.
        EXPECT_EQ(palette.syntax_color("variable"), palette.text) << NAMES[p];
        // Each of these names extends a shorter one that belongs to another role. Matching by
        // prefix would give both the same colour.
        EXPECT_NE(palette.syntax_color("punctuation.special"), palette.syntax_color("punctuation"));
        EXPECT_NE(palette.syntax_color("operator.keyword"), palette.syntax_color("operator"));
    }
    // Spot values where the roles meet: keyword and special share a colour, yet stay separate roles.
    EXPECT_EQ(hex(palettes()[DARK_PALETTE].syntax_color("keyword")), "#c678dd");
    EXPECT_EQ(hex(palettes()[LIGHT_PALETTE].syntax_color("variable")), "#1f2328");
    EXPECT_EQ(hex(palettes()[HIGH_CONTRAST_PALETTE].syntax_color("none")), "#f2f4f8");
    EXPECT_NE(syntax_role("keyword"), syntax_role("embedded"));
}

TEST(Palettes, LanesAndSeveritiesByPosition) {
    const Palette& p = palettes()[DARK_PALETTE];
    // Lanes wrap around after six: position 6 is lane_1 again, and 13 = 2 * 6 + 1 is lane_2.
    // Comparing addresses tells two lanes apart even if they had the same colour.
    EXPECT_EQ(&p.lane(0), &p.lane_1);
    EXPECT_EQ(&p.lane(5), &p.lane_6);
    EXPECT_EQ(&p.lane(6), &p.lane_1);
    EXPECT_EQ(&p.lane(13), &p.lane_2);
    EXPECT_EQ(&p.severity(0), &p.severity_info);
    EXPECT_EQ(&p.severity(3), &p.severity_critical);
    // The factor scales the alpha a colour already has: 255 * 0.5 = 127.5 comes out as 128, and 13
    // * 2 = 26.
    EXPECT_EQ(with_alpha(p.text, 0.5f).alpha(), 128);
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
    // The fixed themes are paired with a contrasting appearance, so a result that followed the
    // desktop would show up as a failure. Under System the vibrant variants count as plain light
    // and dark.
    for (const auto& c : cases) {
        EXPECT_EQ(palette_for_theme(c.theme, c.appearance), c.index) << to_string(c.theme);
    }
}

TEST(Theme, SystemAppearanceSources) {
    // These are the values of the desktop portal's colour scheme: 1 prefers dark, 2 prefers light,
    // and 0 states no preference, which gives no appearance instead of a default one.
    EXPECT_EQ(appearance_from_color_scheme(1), SystemAppearance::Dark);
    EXPECT_EQ(appearance_from_color_scheme(2), SystemAppearance::Light);
    EXPECT_EQ(appearance_from_color_scheme(0), std::nullopt);
    // A round trip: one of our palettes becomes a Qt palette, and the appearance is read back from
    // that. High contrast has to count as dark.
    EXPECT_EQ(appearance_from_palette(qt_palette(palettes()[LIGHT_PALETTE])), SystemAppearance::Light);
    EXPECT_EQ(appearance_from_palette(qt_palette(palettes()[HIGH_CONTRAST_PALETTE])), SystemAppearance::Dark);

    {
        // The inner scope ends this override before the next one starts, so the two don't overlap
        // on the same variable.
        ScopedEnv light("TAVRINE_APPEARANCE", "light");
        EXPECT_EQ(system_appearance(), SystemAppearance::Light);
    }
    ScopedEnv dark("TAVRINE_APPEARANCE", "dark");
    EXPECT_EQ(system_appearance(), SystemAppearance::Dark);
}

// apply_theme reports whether it changed anything, so its result depends on the state left by
// earlier calls. Resetting the index and the settings after each test keeps one test from deciding
// the outcome of the next.
class ApplyTheme : public ::testing::Test {
protected:
    void TearDown() override {
        ACTIVE_PALETTE = DARK_PALETTE;
        Global<Settings>::set(Settings{});
    }
    // Replaces the whole settings object, so the other fields go back to their defaults.
    void use(Theme theme) {
        Settings settings;
        settings.theme = theme;
        Global<Settings>::set(settings);
    }
    // Looks at the widget's own palette and not at the active index, so it shows what the window
    // was really given.
    static bool looks_dark(const QWidget& w) { return w.palette().color(QPalette::Window).lightness() < 128; }
};

TEST_F(ApplyTheme, FixedThemesSetTheWindowsLook) {
    QWidget window;
    // A fixed theme ignores the appearance passed with it, here the opposite one. The return value
    // tells whether the call changed anything.
    EXPECT_TRUE(apply_theme(&window, Theme::Light, SystemAppearance::Dark));
    EXPECT_EQ(ACTIVE_PALETTE.load(), LIGHT_PALETTE);
    // The same address, not just equal colours: palette() must hand out the entry that the index
    // names.
    EXPECT_EQ(&palette(), &palettes()[LIGHT_PALETTE]);
    EXPECT_FALSE(looks_dark(window));
    EXPECT_FALSE(apply_theme(&window, Theme::Light, SystemAppearance::Dark));  // the same again: no change

    EXPECT_TRUE(apply_theme(&window, Theme::HighContrast, SystemAppearance::Light));
    EXPECT_TRUE(looks_dark(window));
    EXPECT_EQ(window.palette().color(QPalette::Window), palettes()[HIGH_CONTRAST_PALETTE].background);

    // System follows the desktop, and the window still takes our palette, never the platform's: a
    // light Qt palette on a dark desktop would otherwise draw black text on our dark background.
    EXPECT_TRUE(apply_theme(&window, Theme::System, SystemAppearance::Light));
    EXPECT_EQ(ACTIVE_PALETTE.load(), LIGHT_PALETTE);
    EXPECT_EQ(window.palette().color(QPalette::Text), palettes()[LIGHT_PALETTE].text);
    EXPECT_TRUE(apply_theme(&window, Theme::System, SystemAppearance::Dark));
    EXPECT_EQ(window.palette().color(QPalette::Window), palettes()[DARK_PALETTE].background);
    EXPECT_EQ(window.palette().color(QPalette::Text), palettes()[DARK_PALETTE].text);

    EXPECT_TRUE(apply_theme(nullptr, Theme::System, SystemAppearance::Light));  // the index alone
    // The call before moved the index from dark to light. With no window to restyle, nothing is
    // left to change.
    EXPECT_FALSE(apply_theme(nullptr, Theme::System, SystemAppearance::Light));
}

TEST_F(ApplyTheme, ReadsTheSettingAndTheDesktop) {
    QWidget window;
    // Held in an optional so that it can be swapped within the test: emplace destroys the old
    // override first and only then sets the new one.
    std::optional<ScopedEnv> appearance;
    appearance.emplace("TAVRINE_APPEARANCE", "light");
    use(Theme::System);
    EXPECT_TRUE(apply_theme(&window));
    EXPECT_EQ(ACTIVE_PALETTE.load(), LIGHT_PALETTE);
    EXPECT_FALSE(apply_theme(&window));

    appearance.emplace("TAVRINE_APPEARANCE", "dark");
    EXPECT_TRUE(apply_theme(&window));
    EXPECT_EQ(ACTIVE_PALETTE.load(), DARK_PALETTE);  // never high contrast

    use(Theme::HighContrast);
    EXPECT_TRUE(apply_theme(&window));
    EXPECT_EQ(ACTIVE_PALETTE.load(), HIGH_CONTRAST_PALETTE);
}

// Events are sent to the application object, where the watcher must notice them. The font change
// shows that other events pass without a signal.
TEST(AppearanceWatcherTest, ReportsPaletteThemeAndPortalChanges) {
    AppearanceWatcher watcher;
    QSignalSpy spy(&watcher, &AppearanceWatcher::changed);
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
        // Calls the slot by its name, so the name and the argument types have to match its
        // declaration exactly, or nothing is called. Both sides are on this thread, so the call
        // has finished when invokeMethod returns.
        QMetaObject::invokeMethod(&watcher, "portal_setting_changed", Q_ARG(QString, group),
                                  Q_ARG(QString, key), Q_ARG(QDBusVariant, QDBusVariant(1u)));
    };
    announce("org.freedesktop.appearance", "color-scheme");
    EXPECT_EQ(spy.count(), 3);
    // The right group with another key, then the right key in another group: the signal needs both
    // to match.
    announce("org.freedesktop.appearance", "accent-color");
    announce("org.gnome.desktop.interface", "color-scheme");
    EXPECT_EQ(spy.count(), 3);
}

}  // namespace
}  // namespace tavrine::app
