#pragma once
// What is displayed: for every object node of the scene, its built meshes and
// resolved materials. The viewport draws from it, the glTF export reads it and
// the command line fills it without any window. Meshes are rebuilt only when
// an object's shape key (its geometry-relevant config plus the quality triple)
// changes, materials only when their declarations, the surface mode or the
// loaded textures change. After each build the object's statistics go to its
// state and its extent to the scene.
//
// A build that throws, yields positions that are not finite numbers or more
// triangles than kTriangleBudget shows the placeholder box in place of that
// object, with a one-line reason in the diagnostic log and a notice for the
// user; the rest of the scene is unaffected. It is tried again once the
// object's config or the quality changes.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/object_state.h"
#include "procedural/materials/library.h"
#include "procedural/mesh/geometry.h"

namespace mobris {

struct EditorContext;
class SceneStore;
class ViewerSettings;

struct DisplayMesh {
  std::string name;  // part name as built ("vaso", "terra", ...; may be empty)
  std::string slot;  // material slot
  std::shared_ptr<const Geometry> geometry;
  MaterialPtr material;
  double y = 0;          // vertical offset in the object's frame
  bool visible = true;   // false for parts the viewer settings hide (soil)
  bool castShadow = true;
  bool helper = false;   // unlit auxiliary drawing (never exported, never picked)
};

// A 3D group inside an object: the object itself, or one part of a composite
// (tagged with the part kind), with its local placement.
struct DisplayGroup {
  std::string partKind;  // empty for the object itself
  double pos[3] = {0, 0, 0};
  double rot = 0;
  double scale = 1;
  std::vector<DisplayMesh> meshes;
  std::vector<MeshLight> lights;  // point lights in this group's frame
  std::vector<DisplayGroup> children;
};

// What a composite remembers of each part's last build.
struct DisplayPartCache {
  std::string shapeKey;
  std::string matKey;
  std::string lightKey;
  std::shared_ptr<const GeneratedMesh> mesh;
};

struct DisplayObject {
  std::string nodeId;
  std::string kind;
  ObjectPtr object;
  DisplayGroup root;
  std::shared_ptr<const GeneratedMesh> mesh;  // null for composites and missing objects
  std::string shapeKey;
  std::string materialKey;
  std::string lightKey;
  // Why the placeholder box stands in for the build (one line); empty when the build is shown.
  std::string fault;
  std::string faultInputs;  // the configs and quality that failed, not tried again
  bool showSoil = true;
  std::map<std::string, DisplayPartCache> partCaches;  // composites, by part kind
  std::uint64_t geometryRevision = 0;  // grows on every rebuild of the geometry
  std::uint64_t materialRevision = 0;  // grows whenever materials are resolved again
  std::uint64_t lightRevision = 0;     // grows whenever the point lights change
};

class DisplayModel {
 public:
  DisplayModel(EditorContext& context, SceneStore& scene, ViewerSettings& viewer);

  // Where a failing build is told: the diagnostic log (standard error by
  // default) and the notice shown to the user (none by default).
  void setLog(std::function<void(const std::string&)> log);
  void setNotice(std::function<void(const std::string&)> notice);

  // Average colours of the loaded texture sets (textured materials stay plain
  // until their set is known). Changing it re-resolves every material at the next sync.
  void setAverageColors(AverageColorProvider provider);

  // Brings every object node up to date and drops objects that left the scene.
  // Returns true when anything displayed changed.
  bool sync();

  const DisplayObject* object(const std::string& nodeId) const;
  const std::map<std::string, DisplayObject>& objects() const { return objects_; }
  SurfaceSettings surfaceSettings() const;

  // The texture sets the current materials would use (to request their load).
  std::vector<std::string> wantedTextureSets() const;

  // Every shown object's point lights in the floor frame, placed by the
  // nodes' current world transforms (a light's range grows with the scale).
  std::vector<MeshLight> worldLights() const;

 private:
  // Meshes made ahead by prebuild(), by object, with the shape key they were made for.
  struct Prebuilt {
    std::string key;
    std::shared_ptr<const GeneratedMesh> mesh;
    int ms = 0;
    std::exception_ptr error;
  };
  // Builds on worker threads every mesh the coming pass over the objects would
  // build, when there are several: loading a scene or changing the detail
  // rebuilds everything at once. The results are what the pass would have
  // built itself; they are handed over, in order, by syncObject.
  void prebuild(const std::vector<std::pair<std::string, ObjectPtr>>& todo);
  bool syncObject(const std::string& nodeId, const ObjectPtr& object);
  void showPlaceholder(DisplayObject& d, const ObjectPtr& object);
  void reportFault(const DisplayObject& d, const std::string& reason);

  EditorContext& context_;
  SceneStore& scene_;
  ViewerSettings& viewer_;
  AverageColorProvider average_;
  std::uint64_t averageRevision_ = 0;
  std::map<std::string, DisplayObject> objects_;
  std::map<const ObjectState*, Prebuilt> prebuilt_;
  std::function<void(const std::string&)> log_;
  std::function<void(const std::string&)> notice_;
};

// Material of the placeholder shown for an object whose pack is missing.
PbrMaterial missingBoxMaterial();

// A composite's plant in its pot: the share of the pot's free soil radius the
// plant's base may take, and the default depth of the base in the soil.
inline constexpr double kPlantFitShare = 0.85;
inline constexpr double kPlantSinkDefault = 0.005;

struct PlantPlacement {
  double scale = 1;  // uniform scale of the plant
  double y = 0;      // height of the plant's base in the composite's frame
};

// Where the plant stands from the fitting settings (`fit`, `scale`, `sink`,
// as a build may use them) and the parts' statistics: scale × min(1, share ×
// pot socket radius / plant base radius) when fit is on and both radii are
// positive, else scale alone; the base at the socket height less the sink.
// Unusable numbers fall back to the defaults.
PlantPlacement plantPlacement(const Config& fitting, const Stats& pot, const Stats& plant);

}  // namespace mobris
