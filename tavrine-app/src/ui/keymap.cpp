/*
 * Turns written key bindings into live ones and tells which actions a keystroke stands for.
 * `Keymap::add` passes each binding through `translate`, which parses both texts, applies the
 * profile's dropped and moved lists and replaces "cmd" with the primary modifier. The results join
 * `bindings_` only once the whole addition has succeeded. `resolve`, `first_binding` and `hint`
 * all read that one list, so the order of registration decides which of several matches comes
 * first.
 */
#include "ui/keymap.h"

#include "text/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace tavrine::app::ui {
namespace {

// `Keystroke::parse` looks a modifier up by `name`, `text()` writes `name` back and `hint()` shows
// `hint`. Each modifier that `hint()` walks needs a row, because it uses the search result without
// checking for the end.
struct ModifierName {
    Modifier modifier;
    std::string_view name;  // in the notation
    std::string_view hint;  // as shown
};
// In the notation's order, which is also the order of `Keystroke::text()`.
constexpr std::array<ModifierName, 5> modifier_names = {{
    {Modifier::fn, "fn", "Fn"},
    {Modifier::ctrl, "ctrl", "Ctrl"},
    {Modifier::alt, "alt", "Alt"},
    {Modifier::cmd, "cmd", "Cmd"},
    {Modifier::shift, "shift", "Shift"},
}};

// The keys with names of their own. Single characters and function keys are recognised by rule
// instead, so they have no row.
struct KeyName {
    std::string_view name;
    std::string_view hint;
};
constexpr std::array<KeyName, 14> named_keys = {{
    {"enter", "Enter"},
    {"tab", "Tab"},
    {"escape", "Esc"},
    {"space", "Space"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"pageup", "PgUp"},
    {"pagedown", "PgDown"},
    {"home", "Home"},
    {"end", "End"},
    {"backspace", "Backspace"},
    {"delete", "Del"},
}};

// Accepts "f1" to "f12". The last test refuses a leading zero, so "f05" fails although its number
// is 5, and each key keeps a single spelling. A lone "f" is too short and counts as the letter.
bool is_function_key(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'f') return false;
    int n = 0;
    for (char c : key.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 12 && key[1] != '0';
}

// A single character must be printable ASCII, neither a blank nor a capital: the blank is written
// "space", and "P" is written "shift-p". Keystrokes can therefore be compared by their key text
// alone.
bool is_key_name(std::string_view key) {
    if (key.size() == 1) {
        unsigned char c = key[0];
        return c > ' ' && c < 0x7f && !std::isupper(c);
    }
    return is_function_key(key) ||
           std::ranges::any_of(named_keys, [&](const KeyName& k) { return k.name == key; });
}

// The Linux profile. The primary modifier becomes Ctrl and so do the text field's word motions
// (Ctrl+Left, Ctrl+Backspace); what then lands on a keystroke that already means something else, and
// what has no counterpart here, is left out.
constexpr std::array<DroppedBinding, 7> linux_dropped = {{
    {"TextInput", "ctrl-a", "Emacs-style line start; Ctrl+A selects all"},
    {"TextInput", "ctrl-e", "Emacs-style line end; End goes to the line's end"},
    {"TextInput", "cmd-left", "Ctrl+Left moves by a word; Home goes to the line's start"},
    {"TextInput", "cmd-right", "Ctrl+Right moves by a word; End goes to the line's end"},
    {"TextInput", "cmd-shift-left", "Ctrl+Shift+Left selects by a word; Shift+Home selects to the start"},
    {"TextInput", "cmd-shift-right", "Ctrl+Shift+Right selects by a word; Shift+End selects to the end"},
    {"TextInput", "ctrl-cmd-space", "no system character palette"},
}};

// Ctrl+Backspace deletes the word before the caret, so deleting to the start takes Shift as well, as
// in other Linux editors.
constexpr std::array<MovedBinding, 1> linux_moved = {{
    {"TextInput", "cmd-backspace", "ctrl-shift-backspace",
     "Ctrl+Backspace deletes the word before the caret"},
}};

// Word motions and the primary modifier both become Ctrl here, so "cmd-left" and a word motion on
// "ctrl-left" would meet on Ctrl+Left. The two lists above settle such clashes before
// `Keymap::add` would report them.
constexpr KeyProfile linux_keys{"ctrl", Modifier::ctrl, linux_dropped, linux_moved};

}  // namespace

// For "cmd-shift-p" the last "-" is at 9, leaving the key "p" and the modifiers "cmd-shift". For
// "ctrl--" the cut is at 4, leaving "-" and "ctrl". Modifiers may come in any order, since they
// end up as bits of one mask.
Result<Keystroke> Keystroke::parse(std::string_view text) {
    Keystroke keystroke;
    std::string_view rest = text;
    // The key is what follows the last "-", except that a trailing "--" is the minus key.
    std::size_t cut = rest.ends_with("--") ? rest.size() - 2 : rest.rfind('-');
    std::string_view key = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    std::string_view mods = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
    if (!is_key_name(key)) return fail(fmt::format("\"{}\" is not a keystroke: no key \"{}\"", text, key));
    if (cut != std::string_view::npos) {
        for (std::string_view name : text::split(mods, '-')) {
            auto it = std::ranges::find(modifier_names, name, &ModifierName::name);
            if (it == modifier_names.end())
                return fail(fmt::format("\"{}\" is not a keystroke: no modifier \"{}\"", text, name));
            // Setting the same bit twice would change nothing, so without this test a repeated
            // modifier would pass unnoticed.
            if (keystroke.has(it->modifier))
                return fail(fmt::format("\"{}\" is not a keystroke: \"{}\" given twice", text, name));
            keystroke.modifiers |= static_cast<std::uint8_t>(it->modifier);
        }
    }
    keystroke.key = std::string(key);
    return keystroke;
}

std::string Keystroke::text() const {
    std::string out;
    for (const auto& m : modifier_names) {
        if (has(m.modifier)) {
            out += m.name;
            out += '-';
        }
    }
    return out + key;
}

// Uses an order of its own rather than the table's, in which Alt would come before Cmd.
std::string Keystroke::hint() const {
    std::string out;
    // Read in the order people name them here: Ctrl, Alt, Shift.
    for (Modifier m : {Modifier::fn, Modifier::cmd, Modifier::ctrl, Modifier::alt, Modifier::shift}) {
        if (has(m)) {
            out += std::ranges::find(modifier_names, m, &ModifierName::modifier)->hint;
            out += '+';
        }
    }
    if (auto it = std::ranges::find(named_keys, key, &KeyName::name); it != named_keys.end())
        return out + std::string(it->hint);
    if (is_function_key(key)) return out + "F" + key.substr(1);
    // A parsed key that gets this far is a single character, so its first one is the whole key;
    // "p" becomes "P" and "]" stays as it is.
    return out + static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
}

// Blank text gives the empty predicate, but an empty name beside "&&" is an error, so "TextInput
// &&" fails. Names keep their written order and equality compares them in that order: "a && b" and
// "b && a" match the same widgets yet count as different contexts.
Result<ContextPredicate> ContextPredicate::parse(std::string_view text) {
    ContextPredicate predicate;
    if (text::trim(text).empty()) return predicate;
    std::string_view rest = text;
    while (true) {
        std::size_t cut = rest.find("&&");
        std::string_view name = text::trim(rest.substr(0, cut));
        bool identifier = !name.empty() && std::ranges::all_of(name, [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        });
        if (!identifier) return fail(fmt::format("\"{}\" is not a key context predicate", text));
        predicate.all_of_.emplace_back(name);
        if (cut == std::string_view::npos) break;
        rest = rest.substr(cut + 2);
    }
    return predicate;
}

bool ContextPredicate::matches(const KeyContext& context) const {
    if (all_of_.empty()) return false;  // bindings that work anywhere are not matched against a widget
    return std::ranges::all_of(
        all_of_, [&](const std::string& name) { return std::ranges::find(context, name) != context.end(); });
}

std::string ContextPredicate::text() const {
    std::string out;
    for (const auto& name : all_of_) {
        if (!out.empty()) out += " && ";
        out += name;
    }
    return out;
}

const KeyProfile& linux_profile() { return linux_keys; }

// An empty optional means the profile drops the binding; an error means it cannot be bound. Both
// lists are compared with the keystroke as written, before "cmd" is replaced: "ctrl-a" in
// "TextInput" is dropped, while "cmd-a" there goes on to become Ctrl+A. The context must be equal,
// so an entry for "TextInput" leaves "TextInput && multiline" alone.
Result<std::optional<Binding>> Keymap::translate(const KeyBinding& binding) const {
    Keystroke keystroke = TRY(Keystroke::parse(binding.keystroke));
    ContextPredicate context = TRY(ContextPredicate::parse(binding.context));
    for (const DroppedBinding& dropped : profile_->dropped) {
        auto dropped_keystroke = Keystroke::parse(dropped.keystroke);
        auto dropped_context = ContextPredicate::parse(dropped.context);
        if (dropped_keystroke && dropped_context && *dropped_keystroke == keystroke &&
            *dropped_context == context)
            return std::optional<Binding>();
    }
    for (const MovedBinding& moved : profile_->moved) {
        auto from = Keystroke::parse(moved.keystroke);
        auto from_context = ContextPredicate::parse(moved.context);
        if (from && from_context && *from == keystroke && *from_context == context) {
            // The target is already a platform keystroke and skips the replacement of "cmd" below.
            Keystroke to = TRY(Keystroke::parse(moved.to));
            return std::optional<Binding>(
                Binding{std::move(to), binding.action, std::move(context), binding.keystroke});
        }
    }
    if (keystroke.has(Modifier::fn))
        return fail(fmt::format("\"{}\": this platform has no Fn modifier", binding.keystroke));
    if (keystroke.has(Modifier::cmd)) {
        // "cmd-shift-p" has the mask 8 + 16 = 24; clearing cmd leaves 16, and adding ctrl gives
        // 18, "ctrl-shift-p".
        keystroke.modifiers &= ~static_cast<std::uint8_t>(Modifier::cmd);
        keystroke.modifiers |= static_cast<std::uint8_t>(profile_->primary);
    }
    return std::optional<Binding>(
        Binding{std::move(keystroke), binding.action, std::move(context), binding.keystroke});
}

Status Keymap::add(std::span<const KeyBinding> bindings) {
    std::vector<Binding> added;
    for (const KeyBinding& binding : bindings) {
        auto translated = translate(binding);
        if (!translated) return fail(translated.error().context("cannot bind keys"));
        if (!*translated) continue;
        Binding& live = **translated;
        auto same_place = [&](const Binding& b) {
            return b.keystroke == live.keystroke && b.context == live.context;
        };
        // The search covers earlier additions and then this one, so clashes within a single list
        // are found too. The pointer may refer into `added` and is not used after the `push_back`
        // below, which can move the elements.
        const Binding* earlier = nullptr;
        if (auto it = std::ranges::find_if(bindings_, same_place); it != bindings_.end())
            earlier = &*it;
        else if (auto at = std::ranges::find_if(added, same_place); at != added.end())
            earlier = &*at;
        if (earlier && earlier->action == live.action) continue;  // a pair such as cmd-w / ctrl-w
        if (earlier) {
            return fail(
                fmt::format("cannot bind keys: \"{}\" and \"{}\" both become {} in \"{}\", for {} and {}",
                            earlier->written, live.written, live.keystroke.hint(), live.context.text(),
                            earlier->action.name(), live.action.name()));
        }
        added.push_back(std::move(live));
    }
    // Reached only when every binding was accepted; an error above leaves the live map unchanged.
    for (Binding& b : added) bindings_.push_back(std::move(b));
    return {};
}

// The outer loop runs over contexts, so a nearer widget wins even if its binding was registered
// later. An action can appear more than once when several contexts match.
std::vector<ActionId> Keymap::resolve(const Keystroke& keystroke, std::span<const KeyContext> chain) const {
    std::vector<ActionId> found;
    for (const KeyContext& context : chain) {
        for (const Binding& b : bindings_) {
            if (b.keystroke == keystroke && b.context.matches(context)) found.push_back(b.action);
        }
    }
    // Bindings without a context come last, so any widget in the chain can take the keystroke
    // first.
    for (const Binding& b : bindings_) {
        if (b.keystroke == keystroke && b.context.is_anywhere()) found.push_back(b.action);
    }
    return found;
}

// The pointer refers into `bindings_`, so a later `add` may invalidate it.
const Binding* Keymap::first_binding(ActionId action) const {
    auto it = std::ranges::find(bindings_, action, &Binding::action);
    return it == bindings_.end() ? nullptr : &*it;
}

std::string Keymap::hint(ActionId action) const {
    const Binding* b = first_binding(action);
    return b ? b->keystroke.hint() : std::string();
}

}  // namespace tavrine::app::ui
