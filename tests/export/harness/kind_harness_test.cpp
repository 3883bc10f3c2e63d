// One contract for every registered kind, checked without any kind-specific
// code: a kind added to the registry is covered here as soon as it exists.
//
// Per kind: 30 seeds at detail 0.3, 1 and 2 and in flat mode give finite
// positions, unit normals, nothing below the floor (or the lowest point the
// build reports) and a triangle count
// within the display's budget; a rolled config passes its own field table
// unchanged; a sample of those builds exported as GLB passes the Khronos
// validator. Then a hostile sweep: every numeric field of the field table set
// in turn to NaN, ±infinity, 0, -1, 1e9 and 1e300, and every option field to
// an id nobody knows; each such build must return within 2 s with finite
// output, and their GLBs must pass the validator too.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/time_bounds.h"
#include "core/effective_config.h"
#include "core/generator.h"
#include "export/headless.h"
#include "generators/essentials.h"
#include "packs/pack_loader.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

constexpr int kSeeds = 30;
constexpr double kSecondsPerBuild = 2.0 * test::kTimeBoundFactor;

const Quality kQualities[] = {{0.3, 0, false}, {1, 0.002, false}, {2, 0.004, false}, {1, 0, true}};

std::string describe(const Quality& q) {
  std::ostringstream s;
  s << "detail " << q.detail << (q.flat ? " flat" : "");
  return s.str();
}

std::string seedOf(int i) { return "harness" + std::to_string(i); }

// The kind of the test pack joins the built-in ones: a script kind meets the same contract.
void loadTestPacks(EditorContext& context) {
  const char* src = std::getenv("MOBRIS_SOURCE_DIR");
  if (auto text = readPackText(fs::path(src ? src : ".") / "tests/packs/fixtures/tiny.mobpack")) loadPack(context, *text);
}

// Kinds that can be created and built on their own.
std::vector<std::string> registeredKinds() {
  EditorContext context;
  registerEssentials(context);
  loadTestPacks(context);
  std::vector<std::string> kinds;
  for (const GeneratorPtr& g : context.registry.sortedGenerators())
    if (g->build && g->create) kinds.push_back(g->kind);
  return kinds;
}

// What is wrong with a mesh (empty when nothing is).
std::string meshFaults(const GeneratedMesh& mesh) {
  std::ostringstream out;
  int tris = 0;
  // The first fault of each sort is enough to tell what is wrong.
  bool notFinite = false, below = false, badNormal = false;
  // Hanging pieces may reach below the floor, down to the lowest point the build reports.
  const double floor = std::min(0.0, mesh.bounds.minY) - 1e-6;
  for (const MeshPart& part : mesh.parts) {
    const Geometry& g = part.geometry;
    if (part.counted) tris += static_cast<int>(g.triangleCount());
    if (!notFinite && !std::isfinite(part.y)) {
      out << "part \"" << part.name << "\": offset is not finite; ";
      notFinite = true;
    }
    for (std::size_t i = 0; i < g.vertexCount(); ++i) {
      const Vec3 p = g.vertex(i);
      if (!notFinite && (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))) {
        out << "part \"" << part.name << "\": position " << i << " is not finite; ";
        notFinite = true;
      }
      if (!below && p.y + part.y < floor) {
        out << "part \"" << part.name << "\": vertex " << i << " below the floor (y = " << p.y + part.y << "); ";
        below = true;
      }
      if (!badNormal && g.hasNormal()) {
        const Vec3 n = g.normalAt(i);
        const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (!(std::fabs(len - 1) < 1e-3)) {
          out << "part \"" << part.name << "\": normal " << i << " has length " << len << "; ";
          badNormal = true;
        }
      }
    }
  }
  if (tris > kTriangleBudget) out << tris << " triangles, over the budget of " << kTriangleBudget << "; ";
  if (mesh.tris != tris) out << "reports " << mesh.tris << " triangles but has " << tris << "; ";
  for (double v : {mesh.bounds.radius, mesh.bounds.height, mesh.bounds.minY})
    if (!std::isfinite(v)) out << "bounds are not finite; ";
  return out.str();
}

fs::path validatorDir() {
  const char* src = std::getenv("MOBRIS_SOURCE_DIR");
  return fs::path(src ? src : ".") / "tools/gltf-validate";
}

bool validatorInstalled() {
  return fs::exists(validatorDir() / "node_modules/gltf-validator") &&
         std::system("node --version >/dev/null 2>&1") == 0;
}

using FieldRef = PanelFieldRef;

class KindHarness : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mobris-harness-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    setenv("MOBRIS_DATA_DIR", (dir_ / "data").c_str(), 1);
    editor_ = std::make_unique<HeadlessEditor>();
    loadTestPacks(editor_->context);
    gen_ = editor_->context.registry.generatorFor(GetParam());
    ASSERT_TRUE(gen_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  ObjectPtr make(const std::string& seed, const Config& adjustments = {}) {
    ObjectPtr obj = gen_->create(seed);
    if (!adjustments.empty()) obj->set(adjustments);
    return obj;
  }

  // One build, timed; a throw is reported as a fault.
  std::string build(const Config& config, const Quality& q, GeneratedMesh& mesh, double* seconds = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    try {
      mesh = gen_->build(config, q);
    } catch (const std::exception& e) {
      return std::string("the build threw: ") + e.what();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds) *seconds = s;
    return meshFaults(mesh);
  }

  // The objects exported as one GLB with this quality and surface mode, then
  // validated; returns the validator's complaint (empty when clean).
  std::string exportAndValidate(const std::vector<ObjectPtr>& objects, const Quality& q, const std::string& surface,
                                const std::string& name) {
    StylePatch style;
    style.detail = q.detail;
    style.bevel = q.bevel;
    style.flat = q.flat;
    style.surface = surface;
    editor_->context.style.set(style);
    SceneContent content;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      SceneNode node;
      node.id = newNodeId();
      node.name = gen_->label + " " + std::to_string(i + 1);
      node.kind = NodeKind::Object;
      node.pos = {static_cast<double>(i % 8), 0, static_cast<double>(i / 8)};
      node.object = objects[i];
      content.roots.push_back(node.id);
      content.nodes[node.id] = std::make_shared<const SceneNode>(node);
    }
    editor_->scene.replace(std::move(content));
    GlbResult r = editor_->exportScene();
    if (!r.ok()) return "export failed: " + r.error;
    if (!validatorInstalled()) return {};
    const fs::path file = dir_ / (name + ".glb");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
    const fs::path report = dir_ / "report.json";
    const std::string cmd = "node '" + (validatorDir() / "validate.mjs").string() + "' '" + file.string() + "' > '" +
                            report.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return rc == 0 ? std::string() : text;
  }

  fs::path dir_;
  std::unique_ptr<HeadlessEditor> editor_;
  GeneratorPtr gen_;
};

TEST_P(KindHarness, SeedsAtEveryDetailGiveSoundMeshesAndValidGlb) {
  std::vector<ObjectPtr> objects;
  for (int i = 0; i < kSeeds; ++i) {
    ObjectPtr obj = make(seedOf(i));
    const Config& config = obj->config();
    // A rolled config is inside its own field table, so the effective config
    // a build starts from is the rolled one.
    const Config eff = effectiveConfig(config, gen_->panel);
    for (const auto& key : config.keys())
      EXPECT_EQ(eff.get(key).serialize(), config.get(key).serialize())
          << seedOf(i) << ": the field table changes the rolled \"" << key << "\"";
    for (const Quality& q : kQualities) {
      GeneratedMesh mesh;
      const std::string faults = build(config, q, mesh);
      EXPECT_EQ(faults, "") << seedOf(i) << ", " << describe(q);
    }
    objects.push_back(obj);
  }
  // A sample (every third seed) per quality, in each surface mode in turn.
  const char* surfaces[] = {"texturas", "cores", "argila", "texturas"};
  for (std::size_t k = 0; k < std::size(kQualities); ++k) {
    std::vector<ObjectPtr> sample;
    for (std::size_t i = k % 3; i < objects.size(); i += 3) sample.push_back(objects[i]);
    EXPECT_EQ(exportAndValidate(sample, kQualities[k], surfaces[k], "seeds" + std::to_string(k)), "")
        << describe(kQualities[k]) << ", " << surfaces[k];
  }
  if (!validatorInstalled()) GTEST_SKIP() << "glTF validator not installed (cd tools/gltf-validate && npm ci)";
}

TEST_P(KindHarness, HostileValuesBuildQuicklyWithFiniteOutput) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<std::string, Value>> numbers = {{"NaN", kNaN}, {"+inf", kInf}, {"-inf", -kInf},
                                                              {"0", 0},      {"-1", -1},     {"1e9", 1e9},
                                                              {"1e300", 1e300}};
  const Value unknown("zz-desconhecido");

  // The rolled configs a field is tried on: the first seed whose config shows
  // it (so a field of one type is tried on that type), else the first seed.
  std::vector<ObjectPtr> rolls;
  for (int i = 0; i < kSeeds; ++i) rolls.push_back(make(seedOf(i)));
  auto seedShowing = [&](const FieldRef& ref) -> std::string {
    for (int i = 0; i < kSeeds; ++i) {
      const Config& c = rolls[i]->config();
      if (ref.section->show && !ref.section->show(c)) continue;
      if (const auto* const* f = std::get_if<const SchemaField*>(&ref.field); f && !(*f)->visible(c)) continue;
      return seedOf(i);
    }
    return seedOf(0);
  };

  // A sample of the hostile objects is exported afterwards: a third of the
  // numeric cases (every value on some field), and every unknown id.
  std::vector<ObjectPtr> numericSample, unknownIds;
  std::size_t fieldIndex = 0;

  const Quality q{1, 0.002, false};
  double slowest = 0;
  std::string slowestCase;
  int builds = 0;
  for (const FieldRef& ref : fieldsOf(gen_->panel)) {
    std::string key;
    bool numeric = false;
    if (const auto* const* f = std::get_if<const SchemaField*>(&ref.field)) {
      key = (*f)->k;
      numeric = (*f)->kind == FieldKind::Slider;
      if ((*f)->kind == FieldKind::Color || (*f)->kind == FieldKind::Toggle) continue;
    } else if (const auto* const* c = std::get_if<const ChoiceField*>(&ref.field)) {
      key = (*c)->configKey();
    } else {
      key = std::get<const MaterialField*>(ref.field)->configKey();
    }
    const std::string seed = seedShowing(ref);
    const std::size_t first = numeric ? 0 : numbers.size();
    const std::size_t last = numeric ? numbers.size() : numbers.size() + 1;
    for (std::size_t b = first; b < last; ++b) {
      const Value value = b < numbers.size() ? numbers[b].second : unknown;
      ObjectPtr obj = make(seed, Config{{key, value}});
      GeneratedMesh mesh;
      double seconds = 0;
      const std::string faults = build(obj->config(), q, mesh, &seconds);
      ++builds;
      const std::string label = b < numbers.size() ? numbers[b].first : "um id desconhecido";
      EXPECT_EQ(faults, "") << seed << ": " << key << " = " << label;
      EXPECT_LE(seconds, kSecondsPerBuild) << seed << ": " << key << " = " << label << " took " << seconds << " s";
      if (seconds > slowest) {
        slowest = seconds;
        slowestCase = key + " = " + label;
      }
      if (b == numbers.size())
        unknownIds.push_back(obj);
      else if ((fieldIndex + b) % 3 == 0)
        numericSample.push_back(obj);
    }
    ++fieldIndex;
  }
  EXPECT_GT(builds, 0) << "the kind's panel describes no fields to sweep";
  RecordProperty("slowest_build_s", std::to_string(slowest));
  std::cout << GetParam() << ": " << builds << " hostile builds, slowest " << slowest << " s (" << slowestCase
            << ")\n";

  // Their GLBs, built by the export at low detail to keep the files small.
  if (!numericSample.empty()) {
    EXPECT_EQ(exportAndValidate(numericSample, {0.3, 0, false}, "cores", "hostile-numbers"), "");
  }
  if (!unknownIds.empty()) {
    EXPECT_EQ(exportAndValidate(unknownIds, {0.3, 0, false}, "texturas", "hostile-ids"), "");
  }
  if (!validatorInstalled()) GTEST_SKIP() << "glTF validator not installed (cd tools/gltf-validate && npm ci)";
}

INSTANTIATE_TEST_SUITE_P(Registry, KindHarness, ::testing::ValuesIn(registeredKinds()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace mobris
