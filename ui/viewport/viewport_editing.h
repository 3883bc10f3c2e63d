#pragma once
// Puts the editing layers on a viewport: the transform handles first (they
// win over the objects behind them), then the floor path editor, then
// picking and dragging.
namespace mobris {
class PathEditState;
class UiState;
}

namespace mobris::viewport {

class ViewportWidget;

// `ui` gives the active tool and `paths` holds the marked path point; both
// must outlive the viewport. Without `paths` no path is edited.
void installViewportEditing(ViewportWidget& viewport, UiState& ui, PathEditState* paths = nullptr);

}  // namespace mobris::viewport
