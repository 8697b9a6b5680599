/*
 * Runs the application inside the test process and drives it from outside: input goes through
 * xdotool to the X server, and pictures are read back from the screen. Since test and application
 * share one thread, the window only moves on while a wait here processes events, so the input
 * helpers and grabs end or begin with a short spell of that. A launch must come before any lookup,
 * click or grab, because these work from the window it creates. Points and rectangles are in
 * window coordinates and become global ones just before xdotool is called.
 */
#include "screen_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <chrono>
#include <cstdlib>
#include <map>

#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"
#include "services/folders.h"
#include "services/state.h"
#include "services/theme.h"
#include "workspace/discovery.h"
#include "workspace/launch.h"
#include "workspace/workspace.h"

namespace tavrine::app::screen {

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of 0, and a timeout is reported only after a failed test. It may run many times, so it should be
// cheap to repeat.
bool wait_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Returns at a chosen phase of the steady clock's second: for 500, when the fraction is between
// 500 and 507 ms. The three-second limit gives it several passes at that narrow window. The phase
// has no relation to the wall clock.
void at_second_fraction(int ms) {
    wait_until(
        [ms] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            const auto fraction = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000;
            return fraction >= ms && fraction < ms + 8;
        },
        3000);
}

namespace {

// xdotool's own input reaches the program through the X server; the events are there once xdotool has
// ended and the server has handed them over, which a short spell of event processing covers.
void run_xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto out = tavrine::testing::run_program(argv);
    // A fatal assertion leaves only this helper. The test is marked as failed, but the caller
    // carries on with its next step.
    ASSERT_EQ(out.status, 0) << "xdotool failed: " << out.err;
    settle(40);
}

}  // namespace

// A constructor cannot use the ASSERT macros, which return from the function, so a wrong platform
// is recorded as a failure and construction continues.
ScreenTest::ScreenTest() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != "xcb")
        ADD_FAILURE() << "the screen tests run on an X server: start them through with_x.sh";
    // The variable has to point at this test's own directory before the next call and before any
    // launch.
    qputenv("TAVRINE_CONFIG_DIR", QByteArray::fromStdString(config_.path()));
    settle_config_dir_env();
}

ScreenTest::~ScreenTest() {
    // The window is closed while the launch object still holds it; only then is that object
    // released. The guards cover a test that never launched.
    if (launch_ && launch_->window) launch_->window->close();
    launch_.reset();
    settle(20);
}

void ScreenTest::launch(const std::vector<std::string>& paths) {
    LaunchInput input;
    input.given = spawn_discovery(paths);
    start(std::move(input), !paths.empty());
}

// The order matters: the window must be exposed before it can be activated, and must hold the
// focus before xdotool's keys can reach it. A launch with a tab also waits for the diff's model,
// so tests start with content on show.
void ScreenTest::start(LaunchInput input, bool with_tab) {
    launch_ = run_app(std::move(input));
    ASSERT_TRUE(launch_ && launch_->window);
    ASSERT_TRUE(wait_until([&] { return window() && window()->isExposed(); })) << "the window never showed";
    window_widget()->activateWindow();
    ASSERT_TRUE(wait_until([&] { return QGuiApplication::focusWindow() == window(); }))
        << "the window manager never gave the window focus";
    if (with_tab) {
        ASSERT_TRUE(wait_until([&] {
            auto* tab = active_tab();
            return tab && tab->diff_view && tab->diff_view->shown_model();
        })) << "the first tab never showed its diff";
    }
    settle(100);
}

void ScreenTest::relaunch(const std::vector<std::string>& paths) {
    if (launch_ && launch_->window) launch_->window->close();
    launch_.reset();
    settle(50);
    // As the program starts: the tabs of the state file the last run left, then the paths given.
    AppState state = load_state();
    // The repositories are read from the state before it is moved into the input, and the
    // emptiness check below comes before the input itself is moved.
    LaunchInput input;
    input.saved = spawn_discovery(state.repos);
    input.given = spawn_discovery(paths);
    input.state = std::move(state);
    const bool with_tab = !input.saved.empty() || !input.given.empty();
    start(std::move(input), with_tab);
}

Workspace& ScreenTest::workspace() const { return *launch_->workspace; }

RepoView* ScreenTest::active_tab() const {
    const auto& tabs = launch_->workspace->tabs;
    // With no tabs the index fails the bounds check, so the answer is null rather than a read past
    // the end.
    return launch_->workspace->active < tabs.size() ? tabs[launch_->workspace->active] : nullptr;
}

QWidget* ScreenTest::window_widget() const { return launch_ ? launch_->window.get() : nullptr; }

QWindow* ScreenTest::window() const { return window_widget() ? window_widget()->windowHandle() : nullptr; }

// Searches every visible top-level widget, so dialogs and popups with windows of their own are
// found too. Hidden widgets of the same name are skipped, and null means that none is visible now.
QWidget* ScreenTest::find(const QString& object_name) const {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (top->objectName() == object_name) return top;
        for (QWidget* widget : top->findChildren<QWidget*>(object_name))
            if (widget->isVisible()) return widget;
    }
    return nullptr;
}

QWidget* ScreenTest::wait_for(const QString& object_name, int ms) const {
    QWidget* found = nullptr;
    wait_until([&] { return (found = find(object_name)) != nullptr; }, ms);
    return found;
}

// Clicks only once the answer's own window is active; if that takes over three seconds it returns
// false without clicking.
bool ScreenTest::click_answer(QWidget* answer) {
    if (!wait_until([&] { return answer->window()->isActiveWindow(); }, 3000)) return false;
    click(center_of(answer));
    return true;
}

// Goes through global coordinates, so it also works for a widget in another top-level window; the
// result may then lie partly outside the main window.
QRect ScreenTest::rect_of(const QWidget* widget) const {
    const QPoint origin = window_widget()->mapFromGlobal(widget->mapToGlobal(QPoint(0, 0)));
    return QRect(origin, widget->size());
}

namespace {

std::string screen_xy(const QWidget* window, QPoint at) {
    const QPoint global = window->mapToGlobal(at);
    return std::to_string(global.x()) + " " + std::to_string(global.y());
}

std::vector<std::string> split(const std::string& words) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < words.size()) {
        // For the last word no space is found, and substr cuts the oversized length to what is
        // left. "mousemove 410 220" gives three words.
        const size_t end = words.find(' ', start);
        out.push_back(words.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// X numbers the buttons 1 left, 2 middle and 3 right; any other Qt button is sent as the left one.
std::string button_name(Qt::MouseButton button) {
    return button == Qt::RightButton ? "3" : button == Qt::MiddleButton ? "2" : "1";
}

std::vector<std::string> modifier_keys(Qt::KeyboardModifiers mods) {
    std::vector<std::string> keys;
    if (mods & Qt::ControlModifier) keys.push_back("ctrl");
    if (mods & Qt::ShiftModifier) keys.push_back("shift");
    if (mods & Qt::AltModifier) keys.push_back("alt");
    return keys;
}

// Everything goes into one xdotool run, so the modifiers are down exactly around the action. A
// Ctrl press becomes "keydown ctrl mousemove 410 220 mousedown 1 keyup ctrl". The modifiers are up
// again afterwards even if the button stays down, so the matching release needs them passed again.
void with_modifiers(Qt::KeyboardModifiers mods, const std::vector<std::string>& action) {
    std::vector<std::string> args;
    for (const auto& key : modifier_keys(mods)) args.insert(args.end(), {"keydown", key});
    args.insert(args.end(), action.begin(), action.end());
    for (const auto& key : modifier_keys(mods)) args.insert(args.end(), {"keyup", key});
    run_xdotool(args);
}

}  // namespace

void ScreenTest::move_to(QPoint at) {
    auto args = split("mousemove " + screen_xy(window_widget(), at));
    run_xdotool(args);
}

void ScreenTest::press(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    auto action = split("mousemove " + screen_xy(window_widget(), at));
    action.insert(action.end(), {"mousedown", button_name(button)});
    with_modifiers(mods, action);
}

void ScreenTest::release(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    auto action = split("mousemove " + screen_xy(window_widget(), at));
    action.insert(action.end(), {"mouseup", button_name(button)});
    with_modifiers(mods, action);
}

void ScreenTest::click(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    auto action = split("mousemove " + screen_xy(window_widget(), at));
    action.insert(action.end(), {"click", button_name(button)});
    with_modifiers(mods, action);
}

// One run sends the whole series with 60 ms between clicks, which keeps them close enough to count
// as a multiple click.
void ScreenTest::clicks(QPoint at, int count) {
    auto action = split("mousemove " + screen_xy(window_widget(), at));
    action.insert(action.end(), {"click", "--repeat", std::to_string(count), "--delay", "60", "1"});
    run_xdotool(action);
}

void ScreenTest::drag(QPoint from, QPoint to, int steps) {
    press(from);
    // Multiplying before dividing makes the last step land exactly on the end point: 100 px in 4
    // steps stops at 25, 50, 75 and 100. The moves are separate runs, so the application handles
    // events between them.
    for (int i = 1; i <= steps; ++i) move_to(from + (to - from) * i / steps);
    release(to);
}

void ScreenTest::key(Qt::Key key, Qt::KeyboardModifiers mods) {
    // X keysym names for the keys the tests press; letters and digits name themselves.
    static const std::vector<std::pair<Qt::Key, std::string>> names = {
        {Qt::Key_Tab, "Tab"},
        {Qt::Key_Backtab, "Tab"},
        {Qt::Key_Escape, "Escape"},
        {Qt::Key_Return, "Return"},
        {Qt::Key_Enter, "Return"},
        {Qt::Key_Up, "Up"},
        {Qt::Key_Down, "Down"},
        {Qt::Key_Left, "Left"},
        {Qt::Key_Right, "Right"},
        {Qt::Key_Home, "Home"},
        {Qt::Key_End, "End"},
        {Qt::Key_PageUp, "Prior"},
        {Qt::Key_PageDown, "Next"},
        {Qt::Key_Backspace, "BackSpace"},
        {Qt::Key_Delete, "Delete"},
        {Qt::Key_Space, "space"},
        {Qt::Key_BracketRight, "bracketright"},
        {Qt::Key_BracketLeft, "bracketleft"},
        {Qt::Key_F2, "F2"},
    };
    // Backtab is sent as plain Tab, so the caller must pass Shift with it.
    std::string name;
    for (const auto& [k, n] : names)
        if (k == key) name = n;
    // Letters are sent in lower case and Shift comes only from the modifiers: Key_K with Control
    // becomes "ctrl+k".
    if (name.empty() && key >= Qt::Key_A && key <= Qt::Key_Z)
        name = std::string(1, char('a' + (key - Qt::Key_A)));
    if (name.empty() && key >= Qt::Key_0 && key <= Qt::Key_9)
        name = std::string(1, char('0' + (key - Qt::Key_0)));
    ASSERT_FALSE(name.empty()) << "no X name for key " << key;
    std::string chord;
    for (const auto& m : modifier_keys(mods)) chord += m + "+";
    run_xdotool({"key", "--clearmodifiers", chord + name});
}

void ScreenTest::type(const QString& text) { run_xdotool({"type", "--delay", "8", text.toStdString()}); }

// Takes X's button number directly, which allows buttons the Qt variant does not map, such as 4
// and 5 for the wheel.
void ScreenTest::xdotool_click(QPoint at, int button) {
    auto action = split("mousemove " + screen_xy(window_widget(), at));
    action.insert(action.end(), {"click", std::to_string(button)});
    run_xdotool(action);
}

void ScreenTest::xdotool_key(const std::string& keys) { run_xdotool({"key", "--clearmodifiers", keys}); }

// Copies the window's area from the screen instead of rendering the widget, so popups lying over
// it are in the picture, and so is anything else covering it.
QImage ScreenTest::grab() const {
    settle(30);  // what was asked to repaint is painted
    QWidget* top = window_widget();
    const QPoint origin = top->mapToGlobal(QPoint(0, 0));
    return top->screen()->grabWindow(0, origin.x(), origin.y(), top->width(), top->height()).toImage();
}

std::string ScreenTest::save_grab(const std::string& name) const {
    const std::string dir = std::string(TAVRINE_APP_TEST_OUTPUT) + "/screen";
    QDir().mkpath(QString::fromStdString(dir));
    const std::string path = dir + "/" + name + ".png";
    grab().save(QString::fromStdString(path));
    return path;
}

bool ScreenTest::toast_drawn(uint64_t id) const {
    const QImage shot = grab();  // first: the grab lets events run, which may replace the cards
    QWidget* card = find(QString("toast-%1").arg(id));
    QWidget* stack = find("toasts");
    if (!card || !stack) return false;
    const QRect at = rect_of(card);
    if (!rect_of(stack).contains(at) || !window_widget()->rect().contains(at)) return false;
    // The danger colour must appear somewhere on the card, and over 2% of its inside must differ
    // from the background. The 2 px inset keeps the card's edge from passing as content.
    return has_color(shot, at, app::palette().danger, 24) && ink(shot, at.adjusted(2, 2, -2, -2)) > 0.02;
}

// The tolerance applies to each channel and includes its ends: with 24, a red of 200 accepts 176
// to 224. A rectangle wholly outside the image gives false.
bool ScreenTest::has_color(const QImage& image, QRect rect, QColor color, int tolerance) {
    rect = rect.intersected(image.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance &&
                std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance)
                return true;
        }
    return false;
}

// Measures the share of pixels that are not the commonest colour, which is taken as the
// background. In a 100 by 20 area with 1900 background pixels the result is 0.05. An empty area
// returns 0 before the division.
double ScreenTest::ink(const QImage& image, QRect rect) {
    rect = rect.intersected(image.rect());
    if (rect.isEmpty()) return 0;
    std::map<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y)];
    int most = 0;
    for (const auto& [_, n] : counts) most = std::max(most, n);
    const double all = double(rect.width()) * rect.height();
    return (all - most) / all;
}

void StagedChangeScreenTest::SetUp() {
    repo_.commit_file("a.txt", "one\n", "first");
    repo_.write("a.txt", "two\n");
    // Staged before the launch, so the application finds the change in the index from its first
    // look.
    repo_.git({"add", "a.txt"});
    launch(repo_);
}

void StagedChangeScreenTest::open_commit_box() {
    QWidget* sidebar = wait_for("sidebar");
    ASSERT_NE(sidebar, nullptr);
    const QRect side = rect_of(sidebar);
    // Aims 24 px above the sidebar's bottom edge; whether that hit the right place is judged by
    // the focus reaching the summary field.
    click(QPoint(side.center().x(), side.bottom() - 24));
    ASSERT_TRUE(wait_until([&] { return focused_name() == "commit-summary"; }, 3000)) << focused_name();
}

std::string StagedChangeScreenTest::focused_name() {
    QWidget* focus = QApplication::focusWidget();
    // "(none)" tells a missing focus apart from a focused widget without a name, which gives an
    // empty string.
    return focus ? focus->objectName().toStdString() : std::string("(none)");
}

}  // namespace tavrine::app::screen
