/*
 * Keeps one entry per requested id in a map inside a shared State. request creates the entry as
 * Loading and gives the loader a completion. finish turns the decoded colour image into Ready with
 * its average colour, or into Failed with a logged reason, and then notifies observers. The State
 * is shared through a weak pointer plus an owner field, so a completion arriving after the store
 * is destroyed can tell and do nothing. Entries are never removed, so each id is loaded at most
 * once and a failure stays.
 */
#include "procedural/materials/texture_store.h"

#include <cstdio>
#include <map>

namespace mobris {

struct TextureSetStore::State {
  struct Entry {
    TextureSetStatus status = TextureSetStatus::Absent;
    LoadedTextureSet set;
  };
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, Entry, std::less<>> entries;
  TextureSetStore* owner = nullptr;
};

TextureSetStore::TextureSetStore(Loader loader, Log log)
    : state_(std::make_shared<State>()), loader_(std::move(loader)), log_(std::move(log)) {
  state_->owner = this;
  if (!log_) log_ = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

// A completion that runs after this finds no owner and drops its result.
TextureSetStore::~TextureSetStore() { state_->owner = nullptr; }

TextureSetStatus TextureSetStore::request(std::string_view id) {
  auto it = state_->entries.find(id);
  // Any earlier request, including a failed one, returns its stored status without loading again.
  if (it != state_->entries.end()) return it->second.status;
  const std::string key(id);
  auto& entry = state_->entries[key];
  entry.status = TextureSetStatus::Loading;
  entry.set.id = key;
  if (!loader_) {
    // Without a loader the set fails right away through finish, so it is logged and observers hear
    // Failed.
    finish(key, {nullptr, "sem carregador de imagens"});
    return status(id);
  }
  // The completion may come after the store is gone, or more than once.
  std::weak_ptr<State> weak = state_;
  // The flag is shared by every copy of the completion, so only the first call counts.
  auto called = std::make_shared<bool>(false);
  loader_(key, [weak, key, called](TextureSetLoad load) {
    if (*called) return;
    *called = true;
    auto state = weak.lock();
    if (!state || !state->owner) return;
    state->owner->finish(key, std::move(load));
  });
  return status(id);
}

void TextureSetStore::finish(const std::string& id, TextureSetLoad load) {
  auto it = state_->entries.find(id);
  // Only a Loading entry accepts a result, so a late or repeated completion cannot overwrite Ready
  // or Failed.
  if (it == state_->entries.end() || it->second.status != TextureSetStatus::Loading) return;
  auto& entry = it->second;
  std::optional<LinearRgb> avg;
  if (load.color) avg = averageColor(*load.color);
  // A missing image and an image averageColor rejects both fail; the fixed text is used when the
  // loader gave no error.
  if (!avg) {
    std::string reason = load.error.empty() ? "imagem de cor vazia ou inválida" : load.error;
    entry.status = TextureSetStatus::Failed;
    log_("[textura] falha ao carregar a textura \"" + id + "\": " + reason);
    notify({id, TextureSetStatus::Failed});
    return;
  }
  entry.set.avg = *avg;
  entry.set.color = std::move(load.color);
  entry.status = TextureSetStatus::Ready;
  notify({id, TextureSetStatus::Ready});
}

TextureSetStatus TextureSetStore::status(std::string_view id) const {
  auto it = state_->entries.find(id);
  return it == state_->entries.end() ? TextureSetStatus::Absent : it->second.status;
}

const LoadedTextureSet* TextureSetStore::find(std::string_view id) const {
  auto it = state_->entries.find(id);
  if (it == state_->entries.end() || it->second.status != TextureSetStatus::Ready) return nullptr;
  return &it->second.set;
}

std::optional<LinearRgb> TextureSetStore::average(std::string_view id) const {
  const LoadedTextureSet* set = find(id);
  if (!set) return std::nullopt;
  return set->avg;
}

AverageColorProvider TextureSetStore::provider() const {
  // Captures this, so the provider must not be called after the store is gone.
  return [this](std::string_view id) { return average(id); };
}

AverageColorProvider TextureSetStore::requestingProvider() {
  return [this](std::string_view id) {
    // When the loader completes synchronously, the first call already returns the average;
    // otherwise it returns nothing until the set is ready.
    request(id);
    return average(id);
  };
}

}  // namespace mobris
