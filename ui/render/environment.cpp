/*
 * Builds image-based lighting maps from an HDR picture: a diffuse irradiance cube, a prefiltered
 * specular cube with one roughness per mip level, and a BRDF lookup table. build first tries a
 * disk cache whose key hashes the image, the map sizes, the shader sources and the GL driver
 * strings. On a miss, it turns the equirectangular picture into a scratch cube and renders each
 * map from it with fullscreen passes into one framebuffer, then saves the result. Draft builds use
 * a smaller cube and fewer samples and are never saved. release deletes the three textures the
 * object owns.
 */
#include "ui/render/environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "ui/render/shaders.h"

namespace mobris::render {

namespace {

constexpr int kCubeSize = 256;
constexpr int kIrradianceSize = 32;
constexpr int kPrefilterSize = 128;
constexpr int kBrdfLutSize = 128;

// Allocates every mip level up front and caps GL_TEXTURE_MAX_LEVEL at levels - 1, so a chain
// shorter than the full one is still complete for filtering.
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
  // Level size halves per level but never drops below 1: size 128 at level 2 gives 32.
  const int s = std::max(1, size >> level);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl->glViewport(0, 0, s, s);
  program.set("uSize", static_cast<float>(s));
  for (int face = 0; face < 6; ++face) {
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                               GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, cube, level);
    program.set("uFace", face);
    // Three vertices with no vertex buffer, so positions come from the vertex shader alone; each
    // face is drawn with its own uFace value.
    gl->glDrawArrays(GL_TRIANGLES, 0, 3);
  }
}

// ---- the cache of computed maps -------------------------------------------------
//
// File: "MOBENV1\n", the key (8 bytes), then the maps as half floats, level by
// level and face by face (irradiance RGB, prefiltered RGB, BRDF table RG),
// then a checksum of everything before it (8 bytes). Native byte order: the
// file is only ever read back on the machine that wrote it (the key holds the
// driver's name and version).

constexpr char kCacheMagic[8] = {'M', 'O', 'B', 'E', 'N', 'V', '1', '\n'};

// 64-bit mixing hash over bytes, eight at a time.
struct Hash {
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  // Each 64-bit word is folded into the running state with shifts, a multiply and xor-shifts, so
  // word order matters.
  void word(std::uint64_t w) {
    h ^= w + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
  }
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Mixing the length first keeps inputs that differ only by trailing zero bytes apart, for
    // example "ab" and "ab\0".
    word(n);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      word(w);
    }
    // The 0 to 7 leftover bytes are zero-padded into one last word; when n is a multiple of 8, a
    // zero word is still mixed in.
    std::uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    word(tail);
  }
  // A null pointer hashes like an empty string.
  void text(const char* s) { bytes(s, s ? std::strlen(s) : 0); }
};

// Bytes of one face of a level of a cube with `channels` half floats per texel.
std::size_t faceBytes(int size, int level, int channels) {
  // Two bytes per half float: size 128 at level 2 with 3 channels is 32 * 32 * 3 * 2 = 6144 bytes.
  const std::size_t s = static_cast<std::size_t>(std::max(1, size >> level));
  return s * s * static_cast<std::size_t>(channels) * 2;
}

// Payload in file order; irradiance alone is 6 faces of 32 * 32 * 3 * 2 bytes, that is 36864
// bytes, and the BRDF table adds 128 * 128 * 2 * 2 = 65536.
std::size_t cachePayloadBytes(int prefilterLevels) {
  std::size_t n = 6 * faceBytes(kIrradianceSize, 0, 3);
  for (int level = 0; level < prefilterLevels; ++level) n += 6 * faceBytes(kPrefilterSize, level, 3);
  return n + faceBytes(kBrdfLutSize, 0, 2);
}

}  // namespace

std::uint64_t Environment::cacheKey(GL* gl, const HdrImage& image) const {
  Hash h;
  const int dims[] = {image.width, image.height, kCubeSize, kIrradianceSize, kPrefilterSize, kBrdfLutSize,
                      prefilterLevels_};
  // The sizes and level count are hashed, so changing any constant or prefilterLevels_ gives a new
  // key and a new file name.
  h.bytes(dims, sizeof dims);
  h.bytes(image.rgb.data(), image.rgb.size() * sizeof(float));
  for (const char* source : {shaders::kFullscreenVertex, shaders::kEquirectToCubeFragment,
                             shaders::kIrradianceFragment, shaders::kPrefilterFragment, shaders::kBrdfLutFragment})
    h.text(source);
  // Driver strings are part of the key, so a file written under another driver or version is never
  // matched.
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION})
    h.text(reinterpret_cast<const char*>(gl->glGetString(name)));
  return h.h;
}

bool Environment::readCache(GL* gl, const std::filesystem::path& file, std::uint64_t key) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::size_t payload = cachePayloadBytes(prefilterLevels_);
  std::vector<char> data(sizeof kCacheMagic + 8 + payload + 8);
  // The file must be exactly the expected size: a short file fails the read and a longer one fails
  // the end-of-file peek.
  if (!in.read(data.data(), static_cast<std::streamsize>(data.size())) || in.peek() != EOF) return false;
  if (std::memcmp(data.data(), kCacheMagic, sizeof kCacheMagic) != 0) return false;
  std::uint64_t storedKey = 0, storedSum = 0;
  std::memcpy(&storedKey, data.data() + sizeof kCacheMagic, 8);
  std::memcpy(&storedSum, data.data() + data.size() - 8, 8);
  Hash sum;
  sum.bytes(data.data(), data.size() - 8);
  // Both the key and the checksum over all earlier bytes must match before any texture is made.
  if (storedKey != key || storedSum != sum.h) return false;

  const char* p = data.data() + sizeof kCacheMagic + 8;
  // Rows of half-float texels need not be 4-byte multiples, so tight packing is required for p to
  // stay in step.
  gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  auto upload = [&](unsigned cube, int size, int level) {
    const int s = std::max(1, size >> level);
    gl->glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (int face = 0; face < 6; ++face) {
      // The upload order (irradiance, prefilter levels by face, then the table) must match the
      // order in which writeCache reads the maps back.
      gl->glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, GL_RGB16F, s, s, 0, GL_RGB, GL_HALF_FLOAT, p);
      p += faceBytes(size, level, 3);
    }
  };
  irradiance_ = makeCube(gl, kIrradianceSize, 1);
  upload(irradiance_, kIrradianceSize, 0);
  prefiltered_ = makeCube(gl, kPrefilterSize, prefilterLevels_);
  for (int level = 0; level < prefilterLevels_; ++level) upload(prefiltered_, kPrefilterSize, level);
  gl->glGenTextures(1, &brdfLut_);
  gl->glBindTexture(GL_TEXTURE_2D, brdfLut_);
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16F, kBrdfLutSize, kBrdfLutSize, 0, GL_RG, GL_HALF_FLOAT, p);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl->glBindTexture(GL_TEXTURE_2D, 0);
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  return true;
}

void Environment::writeCache(GL* gl, const std::filesystem::path& file, std::uint64_t key) const {
  std::vector<char> data(sizeof kCacheMagic + 8);
  std::memcpy(data.data(), kCacheMagic, sizeof kCacheMagic);
  std::memcpy(data.data() + sizeof kCacheMagic, &key, 8);
  data.reserve(data.size() + cachePayloadBytes(prefilterLevels_) + 8);
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  auto readBack = [&](GLenum target, int level, GLenum format, std::size_t bytes) {
    const std::size_t at = data.size();
    data.resize(at + bytes);
    gl->glGetTexImage(target, level, format, GL_HALF_FLOAT, data.data() + at);
  };
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, irradiance_);
  for (int face = 0; face < 6; ++face)
    readBack(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGB, faceBytes(kIrradianceSize, 0, 3));
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, prefiltered_);
  for (int level = 0; level < prefilterLevels_; ++level)
    for (int face = 0; face < 6; ++face)
      readBack(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, GL_RGB, faceBytes(kPrefilterSize, level, 3));
  gl->glBindTexture(GL_TEXTURE_2D, brdfLut_);
  readBack(GL_TEXTURE_2D, 0, GL_RG, faceBytes(kBrdfLutSize, 0, 2));
  gl->glBindTexture(GL_TEXTURE_2D, 0);
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  // If any GL error is pending, from these reads or from earlier passes, the data may be
  // incomplete and nothing is written.
  if (gl->glGetError() != GL_NO_ERROR) return;
  Hash sum;
  sum.bytes(data.data(), data.size());
  data.resize(data.size() + 8);
  std::memcpy(data.data() + data.size() - 8, &sum.h, 8);

  // Written beside, then renamed over: a reader never sees half a file.
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // The process id in the temporary name keeps two processes writing the same key from sharing one
  // temporary file.
  const std::filesystem::path part = file.string() + ".parte-" + std::to_string(getpid());
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(data.data(), static_cast<std::streamsize>(data.size())) || !out.flush()) {
      out.close();
      std::filesystem::remove(part, ec);
      return;
    }
  }
  // If the rename fails, the temporary file is removed and the old cache file, if any, is left as
  // it was.
  std::filesystem::rename(part, file, ec);
  if (ec) std::filesystem::remove(part, ec);
}

Environment::~Environment() { release(); }

void Environment::release() {
  // With no context recorded there is nothing to delete; fromCache_ is left alone here.
  if (!gl_) return;
  unsigned textures[] = {irradiance_, prefiltered_, brdfLut_};
  for (unsigned t : textures) {
    if (t) gl_->glDeleteTextures(1, &t);
  }
  irradiance_ = prefiltered_ = brdfLut_ = 0;
  draft_ = false;
}

HdrImage Environment::fallbackImage() {
  HdrImage img;
  img.width = 64;
  img.height = 32;
  img.rgb.resize(static_cast<std::size_t>(img.width * img.height * 3));
  for (int y = 0; y < img.height; ++y) {
    // Top row first: y = 0 looks straight up.
    const double up = 1.0 - 2.0 * (y + 0.5) / img.height;
    const float v = static_cast<float>(0.35 + 0.45 * std::max(0.0, up) + 0.1 * (up + 1) * 0.5);
    for (int x = 0; x < img.width; ++x) {
      float* p = &img.rgb[static_cast<std::size_t>((y * img.width + x) * 3)];
      p[0] = p[1] = p[2] = v;
    }
  }
  return img;
}

bool Environment::build(GL* gl, const HdrImage& source, const std::filesystem::path& cacheFolder, bool draft) {
  release();
  gl_ = gl;
  fromCache_ = false;
  draft_ = false;
  // An empty source picture is replaced by the grey fallback, so build always has pixels to work
  // from.
  const HdrImage image = source.empty() ? fallbackImage() : source;
  std::uint64_t key = 0;
  std::filesystem::path cacheFile;
  if (!cacheFolder.empty()) {
    key = cacheKey(gl, image);
    char name[40];
    std::snprintf(name, sizeof name, "ambiente-%016llx.bin", static_cast<unsigned long long>(key));
    cacheFile = cacheFolder / name;
    // Pending errors are drained first, so the check after readCache sees only errors raised by
    // the cache upload.
    while (gl->glGetError() != GL_NO_ERROR) {
    }
    // The cache is read before the draft flag is looked at, so a draft request may be served by a
    // full-quality cached result.
    if (readCache(gl, cacheFile, key) && gl->glGetError() == GL_NO_ERROR) {
      fromCache_ = true;
      return true;
    }
    // On a miss, release deletes any textures a partial read created before the maps are computed.
    release();
    gl_ = gl;
  }
  // A draft is computed from a smaller cube with far fewer samples, and is
  // never kept in the cache.
  draft_ = draft;
  // Draft sizes: a 128 cube and a 16 irradiance cube; the prefiltered cube and BRDF table keep
  // their full sizes.
  const int cubeSize = draft ? kCubeSize / 2 : kCubeSize;
  const int irradianceSize = draft ? kIrradianceSize / 2 : kIrradianceSize;
  if (draft) cacheFile.clear();

  GlProgram toCube, irradianceProgram, prefilterProgram, lutProgram;
  if (!toCube.build(gl, "equirect", shaders::kFullscreenVertex, shaders::kEquirectToCubeFragment) ||
      !irradianceProgram.build(gl, "irradiance", shaders::kFullscreenVertex,
                               shaders::kIrradianceFragment) ||
      !prefilterProgram.build(gl, "prefilter", shaders::kFullscreenVertex,
                              shaders::kPrefilterFragment) ||
      !lutProgram.build(gl, "brdf", shaders::kFullscreenVertex, shaders::kBrdfLutFragment)) {
    // A shader build failure returns before any GL state is changed or saved.
    return false;
  }

  // The caller's framebuffer and viewport are saved and restored after the passes.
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
  // Seamless cube filtering blends across face edges when the filters sample the environment's mip
  // levels.
  gl->glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);

  // Source picture, flipped so that texture row 0 is the bottom (looking down).
  std::vector<float> flipped(image.rgb.size());
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    // Rows are copied in reverse: destination row y takes source row height - 1 - y.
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
  // Repeat horizontally joins the left and right edges of the picture; clamp vertically stops the
  // top and bottom rows from blending into each other.
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  // 1. Environment cube with a full mip chain (sampled by the filters below).
  int cubeLevels = 1;
  while ((cubeSize >> cubeLevels) > 0) ++cubeLevels;
  // The level count runs down to one texel: 256 gives 9 levels, a draft's 128 gives 8.
  const unsigned envCube = makeCube(gl, cubeSize, cubeLevels);
  toCube.use();
  toCube.set("uEquirect", 0);
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_2D, equirect);
  renderCube(gl, toCube, fbo, envCube, cubeSize, 0);
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, envCube);
  // Level 0 is rendered first, then the lower levels are generated from it for the filter passes
  // to sample.
  gl->glGenerateMipmap(GL_TEXTURE_CUBE_MAP);

  // 2. Diffuse irradiance.
  irradiance_ = makeCube(gl, irradianceSize, 1);
  irradianceProgram.use();
  irradianceProgram.set("uEnvironment", 0);
  irradianceProgram.set("uSourceSize", static_cast<float>(cubeSize));
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, envCube);
  renderCube(gl, irradianceProgram, fbo, irradiance_, irradianceSize, 0);

  // 3. Prefiltered specular: roughness level / (levels - 1) per mip level.
  prefiltered_ = makeCube(gl, kPrefilterSize, prefilterLevels_);
  prefilterProgram.use();
  prefilterProgram.set("uEnvironment", 0);
  prefilterProgram.set("uSourceSize", static_cast<float>(cubeSize));
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_CUBE_MAP, envCube);
  for (int level = 0; level < prefilterLevels_; ++level) {
    // Roughness spreads evenly over the levels; with five levels, say, they are 0, 0.25, 0.5, 0.75
    // and 1.
    const float roughness = static_cast<float>(level) / static_cast<float>(prefilterLevels_ - 1);
    prefilterProgram.set("uRoughness", roughness);
    // The first two levels use fewer samples than the rougher ones: 96 and 192 normally, 16 and 32
    // in a draft.
    prefilterProgram.set("uSamples", draft ? (level <= 1 ? 16 : 32) : (level <= 1 ? 96 : 192));
    renderCube(gl, prefilterProgram, fbo, prefiltered_, kPrefilterSize, level);
  }

  // 4. BRDF lookup table.
  gl->glGenTextures(1, &brdfLut_);
  gl->glBindTexture(GL_TEXTURE_2D, brdfLut_);
  // Allocated without data, since the table is rendered straight into it by the pass below.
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

  gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
  gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl->glDeleteFramebuffers(1, &fbo);
  gl->glDeleteVertexArrays(1, &vao);
  gl->glDeleteTextures(1, &equirect);
  unsigned env = envCube;
  // Only the three result textures outlive build; the source texture, environment cube,
  // framebuffer and vertex array are deleted here.
  gl->glDeleteTextures(1, &env);
  gl->glUseProgram(0);
  toCube.release();
  irradianceProgram.release();
  prefilterProgram.release();
  lutProgram.release();
  // cacheFile is empty when no folder was given or the build is a draft, so only full builds are
  // saved.
  if (!cacheFile.empty()) writeCache(gl, cacheFile, key);
  return true;
}

}  // namespace mobris::render
