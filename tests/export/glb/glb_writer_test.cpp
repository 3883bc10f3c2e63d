// The GLB writer on hand-made export trees: what a glTF reader samples where
// the viewport samples, repeats and emission, shared and cached pictures,
// welding, and refusing data that is not finite.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <thread>

#include "export/assets.h"
#include "export/glb_writer.h"
#include "procedural/materials/color.h"
#include "tests/support/glb_read.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using testing::accessorData;
using testing::indicesOf;
using testing::readGlb;

// A unit quad in the XY plane, as a triangle soup: texture coordinates equal
// to the position (u = x, v = y).
std::shared_ptr<Geometry> quad() {
  auto g = std::make_shared<Geometry>();
  const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  for (const auto& c : corners) {
    g->position.insert(g->position.end(), {c[0], c[1], 0});
    g->normal.insert(g->normal.end(), {0, 0, 1});
    g->uv.insert(g->uv.end(), {c[0], c[1]});
  }
  return g;
}

ExportNode meshNode(const std::string& name, std::shared_ptr<const Geometry> g, MaterialPtr material) {
  ExportNode n;
  n.name = name;
  n.geometry = std::move(g);
  n.material = std::move(material);
  return n;
}

// A picture whose rows and columns all differ: pixel (x, y) is (40 x + 20, 50 y + 10, 7).
ImagePtr asymmetricPicture(int w, int h) {
  auto img = std::make_shared<Image>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img->at(x, y);
      p[0] = static_cast<std::uint8_t>(40 * x + 20);
      p[1] = static_cast<std::uint8_t>(50 * y + 10);
      p[2] = 7;
      p[3] = 255;
    }
  return img;
}

double fract(double v) { return v - std::floor(v); }

// Texel row and column the viewport samples at texture coordinate (u, v)
// times the repeat: it uploads the picture bottom row first, so that row 0 of
// the picture lies at v = 1 (nearest texel).
std::pair<int, int> viewportTexel(const Image& img, double u, double v) {
  const int glRow = static_cast<int>(std::floor(fract(v) * img.height));
  return {img.height - 1 - glRow, static_cast<int>(std::floor(fract(u) * img.width))};
}

// The texel a glTF reader samples at (s, t), already transformed: v = 0 is the top row.
std::pair<int, int> gltfTexel(int width, int height, double s, double t) {
  return {static_cast<int>(std::floor(fract(t) * height)), static_cast<int>(std::floor(fract(s) * width))};
}

TEST(GlbWriter, TexturesAreSampledWhereTheViewportSamplesThem) {
  struct Case {
    double repeatU, repeatV;
  } cases[] = {{1, 1}, {2, 3}, {0.5, 1.5}, {1, 0.25}};
  const ImagePtr picture = asymmetricPicture(3, 5);
  const double points[][2] = {{0.13, 0.21}, {0.47, 0.83}, {0.71, 0.36}, {0.91, 0.62}, {0.29, 0.97}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "repeat " << c.repeatU << " x " << c.repeatV);
    auto mat = std::make_shared<PbrMaterial>();
    mat->name = "Quadro";
    mat->colorMap.image = picture;
    mat->colorMap.space = ColorSpace::Srgb;
    mat->colorMap.repeatU = c.repeatU;
    mat->colorMap.repeatV = c.repeatV;
    AssetStore assets("");
    GlbResult r = writeGlb({meshNode("Quadro", quad(), mat)}, assets);
    ASSERT_TRUE(r.ok()) << r.error;
    tinygltf::Model m = readGlb(r.bytes);
    ASSERT_EQ(m.images.size(), 1u);
    const tinygltf::Image& image = m.images[0];
    ASSERT_EQ(image.width, picture->width);
    ASSERT_EQ(image.height, picture->height);
    const auto& info = m.materials[0].pbrMetallicRoughness.baseColorTexture;
    ASSERT_EQ(info.index, 0);
    double offset[2] = {0, 0}, scale[2] = {1, 1};
    if (auto it = info.extensions.find("KHR_texture_transform"); it != info.extensions.end()) {
      for (int k = 0; k < 2; ++k) {
        offset[k] = it->second.Get("offset").Get(k).GetNumberAsDouble();
        scale[k] = it->second.Get("scale").Get(k).GetNumberAsDouble();
      }
      EXPECT_FALSE(it->second.Has("rotation"));
    }
    const auto& prim = m.meshes[0].primitives[0];
    auto pos = accessorData<float>(m, prim.attributes.at("POSITION"), 3);
    auto uv = accessorData<float>(m, prim.attributes.at("TEXCOORD_0"), 2);
    auto idx = indicesOf(m, prim);
    for (const auto& pt : points) {
      // The written texture coordinate at this point of the quad.
      bool found = false;
      double s = 0, t = 0;
      for (std::size_t tri = 0; tri + 2 < idx.size() && !found; tri += 3) {
        const std::uint32_t a = idx[tri], b = idx[tri + 1], d = idx[tri + 2];
        const double x0 = pos[3 * a], y0 = pos[3 * a + 1], x1 = pos[3 * b], y1 = pos[3 * b + 1];
        const double x2 = pos[3 * d], y2 = pos[3 * d + 1];
        const double det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
        const double l0 = ((y1 - y2) * (pt[0] - x2) + (x2 - x1) * (pt[1] - y2)) / det;
        const double l1 = ((y2 - y0) * (pt[0] - x2) + (x0 - x2) * (pt[1] - y2)) / det;
        const double l2 = 1 - l0 - l1;
        if (l0 < -1e-9 || l1 < -1e-9 || l2 < -1e-9) continue;
        found = true;
        s = l0 * uv[2 * a] + l1 * uv[2 * b] + l2 * uv[2 * d];
        t = l0 * uv[2 * a + 1] + l1 * uv[2 * b + 1] + l2 * uv[2 * d + 1];
      }
      ASSERT_TRUE(found);
      const auto want = viewportTexel(*picture, pt[0] * c.repeatU, pt[1] * c.repeatV);
      const auto got = gltfTexel(image.width, image.height, offset[0] + scale[0] * s, offset[1] + scale[1] * t);
      EXPECT_EQ(got, want) << "at (" << pt[0] << ", " << pt[1] << ")";
      const std::uint8_t* texel = &image.image[(static_cast<std::size_t>(got.first) * image.width + got.second) * 4];
      const std::uint8_t* expected = picture->at(want.second, want.first);
      EXPECT_EQ(std::vector<int>(texel, texel + 3), std::vector<int>(expected, expected + 3));
    }
  }
}

TEST(GlbWriter, RepeatsBecomeTextureTransformsOnEveryMap) {
  auto mat = std::make_shared<PbrMaterial>();
  mat->name = "Tecido";
  mat->colorMap.image = asymmetricPicture(2, 2);
  mat->normalMap.image = asymmetricPicture(2, 3);
  mat->roughnessMap.image = asymmetricPicture(3, 2);
  mat->emissiveMap.image = asymmetricPicture(3, 3);
  mat->emissive = {1, 1, 1};
  for (TextureRef* t : {&mat->colorMap, &mat->normalMap, &mat->roughnessMap, &mat->emissiveMap}) {
    t->repeatU = 4;
    t->repeatV = 2;
  }
  mat->normalMap.repeatV = 1;  // a map may repeat on one axis only
  AssetStore assets("");
  GlbResult r = writeGlb({meshNode("Tecido", quad(), mat)}, assets);
  ASSERT_TRUE(r.ok()) << r.error;
  tinygltf::Model m = readGlb(r.bytes);
  const auto& out = m.materials[0];
  struct Slot {
    const char* name;
    const tinygltf::ExtensionMap& ext;
    double scaleV;
  } slots[] = {{"colour", out.pbrMetallicRoughness.baseColorTexture.extensions, 2},
               {"normal", out.normalTexture.extensions, 1},
               {"metallic-roughness", out.pbrMetallicRoughness.metallicRoughnessTexture.extensions, 2},
               {"emission", out.emissiveTexture.extensions, 2}};
  for (const Slot& s : slots) {
    ASSERT_TRUE(s.ext.count("KHR_texture_transform")) << s.name;
    const auto& t = s.ext.at("KHR_texture_transform");
    EXPECT_DOUBLE_EQ(t.Get("scale").Get(0).GetNumberAsDouble(), 4) << s.name;
    EXPECT_DOUBLE_EQ(t.Get("scale").Get(1).GetNumberAsDouble(), s.scaleV) << s.name;
    EXPECT_DOUBLE_EQ(t.Get("offset").Get(1).GetNumberAsDouble(), 1 - s.scaleV) << s.name;
  }
  EXPECT_NE(std::find(m.extensionsUsed.begin(), m.extensionsUsed.end(), "KHR_texture_transform"),
            m.extensionsUsed.end());
}

TEST(GlbWriter, EmissionAboveOneKeepsItsStrength) {
  struct Case {
    LinearRgb emissive;
    double intensity;
    std::vector<double> factor;
    double strength;  // 0: no extension
  } cases[] = {
      {{1, 0.5, 0.2}, 2, {1, 0.5, 0.2}, 2},
      {{0.5, 1, 0.25}, 8, {0.5, 1, 0.25}, 8},
      {{1, 0.5, 0.2}, 0.4, {0.4, 0.2, 0.08}, 0},
      {{1, 1, 1}, 1, {1, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    auto mat = std::make_shared<PbrMaterial>();
    mat->name = "L\xC3\xA2mpada";
    mat->emissive = c.emissive;
    mat->emissiveIntensity = c.intensity;
    AssetStore assets("");
    GlbResult r = writeGlb({meshNode("Bulbo", quad(), mat)}, assets);
    ASSERT_TRUE(r.ok()) << r.error;
    tinygltf::Model m = readGlb(r.bytes);
    const auto& out = m.materials[0];
    ASSERT_EQ(out.emissiveFactor.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.emissiveFactor[k], c.factor[k], 1e-12) << c.intensity;
    auto it = out.extensions.find("KHR_materials_emissive_strength");
    if (c.strength > 0) {
      ASSERT_NE(it, out.extensions.end()) << c.intensity;
      EXPECT_DOUBLE_EQ(it->second.Get("emissiveStrength").GetNumberAsDouble(), c.strength);
    } else {
      EXPECT_EQ(it, out.extensions.end()) << c.intensity;
    }
  }
}

// The linear value of every colour channel of a picture as a file holds it.
std::vector<double> linearChannels(const tinygltf::Image& img) {
  std::vector<double> out;
  for (std::size_t i = 0; i < img.image.size(); i += static_cast<std::size_t>(img.component))
    for (std::size_t c = 0; c < 3; ++c) out.push_back(srgbChannelToLinear(img.image[i + c] / 255.0));
  return out;
}

std::vector<double> linearChannels(const Image& img) {
  std::vector<double> out;
  for (std::size_t i = 0; i < img.pixels.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c) out.push_back(srgbChannelToLinear(img.pixels[i + c] / 255.0));
  return out;
}

// Colours above 1 over a picture: picture × factor in the file is picture ×
// colour in the viewport, texel by texel, with the factor within 1 and no
// texel clipped. Colours that the picture's headroom holds evenly share one
// brightened picture whatever the colour; one within 1 keeps the picture as
// it is; beyond the even headroom each channel is brightened up to its own.
// Only without vertex colours, past every channel's headroom, is the picture
// clipped at white.
TEST(GlbWriter, ColoursAboveOneAreCarriedByPictureAndFactorWithoutClipping) {
  // Channel maxima: red 160 (linear 0.351), green 110 (0.155), blue 30 (0.0123).
  auto picture = std::make_shared<Image>(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = picture->at(x, y);
      p[0] = static_cast<std::uint8_t>(40 * x + 40);
      p[1] = static_cast<std::uint8_t>(20 * y + 50);
      p[2] = static_cast<std::uint8_t>(5 * (x + y));
      p[3] = 255;
    }
  auto material = [&](const char* name, LinearRgb c) {
    auto mat = std::make_shared<PbrMaterial>();
    mat->name = name;
    mat->color = c;
    mat->colorMap.image = picture;
    mat->colorMap.space = ColorSpace::Srgb;
    return mat;
  };
  std::vector<MaterialPtr> mats = {material("A", {1.5, 0.4, 0.2}), material("B", {0.3, 2.8, 0.9}),
                                   material("C", {2, 6, 40}), material("D", {0.5, 0.5, 0.5}),
                                   material("E", {8, 8, 8})};
  std::vector<ExportNode> roots;
  for (const auto& m : mats) roots.push_back(meshNode(m->name, quad(), m));
  AssetStore assets("");
  GlbResult r = writeGlb(roots, assets);
  ASSERT_TRUE(r.ok()) << r.error;
  tinygltf::Model m = readGlb(r.bytes);
  ASSERT_EQ(m.materials.size(), 5u);
  EXPECT_EQ(m.images.size(), 4u);  // A and B share one, C, D (the picture itself) and E
  auto imageOf = [&](int material) {
    const int tex = m.materials[static_cast<std::size_t>(material)].pbrMetallicRoughness.baseColorTexture.index;
    return m.textures[static_cast<std::size_t>(tex)].source;
  };
  EXPECT_EQ(imageOf(0), imageOf(1));
  EXPECT_NE(imageOf(0), imageOf(2));
  EXPECT_NE(imageOf(2), imageOf(3));
  EXPECT_NE(imageOf(3), imageOf(4));
  const std::vector<double> source = linearChannels(*picture);
  for (std::size_t i = 0; i < mats.size(); ++i) {
    SCOPED_TRACE(mats[i]->name);
    const auto& f = m.materials[i].pbrMetallicRoughness.baseColorFactor;
    const LinearRgb& c = mats[i]->color;
    const double colour[3] = {c.r, c.g, c.b};
    for (double v : f) EXPECT_LE(v, 1.0);
    const auto& img = m.images[static_cast<std::size_t>(imageOf(static_cast<int>(i)))];
    const std::vector<double> written = linearChannels(img);
    ASSERT_EQ(written.size(), source.size());
    int white = 0;
    for (std::size_t k = 0; k < source.size(); ++k) {
      const double want = source[k] * colour[k % 3];
      // Within the 8-bit rounding of the brightened picture: half a step of
      // sRGB. The clipped picture (E) is exact below white.
      const int byte = img.image[k / 3 * static_cast<std::size_t>(img.component) + k % 3];
      const double step = srgbChannelToLinear((byte + 0.5) / 255) - srgbChannelToLinear(byte / 255.0);
      EXPECT_NEAR(written[k] * f[k % 3], i == 4 ? std::min(1.0, want) : want, step * f[k % 3] + 1e-9) << k;
      white += byte == 255;
    }
    if (i == 0) {
      EXPECT_EQ(white, 4);  // brightened evenly until the brightest red (a column) is white
    } else if (i == 2) {
      EXPECT_EQ(white, 4 + 4 + 1);  // each channel until its brightest value is white
    } else if (i == 3) {
      EXPECT_EQ(img.image, std::vector<unsigned char>(picture->pixels.begin(), picture->pixels.end()));
    } else if (i == 4) {
      EXPECT_GT(white, 9);
    }
  }
}

// A vertex-coloured material: what the picture's headroom and the factor
// cannot carry goes into the vertex colours, which stay within 0..1, and the
// geometry is welded as before.
TEST(GlbWriter, WhatThePictureCannotCarryGoesIntoTheVertexColours) {
  auto picture = std::make_shared<Image>(2, 2, 128, 64, 32);  // linear 0.216, 0.0513, 0.0144
  picture->at(1, 1)[0] = 100;
  auto mat = std::make_shared<PbrMaterial>();
  mat->name = "Folhas";
  mat->color = {8, 8, 8};
  mat->vertexColors = true;
  mat->colorMap.image = picture;
  mat->colorMap.space = ColorSpace::Srgb;
  auto g = quad();
  for (std::size_t i = 0; i < g->vertexCount(); ++i) g->color.insert(g->color.end(), {0.2f, 0.5f, 0.9f});
  g->color[0] = 0.6f;  // 0.6 × 8 × 0.216 passes 1
  AssetStore assets("");
  GlbResult r = writeGlb({meshNode("Folhas", g, mat)}, assets);
  ASSERT_TRUE(r.ok()) << r.error;
  tinygltf::Model m = readGlb(r.bytes);
  const auto& prim = m.meshes[0].primitives[0];
  const auto colours = accessorData<float>(m, prim.attributes.at("COLOR_0"), 3);
  const auto idx = indicesOf(m, prim);
  EXPECT_EQ(colours.size() / 3, 5u);  // the four corners, one of them in two colours
  const auto& f = m.materials[0].pbrMetallicRoughness.baseColorFactor;
  const auto& img = m.images[0];
  const double brightest[3] = {srgbChannelToLinear(128 / 255.0), srgbChannelToLinear(64 / 255.0),
                               srgbChannelToLinear(32 / 255.0)};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(img.image[static_cast<std::size_t>(c)], 255) << c;  // every channel up to white
    // Red needs 8 × 0.216 = 1.73 beyond the picture: the factor is 1 and the
    // vertex colours carry 1.73; the other channels fit in the factor.
    EXPECT_NEAR(f[static_cast<std::size_t>(c)], std::min(1.0, 8 * brightest[c]), 1e-12) << c;
  }
  for (std::size_t k = 0; k < idx.size(); ++k) {
    const std::uint32_t v = idx[k];
    for (int c = 0; c < 3; ++c) {
      const double want = g->color[3 * g->corner(k / 3, int(k % 3)) + c] * std::max(1.0, 8 * brightest[c]);
      EXPECT_NEAR(colours[3 * v + c], std::min(1.0, want), 1e-6) << k << " " << c;
    }
  }
  EXPECT_EQ(colours[3 * idx[0]], 1.0f);  // 0.6 × 1.73 is kept at 1
}

// Where the viewport draws brighter than white (a pale vertex colour times a
// gain of 8 times a bright speck of the picture), the file cannot follow. A
// few specks clipped at white cost the mean little, pale vertex colours cut
// at white would darken the whole leaf: the gain goes into the picture.
TEST(GlbWriter, BrightSpecksClipRatherThanPaleVertexColours) {
  auto picture = std::make_shared<Image>(16, 16, 60, 60, 60);  // linear 0.0452
  picture->at(3, 5)[0] = picture->at(3, 5)[1] = picture->at(3, 5)[2] = 255;
  auto mat = std::make_shared<PbrMaterial>();
  mat->name = "Folhas";
  mat->color = {8, 8, 8};
  mat->vertexColors = true;
  mat->colorMap.image = picture;
  mat->colorMap.space = ColorSpace::Srgb;
  auto g = quad();
  for (std::size_t i = 0; i < g->vertexCount(); ++i) g->color.insert(g->color.end(), {0.9f, 0.9f, 0.9f});
  AssetStore assets("");
  GlbResult r = writeGlb({meshNode("Folhas", g, mat)}, assets);
  ASSERT_TRUE(r.ok()) << r.error;
  tinygltf::Model m = readGlb(r.bytes);
  const auto colours = accessorData<float>(m, m.meshes[0].primitives[0].attributes.at("COLOR_0"), 3);
  const auto& f = m.materials[0].pbrMetallicRoughness.baseColorFactor;
  const std::vector<double> written = linearChannels(m.images[0]);
  double file = 0;
  for (double v : written) file += v;
  file = file / static_cast<double>(written.size()) * f[0] * colours[0];
  // The viewport's product, each texel cut at white: the best a file can hold.
  double view = 0;
  for (double v : linearChannels(*picture)) view += std::min(1.0, v * 8 * 0.9);
  view /= static_cast<double>(written.size());
  EXPECT_NEAR(file / view, 1, 0.02);
  EXPECT_LE(colours[0], 1.0f);
  EXPECT_GT(m.images[0].image[0], 60 * 2);  // the picture took the gain
}

// A folder standing in for the program's assets, with one JPEG texture set.
class AssetFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("mobris-glb-assets-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "textures/linho");
    auto img = asymmetricPicture(8, 8);
    ASSERT_TRUE(stbi_write_jpg((root_ / "textures/linho/diff.jpg").c_str(), img->width, img->height, 4,
                               img->pixels.data(), 90));
  }
  void TearDown() override { fs::remove_all(root_); }

  MaterialPtr linen(LinearRgb colour) {
    auto mat = std::make_shared<PbrMaterial>();
    mat->name = "Linho " + linearToHex(colour);
    mat->color = colour;
    mat->colorMap.path = "textures/linho/diff.jpg";
    mat->colorMap.space = ColorSpace::Srgb;
    return mat;
  }

  fs::path root_;
};

TEST_F(AssetFolder, PicturesAreEncodedOnceWhileTheStoreLives) {
  AssetStore assets(root_.string());
  std::vector<ExportNode> roots = {meshNode("a", quad(), linen({2, 1, 1})), meshNode("b", quad(), linen({0.5, 0.5, 0.5}))};
  GlbResult first = writeGlb(roots, assets);
  ASSERT_TRUE(first.ok()) << first.error;
  tinygltf::Model model = readGlb(first.bytes);
  ASSERT_EQ(model.images.size(), 2u);  // brightened, and the source file itself
  for (const auto& image : model.images) EXPECT_EQ(image.mimeType, "image/jpeg");
  const auto& kept = model.bufferViews[static_cast<std::size_t>(model.images[1].bufferView)];
  std::ifstream in(root_ / "textures/linho/diff.jpg", std::ios::binary);
  std::vector<unsigned char> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::vector<unsigned char>(model.buffers[0].data.begin() + static_cast<std::ptrdiff_t>(kept.byteOffset),
                                       model.buffers[0].data.begin() +
                                           static_cast<std::ptrdiff_t>(kept.byteOffset + kept.byteLength)),
            source);
  EXPECT_EQ(assets.encodedCount(), 2u);

  // Later exports, also from several threads at once, reuse the pictures and
  // write the same file.
  std::vector<GlbResult> again(4);
  std::vector<std::thread> threads;
  for (auto& result : again) threads.emplace_back([&] { result = writeGlb(roots, assets); });
  for (auto& t : threads) t.join();
  for (const auto& result : again) EXPECT_EQ(result.bytes, first.bytes);
  EXPECT_EQ(assets.encodedCount(), 2u);

  // A store of its own encodes them again, to the same bytes.
  AssetStore fresh(root_.string());
  EXPECT_EQ(writeGlb(roots, fresh).bytes, first.bytes);
}

// Two texture files with the same bytes under different addresses: each
// picture the file would hold twice (as it is, and brightened alike) is
// stored once, and the materials share one texture for it.
TEST_F(AssetFolder, IdenticalPicturesAreStoredOnce) {
  fs::create_directories(root_ / "textures/linho2");
  fs::copy_file(root_ / "textures/linho/diff.jpg", root_ / "textures/linho2/diff.jpg");
  auto twin = [&](LinearRgb colour) {
    auto mat = std::make_shared<PbrMaterial>(*linen(colour));
    mat->colorMap.path = "textures/linho2/diff.jpg";
    mat->name += " (2)";
    return mat;
  };
  AssetStore assets(root_.string());
  std::vector<ExportNode> roots = {
      meshNode("a", quad(), linen({0.5, 0.5, 0.5})), meshNode("b", quad(), twin({0.5, 0.5, 0.5})),
      meshNode("c", quad(), linen({2, 1, 1})),       meshNode("d", quad(), twin({2, 1, 1})),
      meshNode("e", quad(), twin({0.2, 0.3, 0.4}))};
  GlbResult r = writeGlb(roots, assets);
  ASSERT_TRUE(r.ok()) << r.error;
  tinygltf::Model m = readGlb(r.bytes);
  ASSERT_EQ(m.materials.size(), 5u);
  EXPECT_EQ(m.images.size(), 2u);    // the picture as it is, and brightened
  EXPECT_EQ(m.textures.size(), 2u);  // one sampler: one texture per picture
  auto textureOf = [&](std::size_t material) {
    return m.materials[material].pbrMetallicRoughness.baseColorTexture.index;
  };
  EXPECT_EQ(textureOf(0), textureOf(1));
  EXPECT_EQ(textureOf(1), textureOf(4));
  EXPECT_EQ(textureOf(2), textureOf(3));
  EXPECT_NE(textureOf(0), textureOf(2));
  std::set<int> views;
  for (const auto& image : m.images) views.insert(image.bufferView);
  EXPECT_EQ(views.size(), 2u);
  for (const auto& t : m.textures) EXPECT_LT(t.source, static_cast<int>(m.images.size()));
}

TEST_F(AssetFolder, AMissingPictureLeavesThePlainColour) {
  AssetStore assets(root_.string());
  auto mat = std::make_shared<PbrMaterial>(*linen({2, 1, 0.5}));
  mat->colorMap.path = "textures/linho/nao-existe.jpg";
  mat->colorText = "#ff8040";
  GlbResult r = writeGlb({meshNode("a", quad(), mat)}, assets);
  ASSERT_TRUE(r.ok()) << r.error;
  tinygltf::Model m = readGlb(r.bytes);
  EXPECT_TRUE(m.images.empty());
  const auto& f = m.materials[0].pbrMetallicRoughness.baseColorFactor;
  const LinearRgb chosen = hexToLinear("#ff8040");
  EXPECT_NEAR(f[0], chosen.r, 1e-12);
  EXPECT_NEAR(f[1], chosen.g, 1e-12);
  EXPECT_NEAR(f[2], chosen.b, 1e-12);
}

TEST(GlbWriter, EqualVerticesAreWrittenOnceAndTrianglesStayTheSame) {
  // A cube corner: three faces meeting at one point, each with its own
  // normal (a hard edge must not weld), as a soup of six triangles.
  auto g = std::make_shared<Geometry>();
  auto add = [&](Vec3 p, Vec3 n, Vec2 t) {
    g->position.insert(g->position.end(), {float(p.x), float(p.y), float(p.z)});
    g->normal.insert(g->normal.end(), {float(n.x), float(n.y), float(n.z)});
    g->uv.insert(g->uv.end(), {float(t.x), float(t.y)});
  };
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int f = 0; f < 3; ++f) {
    const Vec3 n = axes[f], a = axes[(f + 1) % 3], b = axes[(f + 2) % 3];
    const Vec3 q[4] = {n, n + a, n + a + b, n + b};
    const Vec2 t[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k : {0, 1, 2, 0, 2, 3}) add(q[k], n, t[k]);
  }
  add({0, 0, 0}, {-0.0, 0, 0}, {0, 0});  // a zero normal, and -0 welds with 0 ...
  add({0, 0, 0}, {0, 0, 0}, {0, 0});
  add({0, -0.0, 0}, {0, 0, 0}, {0, 0});
  AssetStore assets("");
  GlbResult r = writeGlb({meshNode("Canto", g, std::make_shared<PbrMaterial>())}, assets);
  ASSERT_TRUE(r.ok()) << r.error;
  tinygltf::Model m = readGlb(r.bytes);
  const auto& prim = m.meshes[0].primitives[0];
  auto pos = accessorData<float>(m, prim.attributes.at("POSITION"), 3);
  auto nor = accessorData<float>(m, prim.attributes.at("NORMAL"), 3);
  auto idx = indicesOf(m, prim);
  EXPECT_EQ(pos.size() / 3, 3u * 4 + 1);  // four corners per face, one for the last triangle
  ASSERT_EQ(idx.size(), g->vertexCount());
  for (std::size_t i = 0; i < idx.size(); ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(pos[3 * idx[i] + c], g->position[3 * i + c] + 0.0f) << i;
    const double len = std::hypot(nor[3 * idx[i]], nor[3 * idx[i] + 1], nor[3 * idx[i] + 2]);
    EXPECT_NEAR(len, 1, 1e-6) << i;  // degenerate normals are repaired
  }
  EXPECT_EQ(m.accessors[static_cast<std::size_t>(prim.indices)].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
}

TEST(GlbWriter, DataThatIsNotFiniteIsRefusedWithAMessage) {
  struct Case {
    const char* what;
    std::function<void(Geometry&, PbrMaterial&, Mat4&)> spoil;
    const char* message;
  } cases[] = {
      {"position", [](Geometry& g, PbrMaterial&, Mat4&) { g.position[4] = float(kNaN); }, "posições"},
      {"normal", [](Geometry& g, PbrMaterial&, Mat4&) { g.normal[0] = float(kInf); }, "normais"},
      {"uv", [](Geometry& g, PbrMaterial&, Mat4&) { g.uv[3] = float(-kInf); }, "coordenadas de textura"},
      {"colour", [](Geometry& g, PbrMaterial&, Mat4&) {
         g.color.assign(g.position.size(), 0.5f);
         g.color[2] = float(kNaN);
       }, "cores de vértice"},
      {"transform", [](Geometry&, PbrMaterial&, Mat4& m) { m.m[13] = kInf; }, "transformação"},
      {"roughness", [](Geometry&, PbrMaterial& p, Mat4&) { p.roughness = kNaN; }, "material"},
      {"colour factor", [](Geometry&, PbrMaterial& p, Mat4&) { p.color.g = kInf; }, "material"},
      {"emission", [](Geometry&, PbrMaterial& p, Mat4&) { p.emissiveIntensity = kInf; }, "material"},
      {"repeat", [](Geometry&, PbrMaterial& p, Mat4&) { p.normalMap.repeatU = kNaN; }, "material"},
  };
  for (const Case& c : cases) {
    auto g = quad();
    auto mat = std::make_shared<PbrMaterial>();
    mat->name = "Terracota #c4673f";
    ExportNode n = meshNode("Vaso 1 \xC2\xB7 Corpo", g, mat);
    c.spoil(*g, *mat, n.matrix);
    ExportNode root;
    root.name = "Vaso 1";
    root.children.push_back(n);
    AssetStore assets("");
    GlbResult r = writeGlb({root}, assets);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.bytes.empty()) << c.what;
    EXPECT_NE(r.error.find("NaN ou infinito"), std::string::npos) << c.what << ": " << r.error;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
  }
  // Infinite attenuation distance is glass's "no attenuation", not bad data.
  auto glass = std::make_shared<PbrMaterial>();
  glass->transmission = 1;
  AssetStore assets("");
  EXPECT_TRUE(writeGlb({meshNode("Copo", quad(), glass)}, assets).ok());
}

TEST(GlbWriter, HandMadeFeaturesPassTheKhronosValidator) {
  const char* src = std::getenv("MOBRIS_SOURCE_DIR");
  if (!src) GTEST_SKIP() << "MOBRIS_SOURCE_DIR not set";
  fs::path tool = fs::path(src) / "tools/gltf-validate";
  if (!fs::exists(tool / "node_modules/gltf-validator") || std::system("node --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "glTF validator not installed (scripts/test installs it)";
  auto mat = std::make_shared<PbrMaterial>();
  mat->name = "Abajur";
  mat->color = {3, 2, 1};
  mat->colorMap.image = asymmetricPicture(4, 4);
  mat->colorMap.repeatU = 3;
  mat->colorMap.wrap = false;
  mat->emissive = {1, 0.8, 0.5};
  mat->emissiveIntensity = 4;
  mat->emissiveMap = mat->colorMap;
  auto g = quad();
  g->color.assign(g->position.size(), 0.5f);
  AssetStore assets("");
  GlbResult r = writeGlb({meshNode("Abajur", g, mat)}, assets);
  ASSERT_TRUE(r.ok()) << r.error;
  fs::path file = fs::temp_directory_path() / ("mobris-glb-hand-" + std::to_string(::getpid()) + ".glb");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
  fs::path report = file;
  report.replace_extension(".json");
  std::string cmd = "node '" + (tool / "validate.mjs").string() + "' '" + file.string() + "' > '" + report.string() +
                    "' 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream in(report);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(file);
  fs::remove(report);
  EXPECT_EQ(rc, 0) << text;
}

}  // namespace
}  // namespace mobris
