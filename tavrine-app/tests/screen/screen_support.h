// The real window on a real X server, driven as a person drives it: the program's own launch opens the
// window on a repository, input goes through the window system at window positions (so Qt's hit
// testing, focus, double-click synthesis and tooltips all run), timers run on the real clock, and
// checks read what was drawn from a grab of the screen. The tests run under with_x.sh, one X server
// each.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "temp_repo.h"

namespace tavrine::app {
struct Launch;
struct LaunchInput;
class Workspace;
class RepoView;
}  // namespace tavrine::app

namespace tavrine::app::screen {

using tavrine::testing::TempDir;
using tavrine::testing::TempRepo;

// Pumps events on the real clock until `done` holds; false after `ms`.
bool wait_until(const std::function<bool()>& done, int ms = 10000);
// Lets `ms` of real time pass with events running.
void settle(int ms);
// Waits, with events running, until the monotonic clock stands `ms` past a whole second (where a coarse
// timer started then is rounded down and fires early); gives up after 3 s.
void at_second_fraction(int ms);

class ScreenTest : public ::testing::Test {
protected:
    ScreenTest();
    ~ScreenTest() override;

    // Opens the program's window the way a launch with these paths does, with a configuration folder of
    // its own, and waits until it is on screen and the first tab's diff is shown.
    void launch(const std::vector<std::string>& paths = {});
    void launch(const TempRepo& repo) { launch(std::vector<std::string>{repo.path()}); }
    // Closes the window as quitting does, then launches again with the same configuration folder.
    void relaunch(const std::vector<std::string>& paths = {});

    Workspace& workspace() const;
    RepoView* active_tab() const;
    QWidget* window_widget() const;
    QWindow* window() const;
    const std::string& config_dir() const { return config_.path(); }

    // The visible widget with this object name (the first one, in tree order), or null.
    QWidget* find(const QString& object_name) const;
    template <typename T>
    T* find_as(const QString& object_name) const {
        return dynamic_cast<T*>(find(object_name));
    }
    // Waits until a visible widget of that name exists.
    QWidget* wait_for(const QString& object_name, int ms = 10000) const;
    // A widget's rectangle, or a point of it, in window coordinates.
    QRect rect_of(const QWidget* widget) const;
    QPoint center_of(const QWidget* widget) const { return rect_of(widget).center(); }

    // Pointer input at window positions, sent through the window system.
    void move_to(QPoint at);
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
    // `count` presses at one place, as fast as a person clicks (the platform's double-click interval
    // apart is never reached), so the platform makes the second one a double click.
    void clicks(QPoint at, int count);
    void drag(QPoint from, QPoint to, int steps = 8);
    // Clicks a button of a question in a window of its own once the window manager has made that window
    // the active one (a click that comes before is lost); false if it never becomes active.
    bool click_answer(QWidget* answer);
    // Keys to whatever has focus, as the window system delivers them.
    void key(Qt::Key key, Qt::KeyboardModifiers mods = {});
    void type(const QString& text);

    // The same through xdotool, the X server's own input (screen positions of the window's points).
    void xdotool_click(QPoint at, int button = 1);
    void xdotool_key(const std::string& keys);

    // What is on screen now: the window's area of a grab of the whole screen.
    QImage grab() const;
    QColor pixel(QPoint at) const { return grab().pixelColor(at); }
    // Saves a grab under the tests' output folder as NAME.png and returns its path.
    std::string save_grab(const std::string& name) const;
    // Whether any pixel of `rect` (window coordinates) is within `tolerance` of `color`.
    static bool has_color(const QImage& image, QRect rect, QColor color, int tolerance = 12);
    // The share of the pixels of `rect` that differ from the colour most of them have.
    static double ink(const QImage& image, QRect rect);
    // Whether the card of toast `id` is on screen: inside the window and its stack, painted with its danger
    // border and some text. The card is looked up afresh, as the stack may build its cards again.
    bool toast_drawn(uint64_t id) const;

private:
    void start(LaunchInput input, bool with_tab);

    TempDir config_;
    std::unique_ptr<Launch> launch_;
};

// The window open on a repository whose a.txt has one change, staged.
class StagedChangeScreenTest : public ScreenTest {
protected:
    void SetUp() override;
    // The sidebar's "Commit …" button opens the box with the summary focused.
    void open_commit_box();
    // The object name of the widget with the keyboard focus, "(none)" without one.
    static std::string focused_name();

    TempRepo repo_;
};

}  // namespace tavrine::app::screen
