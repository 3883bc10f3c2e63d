// Plant pictures in a GLB keep their colour and detail. For every leaf, petal
// and bark picture a plant can wear, the exported picture × base colour factor
// × vertex colour gives what the viewport draws (picture × material colour ×
// vertex colour, the renderer's mesh shader) within 2 % in mean, channel by
// channel; and no exported picture is one flat colour unless its source is.
//
// The one exception is forced: where the viewport draws a colour brighter
// than white (a pale vertex colour times a picture's gain, up to 8, times a
// bright texel), no file can hold it, since picture, factor and vertex colour
// all stop at 1. There the file must come within 1 % of the best any split of
// the gain between picture and vertex colours can carry, found here by
// trying them all.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_tree.h"
#include "export/headless.h"
#include "generators/plant/plant_roll.h"
#include "procedural/materials/color.h"
#include "procedural/materials/leaf_textures.h"
#include "tests/support/glb_read.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

using testing::accessorData;
using testing::indicesOf;
using testing::readGlb;
using Rgb3 = std::array<double, 3>;

const std::array<double, 256>& linear() {
  static const std::array<double, 256> lut = [] {
    std::array<double, 256> t{};
    for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = srgbChannelToLinear(v / 255.0);
    return t;
  }();
  return lut;
}

// A decoded picture: `comp` bytes a pixel, sRGB colour channels.
struct Picture {
  const unsigned char* px = nullptr;
  int width = 0, height = 0, comp = 4;

  std::size_t count() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
  const unsigned char* at(int x, int y) const {
    return px + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                    static_cast<std::size_t>(comp);
  }
  // Mean linear colour of every pixel.
  Rgb3 mean() const {
    Rgb3 sum{0, 0, 0};
    for (std::size_t i = 0; i < count(); ++i)
      for (int c = 0; c < 3; ++c) sum[c] += linear()[px[i * comp + c]];
    for (double& s : sum) s /= static_cast<double>(count());
    return sum;
  }
  bool flat() const {
    for (std::size_t i = 1; i < count(); ++i)
      if (std::memcmp(px, px + i * comp, 3) != 0) return false;
    return true;
  }
};

// The mesh nodes of an export tree by name.
void collect(const ExportNode& n, std::map<std::string, const ExportNode*>& out, std::set<std::string>& twice) {
  if (n.isMesh() && !out.emplace(n.name, &n).second) twice.insert(n.name);
  for (const ExportNode& c : n.children) collect(c, out, twice);
}

// The plant picture a material wears: "folha <id>" (photographs and drawn
// pictures, petals included) or "casca <set>"; empty for anything else.
std::string plantPicture(const PbrMaterial& m) {
  if (!m.colorMap.present() || !m.vertexColors) return {};
  const std::string& p = m.colorMap.path;
  if (p.rfind("textures/leaves/", 0) == 0 && p.size() > 25 && p.substr(p.size() - 9) == "_diff.jpg")
    return "folha " + p.substr(16, p.size() - 25);
  for (const auto& [id, label] : plantBarkTextures())
    if (p == "textures/" + id + "/diff.jpg") return "casca " + id;
  for (const LeafTextureDef& def : leafTextureDefs())
    if (auto drawn = drawnLeafTexture(def.id); drawn && drawn->color == m.colorMap.image)
      return "folha " + std::string(def.id);
  return {};
}

std::string show(const Rgb3& v) {
  std::ostringstream s;
  s << "(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
  return s.str();
}

// Texel counts of one channel's 8-bit levels.
std::array<double, 256> levels(const Picture& p, int c) {
  std::array<double, 256> n{};
  for (std::size_t i = 0; i < p.count(); ++i) ++n[p.px[i * static_cast<std::size_t>(p.comp) + c]];
  return n;
}

// The largest share of the mean of texel × gain × vertex colour that a file
// can keep when the gain is split between the picture (k, texels cut at
// white) and the vertex colours (gain ÷ k, cut at white), over every split.
double bestSplit(const std::array<double, 256>& texels, const std::vector<double>& corners, double gain) {
  if (!(gain > 1)) return 1;
  double texelMean = 0, cornerMean = 0;
  for (int b = 0; b < 256; ++b) texelMean += texels[b] * linear()[b];
  for (double v : corners) cornerMean += v;
  if (texelMean <= 0 || cornerMean <= 0) return 1;
  double best = 0;
  constexpr int kSteps = 2000;
  for (int i = 0; i <= kSteps; ++i) {
    const double k = std::pow(gain, double(i) / kSteps);
    double a = 0, b = 0;
    for (int l = 0; l < 256; ++l) a += texels[l] * std::min(1.0, linear()[l] * k);
    for (double v : corners) b += std::min(1.0, v * gain / k);
    best = std::max(best, a * b / (texelMean * cornerMean * gain));
  }
  return best;
}

class PlantColours : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() / ("mobris-plant-colours-" + std::to_string(::getpid()));
    fs::create_directories(data_);
    setenv("MOBRIS_DATA_DIR", data_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(data_); }

  fs::path data_;
};

// One material of the file with what the viewport draws with it: its
// picture and colour, and the vertex colours of every triangle corner that
// wears it (in the viewport and in the file).
struct Worn {
  std::string picture, names;
  ImagePtr source;
  LinearRgb colour;
  int image = -1;
  std::array<std::vector<double>, 3> viewCorners, fileCorners;
};

TEST_F(PlantColours, ExportedPicturesTimesColoursGiveWhatTheViewportDraws) {
  HeadlessEditor ed;
  ASSERT_FALSE(ed.assets.root().empty()) << "no baked assets (build the mobris_assets target)";

  // Every species with its own pictures, a few seeds each (flowers and
  // their petals come and go with the seed), every leaf picture and every
  // bark set on a ficus.
  struct Plant {
    std::string type, seed, leaf, bark;
  };
  std::vector<Plant> plants;
  for (const char* type : {"costela", "ficus", "rafis", "espada", "jiboia", "samambaia", "zamioculca", "cactos",
                           "suculentas", "bonsai", "flores", "galhos"})
    for (const char* seed : {"k", "b", "q"}) plants.push_back({type, seed, "", ""});
  for (const auto& [leaf, label] : plantLeafTextures())
    if (leaf != "lisa") plants.push_back({"ficus", "k", leaf, ""});
  for (const auto& [bark, label] : plantBarkTextures())
    if (bark != "lisa") plants.push_back({"ficus", "k", "", bark});
  std::vector<std::string> ids;
  for (const Plant& p : plants) {
    auto id = ed.scene.add("plant", std::nullopt, false);
    ASSERT_TRUE(id);
    auto object = ed.scene.node(*id)->object;
    object->setSeed(p.seed);
    object->setLock("type", p.type);
    if (!p.leaf.empty()) object->setLock("leafTex", p.leaf);
    if (!p.bark.empty()) object->setLock("barkTex", p.bark);
    ids.push_back(*id);
  }
  ed.sync();
  MaterialCopies copies;
  std::vector<ExportNode> roots;
  for (const std::string& id : ids)
    roots.push_back(buildExportNode(ed.scene, ed.display, ed.context.registry, id, true, copies));
  const GlbResult r = writeGlb(roots, ed.assets);
  ASSERT_TRUE(r.ok()) << r.error;
  const tinygltf::Model m = readGlb(r.bytes);

  std::map<std::string, const ExportNode*> sources;
  std::set<std::string> twice;
  for (const ExportNode& root : roots) collect(root, sources, twice);
  ASSERT_TRUE(twice.empty()) << *twice.begin();

  std::map<int, Worn> worn;  // by material of the file
  for (const tinygltf::Node& node : m.nodes) {
    if (node.mesh < 0) continue;
    auto found = sources.find(node.name);
    ASSERT_NE(found, sources.end()) << node.name;
    const ExportNode& source = *found->second;
    const PbrMaterial& mat = *source.material;
    const std::string picture = plantPicture(mat);
    if (picture.empty()) continue;
    SCOPED_TRACE(node.name + " (" + picture + ", " + mat.name + ")");
    const Geometry& g = *source.geometry;
    ASSERT_TRUE(g.hasColor());
    const tinygltf::Primitive& prim = m.meshes[static_cast<std::size_t>(node.mesh)].primitives[0];
    ASSERT_GE(prim.material, 0);
    const tinygltf::Material& out = m.materials[static_cast<std::size_t>(prim.material)];
    const int tex = out.pbrMetallicRoughness.baseColorTexture.index;
    ASSERT_GE(tex, 0);
    Worn& w = worn[prim.material];
    if (w.picture.empty()) {
      w.picture = picture;
      w.source = mat.colorMap.image ? mat.colorMap.image : ed.assets.image(mat.colorMap.path);
      ASSERT_TRUE(w.source);
      w.colour = mat.color;
      w.image = m.textures[static_cast<std::size_t>(tex)].source;
    }
    EXPECT_EQ(w.picture, picture);
    EXPECT_EQ(w.colour, mat.color);
    w.names += " " + node.name;

    ASSERT_TRUE(prim.attributes.count("COLOR_0"));
    const auto colour = accessorData<float>(m, prim.attributes.at("COLOR_0"), 3);
    const auto idx = indicesOf(m, prim);
    ASSERT_EQ(idx.size(), 3 * g.triangleCount());
    for (float c : colour) ASSERT_TRUE(c >= 0 && c <= 1) << "COLOR_0 must stay within 0..1";
    for (std::size_t k = 0; k < idx.size(); ++k) {
      const std::uint32_t a = g.corner(k / 3, static_cast<int>(k % 3)), b = idx[k];
      for (std::size_t c = 0; c < 3; ++c) {
        w.viewCorners[c].push_back(g.color[3 * a + c]);
        w.fileCorners[c].push_back(colour[3 * b + c]);
      }
    }
  }

  std::set<std::string> seen, overWhite;
  for (const auto& [material, w] : worn) {
    SCOPED_TRACE(w.picture + ":" + w.names);
    seen.insert(w.picture);
    const Picture src{w.source->pixels.data(), w.source->width, w.source->height, 4};
    const tinygltf::Image& image = m.images[static_cast<std::size_t>(w.image)];
    ASSERT_EQ(image.width, src.width);
    ASSERT_EQ(image.height, src.height);
    const Picture exported{image.image.data(), image.width, image.height, image.component};
    EXPECT_FALSE(exported.flat() && !src.flat()) << "the exported picture is one flat colour";

    const auto& factor = m.materials[static_cast<std::size_t>(material)].pbrMetallicRoughness.baseColorFactor;
    for (double f : factor) EXPECT_TRUE(f >= 0 && f <= 1) << "the base colour factor must stay within 0..1";
    const Rgb3 gains{w.colour.r, w.colour.g, w.colour.b};
    const Rgb3 srcMean = src.mean(), outMean = exported.mean();
    for (int c = 0; c < 3; ++c) {
      double viewVertex = 0, fileVertex = 0;
      for (double v : w.viewCorners[c]) viewVertex += v;
      for (double v : w.fileCorners[c]) fileVertex += v;
      const double view = srcMean[c] * gains[c] * viewVertex;
      const double file = outMean[c] * factor[static_cast<std::size_t>(c)] * fileVertex;
      const double ratio = file / view;
      std::ostringstream what;
      what << "channel " << c << ": picture mean " << show(srcMean) << " × " << show(gains)
           << " × vertex colours in the viewport, " << show(outMean) << " × (" << factor[0] << ", " << factor[1]
           << ", " << factor[2] << ") × vertex colours in the file";
      if (std::fabs(ratio - 1) <= 0.02) continue;
      const double best = bestSplit(levels(src, c), w.viewCorners[c], gains[c]);
      what << "; the best split keeps " << best;
      EXPECT_LT(best, 0.98) << what.str();
      EXPECT_GE(ratio, best - 0.01) << what.str();
      EXPECT_LE(ratio, 1.02) << what.str();
      overWhite.insert(w.picture);
    }
  }
  for (const std::string& p : overWhite)
    std::cout << "[ note     ] " << p << ": the viewport draws it brighter than white\n";

  std::set<std::string> expected;
  for (const LeafTextureDef& def : leafTextureDefs())
    if (def.id != "lisa") expected.insert("folha " + std::string(def.id));
  for (const auto& [bark, label] : plantBarkTextures())
    if (bark != "lisa") expected.insert("casca " + bark);
  for (const std::string& p : expected) EXPECT_TRUE(seen.count(p)) << p << " was not exported by any plant";
}

}  // namespace
}  // namespace mobris
