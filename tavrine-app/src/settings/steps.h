// The ladders the three steppers of the settings panel move along, and what each shows: pure functions
// of the stored values, which may be anything a hand-edited state file brought in.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "services/state.h"

namespace tavrine::app::settings {

inline constexpr std::array<uint32_t, 10> CONTEXT_STEPS{0, 1, 2, 3, 5, 8, 10, 20, 50, 9999};
inline constexpr std::array<uint32_t, 7> FETCH_INTERVALS{1, 2, 5, 10, 15, 30, 60};
inline constexpr std::array<uint64_t, 3> TAB_WIDTHS{2, 4, 8};
// 9999 context lines or more stand for the whole file.
inline constexpr uint32_t ALL_CONTEXT = 9999;

enum class Step : uint8_t { Down, Up };

// The next value along each ladder, before normalisation.
[[nodiscard]] uint32_t step_context(uint32_t value, Step step);
[[nodiscard]] float step_font_size(float value, Step step);
[[nodiscard]] uint32_t step_fetch_interval(uint32_t value, Step step);

// What one stepper shows: its value text and which of its buttons are enabled.
struct StepperView {
    std::string value;
    bool down = false;
    bool up = false;
    bool operator==(const StepperView&) const = default;
};

enum class StepperKind : uint8_t { Context, FontSize, FetchInterval };

[[nodiscard]] StepperView stepper_view(StepperKind kind, const Settings& settings);
// The settings with one step of `kind` applied (the change a button click makes).
void apply_step(StepperKind kind, Step step, Settings& settings);

// The shortest decimal form of a font size, without a fraction when whole ("13", "12.5").
[[nodiscard]] std::string font_size_text(float value);

}  // namespace tavrine::app::settings
