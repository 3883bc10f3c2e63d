/*
 * Builds image-based lighting maps on the GPU from an equirectangular HDR picture. The picture is
 * uploaded as a float texture and rendered into a mipmapped environment cube. That cube is then
 * convolved into a diffuse irradiance cube and a prefiltered specular cube with one roughness per
 * mip level, and a BRDF lookup table is drawn last. Every pass draws three vertices into a
 * temporary framebuffer. Only the three final textures are kept; the caller's framebuffer and
 * viewport are restored, and release deletes them again.
 */
#include "editor/ui/render/environment.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/ui/render/shaders.h"

namespace mobris::render {

namespace {

constexpr int kCubeSize = 256;
constexpr int kIrradianceSize = 32;
constexpr int kPrefilterSize = 128;
constexpr int kBrdfLutSize = 128;

// Allocates empty RGB16F storage for all six faces on every level, halving the size each time.
// Size 128 with 6 levels gives 128, 64, 32, 16, 8 and 4. Mipmapped minification is enabled only
// when there is more than one level.
unsigned makeCube(GL* gl, int size, int levels) {
  unsigned tex = 0;
  gl->glGenTextures(1, &tex);
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
  for (int level = 0; level < levels; ++level) {
    const int s = std::max(1, size >> level);
    for (int face = 0; face < 6; ++face) {
      gl->glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, GL_RGB16F, s, s, 0, GL_RGB,
                       GL_FLOAT, nullptr);
    }
  }
  gl->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
  gl->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, levels - 1);
  gl->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER,
                      levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  return tex;
}

// Renders every face of one level of a cube with the bound program.
void renderCube(GL* gl, const GlProgram& program, unsigned fbo, unsigned cube, int size, int level) {
  // Level size is clamped to 1, matching makeCube.
  const int s = std::max(1, size >> level);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl->glViewport(0, 0, s, s);
  program.set("uSize", static_cast<float>(s));
  for (int face = 0; face < 6; ++face) {
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                               GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, cube, level);
    program.set("uFace", face);
    // Three vertices are drawn from the empty vertex array bound in build, once per face, each
    // face attached in turn as the colour target.
    gl->glDrawArrays(GL_TRIANGLES, 0, 3);
  }
}

}  // namespace

Environment::~Environment() { release(); }

void Environment::release() {
  // A null gl_ means build never ran, so there are no textures to delete.
  if (!gl_) return;
  // Texture names are copied into an array because glDeleteTextures needs a pointer.
  unsigned textures[] = {irradiance_, prefiltered_, brdfLut_};
  for (unsigned t : textures) {
    if (t) gl_->glDeleteTextures(1, &t);
  }
  irradiance_ = prefiltered_ = brdfLut_ = 0;
}

HdrImage Environment::fallbackImage() {
  HdrImage img;
  img.width = 64;
  img.height = 32;
  img.rgb.resize(static_cast<std::size_t>(img.width * img.height * 3));
  for (int y = 0; y < img.height; ++y) {
    // Top row first: y = 0 looks straight up.
    const double up = 1.0 - 2.0 * (y + 0.5) / img.height;
    // Brightness combines a base, a boost above the horizon and a slight gradient. On the top of
    // 32 rows, up = 0.96875 and v ≈ 0.884. On the bottom row, v ≈ 0.352.
    const float v = static_cast<float>(0.35 + 0.45 * std::max(0.0, up) + 0.1 * (up + 1) * 0.5);
    for (int x = 0; x < img.width; ++x) {
      float* p = &img.rgb[static_cast<std::size_t>((y * img.width + x) * 3)];
      p[0] = p[1] = p[2] = v;
    }
  }
  return img;
}

bool Environment::build(GL* gl, const HdrImage& source) {
  // Releasing first keeps a rebuild from leaking the previous maps. After a failure below, ready()
  // stays false.
  release();
  gl_ = gl;
  const HdrImage image = source.empty() ? fallbackImage() : source;

  GlProgram toCube, irradianceProgram, prefilterProgram, lutProgram;
  if (!toCube.build(gl, "equirect", shaders::kFullscreenVertex, shaders::kEquirectToCubeFragment) ||
      !irradianceProgram.build(gl, "irradiance", shaders::kFullscreenVertex,
                               shaders::kIrradianceFragment) ||
      !prefilterProgram.build(gl, "prefilter", shaders::kFullscreenVertex,
                              shaders::kPrefilterFragment) ||
      !lutProgram.build(gl, "brdf", shaders::kFullscreenVertex, shaders::kBrdfLutFragment)) {
    // All four programs must build before any GL state or texture is touched.
    return false;
  }

  // The current framebuffer and viewport are saved so they can be restored after the passes.
  GLint previousFbo = 0;
  gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
  GLint viewport[4] = {0, 0, 0, 0};
  gl->glGetIntegerv(GL_VIEWPORT, viewport);

  unsigned vao = 0, fbo = 0;
  gl->glGenVertexArrays(1, &vao);
  gl->glBindVertexArray(vao);
  gl->glGenFramebuffers(1, &fbo);
  gl->glDisable(GL_DEPTH_TEST);
  gl->glDisable(GL_BLEND);
  gl->glDisable(GL_CULL_FACE);
  // Seamless cube sampling blends across face edges when filtering.
  gl->glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);

  // Source picture, flipped so that texture row 0 is the bottom (looking down).
  std::vector<float> flipped(image.rgb.size());
  // Rows are copied bottom-up so that texture row 0 holds the picture's last row.
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(&image.rgb[static_cast<std::size_t>(image.height - 1 - y) * row], row,
                &flipped[static_cast<std::size_t>(y) * row]);
  }
  unsigned equirect = 0;
  gl->glGenTextures(1, &equirect);
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_2D, equirect);
  gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, image.width, image.height, 0, GL_RGB, GL_FLOAT,
                   flipped.data());
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Repeat wraps the horizontal seam of the panorama, and clamp keeps the top and bottom edges
  // from wrapping.
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  // 1. Environment cube with a full mip chain (sampled by the filters below).
  int cubeLevels = 1;
  while ((kCubeSize >> cubeLevels) > 0) ++cubeLevels;
  const unsigned envCube = makeCube(gl, kCubeSize, cubeLevels);
  toCube.use();
  toCube.set("uEquirect", 0);
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_2D, equirect);
  renderCube(gl, toCube, fbo, envCube, kCubeSize, 0);
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, envCube);
  // Mips come from the rendered level 0, so the filters can sample blurred levels.
  gl->glGenerateMipmap(GL_TEXTURE_CUBE_MAP);

  // 2. Diffuse irradiance.
  irradiance_ = makeCube(gl, kIrradianceSize, 1);
  irradianceProgram.use();
  irradianceProgram.set("uEnvironment", 0);
  // The filter shaders receive the source cube's face size.
  irradianceProgram.set("uSourceSize", static_cast<float>(kCubeSize));
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, envCube);
  renderCube(gl, irradianceProgram, fbo, irradiance_, kIrradianceSize, 0);

  // 3. Prefiltered specular: roughness level / (levels - 1) per mip level.
  prefiltered_ = makeCube(gl, kPrefilterSize, prefilterLevels_);
  prefilterProgram.use();
  prefilterProgram.set("uEnvironment", 0);
  prefilterProgram.set("uSourceSize", static_cast<float>(kCubeSize));
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, envCube);
  for (int level = 0; level < prefilterLevels_; ++level) {
    // With 6 levels, roughness runs 0, 0.2, 0.4, 0.6, 0.8 and 1.0, and level 5 is 4 pixels wide.
    const float roughness = static_cast<float>(level) / static_cast<float>(prefilterLevels_ - 1);
    prefilterProgram.set("uRoughness", roughness);
    // The two sharpest levels use 96 samples; the rougher ones use 192.
    prefilterProgram.set("uSamples", level <= 1 ? 96 : 192);
    renderCube(gl, prefilterProgram, fbo, prefiltered_, kPrefilterSize, level);
  }

  // 4. BRDF lookup table.
  gl->glGenTextures(1, &brdfLut_);
  gl->glBindTexture(GL_TEXTURE_2D, brdfLut_);
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16F, kBrdfLutSize, kBrdfLutSize, 0, GL_RG, GL_FLOAT,
                   nullptr);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, brdfLut_, 0);
  gl->glViewport(0, 0, kBrdfLutSize, kBrdfLutSize);
  lutProgram.use();
  gl->glDrawArrays(GL_TRIANGLES, 0, 3);

  // Restores the caller's targets, then deletes the framebuffer, vertex array, source texture,
  // environment cube and programs, which none of the kept maps depend on.
  gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
  gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl->glDeleteFramebuffers(1, &fbo);
  gl->glDeleteVertexArrays(1, &vao);
  gl->glDeleteTextures(1, &equirect);
  // A copy is needed because envCube is const and glDeleteTextures takes a pointer.
  unsigned env = envCube;
  gl->glDeleteTextures(1, &env);
  gl->glUseProgram(0);
  toCube.release();
  irradianceProgram.release();
  prefilterProgram.release();
  lutProgram.release();
  return true;
}

}  // namespace mobris::render
