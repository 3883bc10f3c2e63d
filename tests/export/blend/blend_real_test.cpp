// One real run of the installed Blender on the shipped script, then a second
// Blender run that opens the result and lists what it holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "export/blend_build.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

bool blenderOnPath() {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((fs::path(dir) / "blender").c_str(), X_OK) == 0) return true;
  return false;
}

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
      "    print('IMAGE|%s|%s' % (bpy.path.basename(i.filepath), i.packed_file is not None))\n";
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

}  // namespace
}  // namespace mobris
