// The key map: which keystroke, in which key context, dispatches which action. Bindings are written as
// modifiers and one key joined by "-" ("cmd-shift-p", "cmd" the primary modifier) and translated once,
// when they are added, by a key profile; the Linux profile turns the primary modifier into Ctrl and
// drops what has no place on this platform. A keystroke is resolved against the contexts of the focused
// widget and its ancestors, nearest first.
#pragma once

#include "ui/actions.h"

#include "error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::app::ui {

enum class Modifier : std::uint8_t {
    fn = 1 << 0,
    ctrl = 1 << 1,
    alt = 1 << 2,
    cmd = 1 << 3,  // the primary modifier of the notation; no live binding carries it on Linux
    shift = 1 << 4,
};

// Modifiers and one key name: "j", "]", "enter", "space", "f5". Letters are lower case; a capital is
// "shift-" and the letter.
struct Keystroke {
    std::uint8_t modifiers = 0;
    std::string key;

    [[nodiscard]] static Result<Keystroke> parse(std::string_view text);
    [[nodiscard]] bool has(Modifier m) const { return (modifiers & static_cast<std::uint8_t>(m)) != 0; }
    // Back to the notation, modifiers in the order fn, ctrl, alt, cmd, shift: "ctrl-shift-p".
    [[nodiscard]] std::string text() const;
    // As a person reads it on this platform: "Ctrl+Shift+P", "Esc", "]".
    [[nodiscard]] std::string hint() const;

    bool operator==(const Keystroke&) const = default;
};

// The identifiers one widget declares ("DiffView"; "TextInput" and "multiline" on a multi-line field).
using KeyContext = std::vector<std::string>;

// "DiffView" or "TextInput && multiline": holds when one widget's context has every identifier. The
// empty predicate belongs to bindings that work anywhere in the window.
class ContextPredicate {
public:
    ContextPredicate() = default;
    [[nodiscard]] static Result<ContextPredicate> parse(std::string_view text);

    [[nodiscard]] bool is_anywhere() const { return all_of_.empty(); }
    [[nodiscard]] bool matches(const KeyContext& context) const;
    [[nodiscard]] std::string text() const;

    bool operator==(const ContextPredicate&) const = default;

private:
    std::vector<std::string> all_of_;
};

// One binding as the program writes it: design notation, the action, the context predicate.
struct KeyBinding {
    std::string keystroke;
    ActionId action;
    std::string context;

    bool operator==(const KeyBinding&) const = default;
};

// One binding of the live key map, after the profile.
struct Binding {
    Keystroke keystroke;
    ActionId action;
    ContextPredicate context;
    std::string written;  // the keystroke as the program wrote it, for messages
};

// A design binding that a profile leaves out, with the reason.
struct DroppedBinding {
    std::string_view context;
    std::string_view keystroke;
    std::string_view reason;
};

// A design binding that a profile keeps under another keystroke, because its own translation means
// something else here. `to` is written as the platform's keystroke ("ctrl-shift-backspace").
struct MovedBinding {
    std::string_view context;
    std::string_view keystroke;
    std::string_view to;
    std::string_view reason;
};

struct KeyProfile {
    // The modifier the text field's word motions are formed with.
    std::string_view word_modifier;
    // What the primary modifier becomes.
    Modifier primary;
    std::span<const DroppedBinding> dropped;
    std::span<const MovedBinding> moved;
};

[[nodiscard]] const KeyProfile& linux_profile();

class Keymap {
public:
    explicit Keymap(const KeyProfile& profile = linux_profile()) : profile_(&profile) {}

    [[nodiscard]] const KeyProfile& profile() const { return *profile_; }

    // One addition, all or nothing. A keystroke the profile turns into one already bound in the same
    // context collapses into that binding when both name the same action; naming different actions it
    // is an error, as is a text that does not parse.
    Status add(std::span<const KeyBinding> bindings);

    [[nodiscard]] std::span<const Binding> bindings() const { return bindings_; }

    // The actions bound to `keystroke` for a focus chain (`chain[0]` is the focused widget's context,
    // the last entry the window's), best first: the nearest context that has a binding, then outer
    // ones, then the bindings that work anywhere.
    [[nodiscard]] std::vector<ActionId> resolve(const Keystroke& keystroke,
                                                std::span<const KeyContext> chain) const;

    // The first live binding of `action`, if any; its hint text ("Ctrl+Shift+P"), or empty.
    [[nodiscard]] const Binding* first_binding(ActionId action) const;
    [[nodiscard]] std::string hint(ActionId action) const;

private:
    Result<std::optional<Binding>> translate(const KeyBinding& binding) const;

    const KeyProfile* profile_;
    std::vector<Binding> bindings_;
};

}  // namespace tavrine::app::ui
