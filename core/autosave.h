#pragma once
// Keeping the scene: autosave into the persistent store 400 ms after the last
// change of anything the scene file holds, restoring it at start-up, and the
// file commands (open a file, new scene, open a template, save a copy). Logic
// only: the timer, the clock, questions, message boxes and the host's save
// dialog are handed in, so the interface layer supplies the real ones and
// tests supply fakes.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/registry.h"
#include "core/scene_file.h"
#include "core/scene_store.h"
#include "core/store.h"
#include "core/viewer_settings.h"
#include "procedural/observable.h"

namespace mobris {

// A single-shot timer. start() replaces any pending shot.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void start(int milliseconds, std::function<void()> fire) = 0;
  virtual void stop() = 0;
  virtual bool active() const = 0;
};

constexpr int kAutosaveDelayMs = 400;

// Save status shown by the status bar.
struct SaveStatus {
  std::string status = "idle";   // "idle" or "saved"
  std::string where;             // "navegador" once saved
  std::optional<std::int64_t> at;  // time of the last save, milliseconds since the epoch
  std::string error;
  std::string notice;  // a message the user can dismiss
  bool operator==(const SaveStatus&) const = default;
};

struct SaveStatusChange {
  SaveStatus before;
  SaveStatus after;
};

class SaveStatusStore : public Observable<SaveStatusChange> {
 public:
  const SaveStatus& value() const { return value_; }
  // Replaces the status; observers are told when it changed.
  void set(SaveStatus next);
  void dismissNotice();

 private:
  SaveStatus value_;
};

// What the host's save command receives.
struct SaveFileRequest {
  std::string suggestedName;
  std::string bytes;
  std::string filterName;
  std::vector<std::string> extensions;
};

// Everything outside the editor core that the scene commands use.
struct SceneHooks {
  // Yes/no question; true when confirmed. Without one, every question is confirmed.
  std::function<bool(const std::string& question)> confirm;
  // A system message box.
  std::function<void(const std::string& message)> messageBox;
  // The host's save dialog (stand-alone fallback when no host is present).
  std::function<void(const SaveFileRequest& request)> saveFile;
  // Reads a chosen file; throws std::exception with a message on failure.
  // Defaults to reading from the file system.
  std::function<std::string(const std::string& path)> readFile;
  // Milliseconds since the epoch. Defaults to the system clock.
  std::function<std::int64_t()> now;
  // Diagnostic output. Defaults to standard error.
  DiagnosticSink log;
};

// Reads a whole text file (at most 64 MB); throws std::runtime_error with a Portuguese message.
std::string readTextFile(const std::string& path);

class SceneKeeper {
 public:
  // `store` may be null (nothing is persisted). All references must outlive the keeper.
  SceneKeeper(EditorContext& context, SceneStore& scene, ViewerSettings& viewer, PersistentStore* store,
              std::unique_ptr<Timer> timer, SceneHooks hooks = {});
  ~SceneKeeper();
  SceneKeeper(const SceneKeeper&) = delete;
  SceneKeeper& operator=(const SceneKeeper&) = delete;

  SaveStatusStore& status() { return status_; }
  const SaveStatus& saveStatus() const { return status_.value(); }

  // Start-up: applies the stored scene; without one (or when it is unreadable)
  // seeds the default objects. True when a stored scene was restored.
  bool restoreScene();

  // Starts observing the scene, its objects, the viewer settings and the style.
  // With saveFirst the current scene is written 400 ms later even if unchanged.
  void startAutosave(bool saveFirst);
  bool autosaving() const { return started_; }

  // Writes the document under mobris.cena.yaml when it differs from the last written text.
  void saveNow();
  // The window is about to close: writes at once when changed, without touching the status.
  void windowClosing();

  // "Salvar cópia em .yaml…": hands the document to the host's save command.
  void saveCopy();
  // "Abrir…" after the user picked a file: asks, reads and applies it. True when opened.
  bool openSceneFile(const std::string& path);
  // "Nova cena": asks, empties the document and seeds the defaults. True when done.
  bool newScene();
  // "Modelos de cena": asks and applies a pack's scene template. True when opened.
  bool openTemplate(const SceneTemplate& scene);

  // The document text of the current state.
  std::string currentText() const;
  // The last text written (or known to be stored); none before the first.
  const std::optional<std::string>& lastWritten() const { return lastWritten_; }
  // How many writes reached the store (tests, diagnostics).
  int writes() const { return writes_; }

 private:
  void schedule();
  void syncObjects();
  void watch(const ObjectPtr& object);
  bool write(const std::string& text);
  bool keepStoredCopy();
  std::int64_t now() const;
  bool ask(const std::string& question) const;
  void notice(const std::string& text);

  EditorContext& context_;
  SceneStore& scene_;
  ViewerSettings& viewer_;
  PersistentStore* store_;
  std::unique_ptr<Timer> timer_;
  SceneHooks hooks_;
  SaveStatusStore status_;

  bool started_ = false;
  std::optional<std::string> lastWritten_;
  int writes_ = 0;
  std::string writeFailure_;  // message of the failing write already told to the user
  // The stored scene was not restored (it could not be read or had an
  // error): before the first write over it, it is kept in a file beside the store.
  bool storedNotRestored_ = false;
  std::string copyFailure_;
  std::optional<Observable<SceneChange>::Token> sceneToken_;
  std::optional<Observable<ViewerChange>::Token> viewerToken_;
  std::optional<Observable<StyleChange>::Token> styleToken_;
  // Observed objects (composite parts included), kept alive while observed.
  std::map<const ObjectState*, std::pair<ObjectPtr, Observable<ObjectChange>::Token>> objects_;
};

}  // namespace mobris
