#pragma once
// The editor's run: the scene-wide services, the start-up sequence and the main
// window. The host process creates one; tests create their own with test kinds.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/autosave.h"
#include "core/path_edit.h"
#include "core/registry.h"
#include "core/scene_store.h"
#include "core/store.h"
#include "core/viewer_settings.h"
#include "ui/shell/ui_state.h"
#include "packs/pack_sdk_objects.h"

class QWidget;

namespace mobris {

class MainWindow;


// What the shell asks of the native side. Empty entries use the stand-alone
// fallbacks (a Qt save dialog, the desktop's URL handler); an empty exportBlend
// leaves "Exportar para o Blender" greyed out.
struct ShellServices {
  std::function<void(QWidget* parent, const SaveFileRequest& request)> saveFile;
  std::function<void(const std::string& url)> openUrl;
  // scope: true for the selection, false for the whole scene.
  std::function<void(bool selection)> exportBlend;
  std::function<bool()> exportRunning;
};

struct ShellOptions {
  // Step 1 of the start-up: registers the built-in kinds. Defaults to registerEssentials.
  std::function<void(EditorContext&)> registerPacks;
  // Opens the persistent store in the data folder; off, nothing is read or written.
  bool persistent = true;
  // A scene file shown instead of the restored scene (screenshots).
  std::optional<std::string> sceneFile;
  // Questions and message boxes are shown; off, questions are confirmed and messages logged.
  bool interactive = true;
  ShellServices services;
};

// The address opened by "Site do Mobris".
extern const char* const kSiteUrl;

class EditorShell {
 public:
  explicit EditorShell(ShellOptions options = {});
  ~EditorShell();
  EditorShell(const EditorShell&) = delete;
  EditorShell& operator=(const EditorShell&) = delete;

  // Runs the start-up sequence and builds the window (not shown). Throws on failure.
  void start();

  EditorContext& context() { return context_; }
  SceneStore& scene() { return *scene_; }
  ViewerSettings& viewer() { return viewer_; }
  UiState& ui() { return *ui_; }
  // The marked point of the floor path being edited.
  PathEditState& pathEdit() { return pathEdit_; }
  SceneKeeper& keeper() { return *keeper_; }
  PersistentStore* store() { return store_.get(); }
  MainWindow* window() { return window_.get(); }
  const ShellServices& services() const { return options_.services; }
  bool interactive() const { return options_.interactive; }
  // True once the start-up sequence has run.
  bool started() const { return started_; }

 private:
  ShellOptions options_;
  EditorContext context_;
  ViewerSettings viewer_;
  std::unique_ptr<PersistentStore> store_;
  std::unique_ptr<SceneStore> scene_;
  // What pack code reads as the world and the viewer settings; goes before the scene.
  std::unique_ptr<PackSceneLink> packLink_;
  std::unique_ptr<UiState> ui_;
  std::unique_ptr<SceneKeeper> keeper_;
  PathEditState pathEdit_;
  std::unique_ptr<MainWindow> window_;
  bool started_ = false;
};

}  // namespace mobris
