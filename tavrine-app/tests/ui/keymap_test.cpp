/*
 * Tests the path from written key bindings to the action a key press runs. Text is parsed into
 * keystrokes and context predicates, and binding lists are registered in a fixed order. On the way
 * into the key map the Linux profile translates, drops or moves some of them. Lookup then walks a
 * chain of contexts from the focused element outwards, and hints are read back from the registered
 * bindings. Tests of the registered result share one constant key map, while those of parsing, raw
 * lists and failed additions work on their own values.
 */
#include "ui/keymap.h"
#include "ui/key_bindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tavrine::app::ui {
namespace {

namespace a = actions;

// A bad notation marks the test as failed but still returns an empty keystroke, so the calling
// test runs on. The error is read only on failure, because the streamed message is not evaluated
// otherwise.
Keystroke key(std::string_view text) {
    auto k = Keystroke::parse(text);
    EXPECT_TRUE(k) << text << ": " << k.error().full();
    return k ? *k : Keystroke{};
}

KeyContext ctx(std::initializer_list<const char*> names) { return KeyContext(names.begin(), names.end()); }

// The key map as the application registers it.
const Keymap& app_keymap() {
    // Built once, on the first call, and constant afterwards, so tests cannot influence each other
    // through it. If registration fails, the failure is reported in whichever test called first.
    static const Keymap keymap = [] {
        Keymap k;
        auto status = bind_keys(k);
        EXPECT_TRUE(status) << status.error().full();
        return k;
    }();
    return keymap;
}

std::vector<std::string> keystrokes(const std::vector<KeyBinding>& bindings) {
    std::vector<std::string> out;
    for (const auto& b : bindings) out.push_back(b.keystroke);
    return out;
}

TEST(Keystroke, ParsesTheNotation) {
    struct Case {
        const char* text;
        std::uint8_t modifiers;
        const char* key;
        const char* normalised;
    };
    // Turns a modifier into its bit. Combining two bits with | promotes them to int, hence the
    // outer casts in the table, since braces do not allow that narrowing.
    auto m = [](Modifier x) { return static_cast<std::uint8_t>(x); };
    // Modifiers may be written in any order, but text() puts them in one: shift-cmd-z comes back
    // as cmd-shift-z. In "cmd--" the first dash separates and the second is the key itself.
    const Case cases[] = {
        {"j", 0, "j", "j"},
        {"shift-g", m(Modifier::shift), "g", "shift-g"},
        {"cmd-shift-]", static_cast<std::uint8_t>(m(Modifier::cmd) | m(Modifier::shift)), "]", "cmd-shift-]"},
        {"shift-cmd-z", static_cast<std::uint8_t>(m(Modifier::cmd) | m(Modifier::shift)), "z", "cmd-shift-z"},
        {"ctrl-cmd-space", static_cast<std::uint8_t>(m(Modifier::ctrl) | m(Modifier::cmd)), "space",
         "ctrl-cmd-space"},
        {"fn-alt-f5", static_cast<std::uint8_t>(m(Modifier::fn) | m(Modifier::alt)), "f5", "fn-alt-f5"},
        {"cmd-,", m(Modifier::cmd), ",", "cmd-,"},
        {"cmd--", m(Modifier::cmd), "-", "cmd--"},
        {"pagedown", 0, "pagedown", "pagedown"},
    };
    for (const Case& c : cases) {
        auto k = Keystroke::parse(c.text);
        ASSERT_TRUE(k) << c.text;
        EXPECT_EQ(k->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(k->key, c.key) << c.text;
        EXPECT_EQ(k->text(), c.normalised);
    }
    // Rejected are empty parts, unknown or repeated modifiers, capital letters, function keys
    // outside the known range and unknown key names. A capital is written with shift, as in
    // shift-g.
    for (const char* bad : {"", "-", "cmd-", "-j", "hyper-j", "cmd-cmd-j", "shift-G", "f13", "f0", "return",
                            "ctrl-enterr", "ctrl--j", "é"}) {
        auto k = Keystroke::parse(bad);
        EXPECT_FALSE(k) << bad;
        if (!k) {
            // The message must quote the whole text as it was written, so that a faulty binding
            // can be found from the error alone.
            EXPECT_NE(k.error().message().find(std::string("\"") + bad + "\""), std::string::npos);
        }
    }
}

TEST(Keystroke, ContextPredicates) {
    // Names joined by && must all be present in one context. Their order does not matter, and
    // extra names do no harm.
    auto multiline = ContextPredicate::parse("TextInput && multiline");
    ASSERT_TRUE(multiline);
    EXPECT_TRUE(multiline->matches(ctx({"TextInput", "multiline"})));
    EXPECT_TRUE(multiline->matches(ctx({"multiline", "TextInput", "other"})));
    EXPECT_FALSE(multiline->matches(ctx({"TextInput"})));
    EXPECT_EQ(multiline->text(), "TextInput && multiline");

    auto anywhere = ContextPredicate::parse("");
    ASSERT_TRUE(anywhere);
    EXPECT_TRUE(anywhere->is_anywhere());
    // An empty predicate does not match a given context. Code that looks up bindings has to ask
    // is_anywhere separately, or bindings without a context would never be found.
    EXPECT_FALSE(anywhere->matches(ctx({"DiffView"})));

    for (const char* bad : {"&&", "TextInput &&", "Text Input", "DiffView || Composer", "!DiffView"})
        EXPECT_FALSE(ContextPredicate::parse(bad)) << bad;
}

TEST(KeyBindings, AdditionsInRegistrationOrder) {
    EXPECT_EQ(text_input_bindings("alt").size(), 34u);
    // The argument is the modifier for word-wise keys and becomes part of the keystroke, here
    // giving alt-backspace.
    EXPECT_EQ(text_input_bindings("alt")[3].keystroke, "alt-backspace");
    EXPECT_EQ(text_input_bindings("alt")[33].keystroke, "ctrl-cmd-space");

    auto views = view_bindings();
    std::vector<std::size_t> sizes;
    for (const auto& addition : views) sizes.push_back(addition.size());
    // The order of the lists matters as well as their sizes: the main list comes last, and the
    // tests that derive twins fetch it with back().
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 10, 9, 6, 6, 84}));
    // The primary modifier forms the two "-enter" bindings.
    EXPECT_EQ(views[0][0], (KeyBinding{"cmd-enter", a::commit_box::Commit, "CommitBox"}));
    EXPECT_EQ(views[2][5], (KeyBinding{"cmd-enter", a::branch_picker::ConfirmCompare, "BranchPicker"}));
    const auto& main_list = views.back();
    EXPECT_EQ(main_list.front(), (KeyBinding{"cmd-k", a::tavrine::OpenCommandPalette, ""}));
    EXPECT_EQ(main_list[32], (KeyBinding{"escape", a::settings::CloseSettings, "Settings"}));
    EXPECT_EQ(main_list[45], (KeyBinding{"j", a::diff::LineDown, "DiffView"}));
    EXPECT_EQ(main_list.back(), (KeyBinding{"escape", a::diff::CancelComment, "Composer"}));
}

TEST(KeyBindings, NoKeystrokeTwiceInOneContext) {
    // The set is shared by all the lists, so a clash between two of them is caught too. It holds
    // normalised text, which makes shift-cmd-z and cmd-shift-z the same entry. At this stage cmd
    // and ctrl still count as different keys.
    std::set<std::pair<std::string, std::string>> seen;
    auto check = [&](const std::vector<KeyBinding>& addition) {
        for (const auto& b : addition) {
            auto k = Keystroke::parse(b.keystroke);
            // An ASSERT leaves only this lambda, so a bad row ends the check of its own list and
            // the remaining lists are still examined.
            ASSERT_TRUE(k) << b.keystroke;
            auto p = ContextPredicate::parse(b.context);
            ASSERT_TRUE(p) << b.context;
            EXPECT_TRUE(seen.insert({k->text(), p->text()}).second) << b.keystroke << " in " << b.context;
        }
    };
    check(text_input_bindings("alt"));
    auto views = view_bindings();
    for (const auto& addition : views) check(addition);
    // The twins all sit in the TextInput context, so this also shows that none of them takes a key
    // the text field already uses there.
    check(derive_text_input_bindings(views.back()));
}

TEST(KeyBindings, DerivedTwinsAreComputedFromTheMainList) {
    auto derived = derive_text_input_bindings(view_bindings().back());
    EXPECT_EQ(keystrokes(derived),
              (std::vector<std::string>{"j", "k", "space", "shift-space", "g", "shift-g", "n",       "p",
                                        "]", "[", "c",     "shift-c",     "u", "x",       "shift-x", "e",
                                        "m", "w", "s",     "shift-s",     "d", "cmd-z",   "ctrl-z"}));
    // A twin binds the same key to no action inside a text field. It is found before the view's
    // own binding, so a typed letter does not lead straight to a view command.
    for (const auto& b : derived) {
        EXPECT_EQ(b.action, a::NoAction);
        EXPECT_EQ(b.context, "TextInput");
    }

    struct Case {
        const char* name;
        KeyBinding binding;
        const char* twin;  // nullptr: none
    };
    // A twin is made for a single character or space, with no modifier other than shift, whatever
    // the context of the binding. UndoDiscard is the exception and gets one with any modifiers.
    // The twin's keystroke is in normalised order, so shift-cmd-y yields cmd-shift-y.
    const Case cases[] = {
        {"plain letter", {"q", a::diff::Top, "DiffView"}, "q"},
        {"shifted letter", {"shift-q", a::diff::Top, "DiffView"}, "shift-q"},
        {"plain space", {"space", a::diff::Top, ""}, "space"},
        {"alt letter", {"alt-q", a::diff::Top, "DiffView"}, nullptr},
        {"ctrl letter", {"ctrl-q", a::diff::Top, "DiffView"}, nullptr},
        {"fn letter", {"fn-q", a::diff::Top, "DiffView"}, nullptr},
        {"two-character key", {"f5", a::tavrine::Refresh, ""}, nullptr},
        {"named key", {"escape", a::diff::ClearSelection, "DiffView"}, nullptr},
        {"undo discard with any modifiers",
         {"shift-cmd-y", a::tavrine::UndoDiscard, "DiffView"},
         "cmd-shift-y"},
    };
    for (const Case& c : cases) {
        std::vector<KeyBinding> list = {c.binding};
        auto twins = derive_text_input_bindings(list);
        if (!c.twin) {
            EXPECT_TRUE(twins.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(twins.size(), 1u) << c.name;
        EXPECT_EQ(twins[0], (KeyBinding{c.twin, a::NoAction, "TextInput"})) << c.name;
    }
}

TEST(LinuxProfile, TranslatesOnceAtRegistration) {
    const Keymap& keymap = app_keymap();
    for (const Binding& b : keymap.bindings()) {
        // After registration cmd has been replaced by ctrl, and fn does not occur. The notation
        // from the list survives in written, which the messages here use to name the row.
        EXPECT_FALSE(b.keystroke.has(Modifier::cmd)) << b.written;
        EXPECT_FALSE(b.keystroke.has(Modifier::fn)) << b.written;
    }
    // Every pair cmd-x / ctrl-x of one action leaves one binding: 34 - 7 dropped text-field bindings,
    // 34 bindings of the view additions, 84 - 18 pairs in the main list, 23 - 1 pair among the twins.
    EXPECT_EQ(keymap.bindings().size(), 27u + 34u + 66u + 22u);
    // Translation can make two different keystrokes equal, as with cmd-z and ctrl-z. Counting by
    // translated keystroke and context shows that no such pair is left; the same key in two
    // contexts is counted separately.
    std::map<std::tuple<std::string, std::string>, int> places;
    for (const Binding& b : keymap.bindings()) ++places[{b.keystroke.text(), b.context.text()}];
    for (const auto& [place, n] : places)
        EXPECT_EQ(n, 1) << std::get<0>(place) << " in " << std::get<1>(place);

    // The order of registration survives: the collapsed pair keeps the place of its first binding.
    auto index_of = [&](ActionId action) {
        // The pointer returned by first_binding points into the array behind bindings(), so
        // subtracting its start gives the position. An action without a binding gives -1.
        const Binding* b = keymap.first_binding(action);
        return b ? b - keymap.bindings().data() : -1;
    };
    EXPECT_EQ(index_of(a::text_input::Backspace), 0);
    EXPECT_LT(index_of(a::commit_box::Commit), index_of(a::commit_list::NextCommit));
    EXPECT_LT(index_of(a::tavrine::OpenCommandPalette), index_of(a::tavrine::OpenRepo));
    EXPECT_EQ(keymap.first_binding(a::tavrine::OpenCommandPalette)->written, "cmd-k");
    // The twins are registered last, and their list ends with cmd-z and ctrl-z. Both become Ctrl+Z
    // with no action, and the first of them stays, so the final entry was written as cmd-z.
    EXPECT_EQ(keymap.bindings().back().written, "cmd-z");
    EXPECT_TRUE(keymap.bindings().back().action.is_no_op());
}

TEST(LinuxProfile, TextFieldKeys) {
    const Keymap& keymap = app_keymap();
    // Resolves a key in a chain of one context, so no outer view can supply an action. A dash
    // stands for an empty result.
    auto field = [&](const char* keystroke, std::initializer_list<const char*> context = {"TextInput"}) {
        std::vector<KeyContext> chain = {ctx(context)};
        auto found = keymap.resolve(key(keystroke), chain);
        return found.empty() ? std::string("-") : std::string(found.front().name());
    };
    struct Case {
        const char* keystroke;
        const char* action;  // "-": nothing
    };
    const Case cases[] = {
        {"ctrl-a", "text_input::SelectAll"},
        {"ctrl-left", "text_input::WordLeft"},
        {"ctrl-right", "text_input::WordRight"},
        {"ctrl-shift-left", "text_input::SelectWordLeft"},
        {"ctrl-shift-right", "text_input::SelectWordRight"},
        {"ctrl-backspace", "text_input::DeleteWordLeft"},
        {"home", "text_input::Home"},
        {"end", "text_input::End"},
        {"shift-home", "text_input::SelectHome"},
        {"shift-end", "text_input::SelectEnd"},
        {"ctrl-c", "text_input::Copy"},
        {"ctrl-v", "text_input::Paste"},
        {"ctrl-x", "text_input::Cut"},
        {"shift-backspace", "text_input::Backspace"},
        {"ctrl-e", "-"},
        {"ctrl-space", "-"},
        {"alt-left", "-"},
        {"alt-backspace", "-"},
        {"enter", "-"},
        {"up", "-"},
        {"ctrl-shift-backspace", "text_input::DeleteToStart"},
    };
    for (const Case& c : cases) EXPECT_EQ(field(c.keystroke), c.action) << c.keystroke;
    // The same key gave nothing in a plain field above. Enter is bound for fields that also carry
    // the multiline name.
    EXPECT_EQ(field("enter", {"TextInput", "multiline"}), "text_input::Newline");
    EXPECT_EQ(field("shift-down", {"TextInput", "multiline"}), "text_input::SelectDown");
    // Deleting to the start keeps a key here, and its hint names that key.
    EXPECT_EQ(keymap.hint(a::text_input::DeleteToStart), "Ctrl+Shift+Backspace");
    EXPECT_EQ(keymap.first_binding(a::text_input::DeleteToStart)->written, "cmd-backspace");
}

TEST(LinuxProfile, EveryDroppedOrMovedRowNamesARealBinding) {
    // The text-field list is built with the profile's own word modifier, so the rows are compared
    // with the bindings that this profile really registers.
    std::vector<KeyBinding> all = text_input_bindings(linux_profile().word_modifier);
    for (const auto& addition : view_bindings()) all.insert(all.end(), addition.begin(), addition.end());
    for (const DroppedBinding& row : linux_profile().dropped) {
        auto dropped = Keystroke::parse(row.keystroke);
        ASSERT_TRUE(dropped) << row.keystroke;
        // Keystrokes are compared after parsing, so the order of modifiers in a row is free. The
        // context is compared as plain text and must be spelled exactly as in the binding. A row
        // that matches nothing would have no effect, for instance after a binding was renamed.
        bool found = std::ranges::any_of(all, [&](const KeyBinding& b) {
            auto k = Keystroke::parse(b.keystroke);
            return k && *k == *dropped && b.context == row.context;
        });
        EXPECT_TRUE(found) << row.keystroke << " in " << row.context;
        EXPECT_FALSE(row.reason.empty());
    }
    for (const MovedBinding& row : linux_profile().moved) {
        auto from = Keystroke::parse(row.keystroke);
        ASSERT_TRUE(from) << row.keystroke;
        // The target has to parse as well, since it replaces the keystroke of the binding.
        EXPECT_TRUE(Keystroke::parse(row.to)) << row.to;
        bool found = std::ranges::any_of(all, [&](const KeyBinding& b) {
            auto k = Keystroke::parse(b.keystroke);
            return k && *k == *from && b.context == row.context;
        });
        EXPECT_TRUE(found) << row.keystroke << " in " << row.context;
        EXPECT_FALSE(row.reason.empty());
    }
}

TEST(Keymap, ResolvesNearestContextFirst) {
    const Keymap& keymap = app_keymap();
    auto names = [&](const char* keystroke, std::vector<KeyContext> chain) {
        std::vector<std::string> out;
        for (ActionId id : keymap.resolve(key(keystroke), chain)) out.emplace_back(id.name());
        return out;
    };
    // Chains run from the focused element outwards to the window. Elements without a name appear
    // as empty contexts, which match no named predicate and must not stop the walk.
    std::vector<KeyContext> composer_field = {ctx({"TextInput"}), ctx({"Composer"}), ctx({}),
                                              ctx({"DiffView"}),  ctx({}),           ctx({"Workspace"})};
    std::vector<KeyContext> diff_view = {ctx({"DiffView"}), ctx({}), ctx({"Workspace"})};
    std::vector<KeyContext> picker_field = {ctx({"TextInput"}), ctx({"BranchPicker"}), ctx({"Workspace"})};

    // The result lists each match, nearest first. In the field the twin of j precedes LineDown
    // from the diff view further out; with the diff view focused the twin does not apply.
    EXPECT_EQ(names("j", composer_field), (std::vector<std::string>{"ui::NoAction", "diff::LineDown"}));
    EXPECT_EQ(names("j", diff_view), (std::vector<std::string>{"diff::LineDown"}));
    EXPECT_EQ(names("escape", composer_field),
              (std::vector<std::string>{"diff::CancelComment", "diff::ClearSelection"}));
    // Ctrl+P is bound both in the picker and for pushing. The picker is nearer, so its action
    // comes first, and without the picker in the chain Push is left alone.
    EXPECT_EQ(names("ctrl-p", picker_field),
              (std::vector<std::string>{"branch_picker::SelectPrev", "tavrine::Push"}));
    EXPECT_EQ(names("ctrl-p", diff_view), (std::vector<std::string>{"tavrine::Push"}));
    EXPECT_EQ(names("ctrl-enter", composer_field), (std::vector<std::string>{"diff::SubmitComment"}));
    EXPECT_EQ(names("f5", composer_field), (std::vector<std::string>{"tavrine::Refresh"}));
    EXPECT_EQ(names("ctrl-z", composer_field),
              (std::vector<std::string>{"ui::NoAction", "tavrine::UndoDiscard"}));
    EXPECT_TRUE(names("alt-4", diff_view).empty());
    EXPECT_EQ(names("alt-3", diff_view), (std::vector<std::string>{"tavrine::Tab3"}));
}

TEST(Keymap, AdditionsFailWholeOnConflictOrBadText) {
    Keymap keymap;
    std::vector<KeyBinding> first = {{"cmd-y", a::diff::Top, "DiffView"}};
    ASSERT_TRUE(keymap.add(first));

    struct Case {
        const char* name;
        std::vector<KeyBinding> addition;
        const char* message_part;
    };
    // Several rows begin with a valid binding for q and fail on the second entry. An addition that
    // stored entries as it went would leave q behind, which the size check after each row would
    // reveal.
    const Case cases[] = {
        {"collapses onto an earlier addition",
         {{"q", a::diff::Bottom, "DiffView"}, {"ctrl-y", a::diff::Bottom, "DiffView"}},
         "\"cmd-y\" and \"ctrl-y\""},
        {"collapses within the addition",
         {{"cmd-q", a::diff::Top, ""}, {"ctrl-q", a::diff::Bottom, ""}},
         "Ctrl+Q"},
        {"bad keystroke", {{"q", a::diff::Bottom, "DiffView"}, {"cmd-hyper", a::diff::Top, ""}}, "cmd-hyper"},
        {"bad context", {{"q", a::diff::Bottom, "DiffView"}, {"r", a::diff::Top, "Diff View"}}, "Diff View"},
        {"no fn key here", {{"fn-f5", a::tavrine::Refresh, ""}}, "Fn"},
    };
    for (const Case& c : cases) {
        auto status = keymap.add(c.addition);
        ASSERT_FALSE(status) << c.name;
        // For a clash the message names both notations as written, since cmd-y and ctrl-y look
        // different in the lists and become equal only through translation.
        EXPECT_NE(status.error().full().find(c.message_part), std::string::npos)
            << c.name << ": " << status.error().full();
        EXPECT_EQ(keymap.bindings().size(), 1u) << c.name;
    }
    // The same action collapses quietly; a different context is a different place.
    std::vector<KeyBinding> fine = {{"ctrl-y", a::diff::Top, "DiffView"},
                                    {"ctrl-y", a::diff::Bottom, "Composer"}};
    // The first entry matches the existing cmd-y in key, context and action, so it adds nothing.
    // The second has another context and is stored, which makes 1 + 1 = 2 bindings.
    ASSERT_TRUE(keymap.add(fine));
    EXPECT_EQ(keymap.bindings().size(), 2u);
}

TEST(Keymap, HintsComeFromTheLiveBinding) {
    const Keymap& keymap = app_keymap();
    struct Case {
        ActionId action;
        const char* hint;
    };
    // An action can have several keys but shows one hint: Refresh gives Ctrl+R although F5 reaches
    // it too. Actions with no key in this map give an empty string.
    const Case cases[] = {
        {a::tavrine::Pull, "Ctrl+Shift+P"},
        {a::tavrine::CloseTab, "Ctrl+W"},
        {a::tavrine::NextTab, "Ctrl+Tab"},
        {a::tavrine::PrevTab, "Ctrl+Shift+Tab"},
        {a::tavrine::Refresh, "Ctrl+R"},
        {a::tavrine::OpenSettings, "Ctrl+,"},
        {a::tavrine::UndoDiscard, "Ctrl+Z"},
        {a::tavrine::Quit, "Ctrl+Q"},
        {a::diff::NextHunk, "N"},
        {a::diff::NextFile, "]"},
        {a::diff::PageUp, "Shift+Space"},
        {a::diff::Bottom, "End"},
        {a::diff::SubmitComment, "Ctrl+Enter"},
        {a::branch_picker::ConfirmWorktree, "Alt+Enter"},
        {a::branch_picker::Cancel, "Esc"},
        {a::text_input::WordLeft, "Ctrl+Left"},
        {a::tavrine::About, ""},
        {a::tavrine::CheckForUpdates, ""},
        {a::tavrine::InstallCli, ""},
        {a::text_input::ShowCharacterPalette, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(keymap.hint(c.action), c.hint) << c.action.name();
    // Hints list modifiers in a fixed order, whatever their order in the text. A keystroke can be
    // formatted this way even with fn, which the key map itself refuses to register.
    EXPECT_EQ(key("fn-ctrl-alt-shift-f12").hint(), "Fn+Ctrl+Alt+Shift+F12");
}

}  // namespace
}  // namespace tavrine::app::ui
