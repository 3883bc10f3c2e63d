#pragma once
// Picking, selection and dragging of scene nodes in the viewport: clicks
// select (outermost group first, one level deeper per click), drags slide the
// selection over the floor, stack it on supports, snap it to the grid and
// fuse joinable objects.
#include "editor/ui/viewport/viewport_widget.h"

namespace mobris::viewport {

class SceneEditing : public ViewportInteraction {
 public:
  SceneEditing() = default;
};

}  // namespace mobris::viewport
