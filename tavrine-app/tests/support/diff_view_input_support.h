// Shared by the tests of the diff's keys, mouse and copies: a shown window holding a diff view and its
// painted widget, keystrokes through the application's key map, and mouse events placed to the
// fraction of a pixel with the times the test chooses.
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "diff_view/diff_widget.h"
#include "diff_view_test_support.h"
#include "diff_widget_screen.h"
#include "services/qstring_utf8.h"
#include "ui/dispatch.h"
#include "ui/key_bindings.h"

namespace tavrine::app::test {

using diff_view::DiffFrame;
using diff_view::LineSlot;

struct InputScreen : DiffScreen {
    ui::Keymap keymap;
    std::unique_ptr<ui::KeyDispatcher> keys;
    uint64_t time = 1'000'000;  // of the next mouse event, in ms

    explicit InputScreen(QSize size = {800, 600}) : DiffScreen(size) {
        EXPECT_TRUE(ui::bind_keys(keymap));
        keys = std::make_unique<ui::KeyDispatcher>(keymap);
    }
    void show(std::shared_ptr<const model::DiffModel> model) {
        view->set_diff(std::move(model), {}, false);
        (void)step();
    }
    // A keystroke as the key map names it, pressed with `focus` focused.
    ui::KeyDispatcher::Outcome key(std::string_view text, QWidget* focus = nullptr) {
        auto stroke = ui::Keystroke::parse(text);
        EXPECT_TRUE(stroke) << text;
        return keys->press(focus ? focus : view, *stroke);
    }
    // Presses go `gap` ms after the event before: 1000 keeps them single clicks.
    void mouse(QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = {}, uint64_t gap = 1000) {
        time += gap;
        Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QWidget* target = widget->viewport();
        QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, mods);
        event.setTimestamp(time);
        QApplication::sendEvent(target, &event);
    }
    void click(QPointF at, Qt::KeyboardModifiers mods = {}, unsigned times = 1) {
        for (unsigned i = 0; i < times; ++i) {
            mouse(QEvent::MouseButtonPress, at, mods, i == 0 ? 1000 : 50);
            mouse(QEvent::MouseButtonRelease, at, mods, 10);
        }
        (void)step();
    }
    void drag(QPointF from, QPointF to) {
        mouse(QEvent::MouseButtonPress, from);
        (void)step();
        mouse(QEvent::MouseMove, to, {}, 10);
        (void)step();
        mouse(QEvent::MouseButtonRelease, to, {}, 10);
    }
    // The visible slot of line `line` of file `file` on `side`, as last painted (a copy: the next
    // frame replaces them).
    std::optional<LineSlot> slot(uint32_t file, uint32_t line, uint8_t side = 2) {
        for (const LineSlot& s : widget->last_frame().lines)
            if (s.file == file && s.line == line && s.side == side) return s;
        return std::nullopt;
    }
    // A point over byte column `column` + `fraction` of a line of ASCII text.
    QPointF at_column(const LineSlot& s, double column) {
        return {s.text_x + column * double(widget->last_frame().metrics.char_width), s.rect.center().y()};
    }
    QPointF in_gutter(const LineSlot& s) { return {s.rect.left() + 4, s.rect.center().y()}; }
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (auto& e : events)
            if (auto* x = std::get_if<diff_event::StatusMessage>(&e)) out.push_back(x->text);
        return out;
    }
};

inline std::string clipboard() { return to_utf8(QGuiApplication::clipboard()->text()); }
inline void set_clipboard(std::string_view text) { QGuiApplication::clipboard()->setText(to_qstring(text)); }

// The line index of the first line of `file` whose display text is `text`.
inline uint32_t line_with(const model::FileModel& file, std::string_view text, int kind = -1) {
    for (uint32_t i = 0; i < file.lines.size(); ++i)
        if (file.line_text(i) == text && (kind < 0 || int(file.lines[i].kind) == kind)) return i;
    ADD_FAILURE() << "no line " << text;
    return 0;
}

}  // namespace tavrine::app::test
