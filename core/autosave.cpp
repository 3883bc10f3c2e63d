/*
 * Keeps the editor's scene persisted. SceneKeeper restores the stored text at start-up. After
 * startAutosave it watches the scene, viewer, style and the objects of non-group nodes (parts
 * included), and each relevant change restarts a single-shot timer whose shot calls saveNow.
 * saveNow serializes the whole scene, writes only text that differs from lastWritten_, and records
 * the outcome in SaveStatusStore, which notifies observers only on a real change. A stored scene
 * that failed to restore is copied to a file before the first write over it, and the file commands
 * ask through the hooks before replacing the scene.
 */
#include "core/autosave.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace mobris {

namespace {

// 64 << 20 = 67,108,864 bytes. readTextFile checks it before reading when the size is known and
// again on the text read, so an unknown size is still caught.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

// Only changes to these fields alter the saved text, so other scene changes do not schedule a
// save.
constexpr unsigned kSavedSceneFields = kSceneNodes | kSceneRoots | kSceneSnap | kSceneGrid | kSceneJoin |
                                       kSceneStack | kSceneCamera;
constexpr unsigned kSavedObjectFields = kFieldSeed | kFieldLocks | kFieldConfig | kFieldParts;

const char* const kReplaceWarning = "A cena atual será substituída (salve um .yaml antes se quiser guardá-la).";

// Keeps user notices short: an exception message with several lines shows only its first; text
// without a newline is returned whole.
std::string firstLine(const std::string& text) {
  auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

// Empty or whitespace-only stored text counts as no scene at all.
bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// Depth-first, each object before its parts; null objects and null parts are skipped.
void collectObjects(const ObjectPtr& object, std::vector<ObjectPtr>& out) {
  if (!object) return;
  out.push_back(object);
  if (const auto* parts = object->parts())
    for (const auto& [kind, part] : *parts) collectObjects(part, out);
}

}  // namespace

// ---- status -------------------------------------------------------------------

void SaveStatusStore::set(SaveStatus next) {
  // Equal statuses are dropped, so observers never see a change whose before and after match; the
  // change is built before value_ is moved into.
  if (next == value_) return;
  SaveStatusChange change{value_, next};
  value_ = std::move(next);
  notify(change);
}

void SaveStatusStore::dismissNotice() {
  // With no notice present the copy equals value_, and set sends nothing.
  SaveStatus next = value_;
  next.notice.clear();
  set(std::move(next));
}

// ---- files --------------------------------------------------------------------

std::string readTextFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p(path);
  if (!std::filesystem::exists(p, ec)) throw std::runtime_error("o arquivo não existe");
  if (std::filesystem::is_directory(p, ec)) throw std::runtime_error("é uma pasta, não um arquivo");
  auto size = std::filesystem::file_size(p, ec);
  // When file_size fails, ec is set and the limit is left to the check on the read text.
  if (!ec && size > kMaxFileBytes) throw std::runtime_error("o arquivo é grande demais");
  std::ifstream in(p, std::ios::binary);
  // errno holds the reason the open failed, shown in the message.
  if (!in) throw std::runtime_error(std::string("não consegui ler o arquivo (") + std::strerror(errno) + ")");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw std::runtime_error("não consegui ler o arquivo");
  std::string text = buffer.str();
  if (text.size() > kMaxFileBytes) throw std::runtime_error("o arquivo é grande demais");
  return text;
}

// ---- keeper -------------------------------------------------------------------

SceneKeeper::SceneKeeper(EditorContext& context, SceneStore& scene, ViewerSettings& viewer,
                         PersistentStore* store, std::unique_ptr<Timer> timer, SceneHooks hooks)
    : context_(context),
      scene_(scene),
      viewer_(viewer),
      store_(store),
      timer_(std::move(timer)),
      hooks_(std::move(hooks)) {
  // Filling the defaults here lets every other method call readFile and log without checking them.
  if (!hooks_.readFile) hooks_.readFile = readTextFile;
  if (!hooks_.log) hooks_.log = logDiagnostic;
}

// The timer callback and all subscriptions capture this, so they are stopped and removed before
// the keeper goes away.
SceneKeeper::~SceneKeeper() {
  if (timer_) timer_->stop();
  if (sceneToken_) scene_.unsubscribe(*sceneToken_);
  if (viewerToken_) viewer_.unsubscribe(*viewerToken_);
  if (styleToken_) context_.style.unsubscribe(*styleToken_);
  for (auto& [ptr, entry] : objects_) entry.first->unsubscribe(entry.second);
}

std::int64_t SceneKeeper::now() const {
  // Tests inject a fixed clock through hooks_.now.
  if (hooks_.now) return hooks_.now();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool SceneKeeper::ask(const std::string& question) const { return hooks_.confirm ? hooks_.confirm(question) : true; }

void SceneKeeper::notice(const std::string& text) {
  SaveStatus s = status_.value();
  s.notice = text;
  status_.set(std::move(s));
}

std::string SceneKeeper::currentText() const { return serializeScene(context_, scene_.doc(), viewer_); }

bool SceneKeeper::restoreScene() {
  std::optional<std::string> text;
  // Set again below whenever a stored scene exists but is not applied, so keepStoredCopy preserves
  // it before any overwrite.
  storedNotRestored_ = false;
  if (store_) {
    text = store_->get(kSceneKey);
    // A failed read still marks the store as not restored, even if get returned some text.
    if (!store_->ok() || !store_->lastError().empty()) {
      SaveStatus s = status_.value();
      s.error = store_->lastError();
      status_.set(std::move(s));
      storedNotRestored_ = true;
    }
  }
  std::string message;
  // Missing or blank text falls through to the defaults with no notice.
  if (text && !blank(*text)) {
    try {
      applyScene(context_, scene_, viewer_, *text, hooks_.log);
      SaveStatus s = status_.value();
      s.status = "saved";
      s.where = "navegador";
      s.at = now();
      status_.set(std::move(s));
      return true;
    } catch (const std::exception& e) {
      hooks_.log(std::string("Não consegui ler a cena (navegador): ") + e.what());
      message = "A cena do navegador tem um erro (" + firstLine(e.what()) + "); ela foi ignorada.";
      storedNotRestored_ = true;
    }
  }
  // Reached without a store, with blank or missing text, or after a failed apply.
  scene_.seedDefaults();
  if (!message.empty()) notice(message + " Comecei uma cena nova.");
  return false;
}

void SceneKeeper::startAutosave(bool saveFirst) {
  if (started_) return;
  started_ = true;
  // With saveFirst there is no last text, so the first save always writes; otherwise the current
  // text counts as already stored and an untouched scene is not rewritten.
  lastWritten_ = saveFirst ? std::nullopt : std::optional<std::string>(currentText());
  sceneToken_ = scene_.subscribe([this](const SceneChange& change) {
    // Nodes may have gained or lost objects, so observers are resynced before the save is
    // scheduled.
    if (change.has(kSceneNodes)) syncObjects();
    if (change.fields & kSavedSceneFields) schedule();
  });
  viewerToken_ = viewer_.subscribe([this](const ViewerChange&) { schedule(); });
  styleToken_ = context_.style.subscribe([this](const StyleChange&) { schedule(); });
  syncObjects();
  if (saveFirst) schedule();
}

void SceneKeeper::watch(const ObjectPtr& object) {
  const ObjectState* key = object.get();
  // The ObjectPtr is kept next to the token so the observed object outlives its subscription.
  auto token = object->subscribe([this](const ObjectChange& change) {
    if (change.has(kFieldParts)) syncObjects();
    if (change.fields & kSavedObjectFields) schedule();
  });
  objects_[key] = {object, token};
}

void SceneKeeper::syncObjects() {
  std::vector<ObjectPtr> current;
  for (const auto& [id, node] : scene_.nodes())
    if (node && !node->isGroup()) collectObjects(node->object, current);
  std::set<const ObjectState*> present;
  for (const auto& object : current) {
    present.insert(object.get());
    // A duplicate object from collectObjects is watched only once.
    if (!objects_.count(object.get())) watch(object);
  }
  // Objects no longer in the scene are unsubscribed and dropped; erase returns the next iterator.
  for (auto it = objects_.begin(); it != objects_.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    it->second.first->unsubscribe(it->second.second);
    it = objects_.erase(it);
  }
}

void SceneKeeper::schedule() {
  if (!timer_) return;
  // Each change restarts the 400 ms shot, so a burst of changes writes once, 400 ms after the
  // last; without a timer only saveNow and windowClosing save.
  timer_->start(kAutosaveDelayMs, [this] { saveNow(); });
}

// A stored scene that was never restored is not written over unseen: its
// text goes to "cena-guardada-<time>.yaml" beside the store first, and the
// user is told where. While it can be neither read nor copied, nothing is
// written over it.
bool SceneKeeper::keepStoredCopy() {
  copyFailure_.clear();
  if (!storedNotRestored_) return true;
  // store_ is not null here because write returns early without a store.
  const std::optional<std::string> old = store_->get(kSceneKey);
  // While the old scene cannot be read it cannot be copied, so the write is refused.
  if (!store_->lastError().empty()) return false;
  if (old && !blank(*old)) {
    const std::filesystem::path file =
        store_->file().parent_path() / ("cena-guardada-" + std::to_string(now()) + ".yaml");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(old->data(), static_cast<std::streamsize>(old->size())) || !out.flush()) {
      copyFailure_ = "não consegui guardar uma cópia da cena anterior em " + file.string();
      hooks_.log(copyFailure_);
      return false;
    }
    hooks_.log("Cópia da cena anterior guardada em " + file.string());
    notice("A cena guardada antes não pôde ser aberta; uma cópia dela ficou em " + file.string() + ".");
  }
  // The flag clears only once the old text is copied or found blank, so later writes go straight
  // to the store.
  storedNotRestored_ = false;
  return true;
}

bool SceneKeeper::write(const std::string& text) {
  if (!store_) return false;
  // The copy must succeed before set replaces the old text.
  if (!keepStoredCopy()) return false;
  if (!store_->set(kSceneKey, text)) return false;
  ++writes_;
  return true;
}

void SceneKeeper::saveNow() {
  // Stops a pending shot so a manual save is not followed by a second run.
  if (timer_) timer_->stop();
  std::string text = currentText();
  // Unchanged text leaves the store and the status as they are.
  if (lastWritten_ && *lastWritten_ == text) return;
  const bool written = write(text);
  SaveStatus s = status_.value();
  if (written) {
    lastWritten_ = std::move(text);
    s.status = "saved";
    s.where = "navegador";
    s.at = now();
    s.error.clear();
    writeFailure_.clear();
  } else {
    // Not saved: say so instead of showing the scene as saved (also once the
    // notice is dismissed); the text is not remembered, so the next change or
    // "Salvar" tries again.
    s.status = "idle";
    // Reason order: the copy failure, then the store's error, then a generic message when both are
    // empty.
    std::string why = !copyFailure_.empty() ? copyFailure_
                      : store_               ? store_->lastError()
                                             : std::string("armazenamento indisponível");
    if (why.empty()) why = "armazenamento indisponível";
    // The notice is shown only when the reason differs from the last one told, so a dismissed
    // notice does not return on each retry with the same failure; status and error still update.
    if (writeFailure_ != why)
      s.notice = "Não consegui salvar a cena neste computador (" + why +
                 "). Use \"Salvar cópia em .yaml…\" para não perder as mudanças.";
    s.error = why;
    writeFailure_ = why;
  }
  status_.set(std::move(s));
}

void SceneKeeper::windowClosing() {
  if (!started_) return;
  if (timer_) timer_->stop();
  std::string text = currentText();
  if (lastWritten_ && *lastWritten_ == text) return;
  // Unlike saveNow, no status or notice is set, and a failed write is silent.
  if (write(text)) lastWritten_ = std::move(text);
}

void SceneKeeper::saveCopy() {
  if (!hooks_.saveFile) return;
  hooks_.saveFile(SaveFileRequest{"cena.yaml", currentText(), "Cena do Mobris", {"yaml", "yml"}});
}

bool SceneKeeper::openSceneFile(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // The user is asked before the file is read, so a refusal touches nothing.
  if (!ask("Abrir " + name + "? " + kReplaceWarning)) return false;
  try {
    std::string text = hooks_.readFile(path);
    applyScene(context_, scene_, viewer_, text, hooks_.log);
  } catch (const std::exception& e) {
    notice("Não consegui abrir " + name + ": " + e.what());
    return false;
  }
  SaveStatus s = status_.value();
  // A stale save error is cleared once a file opens; lastWritten_ is left as it was.
  s.error.clear();
  status_.set(std::move(s));
  return true;
}

bool SceneKeeper::newScene() {
  if (!ask(std::string("Começar uma cena nova? ") + kReplaceWarning)) return false;
  // The document is emptied first so seedDefaults starts from an empty scene.
  scene_.replace(SceneContent{});
  scene_.seedDefaults();
  return true;
}

bool SceneKeeper::openTemplate(const SceneTemplate& scene) {
  if (!ask("Abrir o modelo \"" + scene.label + "\"? " + kReplaceWarning)) return false;
  try {
    applyScene(context_, scene_, viewer_, scene.yaml, hooks_.log);
  } catch (const std::exception& e) {
    // Template errors go to a message box, not a notice; without that hook the failure is silent.
    if (hooks_.messageBox) hooks_.messageBox(std::string("O modelo tem um erro: ") + e.what());
    return false;
  }
  return true;
}

}  // namespace mobris
