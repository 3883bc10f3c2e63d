#pragma once
// What the renderer draws: a camera, a render list of meshes with their
// physically based materials and placements, point lights, unlit overlays
// (selection rings, path lines) and the per-frame display settings.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMatrix4x4>
#include <QVector3D>

#include "procedural/materials/color.h"
#include "procedural/materials/material.h"
#include "procedural/materials/studio.h"
#include "procedural/mesh/geometry.h"

namespace mobris::render {

// Geometry shared with its owner. A part of a GeneratedMesh is handed in with
// the aliasing constructor, std::shared_ptr<const Geometry>(mesh, &mesh->parts[i].geometry),
// so its GPU buffers live exactly as long as the renderer sees the mesh.
using GeometryPtr = std::shared_ptr<const Geometry>;

struct Camera {
  QVector3D position{0.45f, 0.62f, 1.1f};
  QVector3D target{0.0f, 0.15f, 0.0f};
  QVector3D up{0.0f, 1.0f, 0.0f};
  float fovY = 30.0f;  // vertical field of view, degrees
  float nearPlane = 0.1f;
  float farPlane = 1000.0f;

  // The camera's screen axes in world space: right, up, and back (from the
  // target towards the eye). Finite and orthonormal for every pose, including
  // straight above or below the target, where `up` gives no side direction
  // and the picture keeps −Z (looking down) or +Z (looking up) at its top.
  struct Basis {
    QVector3D right, up, back;
  };
  Basis basis() const;
  QMatrix4x4 view() const;
  QMatrix4x4 projection(float aspect) const;
};

struct RenderItem {
  GeometryPtr geometry;
  MaterialPtr material;
  QMatrix4x4 model;
  bool castShadow = true;
  bool receiveShadow = true;
};

// A point light with inverse-power falloff; `range` > 0 fades it smoothly to
// zero at that distance, 0 lets it reach everywhere.
struct PointLight {
  QVector3D position;
  LinearRgb color{1, 1, 1};
  float intensity = 1;
  float decay = 2;
  float range = 0;
};

// Unlit flat-coloured drawing on top of the lit scene: rings, bands, lines.
struct Overlay {
  enum class Primitive { Triangles, Lines, LineStrip };
  Primitive primitive = Primitive::Triangles;
  std::vector<float> positions;  // x, y, z per vertex, in the model frame
  std::string color = "#ffffff";  // shown as given (sRGB)
  float opacity = 1;
  QMatrix4x4 model;
  bool depthTest = true;
};

// Overlay colours of the viewport.
inline constexpr const char* kSelectedObjectRing = "#8fb4ff";
inline constexpr const char* kSelectedGroupRing = "#ffb84d";
inline constexpr const char* kJoinTargetRing = "#6fe08a";
inline constexpr const char* kGridCellColor = "#4f525d";
inline constexpr const char* kGridSectionColor = "#676a77";

// A flat ring in `model`'s frame at the given height (0.002 by default):
// inner radius r, outer r + max(minWidth, 0.035 r), 64 segments, unlit, not
// writing depth.
Overlay ringOverlay(float radius, const std::string& color, const QMatrix4x4& model = {}, float height = 0.002f,
                    float minWidth = 0.003f);

struct GridSettings {
  bool visible = false;
  float cellSize = 0.1f;  // metres per cell; heavier lines every 5 cells
};

// A lighting setup of its own in place of the studio's three lights: one
// directional light, an ambient level and a flat background colour (shown as
// given, outside tone mapping, when the backdrop is off). Material
// thumbnails use it.
struct LightRig {
  std::string color = "#ffffff";  // sRGB text of the directional light
  float intensity = 1;
  QVector3D from{0, 1, 0};  // the light shines from here toward the origin
  float ambient = 0;
  std::string background = "#202127";
};

struct FrameSettings {
  // The scene box that sizes the studio lighting; the default is the box of
  // an empty scene (s = 0.6), nothing means no scene at all (s = 0.3).
  std::optional<StudioBox> box = StudioBox{};
  float envIntensity = 0.6f;
  bool wireframe = false;
  GridSettings grid;
  bool shadows = true;  // the main light's shadows (on the catcher and the objects)
  bool catcher = true;  // the shadow-only floor disc
  bool backdrop = true;  // the gradient background (otherwise a flat clear colour)
  // Replaces the studio lights, ambient and clear colour when set.
  std::optional<LightRig> rig;
  // Quick frames while something moves: meshes of many triangles are drawn
  // as coarse stand-ins (the shadow map keeps the full meshes).
  bool coarse = false;
};

struct RenderList {
  std::vector<RenderItem> items;
  std::vector<PointLight> pointLights;
  std::vector<Overlay> overlays;
};

// At most this many point lights light a frame (the nearest to the camera win).
inline constexpr int kMaxPointLights = 8;

}  // namespace mobris::render
