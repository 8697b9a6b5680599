/*
 * Works out the next value of a stepped setting and what its stepper shows. apply_step writes the
 * new value into the settings, while stepper_view turns the stored value into a text and two
 * flags, for stepping down and up. Both choose the field by kind, so a new kind needs a case in
 * each.
 */
#include "settings/steps.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "services/i18n.h"

namespace tavrine::app::settings {
namespace {

// The largest rung below `value`, or `value` itself when none lies below.
template <class Ladder>
uint32_t rung_below(const Ladder& ladder, uint32_t value) {
    // The last match wins, so the ladder must be in ascending order. A value between two rungs
    // moves to the nearer lower one.
    uint32_t out = value;
    for (uint32_t rung : ladder) {
        if (rung < value) out = rung;
    }
    return out;
}

template <class Ladder>
uint32_t rung_above(const Ladder& ladder, uint32_t value) {
    for (uint32_t rung : ladder) {
        if (rung > value) return rung;
    }
    return value;
}

}  // namespace

// Up from 50 or more leaves the ladder for ALL_CONTEXT; Down from there returns to the highest
// rung below it.
uint32_t step_context(uint32_t value, Step step) {
    if (step == Step::Up) return value >= 50 ? ALL_CONTEXT : rung_above(CONTEXT_STEPS, value);
    return rung_below(CONTEXT_STEPS, value);
}

float step_font_size(float value, Step step) {
    // Halves round away from zero, so 12.5 steps to 14 and to 12.
    return std::round(step == Step::Up ? value + 1.0f : value - 1.0f);
}

uint32_t step_fetch_interval(uint32_t value, Step step) {
    if (step == Step::Up) return value == 0 ? 1 : rung_above(FETCH_INTERVALS, value);
    // Stepping down never reaches 0: 1 stays 1, and a stored 0 stays until Up makes it 1.
    if (value <= 1) return value;
    return rung_below(FETCH_INTERVALS, value);
}

std::string font_size_text(float value) { return fmt::format("{}", value); }

StepperView stepper_view(StepperKind kind, const Settings& s) {
    switch (kind) {
    case StepperKind::Context:
        return {s.context >= ALL_CONTEXT ? t("settings-context-all") : fmt::format("{}", s.context),
                s.context != 0, s.context < ALL_CONTEXT};
    case StepperKind::FontSize:
        return {font_size_text(s.font_size), s.font_size > 10.0f, s.font_size < 20.0f};
    case StepperKind::FetchInterval:
        // With automatic fetching off both directions are disabled, though the interval is still
        // shown.
        return {t("settings-minutes", {{"minutes", s.fetch_interval}}), s.fetch_interval >= 2 && s.auto_fetch,
                s.fetch_interval < 60 && s.auto_fetch};
    }
    return {};
}

void apply_step(StepperKind kind, Step step, Settings& s) {
    switch (kind) {
    case StepperKind::Context: s.context = step_context(s.context, step); break;
    case StepperKind::FontSize: s.font_size = step_font_size(s.font_size, step); break;
    case StepperKind::FetchInterval: s.fetch_interval = step_fetch_interval(s.fetch_interval, step); break;
    }
}

}  // namespace tavrine::app::settings
