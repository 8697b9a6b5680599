/*
 * Tests the settings panel as a whole over a host window: its geometry, its steppers, switches and
 * segments, the look of git problems, the ways to close it and its colours in two themes. A test
 * usually stores its starting settings, opens the panel through a SettingsSlot, clicks controls
 * found by their id and reads the result from Global<Settings>. Opening again replaces the slot,
 * so pointers to a panel and its controls are good only until the slot is closed or replaced.
 * Closing runs a callback, which in most tests gives the focus back to the host's tab.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <string>

#include "process/program.h"
#include "services/i18n.h"
#include "services/theme.h"
#include "settings/colors.h"
#include "settings/git_row.h"
#include "settings/settings_panel.h"
#include "settings/settings_slot.h"
#include "settings/update_row.h"
#include "settings_test_support.h"
#include "ui/dispatch.h"
#include "ui/key_bindings.h"
#include "ui/keymap.h"
#include "ui/text_input.h"

using namespace settings_test;
namespace program = tavrine::program;
namespace actions = tavrine::app::ui::actions;

namespace {

// The window's content under the panel: a background and a focusable stand-in for the active tab.
class Host : public QWidget {
public:
    Host() {
        // The host owns the tab as its Qt parent, so nothing deletes it here. It needs a focus
        // policy, and the tests check that it has the focus once the panel is closed.
        tab = new QWidget(this);
        tab->setFocusPolicy(Qt::StrongFocus);
        tab->setGeometry(0, 0, 50, 50);
    }
    QWidget* tab;

protected:
    // Asks for the active palette at each paint, so a change of theme shows with the next repaint.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), palette_color()); }

private:
    static QColor palette_color() { return tavrine::app::palette().background; }
};

// The default git is a fixed answer, so the machine's PATH has no influence, but given paths go
// through the real program check. The timer is shared with the fixture.
PanelHooks quiet_hooks(std::shared_ptr<FakeTimer> timer) {
    PanelHooks hooks;
    hooks.timer = std::move(timer);
    hooks.probe_default = [] {
        return program::ProbeResult(program::FoundGit{"/usr/lib/git-core/git", "2.39.5"});
    };
    hooks.check_program = [](const std::string& path) { return program::check_program(path); };
    return hooks;
}

class Panel : public ::testing::Test {
protected:
    void SetUp() override {
        Global<Settings>::set(Settings{});
        host_.resize(900, 1000);
        host_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }
    // Destroys the slot while host_ still exists and before the fixture's members are torn down.
    void TearDown() override { slot_.reset(); }

    SettingsPanel* open() {
        // The new slot is built before the assignment destroys the earlier one, so calling this
        // again is fine without a reset. The callback hands the focus to the tab.
        slot_ = std::make_unique<SettingsSlot>(
            &host_, [this] { host_.tab->setFocus(); }, quiet_hooks(timer_));
        slot_->open();
        return slot_->panel();
    }
    GitRow* git() { return slot_->panel()->git_row(); }
    void wait_settled() {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !std::holds_alternative<settings::Checking>(git()->status()); }));
    }

    Host host_;
    std::shared_ptr<FakeTimer> timer_ = std::make_shared<FakeTimer>();
    std::unique_ptr<SettingsSlot> slot_;
};

}  // namespace

TEST(SettingsFrame, TopOffsetAndHeightFollowTheViewport) {
    // These values follow from a top offset of a tenth of the height, held between 16 and 96, with
    // 16 left free below. For 500 that gives 50 and 500 - 50 - 16 = 434; for 1200 the tenth, 120,
    // is cut to 96.
    EXPECT_EQ(frame_geometry(120), (FrameGeometry{16, 88}));
    EXPECT_EQ(frame_geometry(160), (FrameGeometry{16, 128}));
    EXPECT_EQ(frame_geometry(500), (FrameGeometry{50, 434}));
    EXPECT_EQ(frame_geometry(960), (FrameGeometry{96, 848}));
    EXPECT_EQ(frame_geometry(1200), (FrameGeometry{96, 1088}));
}

TEST_F(Panel, LiesCentredOverTheWindowAndFollowsItsSize) {
    for (auto [height, top, panel_height] : {std::array{1200, 96, 1088}, std::array{120, 16, 88}}) {
        host_.resize(1000, height);
        SettingsPanel* panel = open();
        QApplication::processEvents();
        // The outer widget covers the whole host, while the visible frame inside it is 480 wide
        // and centred, here at x = 260.
        EXPECT_EQ(panel->geometry(), host_.rect());
        EXPECT_EQ(panel->panel()->geometry(), QRect((1000 - 480) / 2, top, 480, panel_height));
        slot_->close();
    }
}

TEST_F(Panel, SteppersShowTheStoredValueAndStepAlongTheirLadders) {
    enum Field { Context, Font, Fetch };
    struct Case {
        const char* name;
        std::function<void(Settings&)> setup;
        const char* id;
        Field field;
        std::string text;
        std::optional<double> down, up;  // none: that button is disabled
    };
    auto context = [](uint32_t v) { return [v](Settings& s) { s.context = v; }; };
    auto font = [](float v) { return [v](Settings& s) { s.font_size = v; }; };
    // Sets the switch along with the interval, because with auto fetch off neither button may
    // work.
    auto fetch = [](uint32_t v, bool on = true) {
        return [v, on](Settings& s) {
            s.fetch_interval = v;
            s.auto_fetch = on;
        };
    };
    // The numbers after the text are the neighbouring steps of a ladder, not plus or minus one:
    // context 50 goes down to 20 and up to 9999, which is shown as "all". A value off the ladder
    // has neighbours too: interval 7 goes to 5 or 10, and font size 12.5 to 12 or 14.
    const Case cases[] = {
        {"context 7", context(7), "context", Context, "7", 5, 8},
        {"context brought in above all", context(12000), "context", Context, "all", 9999, std::nullopt},
        {"context at all", context(9999), "context", Context, "all", 50, std::nullopt},
        {"context 50", context(50), "context", Context, "50", 20, 9999},
        {"context 0", context(0), "context", Context, "0", std::nullopt, 1},
        {"fetch off the ladder", fetch(7), "fetch-interval", Fetch, "7m", 5, 10},
        {"fetch 1", fetch(1), "fetch-interval", Fetch, "1m", std::nullopt, 2},
        {"fetch 60", fetch(60), "fetch-interval", Fetch, "60m", 30, std::nullopt},
        {"fetch with auto fetch off", fetch(5, false), "fetch-interval", Fetch, "5m", std::nullopt,
         std::nullopt},
        {"font half way", font(12.5f), "font-size", Font, "12.5", 12, 14},
        {"font 10", font(10), "font-size", Font, "10", std::nullopt, 11},
        {"font 20", font(20), "font-size", Font, "20", 19, std::nullopt},
    };
    auto value = [](Field field) -> double {
        const Settings& s = Settings::global();
        // The mixed branches become float before double, which is exact for the values used here.
        return field == Context ? s.context : field == Font ? s.font_size : s.fetch_interval;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings start;
        c.setup(start);
        Global<Settings>::set(start);
        SettingsPanel* panel = open();
        auto* stepper = find<Stepper>(panel, c.id);
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(stepper->value_text().toStdString(), c.text);
        for (auto [step, want] : {std::pair{Step::Down, c.down}, std::pair{Step::Up, c.up}}) {
            // Stored again for each button, so that Up starts from the same value as Down did. The
            // open panel has to follow the store.
            Global<Settings>::set(start);
            Clickable* button = stepper->button(step);
            EXPECT_EQ(button->active(), want.has_value());
            const double before = value(c.field);
            // Disabled buttons are clicked as well. They have no wanted value, so value_or expects
            // the old one to remain.
            click(button);
            EXPECT_EQ(value(c.field), want.value_or(before));
        }
        // Only the case that starts at 12000 gets here. Its first step down lands on 9999, which
        // must still read "all" although the value has changed.
        if (c.field == Context && c.text == "all" && c.down == 9999) {
            Settings brought = start;
            Global<Settings>::set(brought);
            click(stepper->button(Step::Down));
            EXPECT_EQ(stepper->value_text(), "all");
        }
        slot_->close();
    }
}

TEST_F(Panel, AnySwitchStoresAnOffLadderIntervalAsFive) {
    for (const char* id : {"ignore-ws", "auto-fetch", "auto-update"}) {
        SCOPED_TRACE(id);
        Settings start;
        // 7 isn't on the ladder. A write normalises all settings, so even a switch that has
        // nothing to do with fetching stores 5.
        start.fetch_interval = 7;
        Global<Settings>::set(start);
        SettingsPanel* panel = open();
        auto* toggle = find<ToggleSwitch>(panel, id);
        // Each switch is compared with its own earlier state, since they needn't all start the
        // same way.
        const bool was_on = toggle->is_on();
        click(toggle);
        EXPECT_EQ(Settings::global().fetch_interval, 5u);
        EXPECT_EQ(toggle->is_on(), !was_on);
        slot_->close();
    }
}

TEST_F(Panel, SegmentsSelectTheStoredValueOnly) {
    Settings start;
    start.tab_width = 3;
    start.layout = Layout::Split;
    Global<Settings>::set(start);
    SettingsPanel* panel = open();
    auto* tabs = find<SegmentedControl>(panel, "tab-width");
    // The stored 3 matches none of the segments, so nothing is selected, not even the nearest
    // width.
    EXPECT_EQ(tabs->selected(), std::nullopt);
    EXPECT_EQ(find<SegmentedControl>(panel, "layout")->selected(), 1u);
    EXPECT_EQ(find<SegmentedControl>(panel, "theme")->selected(), 1u);  // Dark

    int replaced = 0;
    QObject context;
    Global<Settings>::observe(&context, [&](const Settings&) { ++replaced; });
    // The number after the colon is the position of the segment, counted from 0: position 2 of the
    // tab widths stores 8.
    click(find(panel, "tab-width:2"));
    EXPECT_EQ(Settings::global().tab_width, 8u);
    EXPECT_EQ(tabs->selected(), 2u);
    click(find(panel, "layout:1"));  // already Split, everything else normal now
    EXPECT_EQ(replaced, 1);
    click(find(panel, "theme:3"));
    EXPECT_EQ(Settings::global().theme, Theme::HighContrast);
    click(find(panel, "tab-position:1"));
    EXPECT_EQ(Settings::global().tab_position, TabPosition::Left);
    click(find(panel, "show-whitespace:1"));
    EXPECT_EQ(Settings::global().show_whitespace, ShowWhitespace::Leading);
    // One replacement each for tab width, theme, tab position and whitespace; the click on Split
    // added none.
    EXPECT_EQ(replaced, 4);
}

TEST_F(Panel, UseDefaultIsInactiveForAFieldOfSpaces) {
    open();
    wait_settled();
    // Blanks alone count as an empty field for the button, but they stay in the field: the click
    // below must not clear them.
    git()->set_git_text("   ");
    PanelButton* use_default = git()->default_button();
    EXPECT_FALSE(use_default->active());
    EXPECT_EQ(use_default->label_color(), colors::faint());
    EXPECT_EQ(use_default->cursor().shape(), Qt::ArrowCursor);
    click(use_default);
    EXPECT_EQ(git()->input()->text(), "   ");
    git()->set_git_text(" /x ");
    // Depends on the text alone, so the button is active at once, without waiting for the check.
    EXPECT_TRUE(use_default->active());
    EXPECT_EQ(use_default->label_color(), colors::text());
}

TEST_F(Panel, ProblemsColourTheStatusLineAndTheFieldOutline) {
    tavrine::testing::TempDir dir;
    std::string good = dir / "git";
    tavrine::testing::write_executable_file(good,
                                            "#!/bin/sh\n[ \"$1\" = --version ] && echo 'git version 2.1'\n");
    Settings saved;
    saved.git_path = dir / "gone";
    Global<Settings>::set(saved);
    open();
    // Reads both colours afresh from the widgets at each call. The outline takes the error colour
    // at 0.55 of its alpha, the status text takes it in full.
    auto expect_look = [&](bool problem) {
        const QColor line = git()->status_label()->palette().color(QPalette::WindowText);
        EXPECT_EQ(line, problem ? colors::error() : colors::muted());
        EXPECT_EQ(git()->field()->outline(), problem ? with_alpha(colors::error(), 0.55f) : colors::border());
    };
    // The saved path is missing, but until the check has answered the row must not look like a
    // problem.
    expect_look(false);  // Checking
    wait_settled();
    ASSERT_TRUE(std::holds_alternative<Gone>(git()->status()));
    expect_look(true);
    git()->set_git_text("git");
    wait_settled();
    expect_look(true);
    git()->set_git_text(good);
    wait_settled();
    ASSERT_TRUE(std::holds_alternative<Runs>(git()->status()));
    expect_look(false);
    slot_->close();

    // An emptied field with no git on PATH.
    PanelHooks hooks = quiet_hooks(timer_);
    hooks.probe_default = [] {
        return program::ProbeResult(program::ProgramProblem{program::ProblemKind::NotGit, {}});
    };
    // The hooks are handed over when a slot is made, so a different probe answer needs a new slot.
    slot_ = std::make_unique<SettingsSlot>(
        &host_, [] {}, hooks);
    slot_->open();
    // The working path from the steps above is stored by now, so the field isn't empty and the
    // button can be used.
    click(git()->default_button());
    wait_settled();
    ASSERT_TRUE(std::holds_alternative<NotFound>(git()->status()));
    expect_look(true);
}

TEST_F(Panel, ClosesOnEscapeTheCloseButtonAndAPressOutside) {
    ui::Keymap keymap;
    ASSERT_TRUE(ui::bind_keys(keymap));
    ui::KeyDispatcher dispatcher(keymap);
    host_.activateWindow();
    // A widget has the keyboard focus only in an active window, so the focus checks below would
    // fail without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host_));
    struct Case {
        const char* name;
        std::function<void(SettingsPanel*)> act;
        bool closes;
    };
    // The first four cases close the panel and the last two must not. The backdrop press uses the
    // right button, 5 pixels from the lower left corner, which lies outside the centred frame.
    const Case cases[] = {
        {"Escape in the git field",
         [](SettingsPanel* p) {
             p->git_row()->input()->focus();
             QTest::keyClick(p->git_row()->input(), Qt::Key_Escape);
         },
         true},
        {"Escape on the panel", [](SettingsPanel* p) { QTest::keyClick(p, Qt::Key_Escape); }, true},
        {"the close button", [](SettingsPanel* p) { click(find(p, "settings-close")); }, true},
        {"a press on the backdrop",
         [](SettingsPanel* p) { QTest::mousePress(p, Qt::RightButton, {}, QPoint(5, p->height() - 5)); },
         true},
        {"a press on a row's empty space",
         [](SettingsPanel* p) {
             // Climbs two levels from a hint label to the row around it, so a change in how rows
             // are nested would move this press elsewhere.
             QWidget* hint = p->findChild<QWidget*>("hint");
             QTest::mousePress(hint->parentWidget()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
         },
         false},
        {"a press on the title bar",
         [](SettingsPanel* p) { QTest::mousePress(p->panel(), Qt::LeftButton, {}, QPoint(30, 20)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsPanel* panel = open();
        // Lets the focus change of opening finish first, so that it can't interfere with a case
        // that moves the focus itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->hasFocus(); }));
        c.act(panel);
        QApplication::processEvents();
        EXPECT_EQ(slot_->is_open(), !c.closes);
        if (c.closes) {
            EXPECT_TRUE(host_.tab->hasFocus());
        }
        // Closes the panel for the two cases that leave it open.
        slot_->close();
    }
}

TEST_F(Panel, OpenSettingsWhileOpenClosesAndFocusesTheActiveTab) {
    int licenses = 0;
    // Bound before the slot exists: the handler reads slot_ only when the action fires, so the
    // slot has to be there by then.
    ui::on_action(&host_, actions::tavrine::OpenSettings, [this] { slot_->toggle(); });
    ui::on_action(&host_, actions::tavrine::OpenLicenses, [&] { ++licenses; });
    slot_ = std::make_unique<SettingsSlot>(
        &host_, [this] { host_.tab->setFocus(); }, quiet_hooks(timer_));
    host_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host_));
    ASSERT_TRUE(ui::dispatch_action(host_.tab, actions::tavrine::OpenSettings));
    ASSERT_TRUE(slot_->is_open());
    // A QPointer becomes null when its object is deleted, so the end of the test can look for the
    // deletion without touching a dead panel.
    QPointer<SettingsPanel> first = slot_->panel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }));
    click(find(first, "open-licenses"));
    EXPECT_EQ(licenses, 1);
    EXPECT_TRUE(slot_->is_open());

    first->git_row()->input()->focus();
    // Starts from the focused input inside the panel, so the action has to find its way from there
    // to the handler on the host.
    ASSERT_TRUE(ui::dispatch_action(QApplication::focusWidget(), actions::tavrine::OpenSettings));
    EXPECT_FALSE(slot_->is_open());
    EXPECT_TRUE(host_.tab->hasFocus());
    // The panel may be deleted a little after it closes, so this waits with the event loop
    // running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
}

// Photographs of the panel in both looks, for the eye. The light one comes from the theme's own
// segment, so the open panel must take the new palette's colours.
TEST_F(Panel, Screenshots) {
    const QString out = QStringLiteral(TAVRINE_APP_TEST_OUTPUT);
    QDir().mkpath(out);
    QObject shell;
    // Registered before the first settings are stored, so that they are applied too. With no
    // window passed only the active index moves, and the open panel has to pick up the new colours
    // by itself.
    Global<Settings>::observe(
        &shell, [](const Settings& s) { apply_theme(nullptr, s.theme, SystemAppearance::Dark); });
    Settings s;
    s.layout = Layout::Split;
    Global<Settings>::set(s);
    host_.resize(900, 1000);
    SettingsPanel* panel = open();
    wait_settled();
    // Grabs the host and not the panel, so the backdrop is in the picture as well. A failed
    // assertion leaves only this lambda, not the test.
    auto shoot = [&](const char* name) {
        QApplication::processEvents();
        QImage shot = host_.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(out + QString("/settings-panel-%1.png").arg(name)));
        // The body scrolled to its end shows the last sections.
        QScrollBar* bar = panel->body()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        EXPECT_TRUE(host_.grab().toImage().save(out + QString("/settings-panel-%1-end.png").arg(name)));
        // Back to the top, so the next picture starts from the same position.
        bar->setValue(0);
    };
    // Kept across the change of theme: the same label must turn to the new colour without the
    // panel being opened again.
    auto* title = find<PanelLabel>(panel, "hint");
    shoot("dark");
    EXPECT_EQ(title->palette().color(QPalette::WindowText), palettes()[DARK_PALETTE].text_muted);
    click(find(panel, "theme:2"));
    // The click stores the theme and the observer moves the index. If either step failed, the
    // picture named light would show the dark look.
    ASSERT_EQ(ACTIVE_PALETTE, LIGHT_PALETTE);
    shoot("light");
    EXPECT_EQ(title->palette().color(QPalette::WindowText), palettes()[LIGHT_PALETTE].text_muted);
    EXPECT_EQ(git()->status_label()->palette().color(QPalette::WindowText),
              palettes()[LIGHT_PALETTE].text_muted);
    // Goes back to dark while the observer is still alive, because this fixture doesn't reset the
    // active palette for the tests that follow.
    click(find(panel, "theme:1"));
}
