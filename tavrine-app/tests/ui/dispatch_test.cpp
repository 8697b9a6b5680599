#include "ui/dispatch.h"
#include "ui/key_bindings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrine::app::ui {
namespace {

namespace a = actions;

// A widget that takes focus and every key it is given, like a view that draws itself.
class FocusView : public QWidget {
public:
    explicit FocusView(QWidget* parent, QStringList context) : QWidget(parent) {
        setFocusPolicy(Qt::StrongFocus);
        set_key_context(this, std::move(context));
    }
};

// A field that declares the text field's context and ignores every key, so that Qt hands each key on
// to its parents.
class DeafField : public FocusView {
public:
    using FocusView::FocusView;

protected:
    void keyPressEvent(QKeyEvent* event) override { event->ignore(); }
};

QLineEdit* text_field(QWidget* parent, QStringList context = {"TextInput"}) {
    auto* field = new QLineEdit(parent);
    set_key_context(field, std::move(context));
    return field;
}

// Workspace > RepoView > DiffView > Composer > TextInput, with a branch picker and a commit box
// beside the repository view; the handlers log what ran.
class WidgetChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bind_keys(keymap));
        dispatcher = std::make_unique<KeyDispatcher>(keymap);

        workspace = std::make_unique<QWidget>();
        set_key_context(workspace.get(), {"Workspace"});
        auto* repo_view = stack(workspace.get(), new QWidget);  // declares no context of its own
        diff_view = stack(repo_view, new FocusView(nullptr, {"DiffView"}));
        composer = stack(diff_view, with_context(new QWidget, {"Composer"}));
        composer_field = stack(composer, text_field(nullptr));
        picker = stack(workspace.get(), with_context(new QWidget, {"BranchPicker"}));
        picker_field = stack(picker, text_field(nullptr));
        commit_box = stack(workspace.get(), with_context(new QWidget, {"CommitBox"}));
        summary = stack(commit_box, text_field(nullptr));
        description = stack(commit_box, text_field(nullptr, {"TextInput", "multiline"}));

        log_on(workspace.get(),
               {a::tavrine::Push, a::tavrine::Pull, a::tavrine::Refresh, a::tavrine::UndoDiscard,
                a::tavrine::NextTab, a::tavrine::PrevTab, a::tavrine::CloseTab});
        log_on(diff_view,
               {a::diff::LineDown, a::diff::Bottom, a::diff::ClearSelection, a::diff::StageSelection,
                a::diff::UnstageSelection, a::diff::SelectAll, a::diff::NextHunk});
        log_on(composer, {a::diff::CancelComment, a::diff::SubmitComment});
        log_on(picker, {a::branch_picker::SelectPrev});
        log_on(commit_box, {a::commit_box::NextField, a::commit_box::Commit});
        log_on(description, {a::text_input::Newline});
        // The field's own editing actions, as a text field registers them.
        for (QLineEdit* field : {composer_field, picker_field, summary}) {
            on_action(field, a::text_input::SelectAll, [field] { field->selectAll(); });
            on_action(field, a::text_input::WordLeft, [field] { field->cursorWordBackward(false); });
            on_action(field, a::text_input::Home, [field] { field->home(false); });
            on_action(field, a::text_input::End, [field] { field->end(false); });
        }

        workspace->show();
        workspace->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(workspace.get()));
    }

    // Puts `child` below the others in `parent`.
    template <typename W>
    static W* stack(QWidget* parent, W* child) {
        if (!parent->layout()) new QVBoxLayout(parent);
        parent->layout()->addWidget(child);
        return child;
    }
    static QWidget* with_context(QWidget* widget, QStringList context) {
        set_key_context(widget, std::move(context));
        return widget;
    }

    void log_on(QObject* target, std::initializer_list<ActionId> ids) {
        for (ActionId id : ids) on_action(target, id, [this, id] { log.emplace_back(id.name()); });
    }

    void focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    }
    // A key that types `c`, as the keyboard reports it ("G" with Shift).
    void type(char c, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), c, mods);
    }
    std::vector<std::string> ran() { return std::exchange(log, {}); }

    Keymap keymap;
    std::unique_ptr<KeyDispatcher> dispatcher;
    std::unique_ptr<QWidget> workspace;
    QWidget* diff_view = nullptr;
    QWidget* composer = nullptr;
    QLineEdit* composer_field = nullptr;
    QWidget* picker = nullptr;
    QLineEdit* picker_field = nullptr;
    QWidget* commit_box = nullptr;
    QLineEdit* summary = nullptr;
    QLineEdit* description = nullptr;
    std::vector<std::string> log;
};

using Names = std::vector<std::string>;

TEST_F(WidgetChain, PlainKeysTypeInTheComposerAndDriveTheDiffView) {
    focus(composer_field);
    type('j');
    type('s');
    type('G', Qt::ShiftModifier);
    type(' ');
    type(']');
    type('S', Qt::ShiftModifier);
    EXPECT_EQ(composer_field->text(), "jsG ]S");
    EXPECT_EQ(ran(), Names{});

    focus(diff_view);
    type('j');
    type('s');
    type('G', Qt::ShiftModifier);
    type('S', Qt::ShiftModifier);
    EXPECT_EQ(ran(),
              (Names{"diff::LineDown", "diff::StageSelection", "diff::Bottom", "diff::UnstageSelection"}));
}

TEST_F(WidgetChain, NearestContextWins) {
    focus(composer_field);
    press(Qt::Key_Escape);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(ran(), (Names{"diff::CancelComment", "diff::SubmitComment"}));

    focus(diff_view);
    press(Qt::Key_Escape);
    press(Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(ran(), (Names{"diff::ClearSelection", "tavrine::Push"}));

    focus(picker_field);
    press(Qt::Key_P, Qt::ControlModifier);
    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ran(), (Names{"branch_picker::SelectPrev", "tavrine::Pull"}));

    // "enter" in the one-line summary moves on; in the multi-line description it is a new line.
    focus(summary);
    press(Qt::Key_Return);
    press(Qt::Key_Return, Qt::ControlModifier);
    focus(description);
    press(Qt::Key_Return);
    EXPECT_EQ(ran(), (Names{"commit_box::NextField", "commit_box::Commit", "text_input::Newline"}));
}

TEST_F(WidgetChain, WindowWideKeysWorkInsideFields) {
    focus(composer_field);
    press(Qt::Key_F5);
    press(Qt::Key_W, Qt::ControlModifier);
    press(Qt::Key_Tab, Qt::ControlModifier);
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier);  // Ctrl+Shift+] as Qt reports it
    EXPECT_EQ(ran(), (Names{"tavrine::Refresh", "tavrine::CloseTab", "tavrine::NextTab", "tavrine::PrevTab",
                            "tavrine::NextTab"}));
    EXPECT_EQ(composer_field->text(), "");
}

TEST_F(WidgetChain, NoOpBindingLetsTheKeyThroughAndSilencesOuterBindings) {
    // "ctrl-z" is the diff view's undo; inside a field the no-op twin wins.
    focus(diff_view);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ran(), Names{"tavrine::UndoDiscard"});

    // A field that ignores the key: Qt hands it on to the composer and the diff view, and still no
    // outer binding runs.
    auto* deaf = new DeafField(composer, {"TextInput"});
    deaf->show();
    focus(deaf);
    press(Qt::Key_Z, Qt::ControlModifier);
    press(Qt::Key_J);
    EXPECT_EQ(ran(), Names{});

    // A test binding to the no-op in the composer beats a window-wide one of the same key.
    std::vector<KeyBinding> extra = {{"q", a::NoAction, "Composer"}, {"q", a::tavrine::Refresh, ""}};
    ASSERT_TRUE(keymap.add(extra));
    focus(composer_field);
    type('q');
    EXPECT_EQ(composer_field->text(), "q");
    focus(diff_view);
    type('q');
    EXPECT_EQ(ran(), Names{"tavrine::Refresh"});
}

TEST_F(WidgetChain, FieldEditingKeysOnLinux) {
    focus(composer_field);
    QTest::keyClicks(composer_field, "one two");
    press(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(composer_field->cursorPosition(), 4);
    press(Qt::Key_Home);
    EXPECT_EQ(composer_field->cursorPosition(), 0);
    press(Qt::Key_End);
    EXPECT_EQ(composer_field->cursorPosition(), 7);
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(composer_field->selectedText(), "one two");
    // The diff view's select-all and the Emacs-style line start are not what Ctrl+A does here.
    EXPECT_EQ(ran(), Names{});
}

TEST_F(WidgetChain, UnhandledBindingFallsBackToTheNextOne) {
    // A composer that handles nothing: "escape" reaches the diff view's binding.
    auto* bare = new QWidget(diff_view);
    set_key_context(bare, {"Composer"});
    auto* field = text_field(bare);
    bare->show();
    focus(field);
    press(Qt::Key_Escape);
    EXPECT_EQ(ran(), Names{"diff::ClearSelection"});
}

TEST_F(WidgetChain, DispatchWalksUpToTheApplication) {
    bool quit = false;
    on_action(QCoreApplication::instance(), a::tavrine::Quit, [&] { quit = true; });
    focus(composer_field);
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(quit);
    on_action(QCoreApplication::instance(), a::tavrine::Quit, [] {});

    EXPECT_TRUE(dispatch_action(composer_field, a::diff::NextHunk));
    EXPECT_FALSE(dispatch_action(picker_field, a::diff::NextHunk));  // no diff view above the picker
    EXPECT_FALSE(dispatch_action(diff_view, a::NoAction));
    EXPECT_EQ(ran(), Names{"diff::NextHunk"});
    EXPECT_EQ(dispatch_start(workspace.get()), composer_field);
}

TEST(KeystrokeOf, NamesKeysAsBindingsDo) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* keystroke;  // nullptr: none
    };
    const Case cases[] = {
        {Qt::Key_J, Qt::NoModifier, "j"},
        {Qt::Key_G, Qt::ShiftModifier, "shift-g"},
        {Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier, "ctrl-shift-]"},
        {Qt::Key_BraceLeft, Qt::ControlModifier | Qt::ShiftModifier, "ctrl-shift-["},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "ctrl-shift-tab"},
        {Qt::Key_Backtab, Qt::ControlModifier, "ctrl-shift-tab"},
        {Qt::Key_Enter, Qt::KeypadModifier, "enter"},
        {Qt::Key_Return, Qt::AltModifier, "alt-enter"},
        {Qt::Key_Comma, Qt::ControlModifier, "ctrl-,"},
        {Qt::Key_F5, Qt::NoModifier, "f5"},
        {Qt::Key_Space, Qt::ShiftModifier, "shift-space"},
        {Qt::Key_1, Qt::AltModifier, "alt-1"},
        {Qt::Key_Exclam, Qt::NoModifier, "!"},
        {Qt::Key_Control, Qt::ControlModifier, nullptr},
        {Qt::Key_Shift, Qt::ShiftModifier, nullptr},
        {Qt::Key_J, Qt::MetaModifier, nullptr},
        {Qt::Key_Eacute, Qt::NoModifier, nullptr},
    };
    for (const Case& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.mods);
        auto keystroke = keystroke_of(event);
        if (!c.keystroke) {
            EXPECT_FALSE(keystroke) << keystroke->text();
            continue;
        }
        ASSERT_TRUE(keystroke) << c.keystroke;
        EXPECT_EQ(keystroke->text(), c.keystroke);
    }
}

}  // namespace
}  // namespace tavrine::app::ui
