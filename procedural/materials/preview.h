#pragma once
// Data for material thumbnails: the preview stage's fixed values, how often a
// texture repeats on the preview sphere, and the bounded thumbnail cache.
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "procedural/materials/library.h"
#include "procedural/materials/material.h"
#include "procedural/mesh/geometry.h"

namespace mobris {

// The preview stage.
struct PreviewStage {
  int size = 112;  // square picture, pixel ratio 1, antialiased
  std::string_view background = "#8b8b8b";
  std::string_view toneMapping = "ACES";
  double envIntensity = 0.6;
  double envBlur = 0.04;  // prefilter blur of the synthetic studio room
  // The synthetic studio room lighting the sphere: a large closed box room
  // with six boxes, one point light and six emissive panels.
  double roomLightIntensity = 900;
  double roomLightRange = 28;
  double roomPanelIntensities[6] = {50, 50, 17, 43, 20, 100};
  std::string_view lightColor = "#fff4ea";
  double lightIntensity = 1.4;
  double lightFrom[3] = {2, 3, 4};
  double sphereRadius = 1;
  int sphereWidthSegments = 64;
  int sphereHeightSegments = 40;
  double sphereYaw = -0.6;  // radians about Y
  double fov = 30;          // vertical, degrees
  double aspect = 1;
  double near = 0.1;
  double far = 20;
  double cameraAt[3] = {0, 0.25, 4.1};  // looking at the origin
  double webpQuality = 0.9;
};

// Repeats of a texture of the given tile on the preview sphere: k =
// max(1, round(0.75 / tile)); the sphere's coordinates become (2k u, k v).
inline int previewRepeat(double tile) {
  if (!(tile > 0)) return 1;
  double k = std::floor(0.75 / tile + 0.5);
  if (!(k >= 1)) return 1;
  if (k > 1e6) return 1000000;
  return static_cast<int>(k);
}

// The material put on the preview sphere: every map scaled to (2k, k) repeats.
inline PbrMaterial previewMaterial(PbrMaterial m, double tile) {
  const double k = previewRepeat(tile);
  for (TextureRef* t : {&m.colorMap, &m.normalMap, &m.roughnessMap, &m.metalnessMap, &m.emissiveMap}) {
    if (!t->present()) continue;
    t->repeatU = 2 * k;
    t->repeatV = k;
  }
  return m;
}

// A thumbnail of something other than a library material on the sphere (leaf
// and bark pictures): the geometry (white vertex colours where the material
// takes its colour from the vertices) wearing the material, its colour
// multiplied by `tint`, turned by `yaw` radians about Y.
struct PreviewScene {
  std::shared_ptr<const Geometry> geometry;
  MaterialSpec material;
  std::string tint = "#ffffff";
  double yaw = -0.6;
};

// Cache key of a thumbnail: material id, "/", colour.
inline std::string previewKey(std::string_view material, std::string_view color) {
  std::string k(material);
  k += '/';
  k += color;
  return k;
}

// Thumbnails by key; emptied whenever adding one would take it past 300 entries.
template <class T>
class PreviewCache {
 public:
  static constexpr std::size_t kLimit = 300;

  const T* find(const std::string& key) const {
    auto it = items_.find(key);
    return it == items_.end() ? nullptr : &it->second;
  }
  void put(const std::string& key, T value) {
    auto it = items_.find(key);
    if (it != items_.end()) {
      it->second = std::move(value);
      return;
    }
    if (items_.size() >= kLimit) {
      items_.clear();
      ++clears_;
    }
    items_.emplace(key, std::move(value));
  }
  std::size_t size() const { return items_.size(); }
  // How many times the cache was emptied.
  std::size_t clears() const { return clears_; }
  void clear() { items_.clear(); }

 private:
  std::map<std::string, T> items_;
  std::size_t clears_ = 0;
};

}  // namespace mobris
