/*
 * Drives the text field widget through Qt: input method events, timed mouse events, actions, key
 * presses and painted pixels, and then reads the state back from its model. Layout and scroll are
 * brought up to date by painting, so tests render the widget with `grab` between a change and the
 * geometry they check. Expected positions are multiples of the font's measured advance and the
 * field's line height. Focus and key map tests need a window that is shown and active.
 */
#include "ui/text_input.h"
#include "services/fonts.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/dispatch.h"
#include "ui/key_bindings.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace tavrine::app {
namespace {

namespace ti = ui::actions::text_input;

QFont fixed_font() {
    // The static runs the registration once per process, while the check that it gave fonts is
    // repeated on each call.
    static const bool registered = !register_fonts().isEmpty();
    EXPECT_TRUE(registered);
    QFont font = mono_font();
    font.setPixelSize(10);
    return font;
}

// `grab` renders the widget at once, shown or not, so the paint code runs without waiting for the
// event loop.
void paint(TextInput& input) { (void)input.grab(); }

// A field in the fixed font, shown at `width` x its own height, and painted once.
std::unique_ptr<TextInput> field(Lines lines, std::string_view text, int width, unsigned min_lines = 1,
                                 unsigned max_lines = 1) {
    auto input = std::make_unique<TextInput>("Type here", lines, min_lines, max_lines);
    input->setFont(fixed_font());
    input->set_text(text);
    // The height depends on the font and on the wrapped rows, so both the font and the text must
    // be set before it is asked for.
    input->resize(width, input->heightForWidth(width));
    paint(*input);
    return input;
}

float advance() { return static_cast<float>(QFontMetricsF(fixed_font()).horizontalAdvance('x')); }

void send_preedit(TextInput& input, const QString& text, int cursor) {
    // The cursor attribute holds its place in the composed text, in UTF-16 units; a length of 1
    // keeps it visible, since Qt reads 0 as a hidden cursor.
    QInputMethodEvent event(text, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor, 1)});
    QApplication::sendEvent(&input, &event);
}

void send_commit(TextInput& input, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(&input, &event);
}

// A left press at `x`, `y` at time `ms`, with its release.
void click(TextInput& input, QPointF at, ulong ms, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent press(QEvent::MouseButtonPress, at, input.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      mods);
    // Clicks are counted by time, so the timestamp is set by hand and the tests need not wait.
    press.setTimestamp(ms);
    QApplication::sendEvent(&input, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, input.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        mods);
    release.setTimestamp(ms + 10);
    QApplication::sendEvent(&input, &release);
}

TEST(TextInputElement, CompositionThroughInputMethodEvents) {
    auto input = field(Lines::Single, "\xE2\x82\xAC\xE2\x82\xAC", 200);  // two three-byte characters
    QSignalSpy changed(input.get(), &TextInput::text_changed);

    send_preedit(*input, "ab", 1);
    EXPECT_EQ(input->model().marked_range(), (ByteRange{6, 8}));
    EXPECT_EQ(input->model().cursor_offset(), 7u);
    // The model's text already holds the composition, but the surrounding text reported to the
    // input method leaves it out, and the cursor is reported at unit 2, where the composition
    // starts.
    EXPECT_EQ(input->inputMethodQuery(Qt::ImSurroundingText).toString(),
              to_qstring("\xE2\x82\xAC\xE2\x82\xAC"));
    EXPECT_EQ(input->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);

    // Drops the signals the composition sent, so that the next count is the commit's own.
    changed.clear();
    send_commit(*input, "ab");
    EXPECT_FALSE(input->model().marked_range());
    EXPECT_EQ(input->text(),
              "\xE2\x82\xAC\xE2\x82\xAC"
              "ab");
    EXPECT_EQ(changed.count(), 1);

    send_preedit(*input, "x", 1);
    send_preedit(*input, "", 0);  // the composition is given up
    EXPECT_FALSE(input->model().marked_range());
    EXPECT_EQ(input->text(),
              "\xE2\x82\xAC\xE2\x82\xAC"
              "ab");

    // An empty event outside a composition leaves a selection alone.
    input->model().select_all();
    QInputMethodEvent nothing;
    QApplication::sendEvent(input.get(), &nothing);
    EXPECT_EQ(input->model().selected_range(), (ByteRange{0, 8}));

    // A commit that replaces the character before the composition, as some input methods do.
    input->model().move_cursor_to(8);
    send_preedit(*input, "y", 1);
    QInputMethodEvent replace;
    // The -1 counts from the start of the composition at byte 8 and replaces one unit, the "b" at
    // 7. "Z" takes the place of both it and the composed "y".
    replace.setCommitString("Z", -1, 1);
    QApplication::sendEvent(input.get(), &replace);
    EXPECT_EQ(input->text(),
              "\xE2\x82\xAC\xE2\x82\xAC"
              "aZ");
    EXPECT_FALSE(input->model().marked_range());
}

TEST(TextInputElement, CursorRectangleIsOneRowTallAndFollowsTheScroll) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\n";
    text.pop_back();
    auto input = field(Lines::Multi, text, 300, 3, 12);
    const float lh = input->line_height();
    // Twenty rows in a field of at most twelve: the first paint has to scroll down to the cursor.
    ASSERT_GT(input->model().layout().scroll_y, 0);
    QRectF cursor = input->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_EQ(cursor.width(), 2);
    EXPECT_EQ(cursor.height(), lh);
    EXPECT_EQ(cursor.top(), 19 * lh - input->model().layout().scroll_y);
    EXPECT_EQ(cursor.left(), 7 * advance());

    auto line = field(Lines::Single, std::string(60, 'x'), 100);
    cursor = line->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_EQ(cursor.width(), 2);
    // In a single-line field the cursor rectangle takes the field's whole height, not one row's.
    EXPECT_EQ(cursor.height(), line->height());
    EXPECT_FLOAT_EQ(cursor.left(), 60 * advance() - line->model().layout().scroll_x);

    // Given a point, this query answers with the offset under it, so the columns scrolled off to
    // the left are added to the five in view.
    EXPECT_EQ(line->inputMethodQuery(Qt::ImCursorPosition, QPointF(5 * advance() + 1, 3)).toInt(),
              static_cast<int>(5 + line->model().layout().scroll_x / advance()));
}

TEST(TextInputElement, SingleLineScrollKeepsTheCursorInside) {
    auto input = field(Lines::Single, "", 100);
    QTest::keyClicks(input.get(), QString(40, 'w'));
    paint(*input);
    const float s = input->model().layout().scroll_x;
    // The cursor is 2 px wide and must fit whole, so its left edge stops at 98 in a field of 100.
    EXPECT_FLOAT_EQ(40 * advance() - s, 100 - 2);

    ASSERT_TRUE(ui::dispatch_action(input.get(), ti::Home));
    paint(*input);
    EXPECT_EQ(input->model().layout().scroll_x, 0);

    // Moving left of the visible part puts the cursor at the left edge; a shorter line scrolls back.
    ASSERT_TRUE(ui::dispatch_action(input.get(), ti::End));
    paint(*input);
    // Offset 10 is left of the visible part, and the scroll goes just far enough to show it, to
    // column 10 itself.
    input->model().move_cursor_to(10);
    paint(*input);
    EXPECT_FLOAT_EQ(input->model().layout().scroll_x, 10 * advance());
    input->model().select_all();
    input->model().replace_text(std::nullopt, "short");
    paint(*input);
    EXPECT_EQ(input->model().layout().scroll_x, 0);
}

TEST(TextInputElement, MultilineGrowsBetweenItsRowLimits) {
    auto input = field(Lines::Multi, "", 300, 3, 12);
    const int lh = static_cast<int>(input->line_height());
    // Even an empty field is as tall as its lower limit of three rows.
    EXPECT_EQ(input->heightForWidth(300), 3 * lh);

    std::string text;
    for (int i = 0; i < 5; ++i) text += "row\n";
    input->set_text(text);  // five lines and the empty one after the last line feed
    EXPECT_EQ(input->heightForWidth(300), 6 * lh);

    text.clear();
    for (int i = 0; i < 20; ++i) text += "row " + std::to_string(i) + (i < 19 ? "\n" : "");
    input->set_text(text);
    EXPECT_EQ(input->heightForWidth(300), 12 * lh);

    // The cursor on the last row: the row's bottom meets the field's bottom.
    input->resize(300, input->heightForWidth(300));
    paint(*input);
    // Twelve of the twenty rows fit, which leaves eight above the view.
    EXPECT_EQ(input->model().layout().scroll_y, 8 * lh);
    QRectF cursor = input->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_EQ(cursor.bottom(), input->height());

    // A wrapped line counts its rows.
    input->set_text(std::string(90, 'x'));
    const int columns = static_cast<int>(300 / advance());
    // Rounds the row count up and then applies the lower limit. With 50 columns, 90 letters would
    // need (90 + 49) / 50 = 2 rows, raised to 3.
    EXPECT_EQ(input->heightForWidth(300), std::max(3, (90 + columns - 1) / columns) * lh);
}

TEST(TextInputElement, MouseCountsItsOwnClicks) {
    auto input = field(Lines::Single, "one two three", 300);
    const float w = advance();
    const QPointF on_two(5 * w, 5);

    // The presses come 100 ms apart at one spot: the first places the cursor, the second takes the
    // word, the third takes everything, and the fourth changes nothing.
    click(*input, on_two, 1000);
    EXPECT_EQ(input->model().selected_range(), (ByteRange{5, 5}));
    click(*input, on_two, 1100);
    EXPECT_EQ(input->model().selected_range(), (ByteRange{4, 7}));
    click(*input, on_two, 1200);
    EXPECT_EQ(input->model().selected_range(), (ByteRange{0, 13}));
    click(*input, on_two, 1300);
    EXPECT_EQ(input->model().selected_range(), (ByteRange{0, 13}));
    EXPECT_FALSE(input->model().is_selecting());

    // A later press, or one elsewhere, starts counting again.
    click(*input, on_two, 5000);
    EXPECT_EQ(input->model().selected_range(), (ByteRange{5, 5}));
    // Soon enough after the last press to count as a second click, but seven columns away, so it
    // places the cursor at 12.
    click(*input, QPointF(12 * w, 5), 5100);
    EXPECT_EQ(input->model().selected_range(), (ByteRange{12, 12}));

    // A drag extends while over the field and stops when the pointer leaves it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 5), QPointF(), Qt::LeftButton, Qt::LeftButton, {});
    press.setTimestamp(9000);
    QApplication::sendEvent(input.get(), &press);
    // A move has no button of its own; the held left button is in the second argument, and that is
    // what marks it as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(3 * w, 5), QPointF(), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(input.get(), &move);
    // The y of 500 is below the field, so the x at column 9 is not followed and the selection
    // stays at three characters.
    QMouseEvent outside(QEvent::MouseMove, QPointF(9 * w, 500), QPointF(), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(input.get(), &outside);
    EXPECT_EQ(input->model().selected_range(), (ByteRange{0, 3}));
}

TEST(TextInputElement, VerticalMotionKeepsItsGoalAcrossAShorterRow) {
    auto input = field(Lines::Multi, "abcdefgh\nab\nabcdefgh", 300, 3, 12);
    // No edit comes between the moves, so the layout from the first paint in `field` serves all
    // four.
    input->model().move_cursor_to(6);
    ASSERT_TRUE(ui::dispatch_action(input.get(), ti::Down));
    EXPECT_EQ(input->model().cursor_offset(), 11u);
    ASSERT_TRUE(ui::dispatch_action(input.get(), ti::Down));
    EXPECT_EQ(input->model().cursor_offset(), 18u);
    ASSERT_TRUE(ui::dispatch_action(input.get(), ti::Up));
    ASSERT_TRUE(ui::dispatch_action(input.get(), ti::Up));
    EXPECT_EQ(input->model().cursor_offset(), 6u);
}

// Keys reach the field through the key map, as in the application.
TEST(TextInputElement, KeysThroughTheKeyMap) {
    ui::Keymap keymap;
    // The bindings must be in place before the first key press, and the dispatcher must live as
    // long as keys are sent.
    ASSERT_TRUE(ui::bind_keys(keymap));
    ui::KeyDispatcher dispatcher(keymap);
    QWidget window;
    // The window owns both fields and deletes them, so the raw pointers hold until the end of the
    // test.
    auto* summary = new TextInput("Summary", Lines::Single, 1, 1, &window);
    auto* description = new TextInput("Description", Lines::Multi, 3, 12, &window);
    summary->move(0, 0);
    description->move(0, 40);
    window.show();
    window.activateWindow();
    // Focus takes effect in an active window, so no key is sent before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy changed(description, &TextInput::text_changed);

    description->focus();
    QTest::keyClicks(description, "jk");
    QTest::keyClick(description, Qt::Key_Return);
    QTest::keyClicks(description, "one two");
    QTest::keyClick(description, Qt::Key_Backspace, Qt::ControlModifier);
    QTest::keyClick(description, Qt::Key_Left);
    QTest::keyClick(description, Qt::Key_Backspace, Qt::ShiftModifier);
    // Ctrl+Backspace removes "two", Left steps before the space, and Shift+Backspace works as a
    // plain one and removes the "e".
    EXPECT_EQ(description->text(), "jk\non ");
    // Two letters, the line break, seven characters of "one two" and the two deletions make 12.
    EXPECT_EQ(changed.count(), 12);  // one per edit, none for the motion

    QTest::keyClick(description, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(description, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "jk\non ");
    EXPECT_EQ(description->text(), "");

    QGuiApplication::clipboard()->setText("a\r\nb\n");
    summary->focus();
    QTest::keyClick(summary, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(summary, Qt::Key_Return);  // no line feed in a single-line field
    EXPECT_EQ(summary->text(), "a  b");
    description->focus();
    QTest::keyClick(description, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(description->text(), "a\nb\n");
}

TEST(TextInputElement, CursorIsDrawnOnlyWhenFocused) {
    QWidget window;
    auto* input = new TextInput("Type here", Lines::Single, 1, 1, &window);
    input->setFont(fixed_font());
    input->resize(120, input->heightForWidth(120));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QColor accent = palette().accent;
    // Renders the field anew on each call and reads the pixel at x 0, halfway down, where the
    // cursor of an empty field stands.
    auto left_edge = [&] { return input->grab().toImage().pixelColor(0, input->height() / 2).rgb(); };

    input->focus();
    EXPECT_EQ(left_edge(), accent.rgb());  // an empty field: the cursor before the placeholder
    input->clearFocus();
    EXPECT_NE(left_edge(), accent.rgb());
    EXPECT_EQ(input->model().layout().last_bounds, (RectF{0, 0, 120, static_cast<float>(input->height())}));
    // The point is over the placeholder, but the text is empty, so the answer is 0.
    EXPECT_EQ(input->model().character_index_for_point({50, 5}), 0u);
}

// WCAG's contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrast(QColor a, QColor b) {
    auto luminance = [](const QColor& c) {
        // Turns an sRGB channel from 0 to 1 into linear light, which the weighted sum needs.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    double la = luminance(a), lb = luminance(b);
    // Taking the larger luminance first makes the order of the colours irrelevant. The 0.05 keeps
    // the divisor above zero: black on white is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A surface of the window as the views paint it: our palette's background, whatever Qt's says.
class Surface : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), app::palette().background); }
};

TEST(TextInputElement, TypedTextIsReadableInEveryTheme) {
    struct Case {
        const char* name;
        Theme theme;
        SystemAppearance desktop;
    } cases[] = {
        {"dark", Theme::Dark, SystemAppearance::Light},
        {"light", Theme::Light, SystemAppearance::Dark},
        {"high-contrast", Theme::HighContrast, SystemAppearance::Light},
        // The offscreen platform's own palette is light: black text. On a dark desktop it must not leak.
        {"system-dark", Theme::System, SystemAppearance::Dark},
        {"system-light", Theme::System, SystemAppearance::Light},
    };
    // `save` does not create folders, so the output folder has to exist first.
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    for (const Case& c : cases) {
        Surface surface;
        surface.resize(240, 40);
        // A child on the stack is declared after its parent, so it is destroyed first and the
        // parent does not delete it again.
        TextInput input("Type here", Lines::Single, 1, 1, &surface);
        QFont font = fixed_font();
        font.setPixelSize(22);  // glyph stems several pixels wide, so their core is the text's colour
        input.setFont(font);
        input.set_text("Hamburgefonstiv");
        input.setGeometry(4, 4, 232, 32);
        apply_theme(&surface, c.theme, c.desktop);
        QImage image = surface.grab().toImage();
        image.save(QString("%1/text_input_%2.png").arg(TAVRINE_APP_TEST_OUTPUT, c.name));
        // The field starts at 4, 4, so this pixel is the surface's own background.
        const QColor background = image.pixelColor(1, 1);
        EXPECT_EQ(background, app::palette().background) << c.name;
        // Keeps the strongest contrast in the field. Antialiased edges blend with the background
        // and score lower, so the maximum comes from the core of a stem.
        double best = 1;
        for (int y = 4; y < 36; ++y) {
            for (int x = 4; x < 236; ++x) best = std::max(best, contrast(image.pixelColor(x, y), background));
        }
        // 4.5 is WCAG's AA minimum for text of normal size.
        EXPECT_GE(best, 4.5) << c.name;
        // The text drawn is the palette's, not merely some readable colour.
        EXPECT_NEAR(best, contrast(app::palette().text, background), 0.5) << c.name;
    }
    // The active palette outlives the test, so it is set to the dark one for whatever runs next in
    // the same process.
    ACTIVE_PALETTE = DARK_PALETTE;
}

}  // namespace
}  // namespace tavrine::app
