// One real run of the installed Blender on the shipped script, then a second
// Blender run that opens the result and lists what it holds; and the colours
// of a small scene rendered by Cycles and Eevee against the viewport's picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "export/blend_build.h"
#include "export/headless.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  return false;
}

bool blenderOnPath() { return onPath("blender"); }

void put32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
}
void putFloat(Bytes& b, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, v);
}

// A GLB with a single triangle mesh under a node named like an exported piece.
Bytes triangleGlb(const std::string& name) {
  Bytes bin;
  for (float f : {0.f, 0.f, 0.f, 0.4f, 0.f, 0.f, 0.f, 0.5f, 0.f}) putFloat(bin, f);
  nlohmann::json j = {
      {"asset", {{"version", "2.0"}, {"generator", "teste"}}},
      {"scene", 0},
      {"scenes", {{{"name", "AuxScene"}, {"nodes", {0}}}}},
      {"nodes", {{{"name", name}, {"mesh", 0}}}},
      {"meshes", {{{"name", name}, {"primitives", {{{"attributes", {{"POSITION", 0}}}, {"material", 0}}}}}}},
      {"materials", {{{"name", "Terracota"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.7, 0.3, 0.2, 1}}}}}}},
      {"buffers", {{{"byteLength", bin.size()}}}},
      {"bufferViews", {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", bin.size()}}}},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
         {"min", {0, 0, 0}}, {"max", {0.4, 0.5, 0}}}}},
  };
  std::string js = j.dump();
  while (js.size() % 4) js.push_back(' ');
  Bytes glb;
  put32(glb, 0x46546C67);
  put32(glb, 2);
  put32(glb, static_cast<std::uint32_t>(12 + 8 + js.size() + 8 + bin.size()));
  put32(glb, static_cast<std::uint32_t>(js.size()));
  put32(glb, 0x4E4F534A);
  glb.insert(glb.end(), js.begin(), js.end());
  put32(glb, static_cast<std::uint32_t>(bin.size()));
  put32(glb, 0x004E4942);
  glb.insert(glb.end(), bin.begin(), bin.end());
  return glb;
}

TEST(BlendRealRun, GlbBecomesABlendFileWithObjectsLightsAndCamera) {
  if (!blenderOnPath()) GTEST_SKIP() << "Blender não está instalado (blender fora do PATH)";
  ::unsetenv("MOBRIS_BLENDER");

  StudioInput in;
  in.name = "Vaso 1";
  in.camera.position = {1.2, 0.9, 1.6};
  in.camera.target = {0, 0.25, 0};
  in.camera.fov = 40;
  in.camera.aspect = 1.5;
  in.box = StudioBox{0, 0, 0.8, 0.5, 0, 0.4};
  in.objects = 1;
  BlendRequest request = makeBlendRequest(in, triangleGlb("Vaso 1 · Corpo"));
  EXPECT_EQ(request.fileName, "vaso-1.blend");

  BlendResult result = buildBlendFile(request.body);
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_GE(result.bytes.size(), 12u);
  EXPECT_EQ(std::string(result.bytes.begin(), result.bytes.begin() + 7), "BLENDER");
  EXPECT_FALSE(fs::exists(blendWorkFolder()));

  fs::path file = fs::temp_directory_path() / ("mobris-real-" + std::to_string(::getpid()) + ".blend");
  ASSERT_FALSE(writeWholeFile(file, result.bytes.data(), result.bytes.size()).has_value());
  const char* check =
      "import bpy, math\n"
      "s = bpy.context.scene\n"
      "for o in bpy.data.objects:\n"
      "    extra = ''\n"
      "    if o.type == 'LIGHT':\n"
      "        extra = '%s|%s' % (o.data.use_shadow, o.data.cycles.cast_shadow)\n"
      "    elif o.type == 'CAMERA':\n"
      "        extra = '%s|%.3f' % (o.data.sensor_fit, math.degrees(o.data.angle_y))\n"
      "    print('OBJ|%s|%s|%s' % (o.type, o.name, extra))\n"
      "print('CAMERA|%s' % (s.camera.name if s.camera else ''))\n"
      "for i in bpy.data.images:\n"
      "    print('IMAGE|%s|%s' % (bpy.path.basename(i.filepath), i.packed_file is not None))\n"
      // The file renders with the settings it was saved with (only smaller):
      // a Blender built without a denoiser must not stop it.
      "s.render.resolution_x, s.render.resolution_y, s.render.resolution_percentage = 32, 20, 100\n"
      "s.cycles.samples = 1\n"
      "bpy.ops.render.render()\n"
      "print('RENDERED')\n";
  ProcessRun run = runProcess("blender", {"-b", "--factory-startup", file.string(),
                                          "--python-exit-code", "1", "--python-expr", check});
  fs::remove(file);
  ASSERT_TRUE(run.started) << run.startError;
  ASSERT_EQ(run.exitCode, 0) << run.err;

  std::set<std::string> lines;
  std::istringstream out(run.out);
  std::string line;
  while (std::getline(out, line))
    if (line.rfind("OBJ|", 0) == 0 || line.rfind("CAMERA|", 0) == 0) lines.insert(line);
  EXPECT_NE(run.out.find("RENDERED"), std::string::npos) << run.err;
  EXPECT_TRUE(lines.count("OBJ|MESH|Vaso 1 · Corpo|")) << run.out;
  // Only the main light casts shadows, in Eevee (use_shadow) and in Cycles (cast_shadow).
  EXPECT_TRUE(lines.count("OBJ|LIGHT|Principal|True|True")) << run.out;
  EXPECT_TRUE(lines.count("OBJ|LIGHT|Preenchimento|False|False")) << run.out;
  EXPECT_TRUE(lines.count("OBJ|LIGHT|Contraluz|False|False")) << run.out;
  // The camera sees through the lens it was given: a 40° vertical field of view.
  std::string cameraName;
  for (const std::string& l : lines)
    if (l.rfind("OBJ|CAMERA|", 0) == 0) {
      cameraName = l.substr(11, l.find('|', 11) - 11);
      EXPECT_EQ(l.substr(l.find('|', 11) + 1), "VERTICAL|40.000") << l;
    }
  EXPECT_TRUE(lines.count("CAMERA|" + cameraName)) << "the scene's active camera is the exported one:\n" << run.out;
  // The studio HDR travels inside the .blend, so that the file lights the same
  // wherever it is moved.
  if (fs::exists(blendResources().hdri / "studio_small_08_1k.hdr")) {
    std::istringstream again(run.out);
    bool packed = false;
    while (std::getline(again, line)) packed |= line == "IMAGE|studio_small_08_1k.hdr|True";
    EXPECT_TRUE(packed) << run.out;
  } else {
    ADD_FAILURE() << "studio HDR missing from " << blendResources().hdri;
  }
}

// A failing script tells why on standard error (Blender itself prints
// tracebacks on standard output), so the error carries the reason.
TEST(BlendRealRun, AFailingScriptReportsItsTraceback) {
  if (!blenderOnPath()) GTEST_SKIP() << "Blender não está instalado (blender fora do PATH)";
  ::unsetenv("MOBRIS_BLENDER");
  StudioInput in;
  in.name = "Vaso 1";
  in.objects = 1;
  const std::string junk = "isto não é um glb";
  BlendResult result = buildBlendFile(makeBlendRequest(in, Bytes(junk.begin(), junk.end())).body);
  ASSERT_FALSE(result.ok());
  const std::string first = "o Blender terminou com erro (exit code: 1)\n";
  ASSERT_EQ(result.error.rfind(first, 0), 0u) << result.error;
  const std::string tail = result.error.substr(first.size());
  EXPECT_NE(tail.find("Traceback"), std::string::npos) << result.error;
  EXPECT_NE(tail.find("build_blend.py"), std::string::npos) << result.error;
  EXPECT_FALSE(fs::exists(blendWorkFolder()));
}

// A glazed pot, a terracotta pot and a ficus, seen from the front by the
// scene's own camera; no grid, so that the viewport shows the studio alone.
constexpr const char* kLookScene = R"(versao: 1
posicionamento:
  modo: livre
visual:
  showSoil: false
  showGrid: false
camera:
  posicao: [ 0.1, 0.75, 2.3 ]
  alvo: [ 0.06, 0.24, 0 ]
objetos:
  - nome: Vaso esmaltado
    tipo: vaso
    posicao: [ -0.36, 0, 0 ]
    seed: e1
    travas:
      material: esmaltada
    ajustes:
      color: "#f1ede4"
  - nome: Vaso de terracota
    tipo: vaso
    posicao: [ 0.02, 0, 0 ]
    seed: t1
    travas:
      material: terracota
  - nome: Ficus
    tipo: planta
    posicao: [ 0.4, 0, 0 ]
    seed: f1
    travas:
      type: ficus
)";

using Rgb = std::array<double, 3>;

struct RegionColours {
  int pixels = 0;
  Rgb viewport{};
  Rgb render{};
};

// The COR lines of look_check.py by region.
std::map<std::string, RegionColours> regionColours(const std::string& out) {
  std::map<std::string, RegionColours> regions;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("COR|", 0) != 0) continue;
    std::vector<std::string> f;
    std::stringstream fields(line.substr(4));
    for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
    if (f.size() < 2) continue;
    RegionColours& r = regions[f[0]];
    r.pixels = std::stoi(f[1]);
    for (std::size_t k = 0; k < 2 && k + 2 < f.size(); ++k) {
      Rgb& into = k == 0 ? r.viewport : r.render;
      std::stringstream values(f[k + 2]);
      std::string v;
      for (double& c : into)
        if (std::getline(values, v, ',')) c = std::stod(v);
    }
  }
  return regions;
}

double luma(const Rgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

std::string text(const Rgb& c) {
  std::ostringstream o;
  o.precision(4);
  o << c[0] << "/" << c[1] << "/" << c[2];
  return o.str();
}

// The viewport is the reference: a .blend rendered at the viewport's size by
// the same camera shows every object, the backdrop and the floor's shadows
// with the viewport's colours: per region, the luma of the mean 8-bit sRGB
// colour (Rec. 709 weights) within 10 %, and each channel within 15 % (no
// colour cast). Cycles is checked on the objects and the backdrop (its shadow
// catcher makes physically based shadows of its own), Eevee on the backdrop
// and the shadows its floor draws.
TEST(BlendRealRun, CyclesAndEeveeShowTheViewportColours) {
  if (!blenderOnPath()) GTEST_SKIP() << "Blender não está instalado (blender fora do PATH)";
#ifndef MOBRIS_VIEWPORT_PROGRAM
  GTEST_SKIP() << "sem o editor (build sem interface): nada com que comparar";
#else
  if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb não está instalado";
  ::unsetenv("MOBRIS_BLENDER");
  const char* source = std::getenv("MOBRIS_SOURCE_DIR");
  ASSERT_TRUE(source && *source);
  const fs::path tests = fs::path(source) / "tests";
  const std::string ownXvfb = (tests / "support" / "own-xvfb").string();
  const std::string check = (tests / "export" / "blend" / "look_check.py").string();

  const fs::path work = fs::temp_directory_path() / ("mobris-look-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  struct Cleanup {
    fs::path path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{work};
  const fs::path sceneFile = work / "cena.yaml";
  ASSERT_FALSE(writeWholeFile(sceneFile, kLookScene, std::strlen(kLookScene)).has_value());

  // The viewport's picture.
  const fs::path viewport = work / "viewport.png";
  ProcessRun drawn = runProcess(ownXvfb, {MOBRIS_VIEWPORT_PROGRAM, "--render", sceneFile.string(), "--png",
                                          viewport.string(), "--size", "320x200"});
  ASSERT_TRUE(drawn.started) << drawn.startError;
  ASSERT_EQ(drawn.exitCode, 0) << drawn.err;

  // The export, as the editor makes it for a 320 x 200 view.
  HeadlessEditor editor;
  editor.loadScene(kLookScene);
  editor.sync();
  const std::vector<std::string> roots = editor.scene.roots();
  ASSERT_EQ(roots.size(), 3u);
  GlbResult glb = editor.exportScene();
  ASSERT_TRUE(glb.ok()) << glb.error;
  StudioInput in;
  in.name = "Cena";
  ASSERT_TRUE(editor.scene.camera().has_value());
  const auto& pose = *editor.scene.camera();
  in.camera.position = {pose.pos[0], pose.pos[1], pose.pos[2]};
  in.camera.target = {pose.target[0], pose.target[1], pose.target[2]};
  in.camera.fov = 30;  // the viewport's
  in.camera.aspect = 320.0 / 200.0;
  in.box = static_cast<const StudioBox&>(editor.scene.doc().sceneBox());
  in.envIntensity = editor.viewer.envIntensity();
  in.objects = static_cast<int>(roots.size());
  BlendResult blend = buildBlendFile(makeBlendRequest(in, glb.bytes).body);
  ASSERT_TRUE(blend.ok()) << blend.error;
  const fs::path file = work / "cena.blend";
  ASSERT_FALSE(writeWholeFile(file, blend.bytes.data(), blend.bytes.size()).has_value());

  struct Engine {
    const char* name;
    bool ownDisplay;  // Eevee draws with OpenGL
    std::vector<std::string> regions;
  };
  const Engine engines[] = {
      {"CYCLES", false, {"fundo", "Vaso esmaltado", "Vaso de terracota", "Ficus"}},
      {"BLENDER_EEVEE", true, {"fundo", "sombra"}},
  };
  for (const Engine& engine : engines) {
    SCOPED_TRACE(engine.name);
    std::vector<std::string> args = {"-b", file.string(), "--python-exit-code", "1", "--python", check, "--",
                                     engine.name, viewport.string(), work.string()};
    if (engine.ownDisplay) args.insert(args.begin(), "blender");
    ProcessRun run = runProcess(engine.ownDisplay ? ownXvfb : "blender", args);
    ASSERT_TRUE(run.started) << run.startError;
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const auto colours = regionColours(run.out);
    for (const std::string& region : engine.regions) {
      auto it = colours.find(region);
      ASSERT_NE(it, colours.end()) << region << "\n" << run.out;
      const RegionColours& c = it->second;
      EXPECT_GE(c.pixels, 500) << region;
      const double seen = luma(c.viewport);
      const double got = luma(c.render);
      const std::string both =
          region + ": viewport " + text(c.viewport) + ", " + engine.name + " " + text(c.render);
      EXPECT_LE(std::fabs(got - seen), 0.10 * seen) << both << " (luma " << seen << " / " << got << ")";
      for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(c.render[k] - c.viewport[k]), 0.15 * c.viewport[k]) << both;
    }
  }
#endif
}

}  // namespace
}  // namespace mobris
