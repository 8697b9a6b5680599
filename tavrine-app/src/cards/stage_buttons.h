// The small outlined buttons that stage, unstage, mark resolved, put back in conflict or discard a file,
// a hunk or a whole group, and the staging request a click on one of them makes. A click never runs git:
// it hands the request to the repository view (a discard only after the user agreed).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cards/card_elements.h"
#include "diff_rows/diff_event.h"
#include "diff_rows/rows.h"
#include "model/diff_model.h"

namespace tavrine::app::diff_view {

inline constexpr float BUTTON_HEIGHT = 22;
inline constexpr float DISABLED_OPACITY = 0.5f;

struct ButtonSpec {
    std::string id;
    std::string label;
    std::string tooltip;
    std::string key_hint;
    bool disabled = false;
    bool discard = false;  // drawn in the removed colour, which it keeps on hover
    CardAction action;
    [[nodiscard]] float width() const;
};

// `group` is the tag of the files' group (staged turns stage into unstage); `kind` one of "file",
// "hunk", "all", "markers", "resolved", "unresolve", "unreadable".
[[nodiscard]] ButtonSpec stage_buttons(std::string id, uint32_t group, std::string_view kind, bool disabled,
                                       StageTarget target);
[[nodiscard]] ButtonSpec discard_buttons(std::string id, std::string_view kind, bool disabled,
                                         StageTarget target);

// The button's frame and label at `rect` (22 high, centred by the caller).
void place_button(CardElements& out, const ButtonSpec& button, const QRectF& rect);

// What a click on a button asks for: the paths (or the hunk's changed lines) of its target, staged or
// unstaged as the target's group says, or discarded. None when the target is not in the model.
[[nodiscard]] std::optional<StagingOp> staging_request(const model::DiffModel& model, const RowLayout& rows,
                                                       const StageTarget& target, bool discard);

}  // namespace tavrine::app::diff_view
