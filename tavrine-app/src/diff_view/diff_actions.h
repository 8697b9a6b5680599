// The keyboard's hold on the diff: one handler per `diff::` action on the view, each moving, folding,
// selecting, copying, staging or discarding through the view's own operations; undo travels on to the
// window.
#pragma once

namespace tavrine::app {

class DiffView;

namespace diff_view {

void install_actions(DiffView& view);

}  // namespace diff_view
}  // namespace tavrine::app
