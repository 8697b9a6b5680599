// What the tab's frame keeps between draws besides the view's own fields: which control the branch
// picker hangs under and where the press that closed a popover from outside happened, so that the click
// that press began does not open it again.
#pragma once

#include <QPointF>

#include <cstdint>
#include <optional>

namespace tavrine::app {

enum class PickerAnchor : uint8_t { Branch = 0, Base = 1 };

// The least branch picker the bar opens: which branches to offer is read from the metadata when drawn.
struct BranchPickerState {
    bool base_mode = false;
};

struct PickerDismissal {
    QPointF position;  // window coordinates
    PickerAnchor anchor = PickerAnchor::Branch;
};

}  // namespace tavrine::app
