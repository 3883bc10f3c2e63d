#pragma once
// Puts the editing layers on a viewport: the transform handles first (they
// win over the objects behind them), then picking and dragging.
namespace mobris {
class UiState;
}

namespace mobris::viewport {

class ViewportWidget;

// `ui` gives the active tool and must outlive the viewport.
void installViewportEditing(ViewportWidget& viewport, UiState& ui);

}  // namespace mobris::viewport
