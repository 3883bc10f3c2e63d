#pragma once
// Leaf and petal textures: photographic pairs (textures/leaves/<id>_diff.jpg
// and _nor.jpg) and pictures drawn by code at 512 × 512 (parallel veins or
// pores). A drawn picture averages to 1 once multiplied by its gain, and its
// 8 × 8 corner (texture coordinate (4/512, 4/512)) is flat at the average
// brightness, so untextured parts that use that coordinate look plain. Like
// every picture here, the top row is sampled at v = 1, so that corner is the
// bottom-left 8 × 8 pixels of the stored image.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "procedural/image.h"

namespace mobris {

struct LeafTextureDef {
  enum class Kind { Photo, Parallel, Pores };
  std::string_view id;
  std::string_view label;
  Kind kind = Kind::Photo;
  double bump = 1;       // normal strength (photographic) or relief of the drawn normals
  double repeat = 1;     // photographic: repeats across the leaf
  double lines = 0;      // parallel: vein count; pores: cell count
  double strength = 0;
  double fine = 0;       // parallel: fine streaks
  std::string_view credit;  // source asset of a photographic pair
};

// The selectable leaf textures in order ("lisa" first, no picture), then the
// petal picture "petala" (not selectable).
const std::vector<LeafTextureDef>& leafTextureDefs();
const LeafTextureDef* findLeafTexture(std::string_view id);

struct DrawnLeafTexture {
  ImagePtr color;   // grey, sRGB
  ImagePtr normal;  // tangent-space normals, linear
  double gain = 1;  // brings the picture's average brightness to 1
};

// The drawn picture of a texture id (made once per id; safe from any thread),
// or null for photographic ids, "lisa" and unknown ids.
std::shared_ptr<const DrawnLeafTexture> drawnLeafTexture(std::string_view id);
// The same picture drawn afresh, without the cache.
std::shared_ptr<const DrawnLeafTexture> drawLeafTexture(std::string_view id);

}  // namespace mobris
