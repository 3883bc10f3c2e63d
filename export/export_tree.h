#pragma once
// The tree of named nodes a glTF export writes: built from the scene document
// and what the display model shows, then named, pruned and flattened.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "procedural/materials/material.h"
#include "procedural/mesh/geometry.h"
#include "procedural/mesh/vec.h"

namespace mobris {

class SceneStore;
class DisplayModel;
class PackRegistry;

struct ExportNode {
  std::string name;
  Mat4 matrix;  // local transform
  std::vector<ExportNode> children;
  std::shared_ptr<const Geometry> geometry;  // mesh nodes only (shared, not copied)
  MaterialPtr material;                      // the export copy
  std::string partKind;                      // set while building, cleared afterwards

  bool isMesh() const { return geometry != nullptr; }
};

// One export copy per distinct display material.
using MaterialCopies = std::map<const PbrMaterial*, MaterialPtr>;

enum class ExportScope { Selection, Scene };

// Top-level listed nodes of the selection in selection order, or the scene's roots.
std::vector<std::string> exportRoots(const SceneStore& scene, ExportScope scope);

ExportNode buildExportNode(const SceneStore& scene, const DisplayModel& display,
                           const PackRegistry& registry, const std::string& id, bool top,
                           MaterialCopies& copies);

// Label of a mesh part name in exports ("vaso" -> "Corpo"), or the name itself.
std::string partLabel(const std::string& partName);

// Local matrix of a yaw/scale/position transform: T · Ry(yaw) · S.
Mat4 nodeMatrix(double x, double y, double z, double yaw, double scale);
bool isIdentity(const Mat4& m);

// True for an address ending in .jpg or .jpeg (either case), optionally followed by a query part.
bool isJpegAddress(const std::string& address);

}  // namespace mobris
