// A plant in a GLB: its pieces named in Portuguese, and the parts without
// texture detail (stalks, petioles) sampling the flat corner of the drawn
// leaf picture, as the viewport does.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "export/headless.h"
#include "tests/support/glb_read.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

using testing::readGlb;

std::vector<float> floats(const tinygltf::Model& m, int index, int components) {
  const auto& acc = m.accessors[static_cast<std::size_t>(index)];
  const auto& view = m.bufferViews[static_cast<std::size_t>(acc.bufferView)];
  const auto& buf = m.buffers[static_cast<std::size_t>(view.buffer)];
  std::vector<float> out(acc.count * static_cast<std::size_t>(components));
  std::memcpy(out.data(), buf.data.data() + view.byteOffset + acc.byteOffset, out.size() * sizeof(float));
  return out;
}

// The decoded picture of a texture and the pixel at texture coordinate (u, v) as stored in the file.
const unsigned char* texel(const tinygltf::Model& m, int texture, double u, double v) {
  const auto& img = m.images[static_cast<std::size_t>(m.textures[static_cast<std::size_t>(texture)].source)];
  const int x = static_cast<int>(u * img.width), y = static_cast<int>(v * img.height);
  return img.image.data() + (static_cast<std::size_t>(y) * img.width + x) * img.component;
}

TEST(PlantGlb, UntexturedPartsSampleTheFlatCornerOfTheLeafPicture) {
  const fs::path data = fs::temp_directory_path() / ("mobris-plant-glb-" + std::to_string(::getpid()));
  fs::create_directories(data);
  setenv("MOBRIS_DATA_DIR", data.c_str(), 1);
  HeadlessEditor ed;
  auto id = ed.scene.add("plant", std::nullopt, false);
  ASSERT_TRUE(id);
  ed.scene.node(*id)->object->setSeed("a");  // a lady palm: drawn "rafis" leaves
  ASSERT_EQ(ed.scene.node(*id)->object->config().str("leafTex"), "rafis");
  const GlbResult r = ed.exportGlb({*id});
  ASSERT_TRUE(r.ok()) << r.error;
  const tinygltf::Model m = readGlb(r.bytes);

  std::set<std::string> names;
  for (const auto& n : m.nodes)
    if (n.mesh >= 0) names.insert(n.name);
  EXPECT_TRUE(names.count("Planta 1 \xC2\xB7 Folhas")) << names.size();
  EXPECT_TRUE(names.count("Planta 1 \xC2\xB7 Caule"));

  int checked = 0;
  for (const auto& mesh : m.meshes)
    for (const auto& prim : mesh.primitives) {
      const auto& mat = m.materials[static_cast<std::size_t>(prim.material)];
      if (mat.name.rfind("Folhas", 0) != 0) continue;
      ASSERT_TRUE(mat.doubleSided);
      const int colorTex = mat.pbrMetallicRoughness.baseColorTexture.index;
      const int normalTex = mat.normalTexture.index;
      ASSERT_GE(colorTex, 0);
      ASSERT_GE(normalTex, 0);
      ASSERT_TRUE(prim.attributes.count("COLOR_0"));
      const auto uv = floats(m, prim.attributes.at("TEXCOORD_0"), 2);
      for (std::size_t i = 0; i + 1 < uv.size(); i += 2) {
        // The neutral coordinate (4/512, 4/512) is stored as (u, 1 − v).
        if (std::fabs(uv[i] - 4.0 / 512) > 1e-6 || std::fabs(uv[i + 1] - (1 - 4.0 / 512)) > 1e-6) continue;
        const unsigned char* n = texel(m, normalTex, uv[i], uv[i + 1]);
        EXPECT_NEAR(n[0], 128, 4);
        EXPECT_NEAR(n[1], 128, 4);
        EXPECT_GE(n[2], 250);
        // The corner is one flat grey.
        const unsigned char* a = texel(m, colorTex, uv[i], uv[i + 1]);
        const unsigned char* b = texel(m, colorTex, 1.0 / 512, 1 - 7.0 / 512);
        EXPECT_NEAR(a[0], b[0], 4);
        EXPECT_NEAR(a[0], a[1], 2);
        ++checked;
        break;
      }
    }
  EXPECT_EQ(checked, 1) << "the leaf slot's stalks use the neutral coordinate";
  fs::remove_all(data);
}

}  // namespace
}  // namespace mobris
