#include "host/app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <QMessageBox>

#include "core/scene_file.h"
#include "host/host_bridge.h"
#include "host/host_commands.h"
#include "host/stall_log.h"
#include "ui/shell/editor_shell.h"
#include "ui/shell/main_window.h"
#include "ui/shell/theme.h"
#include "ui/panels/install_panels.h"
#include "ui/viewport/viewport_editing.h"
#include "ui/viewport/viewport_widget.h"
#include "core/display.h"
#include "export/assets.h"
#include "export/blend_export.h"
#include "host/blend_export_controller.h"
#include "host/geometry_report.h"

namespace mobris {

HostArguments parseHostArguments(const std::vector<std::string>& args) {
  HostArguments out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--screenshot" || a == "--scene") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        out.error = "falta o arquivo depois de " + a;
        return out;
      }
      (a == "--screenshot" ? out.screenshot : out.scene) = args[++i];
    } else if (a.rfind("-platform", 0) == 0 || a.rfind("-style", 0) == 0) {
      ++i;  // toolkit options with a value are the toolkit's own
    } else {
      out.error = "argumento desconhecido: " + a;
      return out;
    }
  }
  if (out.scene && !out.screenshot) out.error = "--scene só vale junto com --screenshot";
  return out;
}

namespace {

QtMessageHandler previousHandler = nullptr;

// A fatal toolkit error while starting (no display, no platform plugin) ends the
// process with the editor's own message instead of an abort.
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "erro ao iniciar o Mobris\n%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (previousHandler) previousHandler(type, context, message);
}

// Lets the window paint and the scene settle, then saves a picture of the whole window.
int takeScreenshot(MainWindow& window, SceneStore& scene, const std::string& path) {
  window.show();
  window.settle();
  QElapsedTimer clock;
  clock.start();
  // Objects report their size once their view has built them; wait for that, briefly.
  while (clock.elapsed() < 4000 && !(scene.doc().sceneBox().ready && clock.elapsed() > 400)) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  window.settle();
  // The views' full pictures are drawn on a thread of their own: wait for them.
  clock.restart();
  auto drawing = [&window] {
    for (auto* view : window.findChildren<viewport::ViewportWidget*>())
      if (view->isVisible() && view->stillPending()) return true;
    return false;
  };
  while (clock.elapsed() < 20000 && drawing()) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  QPixmap picture = window.grab();
  // A window grab re-renders OpenGL views without what is painted over them
  // (handles, labels, the axis indicator): put their own frames back in.
  {
    QPainter painter(&picture);
    for (QOpenGLWidget* view : window.findChildren<QOpenGLWidget*>()) {
      if (!view->isVisible()) continue;
      painter.drawImage(QRect(view->mapTo(&window, QPoint(0, 0)), view->size()), view->grabFramebuffer());
      // ...then what floats above the view (its bars, the asset browser), in stacking order.
      QWidget* holder = view->parentWidget();
      if (!holder) continue;
      bool above = false;
      for (QObject* child : holder->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w) continue;
        if (w == view) {
          above = true;
          continue;
        }
        if (above && w->isVisible()) w->render(&painter, w->mapTo(&window, QPoint(0, 0)), QRegion(), QWidget::DrawChildren);
      }
    }
  }
  if (picture.isNull() || !picture.save(QString::fromStdString(path), "PNG")) {
    std::fprintf(stderr, "não foi possível gravar a captura em %s\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int runHost(int argc, char** argv) {
  try {
    QApplication::setApplicationName("Mobris");
    QApplication::setApplicationDisplayName("Mobris");
    QApplication::setApplicationVersion("1.0.0");
    QApplication::setOrganizationName("Mobris");
    previousHandler = qInstallMessageHandler(startupMessages);
    EditorApplication app(argc, argv);
    app.setProperty("description", "Mobris, editor 3D procedural");

    std::vector<std::string> args;
    for (const QString& a : app.arguments().mid(1)) args.push_back(a.toStdString());
    const HostArguments parsed = parseHostArguments(args);
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "mobris: %s\nuso: mobris [--screenshot SAIDA.png [--scene CENA.yaml]]\n",
                   parsed.error.c_str());
      return 2;
    }

    theme::apply(app);
    app.setWindowIcon(theme::appIcon());

    // The host commands: the editor reaches save_file and open_url through the bridge.
    DesktopPlatform platform;
    HostCommands commands(platform);
    HostBridge bridge(commands);

    ShellOptions options;
    options.sceneFile = parsed.scene;
    options.interactive = !parsed.screenshot;
    options.services.saveFile = [&bridge](QWidget* parent, const SaveFileRequest& request) {
      QPointer<QWidget> owner(parent);
      bridge.saveFile(request.suggestedName, request.bytes, SaveFilter{request.filterName, request.extensions},
                      [owner](const HostOutcome& outcome) {
                        if (outcome.error) {
                          logDiagnostic("[salvar cópia] " + *outcome.error);
                          QMessageBox::warning(owner, "Mobris", QString::fromStdString(*outcome.error));
                        }
                      });
    };
    options.services.openUrl = [&bridge](const std::string& url) {
      bridge.openUrl(url, [](std::optional<std::string> error) {
        if (error) logDiagnostic("[site] " + *error);
      });
    };
    // The Blender export exists once the viewport does (it exports what the
    // viewport shows, framed by its camera).
    BlendExportController* blendController = nullptr;
    options.services.exportBlend = [&blendController](bool selection) {
      if (blendController) blendController->exportToBlender(selection ? BlendScope::Selection : BlendScope::Scene);
    };
    options.services.exportRunning = [&blendController] { return blendController && blendController->busy(); };

    // Declared before the shell so that it outlives the viewport the window owns.
    std::unique_ptr<DisplayModel> display;
    AssetStore assets;
    EditorShell shell(std::move(options));
    shell.start();
    MainWindow& window = *shell.window();

    display = std::make_unique<DisplayModel>(shell.context(), shell.scene(), shell.viewer());
    // An object whose build fails is told in the status bar (and in the log).
    display->setNotice([&shell](const std::string& text) {
      SaveStatus status = shell.keeper().saveStatus();
      status.notice = text;
      shell.keeper().status().set(std::move(status));
    });
    auto* viewportWidget = new viewport::ViewportWidget(shell.context(), shell.scene(), shell.viewer(), *display);
    window.setViewportWidget(viewportWidget);
    viewport::installViewportEditing(*viewportWidget, shell.ui(), &shell.pathEdit());
    QObject::connect(&window, &MainWindow::cameraPresetRequested, viewportWidget, [viewportWidget](const QString& id) {
      if (id == "perspectiva") viewportWidget->showPerspective();
      else if (id == "topo") viewportWidget->showTop();
      else if (id == "frente") viewportWidget->showFront();
      else if (id == "lado") viewportWidget->showSide();
    });
    panels::installPanels(shell);
    installGeometryReport(window, shell.scene(), *viewportWidget);

    auto gather = [&shell, &display, &assets, viewportWidget](BlendScope scope) -> std::optional<BlendExportInput> {
      // The live view as last drawn; nothing is exported before it was shown.
      const auto& view = viewportWidget->handle().view();
      if (!view) return std::nullopt;
      StudioCamera camera;
      camera.position = {view->position.x(), view->position.y(), view->position.z()};
      camera.target = {view->target.x(), view->target.y(), view->target.z()};
      camera.fov = view->fovY;
      camera.aspect = view->aspect();
      return collectBlendExport(shell.scene(), *display, shell.context().registry, assets, scope, camera,
                                shell.viewer().envIntensity());
    };
    BlendExportController controller(bridge, gather, &window);
    blendController = &controller;
    QObject::connect(&controller, &BlendExportController::statusChanged, &window,
                     [&window](const QString& text) { window.setActivityText(text); });
    platform.setParent(&window);

    if (parsed.screenshot) return takeScreenshot(window, shell.scene(), *parsed.screenshot);

    window.show();
    return app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erro ao iniciar o Mobris\n%s\n", e.what());
    return 1;
  } catch (...) {
    std::fputs("erro ao iniciar o Mobris\n", stderr);
    return 1;
  }
}

}  // namespace mobris
