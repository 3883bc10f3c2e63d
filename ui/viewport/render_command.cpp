/*
 * Runs the command-line render without the editor window. `parseRenderArgs` turns the arguments
 * into a `RenderRequest`, and `runRenderCommand` then reads the scene file, boots the installed
 * packs into a `HeadlessEditor`, loads the scene and applies any surface override. It then makes
 * sure a `QGuiApplication` exists, choosing the offscreen platform when no display is set, renders
 * one frame from `startCamera` with an `OffscreenRenderer`, and saves it as a PNG. The exit code
 * is 0 on success, 1 on a read, load, render or save failure, and 2 on bad usage.
 */
#include "ui/viewport/render_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <QGuiApplication>

#include "core/scene_file.h"
#include "core/store.h"
#include "packs/pack_loader.h"
#include "ui/render/offscreen.h"
#include "ui/viewport/camera_math.h"
#include "ui/viewport/scene_frame.h"
#include "export/headless.h"

namespace mobris {

namespace {

constexpr const char* kUsage =
    "uso: mobris --render CENA.yaml --png SAIDA.png [--size 1280x800] [--surface texturas|cores|argila]";

void printError(const std::string& text) { std::fprintf(stderr, "mobris: %s\n", text.c_str()); }

// Case-insensitive "WxH": "1280X800" is lowered and split into "1280" and "800", giving
// QSize(1280, 800); "10x800" (below 16) and "1x2x3" (three parts) give nothing.
std::optional<QSize> parseSize(const QString& text) {
  const QStringList parts = text.toLower().split('x');
  if (parts.size() != 2) return std::nullopt;
  bool okW = false, okH = false;
  const int w = parts[0].toInt(&okW), h = parts[1].toInt(&okH);
  if (!okW || !okH || w < 16 || h < 16 || w > 8192 || h > 8192) return std::nullopt;
  return QSize(w, h);
}

// Opened in binary mode so the text reaches the scene loader byte for byte; nothing is returned
// when the file cannot be opened or the read goes bad.
std::optional<std::string> readText(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace

bool isRenderCommand(const QStringList& args) { return args.contains("--render"); }

// Starts at 1 to skip the program name; null entries are skipped.
bool isRenderCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--render") == 0) return true;
  return false;
}

std::optional<RenderRequest> parseRenderArgs(const QStringList& args, std::string* error) {
  auto fail = [&](const std::string& text) -> std::optional<RenderRequest> {
    if (error) *error = text;
    return std::nullopt;
  };
  RenderRequest request;
  // Arguments before "--render" are never examined, so the program name or other leading arguments
  // do no harm; the loop starts on "--render" itself and reads its value as the scene path.
  int start = args.indexOf("--render");
  if (start < 0) return fail(kUsage);
  for (int i = start; i < args.size(); ++i) {
    const QString& arg = args[i];
    // A following argument that starts with "--" counts as a missing value, so a value beginning
    // with "--" cannot be given; a repeated option keeps its last value.
    const bool hasValue = i + 1 < args.size() && !args[i + 1].startsWith("--");
    if (arg == "--render" || arg == "--png" || arg == "--size" || arg == "--surface") {
      if (!hasValue) return fail("falta o valor de " + arg.toStdString() + "\n" + kUsage);
      const QString value = args[++i];
      if (arg == "--render") {
        request.scenePath = value;
      } else if (arg == "--png") {
        request.pngPath = value;
      } else if (arg == "--size") {
        const auto size = parseSize(value);
        if (!size)
          return fail("tamanho inválido: " + value.toStdString() +
                      " (use LARGURAxALTURA, entre 16 e 8192, por exemplo 1280x800)");
        request.size = *size;
      } else {
        const std::string surface = value.toStdString();
        if (surface != "texturas" && surface != "cores" && surface != "argila")
          return fail("modo de superfície inválido: " + surface + " (use texturas, cores ou argila)");
        request.surface = surface;
      }
    } else {
      return fail("opção desconhecida: " + arg.toStdString() + "\n" + kUsage);
    }
  }
  // Catches a "--png" that never appeared, and an empty string given as either path.
  if (request.scenePath.isEmpty() || request.pngPath.isEmpty()) return fail(kUsage);
  return request;
}

render::Camera startCamera(const SceneStore& scene, double aspect) {
  render::Camera camera = viewport::initialCamera();
  // A pending pose wins over the saved one; only position and target are copied, so every other
  // camera field keeps its `initialCamera` value.
  if (const auto& pose = scene.pendingCamera() ? scene.pendingCamera() : scene.camera()) {
    camera.position = QVector3D(pose->pos[0], pose->pos[1], pose->pos[2]);
    camera.target = QVector3D(pose->target[0], pose->target[1], pose->target[2]);
    return camera;
  }
  // With no pose, the scene box is framed for the output's aspect ratio.
  return viewport::framedCamera(scene.doc().sceneBox(), aspect, camera);
}

int runRenderCommand(const QStringList& args) {
  std::string error;
  const auto request = parseRenderArgs(args, &error);
  if (!request) {
    printError(error);
    return 2;
  }
  const auto text = readText(request->scenePath);
  if (!text) {
    printError("não foi possível ler a cena: " + request->scenePath.toStdString());
    return 1;
  }

  // The headless editor holds the scene, display and viewer that the frame is built from.
  auto editor = std::make_unique<HeadlessEditor>();
  {
    // The installed packs, as the window boots them: a pack's objects are
    // drawn as themselves, not as the boxes of missing kinds.
    PersistentStore store;
    bootPacks(editor->context, store);
  }
  try {
    editor->loadScene(*text);
  } catch (const std::exception& e) {
    printError("cena inválida (" + request->scenePath.toStdString() + "): " + e.what());
    return 1;
  }
  // Without `--surface`, the style stays as the scene file left it.
  if (request->surface) {
    StylePatch patch;
    patch.surface = *request->surface;
    editor->context.style.set(patch);
  }
  // Runs after the surface patch and before the frame is built from `editor->display`.
  viewport::syncDisplay(editor->display);

  std::unique_ptr<QGuiApplication> ownApp;
  // Static because Qt requires argc and argv to stay valid for the whole life of the application
  // object.
  static int fakeArgc = 1;
  static char fakeName[] = "mobris";
  static char* fakeArgv[] = {fakeName, nullptr};
  if (!QGuiApplication::instance()) {
    // The third argument 0 never overwrites; this applies only when no display server variable and
    // no explicit platform are set.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Declared before the renderer, so the renderer is destroyed first and the application object
    // last when the function returns.
    ownApp = std::make_unique<QGuiApplication>(fakeArgc, fakeArgv);
  }

  render::OffscreenRenderer renderer;
  if (!renderer.ok()) {
    printError("não foi possível renderizar: " + renderer.errorText());
    return 1;
  }
  const QSize size = request->size;
  // For example, 1280x800 gives an aspect ratio of 1.6.
  const render::Camera camera = startCamera(editor->scene, double(size.width()) / size.height());
  const viewport::SceneFrame frame = viewport::buildSceneFrame(editor->scene, editor->display, editor->viewer);
  const QImage image = renderer.render(frame.list, camera, frame.settings, size);
  if (image.isNull()) {
    printError("a renderização falhou");
    return 1;
  }
  // The "PNG" format is forced whatever the output file's extension.
  if (!image.save(request->pngPath, "PNG")) {
    printError("não foi possível gravar a imagem: " + request->pngPath.toStdString());
    return 1;
  }
  return 0;
}

int runRenderCommand(int argc, char** argv) {
  // The platform must be chosen before the application object is constructed, hence the same check
  // here.
  if (!QGuiApplication::instance() && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
      !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::unique_ptr<QGuiApplication> app;
  if (!QGuiApplication::instance()) app = std::make_unique<QGuiApplication>(argc, argv);
  // When an application already existed, its own arguments are parsed here, not argc and argv.
  return runRenderCommand(QCoreApplication::arguments());
}

}  // namespace mobris
