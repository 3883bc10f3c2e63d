#include "export/glb_writer.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <csetjmp>

#include <jpeglib.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <tiny_gltf.h>

#include "export/assets.h"
#include "procedural/materials/color.h"

namespace mobris {

namespace {

constexpr int kMaxTextureSize = 2048;
constexpr int kJpegQuality = 90;  // the quality the texture sets are stored with
constexpr const char* kNotFinite = " (NaN ou infinito)";

void appendToBuffer(std::vector<unsigned char>& buf, const void* data, std::size_t size) {
  while (buf.size() % 4) buf.push_back(0);
  const auto* p = static_cast<const unsigned char*>(data);
  buf.insert(buf.end(), p, p + size);
}

void writeToVector(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(ctx);
  const auto* p = static_cast<const unsigned char*>(data);
  out->insert(out->end(), p, p + size);
}

bool allFinite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
}

bool finite(const LinearRgb& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

bool finiteRef(const TextureRef& t) { return std::isfinite(t.repeatU) && std::isfinite(t.repeatV); }

bool materialFinite(const PbrMaterial& m) {
  // attenuationDistance is infinite by default: "no attenuation".
  const double values[] = {m.roughness, m.metalness, m.normalScale, m.clearcoat, m.clearcoatRoughness,
                           m.transmission, m.ior, m.thickness, m.emissiveIntensity, m.opacity};
  return std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); }) &&
         finite(m.color) && finite(m.attenuationColor) && finite(m.emissive) &&
         !std::isnan(m.attenuationDistance) && finiteRef(m.colorMap) && finiteRef(m.normalMap) &&
         finiteRef(m.roughnessMap) && finiteRef(m.metalnessMap) && finiteRef(m.emissiveMap);
}

// Box-filtered reduction so that no side exceeds the limit.
ImagePtr limitSize(const ImagePtr& img) {
  if (!img || (img->width <= kMaxTextureSize && img->height <= kMaxTextureSize)) return img;
  const double f = std::min(double(kMaxTextureSize) / img->width, double(kMaxTextureSize) / img->height);
  const int w = std::max(1, int(std::floor(img->width * f)));
  const int h = std::max(1, int(std::floor(img->height * f)));
  auto out = std::make_shared<Image>(w, h);
  for (int y = 0; y < h; ++y) {
    const int y0 = y * img->height / h, y1 = std::max(y0 + 1, (y + 1) * img->height / h);
    for (int x = 0; x < w; ++x) {
      const int x0 = x * img->width / w, x1 = std::max(x0 + 1, (x + 1) * img->width / w);
      unsigned sum[4] = {0, 0, 0, 0};
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx)
          for (int c = 0; c < 4; ++c) sum[c] += img->at(xx, yy)[c];
      const unsigned n = unsigned((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 4; ++c) out->at(x, y)[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

// libjpeg reports errors through a jump back here instead of ending the program.
struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// JPEG carries no alpha: it is dropped. libjpeg-turbo reads the RGBA rows as they are.
std::vector<unsigned char> encodeJpeg(const Image& img) {
  jpeg_compress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpegFail;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<unsigned char> bytes;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(img.width);
  cinfo.image_height = static_cast<JDIMENSION>(img.height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(img.width) * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(img.pixels.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  bytes.assign(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

EncodedImagePtr encode(const Image& img, bool jpeg) {
  auto out = std::make_shared<EncodedImage>();
  if (jpeg) {
    out->bytes = encodeJpeg(img);
    out->mimeType = "image/jpeg";
  } else {
    stbi_write_png_to_func(writeToVector, &out->bytes, img.width, img.height, 4, img.pixels.data(), img.width * 4);
    out->mimeType = "image/png";
  }
  if (out->bytes.empty()) return nullptr;
  return out;
}

using Rgb3 = std::array<double, 3>;

bool isOne(const Rgb3& k) { return k[0] == 1 && k[1] == 1 && k[2] == 1; }

// An sRGB colour picture with linear channel c multiplied by k[c], clipped at
// white.
ImagePtr brightened(const Image& src, const Rgb3& k) {
  std::array<std::array<std::uint8_t, 256>, 3> lut{};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      const double lin = std::min(1.0, srgbChannelToLinear(v / 255.0) * k[static_cast<std::size_t>(c)]);
      lut[static_cast<std::size_t>(c)][static_cast<std::size_t>(v)] =
          static_cast<std::uint8_t>(std::lround(linearChannelToSrgb(lin) * 255));
    }
  auto out = std::make_shared<Image>(src);
  for (std::size_t i = 0; i < out->pixels.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c) out->pixels[i + c] = lut[c][out->pixels[i + c]];
  return out;
}

ImagePtr brightenedIfNeeded(const ImagePtr& img, const Rgb3& k) { return isOne(k) ? img : brightened(*img, k); }

// How the values of one colour channel spread (linear, 0..1): over the texels
// of a picture, or over the triangle corners a material colours.
struct Spread {
  std::vector<double> count, sum;  // per bin
  double max = 0;

  explicit Spread(std::size_t bins = 0) : count(bins, 0), sum(bins, 0) {}
  void add(std::size_t bin, double value, double n = 1) {
    count[bin] += n;
    sum[bin] += value * n;
    max = std::max(max, value);
  }
  // E[min(1, v × k)] ÷ E[v × k]: the share of the values times k that white
  // does not cut off (1 while the largest value times k stays within 1).
  double kept(double k) const {
    if (max * k <= 1) return 1;
    double below = 0, all = 0;
    for (std::size_t b = 0; b < count.size(); ++b) {
      if (count[b] == 0) continue;
      below += std::min(sum[b] * k, count[b]);  // a bin across the limit counts as its mean
      all += sum[b] * k;
    }
    return all > 0 ? below / all : 1;
  }
};
using Spreads = std::array<Spread, 3>;

// The linear colour channels of an sRGB picture, one bin per 8-bit level.
Spreads pictureSpreads(const Image& img) {
  std::array<std::array<double, 256>, 3> n{};
  for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c) ++n[c][img.pixels[i + c]];
  Spreads out{Spread(256), Spread(256), Spread(256)};
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t v = 0; v < 256; ++v)
      if (n[c][v] > 0) out[c].add(v, srgbChannelToLinear(double(v) / 255), n[c][v]);
  return out;
}

constexpr std::size_t kVertexBins = 1024;

// Adds the colour of every triangle corner of a geometry (clipped to 0..1).
void addVertexColours(const Geometry& g, Spreads& out) {
  const std::size_t n = g.vertexCount();
  for (std::size_t t = 0; t < g.triangleCount(); ++t)
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t v = g.corner(t, k);
      if (v >= n) continue;
      for (std::size_t c = 0; c < 3; ++c) {
        const double value = g.color[3 * v + c];
        if (!std::isfinite(value)) continue;
        const double x = std::clamp(value, 0.0, 1.0);
        out[c].add(std::min(kVertexBins - 1, static_cast<std::size_t>(x * kVertexBins)), x);
      }
    }
}

// How a material colour, whose channels may pass 1 (recoloured pictures, the
// gain of leaf and bark pictures), is carried by a file whose colour factor
// and vertex colours stay within 0..1. What a reader multiplies, picture ×
// factor × vertex colour, is what the viewport multiplies: picture × colour ×
// vertex colour.
struct ColourPlan {
  Rgb3 picture{1, 1, 1};  // linear gain of the colour picture's channels
  Rgb3 factor{1, 1, 1};   // the base colour factor
  Rgb3 vertex{1, 1, 1};   // gain of the vertex colours (each result kept at most 1)
};

// `colour`: the material colour; `picture`: how its colour picture's
// channels spread (null without a picture); `vertices`: how the vertex
// colours that the viewport multiplies in spread (null when there are none).
//
// A colour within 1 is the factor, and the picture is kept as it is.
// Otherwise the picture is brightened as far as it goes without clipping
// (1 ÷ its brightest channel value, the same for every colour of a material
// over that picture, so that they share it), and the factor carries the
// rest. When that rest still passes 1, each channel of the picture is
// brightened up to its own brightest value instead (the picture's hue then
// changes, the product does not), and what is left beyond the factor goes
// into the vertex colours.
//
// Past that, the viewport draws texels brighter than white, which no file
// can hold: some must be cut at white. Without vertex colours the picture is
// brightened by the whole rest and clipped. With them, the rest is shared
// between picture and vertex colours so that the mean of the product loses
// the least: a few bright specks of a photograph clip at little cost, while
// a pale vertex colour cut at white would darken its whole leaf.
ColourPlan planColour(const LinearRgb& colour, const Spreads* picture, const Spreads* vertices) {
  const Rgb3 g{std::max(0.0, colour.r), std::max(0.0, colour.g), std::max(0.0, colour.b)};
  ColourPlan plan;
  const double top = std::max({g[0], g[1], g[2]});
  if (!(top > 1)) {
    plan.factor = g;
    return plan;
  }
  Rgb3 p{1, 1, 1};
  if (picture)
    for (std::size_t c = 0; c < 3; ++c) p[c] = (*picture)[c].max;
  const double brightest = std::max({p[0], p[1], p[2]});
  if (picture && brightest > 0 && top * brightest <= 1) {
    const double k = 1 / brightest;
    plan.picture = {k, k, k};
    for (std::size_t c = 0; c < 3; ++c) plan.factor[c] = g[c] * brightest;
    return plan;
  }
  for (std::size_t c = 0; c < 3; ++c) {
    // A black channel shows black whatever it is multiplied by.
    const double k = picture && p[c] > 0 ? 1 / p[c] : 1;
    const double rest = g[c] / k;
    plan.picture[c] = k;
    plan.factor[c] = std::min(1.0, rest);
    if (rest <= 1) continue;
    if (!vertices) {
      if (picture) plan.picture[c] = g[c];  // clipped at white
      continue;
    }
    plan.vertex[c] = rest;
    if (!picture || (*vertices)[c].max * rest <= 1) continue;
    // Picture gain from k (nothing clipped in the picture) to g[c] (nothing
    // beyond 1 in the vertex colours): the one whose product keeps most.
    const Spread& texels = (*picture)[c];
    const Spread& corners = (*vertices)[c];
    double best = corners.kept(rest), bestGain = k;
    constexpr int kSteps = 96;
    for (int i = 1; i <= kSteps; ++i) {
      const double gain = k * std::pow(rest, double(i) / kSteps);
      const double kept = texels.kept(gain) * corners.kept(g[c] / gain);
      if (kept > best + 1e-9) best = kept, bestGain = gain;
    }
    plan.picture[c] = bestGain;
    plan.vertex[c] = g[c] / bestGain;
  }
  return plan;
}

// 64-bit FNV-1a over a picture's size and pixels: painted pictures are known
// by their content, so equal pictures share one image in a file and the
// encoding cache never mistakes a new picture for an old one.
std::string contentKey(const Image& img) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  for (int v : {img.width, img.height})
    for (int s = 0; s < 32; s += 8) mix(static_cast<std::uint8_t>(v >> s));
  for (std::uint8_t b : img.pixels) mix(b);
  std::ostringstream os;
  os << img.width << 'x' << img.height << ':' << std::hex << h;
  return os.str();
}

// "oak_veneer_01/diff", "oak_veneer_01/diff ×1.41" (brightened), "oak_veneer_01/diff ×1.41/2.00/3.10"
// (channels brightened apart), "pintura" for painted pictures.
std::string imageName(const TextureRef& ref, const Rgb3& k) {
  std::string name = "pintura";
  if (!ref.path.empty()) {
    std::string p = ref.path;
    if (p.rfind("textures/", 0) == 0) p = p.substr(9);
    if (auto dot = p.rfind('.'); dot != std::string::npos && p.find('/', dot) == std::string::npos) p.resize(dot);
    name = p;
  }
  if (!isOne(k)) {
    char buf[64];
    if (k[0] == k[1] && k[1] == k[2])
      std::snprintf(buf, sizeof buf, " \xC3\x97%.2f", k[0]);
    else
      std::snprintf(buf, sizeof buf, " \xC3\x97%.2f/%.2f/%.2f", k[0], k[1], k[2]);
    name += buf;
  }
  return name;
}

// The cache key part of a brightening: exact, so that only equal gains share.
std::string gainKey(const Rgb3& k) {
  if (isOne(k)) return {};
  char buf[96];
  std::snprintf(buf, sizeof buf, "|x%a,%a,%a", k[0], k[1], k[2]);
  return buf;
}

bool hasMagic(const std::vector<unsigned char>& b, bool jpeg) {
  if (jpeg) return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() > 8 && std::memcmp(b.data(), png, 8) == 0;
}

// The attributes of one geometry as written: welded, with (u, 1 − v)
// coordinates and unit normals, and three indices per triangle.
struct WeldedMesh {
  std::vector<float> position, normal, uv, color;
  std::vector<std::uint32_t> indices;
};

WeldedMesh weld(const Geometry& g, bool withNormal, bool withUv, bool withColor) {
  const std::size_t n = g.vertexCount();
  const std::size_t k = 3 + (withNormal ? 3 : 0) + (withUv ? 2 : 0) + (withColor ? 3 : 0);
  // Every vertex as the floats it is written with (−0 read as 0, so that
  // equal values weld).
  std::vector<float> keys(n * k);
  for (std::size_t i = 0; i < n; ++i) {
    float* key = &keys[i * k];
    std::size_t at = 0;
    for (int c = 0; c < 3; ++c) key[at++] = g.position[3 * i + c];
    if (withNormal) {
      const double x = g.normal[3 * i], y = g.normal[3 * i + 1], z = g.normal[3 * i + 2];
      const double l = std::sqrt(x * x + y * y + z * z);
      if (l > 1e-12) {
        key[at++] = float(x / l), key[at++] = float(y / l), key[at++] = float(z / l);
      } else {
        key[at++] = 0, key[at++] = 1, key[at++] = 0;  // a degenerate normal points up
      }
    }
    if (withUv) {
      key[at++] = g.uv[2 * i];
      key[at++] = 1.0f - g.uv[2 * i + 1];
    }
    if (withColor)
      for (int c = 0; c < 3; ++c) key[at++] = g.color[3 * i + c];
    for (std::size_t c = 0; c < k; ++c)
      if (key[c] == 0.0f) key[c] = 0.0f;
  }

  auto hashOf = [&](std::size_t i) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::size_t c = 0; c < k; ++c) {
      std::uint32_t bits;
      std::memcpy(&bits, &keys[i * k + c], 4);
      h = (h ^ bits) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    return h;
  };
  std::size_t size = 16;
  while (size < 2 * n) size <<= 1;
  std::vector<std::int64_t> table(size, -1);
  std::vector<std::uint32_t> remap(n);
  std::vector<std::size_t> firsts;  // the source vertex of each written vertex
  firsts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t slot = hashOf(i) & (size - 1);
    while (true) {
      const std::int64_t seen = table[slot];
      if (seen < 0) {
        table[slot] = static_cast<std::int64_t>(firsts.size());
        remap[i] = static_cast<std::uint32_t>(firsts.size());
        firsts.push_back(i);
        break;
      }
      const std::size_t other = firsts[static_cast<std::size_t>(seen)];
      if (std::memcmp(&keys[other * k], &keys[i * k], k * sizeof(float)) == 0) {
        remap[i] = static_cast<std::uint32_t>(seen);
        break;
      }
      slot = (slot + 1) & (size - 1);
    }
  }

  WeldedMesh out;
  const std::size_t m = firsts.size();
  out.position.reserve(3 * m);
  if (withNormal) out.normal.reserve(3 * m);
  if (withUv) out.uv.reserve(2 * m);
  if (withColor) out.color.reserve(3 * m);
  for (std::size_t src : firsts) {
    const float* key = &keys[src * k];
    std::size_t at = 0;
    out.position.insert(out.position.end(), key, key + 3), at = 3;
    if (withNormal) out.normal.insert(out.normal.end(), key + at, key + at + 3), at += 3;
    if (withUv) out.uv.insert(out.uv.end(), key + at, key + at + 2), at += 2;
    if (withColor) out.color.insert(out.color.end(), key + at, key + at + 3);
  }
  const std::size_t tris = g.triangleCount();
  out.indices.reserve(3 * tris);
  for (std::size_t t = 0; t < tris; ++t)
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t v = g.corner(t, c);
      out.indices.push_back(v < n ? remap[v] : 0);
    }
  return out;
}

class Writer {
 public:
  explicit Writer(AssetStore& assets) : assets_(assets) {
    model_.asset.version = "2.0";
    model_.asset.generator = "Mobris 1.0.0";
  }

  // Room for the binary chunk, so that it is not copied while it grows.
  void reserve(std::size_t bytes) { bin_.reserve(bytes); }

  // Gathers, before writing, the vertex colours each vertex-coloured material
  // whose colour passes 1 multiplies, over every mesh that wears it.
  void gatherVertexColours(const ExportNode& n) {
    if (n.isMesh() && n.material && n.material->vertexColors && n.geometry->hasColor() &&
        n.geometry->color.size() == n.geometry->position.size()) {
      const LinearRgb& c = n.material->color;
      if (std::max({c.r, c.g, c.b}) > 1) {
        auto it = std::find_if(vertexSpreads_.begin(), vertexSpreads_.end(),
                               [&](const auto& e) { return *e.first == *n.material; });
        if (it == vertexSpreads_.end()) {
          const Spread none(kVertexBins);
          vertexSpreads_.emplace_back(n.material, Spreads{none, none, none});
          it = vertexSpreads_.end() - 1;
        }
        addVertexColours(*n.geometry, it->second);
      }
    }
    for (const ExportNode& c : n.children) gatherVertexColours(c);
  }

  int addNode(const ExportNode& n) {
    if (failed()) return -1;
    tinygltf::Node node;
    node.name = n.name;
    if (!std::all_of(std::begin(n.matrix.m), std::end(n.matrix.m), [](double v) { return std::isfinite(v); })) {
      fail("o nó \"" + n.name + "\" tem uma transformação inválida" + kNotFinite);
      return -1;
    }
    if (!isIdentity(n.matrix)) node.matrix.assign(n.matrix.m, n.matrix.m + 16);
    if (n.isMesh() && n.geometry->vertexCount() > 0) node.mesh = addMesh(n);
    for (const ExportNode& c : n.children) node.children.push_back(addNode(c));
    model_.nodes.push_back(node);
    return int(model_.nodes.size() - 1);
  }

  GlbResult finish(const std::vector<int>& roots) {
    GlbResult r;
    encodeImages();
    if (failed()) {
      r.error = "não foi possível exportar: " + error_;
      return r;
    }
    tinygltf::Scene scene;
    scene.name = "AuxScene";
    scene.nodes = roots;
    model_.scenes.push_back(scene);
    model_.defaultScene = 0;
    for (const auto& ext : extensions_) model_.extensionsUsed.push_back(ext);
    // The JSON comes from the model without its buffer; the one buffer (the
    // binary chunk, kept here) is added to it, and the container is written
    // directly, so the geometry and pictures are copied only once more.
    tinygltf::TinyGLTF gltf;
    std::ostringstream os;
    if (!gltf.WriteGltfSceneToStream(&model_, os, false, false)) {
      r.error = "falha ao escrever o glTF";
      return r;
    }
    std::string json = std::move(os).str();
    if (json.empty() || json[0] != '{') {
      r.error = "falha ao escrever o glTF";
      return r;
    }
    if (!bin_.empty()) {
      const std::string buffers = "\"buffers\":[{\"byteLength\":" + std::to_string(bin_.size()) + "}]";
      json.insert(1, json.size() > 2 ? buffers + "," : buffers);
    }
    while (json.size() % 4) json.push_back(' ');
    while (bin_.size() % 4) bin_.push_back(0);
    const std::size_t total = 12 + 8 + json.size() + (bin_.empty() ? 0 : 8 + bin_.size());
    if (total > 0xFFFFFFFFu) {
      r.error = "não foi possível exportar: o arquivo passaria de 4 GB";
      return r;
    }
    r.bytes.reserve(total);
    auto put32 = [&r](std::uint32_t v) {
      for (int k = 0; k < 4; ++k) r.bytes.push_back(static_cast<unsigned char>(v >> (8 * k)));
    };
    put32(0x46546C67);  // "glTF"
    put32(2);
    put32(static_cast<std::uint32_t>(total));
    put32(static_cast<std::uint32_t>(json.size()));
    put32(0x4E4F534A);  // "JSON"
    r.bytes.insert(r.bytes.end(), json.begin(), json.end());
    if (!bin_.empty()) {
      put32(static_cast<std::uint32_t>(bin_.size()));
      put32(0x004E4942);  // "BIN"
      r.bytes.insert(r.bytes.end(), bin_.begin(), bin_.end());
    }
    return r;
  }

 private:
  bool failed() const { return !error_.empty(); }
  void fail(const std::string& message) {
    if (error_.empty()) error_ = message;
  }

  int addView(const void* data, std::size_t size, int target) {
    auto& buf = bin_;
    appendToBuffer(buf, data, size);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buf.size() - size;
    view.byteLength = size;
    if (target) view.target = target;
    model_.bufferViews.push_back(view);
    return int(model_.bufferViews.size() - 1);
  }

  int addFloatAccessor(const std::vector<float>& data, int components, bool bounds) {
    const std::size_t count = data.size() / components;
    tinygltf::Accessor acc;
    acc.bufferView = addView(data.data(), data.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
    acc.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    acc.count = count;
    acc.type = components == 2 ? TINYGLTF_TYPE_VEC2 : TINYGLTF_TYPE_VEC3;
    if (bounds && count) {
      acc.minValues.assign(components, std::numeric_limits<double>::max());
      acc.maxValues.assign(components, std::numeric_limits<double>::lowest());
      for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < components; ++c) {
          double v = data[i * components + c];
          acc.minValues[c] = std::min(acc.minValues[c], v);
          acc.maxValues[c] = std::max(acc.maxValues[c], v);
        }
    }
    model_.accessors.push_back(acc);
    return int(model_.accessors.size() - 1);
  }

  int addIndexAccessor(const std::vector<std::uint32_t>& indices, std::size_t vertexCount) {
    tinygltf::Accessor acc;
    // Short indices when every index fits below the primitive restart value.
    if (vertexCount < 0xFFFF) {
      std::vector<std::uint16_t> shorts(indices.begin(), indices.end());
      acc.bufferView = addView(shorts.data(), shorts.size() * sizeof(std::uint16_t),
                               TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      acc.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    } else {
      acc.bufferView = addView(indices.data(), indices.size() * sizeof(std::uint32_t),
                               TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      acc.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    }
    acc.count = indices.size();
    acc.type = TINYGLTF_TYPE_SCALAR;
    model_.accessors.push_back(acc);
    return int(model_.accessors.size() - 1);
  }

  int addMesh(const ExportNode& n) {
    const Geometry& g = *n.geometry;
    const int material = addMaterial(n.material);
    if (failed()) return -1;
    auto key = std::make_pair(static_cast<const void*>(n.geometry.get()), material);
    if (auto it = meshes_.find(key); it != meshes_.end()) return it->second;

    const std::size_t count = g.vertexCount();
    const bool withNormal = g.hasNormal() && g.normal.size() == g.position.size();
    const bool withUv = g.hasUv() && g.uv.size() / 2 == count;
    const bool withColor = g.hasColor() && g.color.size() == g.position.size();
    const char* bad = nullptr;
    if (!allFinite(g.position)) bad = "posições";
    else if (withNormal && !allFinite(g.normal)) bad = "normais";
    else if (withUv && !allFinite(g.uv)) bad = "coordenadas de textura";
    else if (withColor && !allFinite(g.color)) bad = "cores de vértice";
    if (bad) {
      fail("a malha \"" + n.name + "\" tem " + bad + " inválidas" + kNotFinite);
      return -1;
    }

    WeldedMesh w = weld(g, withNormal, withUv, withColor);
    if (withColor) {
      // Welded on the colours as they are, so that the vertices stay those
      // of the geometry; the file's colours stay within 0..1.
      const Rgb3 gain = material >= 0 ? vertexGains_[static_cast<std::size_t>(material)] : Rgb3{1, 1, 1};
      for (std::size_t i = 0; i < w.color.size(); ++i)
        w.color[i] = static_cast<float>(std::clamp(w.color[i] * gain[i % 3], 0.0, 1.0));
    }
    tinygltf::Primitive prim;
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    prim.attributes["POSITION"] = addFloatAccessor(w.position, 3, true);
    if (withNormal) prim.attributes["NORMAL"] = addFloatAccessor(w.normal, 3, false);
    if (withUv) prim.attributes["TEXCOORD_0"] = addFloatAccessor(w.uv, 2, false);
    if (withColor) prim.attributes["COLOR_0"] = addFloatAccessor(w.color, 3, false);
    if (!w.indices.empty()) prim.indices = addIndexAccessor(w.indices, w.position.size() / 3);
    if (material >= 0) prim.material = material;
    tinygltf::Mesh mesh;
    mesh.name = n.name;
    mesh.primitives.push_back(prim);
    model_.meshes.push_back(mesh);
    meshes_[key] = int(model_.meshes.size() - 1);
    return int(model_.meshes.size() - 1);
  }

  int sampler(bool wrap) {
    int& index = wrap ? repeatSampler_ : clampSampler_;
    if (index < 0) {
      tinygltf::Sampler s;
      s.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
      s.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
      s.wrapS = s.wrapT = wrap ? TINYGLTF_TEXTURE_WRAP_REPEAT : TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
      model_.samplers.push_back(s);
      index = int(model_.samplers.size() - 1);
    }
    return index;
  }

  // How the channels of a colour picture spread; null when it is not available.
  std::shared_ptr<const Spreads> pictureSpread(const TextureRef& ref) {
    const std::string key = ref.path.empty() ? "" : "path:" + ref.path;
    if (!key.empty())
      if (auto it = pictureSpreads_.find(key); it != pictureSpreads_.end()) return it->second;
    std::shared_ptr<const Spreads> out;
    ImagePtr img = ref.path.empty() ? ref.image : assets_.image(ref.path);
    if (img && !img->empty() && img->valid()) out = std::make_shared<const Spreads>(pictureSpreads(*img));
    if (!key.empty()) pictureSpreads_[key] = out;
    return out;
  }

  const Spreads* vertexSpread(const PbrMaterial& m) const {
    for (const auto& [material, spreads] : vertexSpreads_)
      if (*material == m) return &spreads;
    return nullptr;
  }

  // Image index of a picture (its linear channels multiplied by `gain`); -1
  // when the picture is not available. Encoding waits for encodeImages().
  int addImage(const TextureRef& ref, const Rgb3& gain) {
    std::string key;
    std::function<EncodedImagePtr()> make;
    const std::string gainPart = gainKey(gain);
    if (!ref.path.empty()) {
      const bool jpeg = isJpegAddress(ref.path);
      key = "path:" + ref.path + gainPart;
      if (auto it = images_.find(key); it != images_.end()) return it->second;
      auto raw = assets_.bytes(ref.path);
      int w = 0, h = 0, comp = 0;
      if (!raw || !stbi_info_from_memory(raw->data(), int(raw->size()), &w, &h, &comp)) return images_[key] = -1;
      AssetStore& assets = assets_;
      const std::string path = ref.path;
      const bool keep = isOne(gain) && w <= kMaxTextureSize && h <= kMaxTextureSize && hasMagic(*raw, jpeg);
      make = [&assets, path, raw, jpeg, keep, gain]() -> EncodedImagePtr {
        if (keep) {  // the source file as it is
          auto out = std::make_shared<EncodedImage>();
          out->bytes = *raw;
          out->mimeType = jpeg ? "image/jpeg" : "image/png";
          return out;
        }
        ImagePtr img = assets.image(path);
        if (!img || img->empty()) return nullptr;
        return encode(*limitSize(brightenedIfNeeded(img, gain)), jpeg);
      };
    } else if (ref.image && !ref.image->empty() && ref.image->valid()) {
      key = "canvas:" + contentKey(*ref.image) + gainPart;
      if (auto it = images_.find(key); it != images_.end()) return it->second;
      ImagePtr img = ref.image;
      make = [img, gain]() { return encode(*limitSize(brightenedIfNeeded(img, gain)), false); };
    } else {
      return -1;
    }
    tinygltf::Image image;
    image.name = imageName(ref, gain);
    model_.images.push_back(image);
    pending_.push_back({key, std::move(make)});
    return images_[key] = int(model_.images.size() - 1);
  }

  // Texture index of a map; -1 when its picture is not available.
  int addTexture(const TextureRef& ref, const Rgb3& gain = {1, 1, 1}) {
    const int image = addImage(ref, gain);
    if (image < 0) return -1;
    const int s = sampler(ref.wrap);
    auto key = std::make_pair(image, s);
    if (auto it = textures_.find(key); it != textures_.end()) return it->second;
    tinygltf::Texture tex;
    tex.sampler = s;
    tex.source = image;
    model_.textures.push_back(tex);
    return textures_[key] = int(model_.textures.size() - 1);
  }

  // The viewport samples a map at (u, v) × repeat with row 0 at v = 1; the
  // file holds (u, 1 − v), so the same texel is at offset (0, 1 − repeatV)
  // plus the same scale.
  void addRepeat(tinygltf::ExtensionMap& extensions, const TextureRef& ref) {
    if (ref.repeatU == 1 && ref.repeatV == 1) return;
    tinygltf::Value::Object t;
    t["offset"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(0.0), tinygltf::Value(1.0 - ref.repeatV)});
    t["scale"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(ref.repeatU), tinygltf::Value(ref.repeatV)});
    extensions["KHR_texture_transform"] = tinygltf::Value(t);
    extensions_.insert("KHR_texture_transform");
  }

  int addMaterial(const MaterialPtr& mp) {
    if (!mp) return -1;
    for (std::size_t i = 0; i < materialKeys_.size(); ++i)
      if (*materialKeys_[i] == *mp) return int(i);
    const PbrMaterial& m = *mp;
    if (!materialFinite(m)) {
      fail("o material \"" + m.name + "\" tem valores inválidos" + kNotFinite);
      return -1;
    }
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    tinygltf::Material out;
    out.name = m.name;
    auto& pbr = out.pbrMetallicRoughness;

    // The colour, possibly above 1, spread over picture, factor and vertex colours.
    ColourPlan plan;
    int colourTexture = -1;
    const Spreads* vertices = m.vertexColors ? vertexSpread(m) : nullptr;
    if (m.colorMap.present()) {
      // Only a colour above 1 needs to know the picture (and decode it).
      const bool above = std::max({m.color.r, m.color.g, m.color.b}) > 1;
      const auto picture = above ? pictureSpread(m.colorMap) : nullptr;
      if (!above || picture) {
        plan = planColour(m.color, picture.get(), vertices);
        colourTexture = addTexture(m.colorMap, plan.picture);
      }
    }
    if (colourTexture >= 0) {
      pbr.baseColorTexture.index = colourTexture;
      addRepeat(pbr.baseColorTexture.extensions, m.colorMap);
    } else {
      // No picture: the factor was meant for it, so show the chosen colour.
      const LinearRgb plain = m.colorMap.present() ? hexToLinear(m.colorText, m.color) : m.color;
      plan = planColour(plain, nullptr, vertices);
    }
    pbr.baseColorFactor = {clamp01(plan.factor[0]), clamp01(plan.factor[1]), clamp01(plan.factor[2]),
                           clamp01(m.opacity)};
    pbr.metallicFactor = clamp01(m.metalness);
    pbr.roughnessFactor = clamp01(m.roughness);
    const TextureRef& mr = m.roughnessMap.present() ? m.roughnessMap : m.metalnessMap;
    if (mr.present()) {
      if (int t = addTexture(mr); t >= 0) {
        pbr.metallicRoughnessTexture.index = t;
        addRepeat(pbr.metallicRoughnessTexture.extensions, mr);
      }
    }
    if (m.normalMap.present()) {
      if (int t = addTexture(m.normalMap); t >= 0) {
        out.normalTexture.index = t;
        out.normalTexture.scale = m.normalScale;
        addRepeat(out.normalTexture.extensions, m.normalMap);
      }
    }
    if (m.emissiveIntensity > 0) {
      const double k = m.emissiveIntensity;
      LinearRgb e{std::max(0.0, m.emissive.r * k), std::max(0.0, m.emissive.g * k), std::max(0.0, m.emissive.b * k)};
      const double strength = std::max({e.r, e.g, e.b});
      if (strength > 0) {
        if (strength > 1) {
          out.emissiveFactor = {e.r / strength, e.g / strength, e.b / strength};
          tinygltf::Value::Object s;
          s["emissiveStrength"] = tinygltf::Value(strength);
          out.extensions["KHR_materials_emissive_strength"] = tinygltf::Value(s);
          extensions_.insert("KHR_materials_emissive_strength");
        } else {
          out.emissiveFactor = {e.r, e.g, e.b};
        }
        if (m.emissiveMap.present()) {
          if (int t = addTexture(m.emissiveMap); t >= 0) {
            out.emissiveTexture.index = t;
            addRepeat(out.emissiveTexture.extensions, m.emissiveMap);
          }
        }
      }
    }
    if (m.transparent || m.opacity < 1) out.alphaMode = "BLEND";
    out.doubleSided = m.doubleSided;
    if (m.clearcoat > 0) {
      tinygltf::Value::Object cc;
      cc["clearcoatFactor"] = tinygltf::Value(clamp01(m.clearcoat));
      cc["clearcoatRoughnessFactor"] = tinygltf::Value(clamp01(m.clearcoatRoughness));
      out.extensions["KHR_materials_clearcoat"] = tinygltf::Value(cc);
      extensions_.insert("KHR_materials_clearcoat");
    }
    if (m.transmission > 0) {
      tinygltf::Value::Object tr;
      tr["transmissionFactor"] = tinygltf::Value(clamp01(m.transmission));
      out.extensions["KHR_materials_transmission"] = tinygltf::Value(tr);
      tinygltf::Value::Object vol;
      vol["thicknessFactor"] = tinygltf::Value(std::max(0.0, m.thickness));
      tinygltf::Value::Array att{tinygltf::Value(clamp01(m.attenuationColor.r)),
                                 tinygltf::Value(clamp01(m.attenuationColor.g)),
                                 tinygltf::Value(clamp01(m.attenuationColor.b))};
      vol["attenuationColor"] = tinygltf::Value(att);
      if (std::isfinite(m.attenuationDistance) && m.attenuationDistance > 0)
        vol["attenuationDistance"] = tinygltf::Value(m.attenuationDistance);
      out.extensions["KHR_materials_volume"] = tinygltf::Value(vol);
      extensions_.insert("KHR_materials_transmission");
      extensions_.insert("KHR_materials_volume");
    }
    model_.materials.push_back(out);
    materialKeys_.push_back(mp);
    vertexGains_.push_back(plan.vertex);
    return int(model_.materials.size() - 1);
  }

  // Encodes the pictures the materials asked for (at most once per key while
  // the asset store lives), on up to four threads, and stores them in the
  // binary chunk in order.
  void encodeImages() {
    if (failed() || pending_.empty()) return;
    std::vector<EncodedImagePtr> done(pending_.size());
    std::vector<std::string> errors(pending_.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i; (i = next++) < pending_.size();) {
        try {
          done[i] = assets_.encoded(pending_[i].key, pending_[i].make);
        } catch (const std::exception& e) {
          errors[i] = e.what();
        }
      }
    };
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>({hw, 4, pending_.size()});
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (!done[i]) {
        fail("a imagem " + pending_[i].key + " não pôde ser codificada" +
             (errors[i].empty() ? "" : ": " + errors[i]));
        return;
      }
    }
    // Pictures whose encodings are equal are stored once.
    std::vector<int> imageOf(pending_.size());
    std::vector<std::size_t> kept;
    std::map<std::size_t, std::vector<std::size_t>> bySize;  // kept pictures by byte count
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      const EncodedImage& e = *done[i];
      int same = -1;
      for (std::size_t j : bySize[e.bytes.size()])
        if (done[kept[j]]->mimeType == e.mimeType && done[kept[j]]->bytes == e.bytes) {
          same = int(j);
          break;
        }
      if (same < 0) {
        same = int(kept.size());
        bySize[e.bytes.size()].push_back(kept.size());
        kept.push_back(i);
      }
      imageOf[i] = same;
    }
    std::size_t bytes = bin_.size();
    for (std::size_t i : kept) bytes += done[i]->bytes.size() + 4;
    bin_.reserve(bytes);
    std::vector<tinygltf::Image> images;
    for (std::size_t i : kept) {
      tinygltf::Image image = model_.images[i];
      image.mimeType = done[i]->mimeType;
      image.bufferView = addView(done[i]->bytes.data(), done[i]->bytes.size(), 0);
      images.push_back(std::move(image));
    }
    model_.images = std::move(images);
    if (kept.size() == pending_.size()) return;
    // Textures then point to the one picture; textures made equal so are merged.
    std::vector<tinygltf::Texture> textures;
    std::map<std::pair<int, int>, int> textureOf;
    std::vector<int> textureRemap(model_.textures.size());
    for (std::size_t t = 0; t < model_.textures.size(); ++t) {
      tinygltf::Texture tex = model_.textures[t];
      tex.source = imageOf[static_cast<std::size_t>(tex.source)];
      auto [it, added] = textureOf.emplace(std::make_pair(tex.source, tex.sampler), int(textures.size()));
      if (added) textures.push_back(tex);
      textureRemap[t] = it->second;
    }
    model_.textures = std::move(textures);
    auto remap = [&](int& index) {
      if (index >= 0) index = textureRemap[static_cast<std::size_t>(index)];
    };
    for (tinygltf::Material& mat : model_.materials) {
      remap(mat.pbrMetallicRoughness.baseColorTexture.index);
      remap(mat.pbrMetallicRoughness.metallicRoughnessTexture.index);
      remap(mat.normalTexture.index);
      remap(mat.occlusionTexture.index);
      remap(mat.emissiveTexture.index);
    }
  }

  struct PendingImage {
    std::string key;
    std::function<EncodedImagePtr()> make;
  };

  AssetStore& assets_;
  tinygltf::Model model_;  // everything but the buffer
  std::vector<unsigned char> bin_;
  std::string error_;
  std::map<std::pair<const void*, int>, int> meshes_;
  std::map<std::string, int> images_;
  std::map<std::string, std::shared_ptr<const Spreads>> pictureSpreads_;  // of asset pictures
  std::vector<std::pair<MaterialPtr, Spreads>> vertexSpreads_;            // see gatherVertexColours
  std::vector<Rgb3> vertexGains_;                      // per material: gain of its vertex colours
  std::vector<PendingImage> pending_;  // one per image, in image order
  std::map<std::pair<int, int>, int> textures_;
  int repeatSampler_ = -1;
  int clampSampler_ = -1;
  std::vector<MaterialPtr> materialKeys_;
  std::set<std::string> extensions_;
};

// An upper bound of the geometry bytes of a tree (welding only shrinks it).
std::size_t geometryBytes(const ExportNode& n) {
  std::size_t bytes = 0;
  if (n.geometry) {
    const Geometry& g = *n.geometry;
    bytes += (g.position.size() + g.normal.size() + g.uv.size() + g.color.size()) * sizeof(float) + 16;
    bytes += std::max(g.indices.size(), g.vertexCount()) * sizeof(std::uint32_t);
  }
  for (const ExportNode& c : n.children) bytes += geometryBytes(c);
  return bytes;
}
}  // namespace

GlbResult writeGlb(const std::vector<ExportNode>& roots, AssetStore& assets) {
  Writer w(assets);
  std::size_t bytes = 0;
  for (const ExportNode& r : roots) bytes += geometryBytes(r);
  w.reserve(bytes);
  for (const ExportNode& r : roots) w.gatherVertexColours(r);
  std::vector<int> rootIndices;
  for (const ExportNode& r : roots) rootIndices.push_back(w.addNode(r));
  return w.finish(rootIndices);
}

}  // namespace mobris
