// mobris-cli export CENA.yaml --blend ARQUIVO [--selection NOME]... [--aspect A]
//
// The same Blender export the editor runs, without a window: the scene's
// objects (or the named top-level nodes) become one GLB, the studio description
// is made from the whole scene's box and the scene file's camera (or a framing
// of the scene when the file has none), and Blender builds the .blend.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/scene_file.h"
#include "export/blend_build.h"
#include "export/blend_request.h"
#include "export/headless.h"
#include "cli/blend_command.h"

namespace mobris {

namespace {

constexpr double kFov = 30;          // the viewport camera's vertical field of view, degrees
constexpr double kAspect = 16.0 / 9;  // a landscape window

struct BlendArgs {
  std::string scene;
  std::string out;
  std::vector<std::string> selection;
  double aspect = kAspect;
};

// Parses the arguments after "export"; an error text on bad input.
std::string parseBlendArgs(int argc, char** argv, BlendArgs& a) {
  for (int i = 2; i < argc; ++i) {
    std::string s = argv[i];
    auto value = [&](std::string& into) -> bool {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (s == "--blend") {
      if (!a.out.empty()) return "opção repetida: --blend";
      if (!value(a.out) || a.out.empty()) return "falta o valor de --blend";
    } else if (s == "--selection") {
      std::string name;
      if (!value(name)) return "falta o valor de --selection";
      a.selection.push_back(name);
    } else if (s == "--aspect") {
      std::string text;
      if (!value(text)) return "falta o valor de --aspect";
      char* end = nullptr;
      a.aspect = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || *end != '\0' || !std::isfinite(a.aspect) || a.aspect <= 0)
        return "--aspect espera um número positivo: " + text;
    } else if (s.rfind("--", 0) == 0) {
      return "opção desconhecida: " + s;
    } else if (a.scene.empty()) {
      a.scene = s;
    } else {
      return "argumento a mais: " + s;
    }
  }
  if (a.scene.empty()) return "uso: mobris-cli export CENA.yaml --blend ARQUIVO [--selection NOME]...";
  if (a.out.empty()) return "falta --blend ARQUIVO";
  return {};
}

// The camera the viewport shows a scene file without a camera pose with: its
// first framing, looking from the starting camera's direction (from the orbit
// target (0, 0.15, 0) toward (0.45, 0.62, 1.1)) at the middle of the scene box,
// at the distance that fits the box's height and span in a 30° view.
StudioCamera framingCamera(const SceneBox& box, double aspect) {
  StudioCamera cam;
  cam.fov = kFov;
  cam.aspect = aspect;
  cam.target = {box.cx, (box.height + box.minY) / 2, box.cz};
  const double halfFov = kFov / 2 * std::numbers::pi / 180;
  double dist = std::hypot(box.height - box.minY, box.span) * 0.5 / std::tan(halfFov) * 1.25 / std::min(1.0, aspect);
  if (!std::isfinite(dist) || dist <= 0)  // an empty scene frames the default 0.3 m box
    dist = std::hypot(0.3, 0.6) * 0.5 / std::tan(halfFov) * 1.25 / std::min(1.0, aspect);
  const double dir[3] = {0.45, 0.62 - 0.15, 1.1};
  const double len = std::hypot(dir[0], dir[1], dir[2]);
  for (int k = 0; k < 3; ++k) cam.position[k] = cam.target[k] + dir[k] / len * dist;
  return cam;
}

}  // namespace

int runExportBlendCommand(int argc, char** argv, HeadlessEditor& editor) {
  BlendArgs args;
  if (std::string err = parseBlendArgs(argc, argv, args); !err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 2;
  }
  std::ifstream in(args.scene, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "não foi possível ler o arquivo: %s\n", args.scene.c_str());
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();

  try {
    editor.loadScene(text.str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  editor.sync();

  std::vector<std::string> roots;
  std::vector<std::string> names;
  BlendScope scope = BlendScope::Scene;
  if (!args.selection.empty()) {
    std::vector<std::string> missing;
    std::vector<std::string> ids = editor.nodesNamed(args.selection, &missing);
    if (!missing.empty()) {
      std::fprintf(stderr, "nó não encontrado: %s\n", missing.front().c_str());
      return 2;
    }
    roots = editor.scene.doc().topLevel(ids);
    scope = BlendScope::Selection;
  } else {
    roots = editor.scene.roots();
  }
  if (roots.empty()) {
    std::fprintf(stderr, "nada para exportar: a cena está vazia\n");
    return 2;
  }
  for (const std::string& id : roots)
    if (NodePtr node = editor.scene.node(id)) names.push_back(node->name);

  GlbResult glb = editor.exportGlb(roots);
  if (!glb.ok()) {  // the scene holds data no file can carry
    std::fprintf(stderr, "[exportar .blend] %s\n", glb.error.c_str());
    return 2;
  }

  SceneBox box = editor.scene.doc().sceneBox();
  StudioInput studio;
  studio.name = blendExportName(scope, names);
  if (const auto& cam = editor.scene.camera()) {
    studio.camera.position = {cam->pos[0], cam->pos[1], cam->pos[2]};
    studio.camera.target = {cam->target[0], cam->target[1], cam->target[2]};
    studio.camera.fov = kFov;
    studio.camera.aspect = args.aspect;
  } else {
    studio.camera = framingCamera(box, args.aspect);
  }
  studio.box = static_cast<const StudioBox&>(box);
  studio.envIntensity = editor.viewer.envIntensity();
  studio.objects = static_cast<int>(roots.size());

  BlendRequest request = makeBlendRequest(studio, glb.bytes);
  BlendResult result = buildBlendFile(request.body);
  if (!result.ok()) {
    std::fprintf(stderr, "[exportar .blend] %s\n", result.error.c_str());
    return 1;
  }
  if (auto err = writeWholeFile(args.out, result.bytes.data(), result.bytes.size())) {
    std::fprintf(stderr, "não foi possível gravar %s: %s\n", args.out.c_str(), err->c_str());
    return 1;
  }
  std::printf("%s\n", args.out.c_str());
  return 0;
}

}  // namespace mobris
