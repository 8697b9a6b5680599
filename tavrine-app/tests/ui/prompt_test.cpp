// The window's prompt takes its colours from the theme: drawn over a dark window it is dark, it follows
// a theme change while it is open, and one without a window gets the active palette.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "services/state.h"
#include "services/theme.h"
#include "ui/prompt.h"

namespace tavrine::app {
namespace {

// The active palette is global and apply_theme changes it. The destructor puts the old value back
// even when an ASSERT leaves the test early, so this must be declared before the first theme
// change.
struct PaletteRestore {
    uint8_t saved = ACTIVE_PALETTE.load();
    ~PaletteRestore() { ACTIVE_PALETTE = saved; }
};

PromptRequest request() {
    PromptRequest r;
    // The tests find the box by this object name.
    r.object_name = "themed-prompt";
    r.window_title = "Discard";
    r.message = "Discard the changes to a.txt?";
    r.detail = "This can't be undone.";
    r.answers = {"Discard", "Cancel"};
    r.level = PromptLevel::Warning;
    return r;
}

// The box's own colours and what it paints: its background at a corner, and text in the text colour.
void expect_drawn_in(QMessageBox* box, const Palette& p) {
    EXPECT_EQ(box->palette().color(QPalette::Window), p.background);
    EXPECT_EQ(box->palette().color(QPalette::WindowText), p.text);
    EXPECT_EQ(box->palette().color(QPalette::Button), p.popover);
    EXPECT_EQ(box->palette().color(QPalette::ButtonText), p.text);
    // Each label is asked for the role it draws its text with, so a label that uses another role
    // than WindowText is checked as well.
    for (QLabel* label : box->findChildren<QLabel*>())
        EXPECT_EQ(label->palette().color(label->foregroundRole()), p.text) << label->text().toStdString();
    auto* button = box->findChild<QPushButton*>("prompt-answer-1");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), p.text);
    // The palette alone does not prove what is painted, so the box is rendered too. The pixel near
    // the corner lies outside the text.
    QImage image = box->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(2, 2).rgb(), p.background.rgb());
}

TEST(Prompt, DrawnFromTheWindowsThemeAndFollowsAChange) {
    PaletteRestore restore;
    QWidget window;
    window.resize(600, 400);
    // Theme and system appearance are set to opposites, here and in the later change, so a prompt
    // that followed the system would get the wrong colours.
    apply_theme(&window, Theme::Dark, SystemAppearance::Light);
    window.show();
    show_prompt(&window, request(), [](std::optional<int>) {});
    auto* box = window.findChild<QMessageBox*>("themed-prompt");
    ASSERT_TRUE(box);
    {
        SCOPED_TRACE("dark");
        expect_drawn_in(box, palettes()[DARK_PALETTE]);
    }
    EXPECT_NE(box->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window))
        << "the platform's palette is not the dark one";
    apply_theme(&window, Theme::Light, SystemAppearance::Dark);
    {
        SCOPED_TRACE("light, while open");
        expect_drawn_in(box, palettes()[LIGHT_PALETTE]);
    }
    // Deleting a child takes it out of its parent's list, so the window does not delete it again.
    delete box;
}

TEST(Prompt, WithoutAWindowItTakesTheActivePalette) {
    PaletteRestore restore;
    apply_theme(nullptr, Theme::HighContrast, SystemAppearance::Light);
    // The outer optional tells whether the callback ran, the inner one which answer it got.
    std::optional<std::optional<int>> answered;
    show_prompt(nullptr, request(), [&](std::optional<int> a) { answered = a; });
    QMessageBox* box = nullptr;
    // With no parent window the box is a top-level widget and has to be looked up among those.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "themed-prompt") box = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(box);
    expect_drawn_in(box, palettes()[HIGH_CONTRAST_PALETTE]);
    // Closing by deletion counts as no answer: the callback must have run by the time delete
    // returns, with an empty inner value.
    delete box;
    ASSERT_TRUE(answered);
    EXPECT_EQ(*answered, std::nullopt);
}

}  // namespace
}  // namespace tavrine::app
