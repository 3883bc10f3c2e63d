#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "procedural/materials/texture_sets.h"
#include "tools/texbake/bake.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace fs = std::filesystem;
using namespace mobris::texbake;

namespace {

std::vector<std::uint8_t> readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A fresh folder under the system temp folder, removed at the end of the test.
class TempDir {
 public:
  explicit TempDir(const std::string& name) : path_(fs::temp_directory_path() / ("mobris-texbake-" + name)) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

BakeOptions smallBake(const fs::path& out, int threads) {
  BakeOptions o;
  o.outDir = out;
  o.setSize = 32;
  o.leafWidth = 16;
  o.leafHeight = 32;
  o.hdrWidth = 64;
  o.hdrHeight = 32;
  o.threads = threads;
  return o;
}

std::set<std::string> filesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), root).generic_string());
  }
  return files;
}

// The image rolled right by dx and down by dy (wrapping).
std::vector<std::uint8_t> roll(const std::vector<std::uint8_t>& rgb, int w, int h, int dx, int dy) {
  std::vector<std::uint8_t> out(rgb.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t from = (std::size_t((y + dy) % h) * w + (x + dx) % w) * 3;
      const std::size_t to = (std::size_t(y) * w + x) * 3;
      for (int c = 0; c < 3; ++c) out[to + c] = rgb[from + c];
    }
  }
  return out;
}

struct Diff {
  double mean = 0;
  int max = 0;
};
Diff compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  Diff d;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int e = std::abs(int(a[i]) - int(b[i]));
    d.mean += e;
    d.max = std::max(d.max, e);
  }
  d.mean /= double(a.size());
  return d;
}

// A texture tiles when the window shifted across its right and bottom edges
// shows the same pixels as the image rolled: what lies past the edge is the
// image's own other side. Float rounding may flip a pixel by a level or two.
void expectTiles(const Maps& base, const Maps& shifted, int dx, int dy, const std::string& what) {
  const int w = base.width, h = base.height;
  for (auto member : {&Maps::diff, &Maps::nor, &Maps::arm}) {
    if ((base.*member).empty()) continue;
    const Diff d = compare(roll(base.*member, w, h, dx, dy), shifted.*member);
    EXPECT_LT(d.mean, 0.05) << what;
    EXPECT_LE(d.max, 24) << what;
  }
}

}  // namespace

TEST(TexbakeFiles, NamesMatchTheMaterialLibrary) {
  const auto& sets = textureSetNames();
  ASSERT_EQ(sets.size(), 39u);
  EXPECT_EQ(std::set<std::string>(sets.begin(), sets.end()).size(), 39u);
  for (const char* id : {"oak_veneer_01", "farm_soil", "rust_coarse_01", "wool_boucle", "sakura_bark"}) {
    EXPECT_NE(std::find(sets.begin(), sets.end(), id), sets.end()) << id;
  }
  EXPECT_EQ(leafNames().size(), 7u);
  // Every name has a recipe at the smallest size.
  for (const auto& s : sets) EXPECT_NO_THROW(bakeSet(s, 8)) << s;
  for (const auto& l : leafNames()) EXPECT_NO_THROW(bakeLeaf(l, 8, 16)) << l;
}

TEST(TexbakeFiles, SmallBakeWritesExactlyThePlannedFilesWithTheirSizes) {
  TempDir dir("list");
  const BakeOptions o = smallBake(dir.path(), 2);
  const auto planned = plannedFiles(o);
  EXPECT_EQ(planned.size(), 39u * 3 + 7u * 2 + 2);  // 131 images, the licence text, the HDR
  const auto written = bakeAll(o);
  EXPECT_EQ(written, planned);
  EXPECT_EQ(filesUnder(dir.path()), std::set<std::string>(planned.begin(), planned.end()));

  for (const auto& rel : planned) {
    if (rel.size() < 4 || rel.substr(rel.size() - 4) != ".jpg") continue;
    const auto bytes = readAll(dir.path() / rel);
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << rel;
    stbi_image_free(px);
    const bool leaf = rel.rfind("textures/leaves/", 0) == 0;
    EXPECT_EQ(w, leaf ? 16 : 32) << rel;
    EXPECT_EQ(h, 32) << rel;
  }
  const auto licence = readAll(dir.path() / "textures/LICENCAS.md");
  const std::string text(licence.begin(), licence.end());
  EXPECT_NE(text.find("CC0 1.0"), std::string::npos);
  EXPECT_NE(text.find("procedural"), std::string::npos);
}

TEST(TexbakeFiles, SameBytesOnEveryRunWhateverTheThreadCount) {
  TempDir a("det-a"), b("det-b");
  bakeAll(smallBake(a.path(), 1));
  bakeAll(smallBake(b.path(), 3));
  for (const auto& rel : plannedFiles(smallBake(a.path(), 1))) {
    EXPECT_EQ(readAll(a.path() / rel), readAll(b.path() / rel)) << rel;
  }
}

TEST(TexbakeFiles, OnlyRestrictsTheBakeAndUnknownNamesFail) {
  TempDir dir("only");
  BakeOptions o = smallBake(dir.path(), 1);
  o.only = {"plywood", "ficus"};
  const auto written = bakeAll(o);
  EXPECT_EQ(written.size(), 3u + 2u + 2u);
  EXPECT_TRUE(fs::exists(dir.path() / "textures/plywood/arm.jpg"));
  EXPECT_FALSE(fs::exists(dir.path() / "textures/oak_veneer_01"));

  o.only = {"nao_existe"};
  EXPECT_THROW(bakeAll(o), std::runtime_error);
  EXPECT_THROW(bakeSet("nao_existe", 32), std::invalid_argument);
  EXPECT_THROW(bakeLeaf("nao_existe", 16, 32), std::invalid_argument);
}

TEST(TexbakeFiles, UnwritableFolderIsReportedNotIgnored) {
  TempDir dir("blocked");
  const fs::path file = dir.path() / "arquivo";
  std::ofstream(file) << "x";
  BakeOptions o = smallBake(file / "sub", 1);  // a folder inside a plain file
  o.only = {"plywood"};
  try {
    bakeAll(o);
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("não foi possível gravar"), std::string::npos) << e.what();
  }
}

TEST(TexbakeTiling, EverySetContinuesAcrossItsEdges) {
  constexpr int n = 96;
  for (const auto& name : textureSetNames()) {
    const Maps base = bakeSet(name, n);
    // Across the right edge, across the bottom edge, and across both.
    expectTiles(base, bakeSet(name, n, n / 2, 0), n / 2, 0, name + " left/right");
    expectTiles(base, bakeSet(name, n, 0, n / 3), 0, n / 3, name + " top/bottom");
    expectTiles(base, bakeSet(name, n, n - 5, n - 7), n - 5, n - 7, name + " corner");
    // The shift really moved the window: a rolled image differs from the original.
    EXPECT_GT(compare(base.diff, bakeSet(name, n, 37, 0).diff).mean, 0.1) << name;
  }
  // The repeated leaf texture (bonsai foliage) tiles too.
  const Maps bonsai = bakeLeaf("bonsai", 64, 128);
  expectTiles(bonsai, bakeLeaf("bonsai", 64, 128, 32, 40), 32, 40, "bonsai");
}

TEST(TexbakeTiling, CheckSeesALeafThatDoesNotTile) {
  // A single leaf on its ground is not a repeating pattern: shifting the
  // window across its edge shows empty ground instead of the leaf's other side.
  const Maps leaf = bakeLeaf("ficus", 64, 128);
  const Maps moved = bakeLeaf("ficus", 64, 128, 32, 0);
  EXPECT_GT(compare(roll(leaf.diff, 64, 128, 32, 0), moved.diff).mean, 1.0);
}

TEST(TexbakeMaps, NormalAndRoughnessFollowTheColour) {
  // The relief drives the normals: a flat map would mean the normal map was
  // not derived from the same surface as the colour.
  for (const char* name : {"ribbed_corduroy", "wool_boucle", "pine_bark"}) {
    const Maps m = bakeSet(name, 128);
    double tilt = 0;
    for (std::size_t i = 0; i < m.nor.size(); i += 3) tilt += std::abs(m.nor[i] - 128) + std::abs(m.nor[i + 1] - 128);
    EXPECT_GT(tilt / (m.nor.size() / 3), 4.0) << name;
  }
  // Rust: bare steel is metallic, rust is not; the metal channel varies.
  const Maps rust = bakeSet("rust_coarse_01", 128);
  int metallic = 0, dull = 0;
  for (std::size_t i = 2; i < rust.arm.size(); i += 3) (rust.arm[i] > 200 ? metallic : dull) += rust.arm[i] > 200 || rust.arm[i] < 55;
  EXPECT_GT(metallic, 0);
  EXPECT_GT(dull, metallic);
  // Corduroy: the ribs run down the image, so the normals tilt sideways, not up.
  const Maps cord = bakeSet("ribbed_corduroy", 128);
  double sx = 0, sy = 0;
  for (std::size_t i = 0; i < cord.nor.size(); i += 3) {
    sx += std::abs(cord.nor[i] - 128);
    sy += std::abs(cord.nor[i + 1] - 128);
  }
  EXPECT_GT(sx, 4 * sy);
}

TEST(TexbakeHdr, HeaderSizeAndRoundTrip) {
  const HdrImage img = bakeStudio(1024, 512);
  const auto bytes = encodeRgbe(img);
  const std::string head(bytes.begin(), bytes.begin() + 200);
  EXPECT_EQ(head.rfind("#?RADIANCE\n", 0), 0u);
  EXPECT_NE(head.find("FORMAT=32-bit_rle_rgbe\n\n-Y 512 +X 1024\n"), std::string::npos);

  int w = 0, h = 0, n = 0;
  float* px = stbi_loadf_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 512);
  // RGBE keeps about two significant digits of each channel.
  double worst = 0;
  for (std::size_t i = 0; i < img.rgb.size(); ++i) {
    worst = std::max(worst, double(std::abs(px[i] - img.rgb[i]) / std::max(img.rgb[i], 1e-3f)));
  }
  stbi_image_free(px);
  EXPECT_LT(worst, 0.02);
}

TEST(TexbakeHdr, OverheadSoftboxIsTheBrightestRegion) {
  constexpr int w = 256, h = 128, b = 16;
  const HdrImage img = bakeStudio(w, h);
  auto blockMean = [&](int bx, int by) {
    double s = 0;
    for (int y = by * b; y < (by + 1) * b; ++y) {
      for (int x = bx * b; x < (bx + 1) * b; ++x) {
        const float* p = &img.rgb[(std::size_t(y) * w + x) * 3];
        s += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
      }
    }
    return s / (b * b);
  };
  double best = -1;
  int bestY = -1;
  for (int by = 0; by < h / b; ++by) {
    for (int bx = 0; bx < w / b; ++bx) {
      const double m = blockMean(bx, by);
      if (m > best) {
        best = m;
        bestY = by;
      }
    }
  }
  // The brightest block looks up at more than 45 degrees of elevation.
  EXPECT_LT((bestY + 1) * b, h / 4 + 1);
  // Side panels (at the horizon, left and right) are lit but dimmer than the softbox,
  // and brighter than the floor.
  const double side = std::max(blockMean(w / 4 / b, (h / 2 - b) / b), blockMean(3 * w / 4 / b, (h / 2 - b) / b));
  const double floor = blockMean(0, h / b - 1);
  EXPECT_GT(side, 4 * floor);
  EXPECT_GT(best, 3 * side);
  // Neutral: no channel dominates anywhere by more than a few percent.
  for (std::size_t i = 0; i < img.rgb.size(); i += 3) {
    const float lo = std::min({img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]});
    const float hi = std::max({img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]});
    ASSERT_LT(hi, lo * 1.1f);
  }
}

// The assets baked by the build, when the build ran the baker.
TEST(TexbakeFiles, BuildTreeAssetsAreComplete) {
  const char* build = std::getenv("MOBRIS_BUILD_DIR");
  if (!build || !fs::exists(fs::path(build) / "assets" / ".texbake.stamp")) {
    GTEST_SKIP() << "assets not baked in this build";
  }
  const fs::path root = fs::path(build) / "assets";
  BakeOptions o;
  for (const auto& rel : plannedFiles(o)) EXPECT_TRUE(fs::exists(root / rel)) << rel;
  int w = 0, h = 0, n = 0;
  const auto hdr = readAll(root / mobris::kStudioHdriPath);
  ASSERT_TRUE(stbi_info_from_memory(hdr.data(), int(hdr.size()), &w, &h, &n));
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 512);
  const auto jpg = readAll(root / "textures/oak_veneer_01/diff.jpg");
  ASSERT_TRUE(stbi_info_from_memory(jpg.data(), int(jpg.size()), &w, &h, &n));
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 1024);
}
