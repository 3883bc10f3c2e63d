#pragma once
// `mobris --render SCENE.yaml --png OUT.png [--size 1280x800]
// [--surface texturas|cores|argila]`: draws the viewport's picture of a
// scene file (framed, textures loaded) into a PNG without opening the editor.
#include <optional>
#include <string>

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include "ui/render/render_types.h"

namespace mobris {

class HeadlessEditor;
class SceneStore;

struct RenderRequest {
  QString scenePath;
  QString pngPath;
  QSize size{1280, 800};
  std::optional<std::string> surface;
};

// True when the arguments ask for the render command.
bool isRenderCommand(const QStringList& args);
bool isRenderCommand(int argc, char** argv);

// Reads the options (the program name may lead the list); nothing and a
// message in `error` when they are wrong.
std::optional<RenderRequest> parseRenderArgs(const QStringList& args, std::string* error);

// The camera the view would show first: the scene's saved pose when it has
// one, otherwise the framing of the scene box from the initial direction.
render::Camera startCamera(const SceneStore& scene, double aspect);

// Runs the command; needs a running QGuiApplication (one is created when
// missing). Returns the process exit code: 0 done, 1 failure, 2 bad usage.
int runRenderCommand(const QStringList& args);
// The same from main()'s arguments, creating the application object.
int runRenderCommand(int argc, char** argv);

}  // namespace mobris
