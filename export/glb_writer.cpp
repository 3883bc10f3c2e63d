#include "export/glb_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include <stb/stb_image_write.h>
#include <tiny_gltf.h>

#include "export/assets.h"
#include "procedural/materials/color.h"

namespace mobris {

namespace {

constexpr int kMaxTextureSize = 2048;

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

std::vector<unsigned char> encode(const Image& img, bool jpeg) {
  std::vector<unsigned char> out;
  if (jpeg) {
    // JPEG carries no alpha: drop it.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(img.width) * img.height * 3);
    for (std::size_t i = 0, j = 0; i < img.pixels.size(); i += 4, j += 3) {
      rgb[j] = img.pixels[i];
      rgb[j + 1] = img.pixels[i + 1];
      rgb[j + 2] = img.pixels[i + 2];
    }
    stbi_write_jpg_to_func(writeToVector, &out, img.width, img.height, 3, rgb.data(), 92);
  } else {
    stbi_write_png_to_func(writeToVector, &out, img.width, img.height, 4, img.pixels.data(), img.width * 4);
  }
  return out;
}

// Texture colours scaled by a linear factor (for recoloured sets whose
// factor goes beyond what a glTF colour factor may hold).
ImagePtr tinted(const Image& src, const LinearRgb& factor) {
  auto out = std::make_shared<Image>(src);
  const double f[3] = {factor.r, factor.g, factor.b};
  for (std::size_t i = 0; i < out->pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c) {
      double lin = srgbChannelToLinear(out->pixels[i + c] / 255.0) * f[c];
      out->pixels[i + c] = static_cast<std::uint8_t>(std::lround(linearChannelToSrgb(std::min(1.0, lin)) * 255));
    }
  return out;
}

class Writer {
 public:
  explicit Writer(AssetStore& assets) : assets_(assets) {
    model_.asset.version = "2.0";
    model_.asset.generator = "Mobris 1.0.0";
    model_.buffers.resize(1);
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    sampler.wrapS = TINYGLTF_TEXTURE_WRAP_REPEAT;
    sampler.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
    model_.samplers.push_back(sampler);
  }

  int addNode(const ExportNode& n) {
    tinygltf::Node node;
    node.name = n.name;
    if (!isIdentity(n.matrix)) node.matrix.assign(n.matrix.m, n.matrix.m + 16);
    if (n.isMesh() && n.geometry->vertexCount() > 0) node.mesh = addMesh(n);
    for (const ExportNode& c : n.children) node.children.push_back(addNode(c));
    model_.nodes.push_back(node);
    return int(model_.nodes.size() - 1);
  }

  GlbResult finish(const std::vector<int>& roots) {
    tinygltf::Scene scene;
    scene.name = "AuxScene";
    scene.nodes = roots;
    model_.scenes.push_back(scene);
    model_.defaultScene = 0;
    if (model_.buffers[0].data.empty()) model_.buffers.clear();
    for (const auto& ext : extensions_) model_.extensionsUsed.push_back(ext);
    tinygltf::TinyGLTF gltf;
    std::ostringstream os;
    GlbResult r;
    if (!gltf.WriteGltfSceneToStream(&model_, os, false, true)) {
      r.error = "falha ao escrever o glTF";
      return r;
    }
    const std::string s = os.str();
    r.bytes.assign(s.begin(), s.end());
    return r;
  }

 private:
  int addView(const void* data, std::size_t size, int target) {
    auto& buf = model_.buffers[0].data;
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

  int addMesh(const ExportNode& n) {
    const Geometry& g = *n.geometry;
    const int material = addMaterial(n.material);
    auto key = std::make_pair(static_cast<const void*>(n.geometry.get()), material);
    if (auto it = meshes_.find(key); it != meshes_.end()) return it->second;
    tinygltf::Primitive prim;
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    prim.attributes["POSITION"] = addFloatAccessor(g.position, 3, true);
    if (g.hasNormal() && g.normal.size() == g.position.size()) {
      // Normals must be unit length; repair degenerate ones.
      std::vector<float> normals = g.normal;
      for (std::size_t i = 0; i + 2 < normals.size(); i += 3) {
        double l = std::sqrt(double(normals[i]) * normals[i] + double(normals[i + 1]) * normals[i + 1] +
                             double(normals[i + 2]) * normals[i + 2]);
        if (l > 1e-12) {
          for (int c = 0; c < 3; ++c) normals[i + c] = float(normals[i + c] / l);
        } else {
          normals[i] = 0, normals[i + 1] = 1, normals[i + 2] = 0;
        }
      }
      prim.attributes["NORMAL"] = addFloatAccessor(normals, 3, false);
    }
    if (g.hasUv() && g.uv.size() / 2 == g.vertexCount()) prim.attributes["TEXCOORD_0"] = addFloatAccessor(g.uv, 2, false);
    if (g.hasColor() && g.color.size() == g.position.size()) prim.attributes["COLOR_0"] = addFloatAccessor(g.color, 3, false);
    if (g.indexed()) {
      tinygltf::Accessor acc;
      acc.bufferView = addView(g.indices.data(), g.indices.size() * sizeof(std::uint32_t),
                               TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      acc.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
      acc.count = g.indices.size();
      acc.type = TINYGLTF_TYPE_SCALAR;
      model_.accessors.push_back(acc);
      prim.indices = int(model_.accessors.size() - 1);
    }
    if (material >= 0) prim.material = material;
    tinygltf::Mesh mesh;
    mesh.name = n.name;
    mesh.primitives.push_back(prim);
    model_.meshes.push_back(mesh);
    meshes_[key] = int(model_.meshes.size() - 1);
    return int(model_.meshes.size() - 1);
  }

  // Image index for a texture reference, optionally tinted; -1 when unavailable.
  int addImage(const TextureRef& ref, const LinearRgb* tint = nullptr) {
    std::string key = ref.path.empty() ? "ptr:" + std::to_string(reinterpret_cast<std::uintptr_t>(ref.image.get()))
                                       : "path:" + ref.path;
    if (tint) key += "|" + linearToHex(*tint) + std::to_string(tint->r + tint->g * 7 + tint->b * 13);
    if (auto it = images_.find(key); it != images_.end()) return it->second;
    const bool jpeg = !ref.path.empty() && isJpegAddress(ref.path);
    std::vector<unsigned char> bytes;
    if (!ref.path.empty()) {
      auto raw = assets_.bytes(ref.path);
      if (!raw) return images_[key] = -1;
      ImagePtr img = assets_.image(ref.path);
      if (!img) return images_[key] = -1;
      if (!tint && img->width <= kMaxTextureSize && img->height <= kMaxTextureSize && jpeg) {
        bytes = *raw;  // the source file as it is
      } else {
        ImagePtr out = limitSize(tint ? tinted(*img, *tint) : img);
        bytes = encode(*out, jpeg);
      }
    } else if (ref.image) {
      ImagePtr out = limitSize(tint ? tinted(*ref.image, *tint) : ref.image);
      bytes = encode(*out, false);
    }
    if (bytes.empty()) return images_[key] = -1;
    tinygltf::Image image;
    image.mimeType = jpeg ? "image/jpeg" : "image/png";
    image.bufferView = addView(bytes.data(), bytes.size(), 0);
    model_.images.push_back(image);
    const int imageIndex = int(model_.images.size() - 1);
    tinygltf::Texture tex;
    tex.sampler = 0;
    tex.source = imageIndex;
    model_.textures.push_back(tex);
    return images_[key] = int(model_.textures.size() - 1);
  }

  int addMaterial(const MaterialPtr& mp) {
    if (!mp) return -1;
    for (std::size_t i = 0; i < materialKeys_.size(); ++i)
      if (*materialKeys_[i] == *mp) return int(i);
    const PbrMaterial& m = *mp;
    tinygltf::Material out;
    out.name = m.name;
    LinearRgb base = m.color;
    int colorTex = -1;
    const double maxChannel = std::max({base.r, base.g, base.b});
    if (m.colorMap.present()) {
      if (maxChannel > 1) {
        colorTex = addImage(m.colorMap, &base);
        base = {1, 1, 1};
      } else {
        colorTex = addImage(m.colorMap);
      }
    }
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    const double alpha = clamp01(m.opacity);
    out.pbrMetallicRoughness.baseColorFactor = {clamp01(base.r), clamp01(base.g), clamp01(base.b), alpha};
    if (colorTex >= 0) out.pbrMetallicRoughness.baseColorTexture.index = colorTex;
    out.pbrMetallicRoughness.metallicFactor = clamp01(m.metalness);
    out.pbrMetallicRoughness.roughnessFactor = clamp01(m.roughness);
    const TextureRef& mr = m.roughnessMap.present() ? m.roughnessMap : m.metalnessMap;
    if (mr.present()) {
      int t = addImage(mr);
      if (t >= 0) out.pbrMetallicRoughness.metallicRoughnessTexture.index = t;
    }
    if (m.normalMap.present()) {
      int t = addImage(m.normalMap);
      if (t >= 0) {
        out.normalTexture.index = t;
        out.normalTexture.scale = m.normalScale;
      }
    }
    if (m.emissiveIntensity > 0) {
      LinearRgb e = m.emissive;
      double k = m.emissiveIntensity;
      out.emissiveFactor = {clamp01(e.r * k), clamp01(e.g * k), clamp01(e.b * k)};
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
    return int(model_.materials.size() - 1);
  }

  AssetStore& assets_;
  tinygltf::Model model_;
  std::map<std::pair<const void*, int>, int> meshes_;
  std::map<std::string, int> images_;
  std::vector<MaterialPtr> materialKeys_;
  std::set<std::string> extensions_;
};

}  // namespace

GlbResult writeGlb(const std::vector<ExportNode>& roots, AssetStore& assets) {
  Writer w(assets);
  std::vector<int> rootIndices;
  for (const ExportNode& r : roots) rootIndices.push_back(w.addNode(r));
  return w.finish(rootIndices);
}

}  // namespace mobris
