#include "ui/shell/editor_shell.h"

#include "ui/shell/file_dialogs.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <filesystem>

#include "core/scene_file.h"
#include "export/assets.h"
#include "ui/shell/main_window.h"
#include "generators/essentials.h"
#include "packs/pack_loader.h"
#include "packs/pack_sdk_materials.h"

namespace mobris {

const char* const kSiteUrl = "https://mobris.app";

namespace {

// The autosave timer on the Qt event loop.
class QtTimer : public Timer {
 public:
  QtTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto fire = fire_;
      if (fire) fire();
    });
  }
  void start(int milliseconds, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(milliseconds);
  }
  void stop() override { timer_.stop(); }
  bool active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

// The stand-alone save: a Qt save dialog, then the bytes written as they are.
void saveWithDialog(QWidget* parent, const SaveFileRequest& request) {
  QStringList patterns;
  for (const std::string& ext : request.extensions) patterns << "*." + QString::fromStdString(ext);
  const QString filter = QString::fromStdString(request.filterName) + " (" + patterns.join(' ') + ")";
  const QString path = askSaveFileName(parent, "Salvar cópia", QString::fromStdString(request.suggestedName), filter);
  if (path.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(request.bytes.data(), static_cast<qint64>(request.bytes.size())) !=
          static_cast<qint64>(request.bytes.size())) {
    QMessageBox::warning(parent, "Mobris", "Não foi possível salvar o arquivo: " + file.errorString());
  }
}

}  // namespace

EditorShell::EditorShell(ShellOptions options) : options_(std::move(options)) {
  if (!options_.registerPacks) options_.registerPacks = [](EditorContext& c) { registerEssentials(c); };
  if (!options_.services.openUrl)
    options_.services.openUrl = [](const std::string& url) {
      QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
  if (!options_.services.saveFile) options_.services.saveFile = saveWithDialog;
}

EditorShell::~EditorShell() {
  setPackPathMark(context_, {});
  // The window observes the stores below; it goes first.
  window_.reset();
  keeper_.reset();
}

void EditorShell::start() {
  if (started_) return;
  if (options_.persistent) store_ = std::make_unique<PersistentStore>();
  scene_ = std::make_unique<SceneStore>(context_);
  // Pack code reads the path editor's marked point.
  setPackPathMark(context_, [this] { return pathEdit_.mark(); });
  packLink_ = std::make_unique<PackSceneLink>(context_, scene_.get(), &viewer_);
  ui_ = std::make_unique<UiState>(store_ && store_->ok() ? store_.get() : nullptr);

  // 1. The built-in kinds; a pack whose code fails stays listed with its message.
  try {
    options_.registerPacks(context_);
  } catch (const std::exception& e) {
    PackDescriptor failed;
    failed.manifest.id = "essentials";
    failed.manifest.name = "essentials";
    RegisterOptions o;
    o.status = "erro";
    o.error = e.what();
    context_.registry.registerPack(failed, o);
    logDiagnostic(std::string("[pacotes] essentials: ") + e.what());
  }
  // Then every installed pack; one that fails is listed with its message.
  if (store_ && store_->ok()) bootPacks(context_, *store_);

  SceneHooks hooks;
  if (options_.interactive) {
    hooks.confirm = [this](const std::string& q) {
      QMessageBox box(QMessageBox::Question, "Mobris", QString::fromStdString(q), QMessageBox::NoButton, window_.get());
      QPushButton* yes = box.addButton("Sim", QMessageBox::YesRole);
      QPushButton* no = box.addButton(QString::fromUtf8("Não"), QMessageBox::NoRole);
      box.setDefaultButton(no);
      box.setEscapeButton(no);
      box.exec();
      return box.clickedButton() == yes;
    };
    hooks.messageBox = [this](const std::string& m) {
      QMessageBox::warning(window_.get(), "Mobris", QString::fromStdString(m));
    };
  } else {
    hooks.confirm = [](const std::string&) { return true; };
    hooks.messageBox = [](const std::string& m) { logDiagnostic(m); };
  }
  hooks.saveFile = [this](const SaveFileRequest& r) { options_.services.saveFile(window_.get(), r); };
  keeper_ = std::make_unique<SceneKeeper>(context_, *scene_, viewer_, store_ && store_->ok() ? store_.get() : nullptr,
                                          std::make_unique<QtTimer>(), hooks);

  // 2. The scene: the stored one, or the defaults; a file given on the command line wins.
  bool restored = keeper_->restoreScene();
  if (options_.sceneFile) {
    const std::string text = readTextFile(*options_.sceneFile);  // throws with a readable message
    applyScene(context_, *scene_, viewer_, text);
    restored = true;
  }

  // 3. The interface.
  window_ = std::make_unique<MainWindow>(*this);

  // 4. Autosave; a scene that was not restored is written once even if unchanged.
  keeper_->startAutosave(!restored);

  // 5. The living-room pack from the assets, after the interface is up, when the
  // store lacks a working copy; objects waiting for its kinds come back. Only logged.
  if (store_ && store_->ok())
    QTimer::singleShot(0, window_.get(), [this] {
      const std::string root = findAssetRoot();
      const std::filesystem::path asset = std::filesystem::path(root.empty() ? "." : root) / "packs/modern-cozy.mobpack";
      ensureAssetPack(context_, *store_, asset, scene_.get());
    });
  started_ = true;
}

}  // namespace mobris
