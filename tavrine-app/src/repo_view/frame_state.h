// What the tab's frame keeps between draws besides the view's own fields: which control the branch
// picker hangs under and where the press that closed a popover from outside happened, so that the click
// that press began does not open it again.
#pragma once

#include <QPointF>

#include <cstdint>
#include <memory>
#include <optional>

#include "ui/task.h"

namespace tavrine::app {

enum class PickerAnchor : uint8_t { Branch = 0, Base = 1 };

class BranchPicker;

// The open branch picker with the background load of the branches, tags and recent checkouts it
// started; both go when the picker closes.
struct BranchPickerState {
    bool base_mode = false;
    std::shared_ptr<BranchPicker> picker;
    ui::Task load;
};

struct PickerDismissal {
    QPointF position;  // window coordinates
    PickerAnchor anchor = PickerAnchor::Branch;
};

}  // namespace tavrine::app
