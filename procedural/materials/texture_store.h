#pragma once
// Texture sets as the material builders see them: each set is requested once,
// its colour image is decoded by the caller's loader (no image library here),
// and once it arrives the set's average colour is known and materials can be
// rebuilt in their textured form. Every request of an id shares one load; a
// failure is logged with the word "textura" and the id, and the set stays
// failed (materials keep their plain form).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "procedural/image.h"
#include "procedural/materials/library.h"
#include "procedural/observable.h"

namespace mobris {

struct LoadedTextureSet {
  std::string id;
  LinearRgb avg;   // average colour of the colour image
  ImagePtr color;  // the decoded colour image
};

// What a loader hands back: the decoded colour image, or an error text.
struct TextureSetLoad {
  ImagePtr color;
  std::string error;
};

enum class TextureSetStatus { Absent, Loading, Ready, Failed };

struct TextureSetEvent {
  std::string id;
  TextureSetStatus status;
};

// Observers are told when a set becomes ready or fails.
class TextureSetStore : public Observable<TextureSetEvent> {
 public:
  using Done = std::function<void(TextureSetLoad)>;
  // Starts loading the picture of averagePicturePath(id) (a set's colour
  // image, or a leaf's for "leaves/<name>") and calls done once, now or
  // later, on the thread that owns the store.
  using Loader = std::function<void(const std::string& id, Done done)>;
  using Log = std::function<void(const std::string& line)>;

  // Without a log function, failures go to the diagnostic output.
  explicit TextureSetStore(Loader loader, Log log = {});
  ~TextureSetStore();
  TextureSetStore(const TextureSetStore&) = delete;
  TextureSetStore& operator=(const TextureSetStore&) = delete;

  // Starts the set's load unless it was requested before; returns its status.
  TextureSetStatus request(std::string_view id);
  TextureSetStatus status(std::string_view id) const;
  const LoadedTextureSet* find(std::string_view id) const;
  // The set's average colour once it is ready.
  std::optional<LinearRgb> average(std::string_view id) const;

  // A provider answering for ready sets only.
  AverageColorProvider provider() const;
  // A provider that also requests every set it is asked about (what a view
  // showing textured materials uses: the first resolution starts the loads).
  AverageColorProvider requestingProvider();

 private:
  struct State;
  void finish(const std::string& id, TextureSetLoad load);
  std::shared_ptr<State> state_;
  Loader loader_;
  Log log_;
};

}  // namespace mobris
