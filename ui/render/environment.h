#pragma once
// Image-based lighting maps computed on the GPU from an equirectangular HDR
// picture: a diffuse irradiance cube, a prefiltered specular cube (one mip
// level per roughness step) and the split-sum BRDF lookup table.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/render/gl_program.h"
#include "ui/render/image_decode.h"

namespace mobris::render {

class Environment {
 public:
  Environment() = default;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  ~Environment();

  // Builds the maps from the picture (an even grey studio when it is empty).
  // Needs a current context; returns false when a program fails to build.
  //
  // With a cache folder, the maps are kept there after they are computed,
  // under a key made of the picture, the filter programs and the OpenGL
  // driver, and read back on the next start instead of being computed again
  // (the same values, read back exactly). A cache file that cannot be read,
  // is cut short or does not match is ignored and written anew; a folder
  // that cannot be written only costs the time of computing.
  //
  // With `draft`, maps that are not in the cache are computed roughly, in a
  // fraction of the time, and not kept: a first picture comes sooner, and a
  // later build without `draft` refines it.
  bool build(GL* gl, const HdrImage& image, const std::filesystem::path& cacheFolder = {}, bool draft = false);
  void release();

  unsigned irradiance() const { return irradiance_; }
  unsigned prefiltered() const { return prefiltered_; }
  unsigned brdfLut() const { return brdfLut_; }
  float prefilterMaxLod() const { return static_cast<float>(prefilterLevels_ - 1); }
  bool ready() const { return irradiance_ && prefiltered_ && brdfLut_; }

  // A stand-in studio used when the HDR file cannot be read: a soft grey sky
  // brighter above than below.
  static HdrImage fallbackImage();

  // Whether the last build read its maps from the cache.
  bool fromCache() const { return fromCache_; }
  // Whether the maps are a draft (see build).
  bool draft() const { return draft_; }

 private:
  GL* gl_ = nullptr;
  unsigned irradiance_ = 0;
  unsigned prefiltered_ = 0;
  unsigned brdfLut_ = 0;
  int prefilterLevels_ = 6;
  bool fromCache_ = false;
  bool draft_ = false;

  std::uint64_t cacheKey(GL* gl, const HdrImage& image) const;
  bool readCache(GL* gl, const std::filesystem::path& file, std::uint64_t key);
  void writeCache(GL* gl, const std::filesystem::path& file, std::uint64_t key) const;
};

}  // namespace mobris::render
