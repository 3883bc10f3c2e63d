#pragma once
// Turns the scene document and its display model into what the renderer
// draws: every object's meshes placed by the node hierarchy, the selection
// and join rings, and the frame settings (studio box, grid, wireframe,
// environment strength). Shared by the viewport, the headless render command
// and the benchmarks, so all of them show the same picture.
#include <optional>
#include <string>

#include <QMatrix4x4>
#include <QVector3D>

#include "core/display.h"
#include "core/scene_store.h"
#include "core/viewer_settings.h"
#include "ui/render/render_types.h"

namespace mobris::viewport {

// A text drawn over the view, centred at a world point.
struct ViewLabel {
  QVector3D position;
  std::string text;
};

inline constexpr const char* kJoinLabel = "solte para juntar";

struct SceneFrame {
  render::RenderList list;
  render::FrameSettings settings;
  std::optional<ViewLabel> joinLabel;
};

// Floor-frame placement of a node: translation, yaw about Y, uniform scale.
QMatrix4x4 nodeMatrix(const SceneDoc& doc, const std::string& id);

SceneFrame buildSceneFrame(const SceneStore& scene, const DisplayModel& display,
                           const ViewerSettings& viewer);

// Brings the display model up to date (objects report their extents, which
// may change the scene again); stops after a few rounds.
void syncDisplay(DisplayModel& display, int rounds = 4);

}  // namespace mobris::viewport
