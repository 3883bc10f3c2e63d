#pragma once
// Image-based lighting maps computed on the GPU from an equirectangular HDR
// picture: a diffuse irradiance cube, a prefiltered specular cube (one mip
// level per roughness step) and the split-sum BRDF lookup table.
#include <string>

#include "editor/ui/render/gl_program.h"
#include "editor/ui/render/image_decode.h"

namespace mobris::render {

class Environment {
 public:
  Environment() = default;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  ~Environment();

  // Builds the maps from the picture (an even grey studio when it is empty).
  // Needs a current context; returns false when a program fails to build.
  bool build(GL* gl, const HdrImage& image);
  void release();

  unsigned irradiance() const { return irradiance_; }
  unsigned prefiltered() const { return prefiltered_; }
  unsigned brdfLut() const { return brdfLut_; }
  float prefilterMaxLod() const { return static_cast<float>(prefilterLevels_ - 1); }
  bool ready() const { return irradiance_ && prefiltered_ && brdfLut_; }

  // A stand-in studio used when the HDR file cannot be read: a soft grey sky
  // brighter above than below.
  static HdrImage fallbackImage();

 private:
  GL* gl_ = nullptr;
  unsigned irradiance_ = 0;
  unsigned prefiltered_ = 0;
  unsigned brdfLut_ = 0;
  int prefilterLevels_ = 6;
};

}  // namespace mobris::render
