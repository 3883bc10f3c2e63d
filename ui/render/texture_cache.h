#pragma once
// GPU textures for material maps. Asset images are decoded once per path on a
// worker thread (or right away in synchronous mode) and uploaded on the GL
// thread; they stay loaded for the whole run. Images painted by code (canvas
// materials) are uploaded straight away and released when no drawn material
// has used them during a frame.
#include <memory>
#include <string>
#include <unordered_map>

#include <QObject>

#include "ui/render/gl_program.h"
#include "procedural/materials/material.h"

namespace mobris::render {

class TextureCache : public QObject {
  Q_OBJECT

 public:
  explicit TextureCache(QObject* parent = nullptr);
  ~TextureCache() override;

  // Binds the cache to the current GL context. Call once, with it current.
  void initialize(GL* gl);
  // Deletes every GPU texture (the context must be current).
  void releaseAll();

  void setAssetRoot(std::string root);
  const std::string& assetRoot() const { return root_; }
  // Decodes on the calling thread instead of a worker (offscreen renders).
  void setSynchronous(bool on) { synchronous_ = on; }

  enum class State { Loading, Ready, Failed };
  struct Lookup {
    unsigned texture = 0;  // 0 unless ready
    State state = State::Loading;
  };
  // The texture of a map; starts its load on first use.
  Lookup lookup(const TextureRef& ref);

  // Uploads the images decoded since the last call; true when any arrived.
  bool uploadArrived();
  // Frame bracketing for the release of unused canvas textures.
  void beginFrame();
  void endFrame();

  // Number of asset images currently waiting for their decoder.
  int pending() const;
  // Number of GPU textures held (asset and canvas).
  int textureCount() const;

 signals:
  // An asset image finished decoding (emitted on the thread that owns the
  // cache); the next frame shows it.
  void textureArrived();

 private:
  struct Shared;
  struct Entry {
    unsigned texture = 0;
    State state = State::Loading;
  };
  struct CanvasEntry {
    std::weak_ptr<const Image> image;
    unsigned texture = 0;
    bool used = false;
  };

  unsigned upload(const Image& image, bool srgb, bool wrap, int anisotropy);
  void request(const std::string& key, const std::string& path);

  GL* gl_ = nullptr;
  float maxAnisotropy_ = 0;
  std::string root_;
  bool synchronous_ = false;
  std::shared_ptr<Shared> shared_;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_map<const Image*, CanvasEntry> canvases_;
  // Sampler settings of each asset key, remembered until its upload.
  struct Wanted {
    bool srgb = false;
    bool wrap = true;
    int anisotropy = 8;
  };
  std::unordered_map<std::string, Wanted> wanted_;
};

}  // namespace mobris::render
