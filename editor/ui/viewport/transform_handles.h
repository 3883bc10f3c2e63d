#pragma once
// Move, rotate and scale handles on the single selected node.
#include <functional>
#include <string>

#include "editor/ui/viewport/viewport_widget.h"

namespace mobris::viewport {

class TransformHandles : public ViewportInteraction {
 public:
  // `tool` returns the active tool: "select", "move", "rotate" or "scale".
  explicit TransformHandles(std::function<std::string()> tool) : tool_(std::move(tool)) {}

 private:
  std::function<std::string()> tool_;
};

}  // namespace mobris::viewport
