#pragma once
// Material thumbnails for pickers and the asset browser: a sphere wearing the
// material, drawn off screen one at a time (on a thread of their own where the
// platform allows it) so typing and dragging never wait for it. Until a picture is ready the caller shows the
// plain colour. Pictures are cached by material and colour (emptied past 300).
//
// The stage: 112 x 112 pixels, antialiased, ACES tone mapping, a flat
// #8b8b8b background, lit by the synthetic studio room (image-based, at 0.6;
// its picture is worked out on a worker thread when the first preview is
// asked for) and one warm directional light. A material with a texture set is drawn
// only once its three images have been decoded (on worker threads, shrunk to
// thumbnail size); until then it waits in its own line and the caller keeps
// showing the plain colour.
#include <QImage>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "procedural/image.h"
#include "procedural/materials/color.h"
#include "procedural/materials/library.h"
#include "procedural/materials/preview.h"
#include "procedural/mesh/geometry.h"
#include "procedural/observable.h"

namespace mobris::panels {

struct PreviewReady {
  std::string key;
};

// Texture pictures for thumbnails by asset path ("textures/<set>/diff.jpg"):
// decoded on worker threads, their average colour taken at full size, then
// shrunk to at most kSide pixels a side. Each path loads once; a failure is
// logged with "textura" and stays failed.
class PreviewTextures {
 public:
  static constexpr int kSide = 256;
  enum class State { Absent, Loading, Ready, Failed };
  struct Entry {
    State state = State::Absent;
    ImagePtr image;
    LinearRgb average;
  };

  // `arrived` runs on this object's thread after each load ends.
  explicit PreviewTextures(std::function<void()> arrived);
  ~PreviewTextures();
  PreviewTextures(const PreviewTextures&) = delete;
  PreviewTextures& operator=(const PreviewTextures&) = delete;

  // Starts the load unless it was asked for before; the current state.
  State request(const std::string& path);
  const Entry* find(const std::string& path) const;
  // Loads still under way.
  int loading() const { return loading_; }

 private:
  struct Link;
  void finish(const std::string& path, Entry entry);
  std::function<void()> arrived_;
  std::map<std::string, Entry> entries_;
  int loading_ = 0;
  std::shared_ptr<Link> link_;
  QObject context_;
};

// The material the stage puts on the sphere for a library row in a colour:
// the row's plain form when `textures` is null or the set's colour image is
// not ready, otherwise its textured form with the decoded pictures attached
// (a map whose picture failed is left out). Every map repeats (2k, k) times
// on the sphere, k = max(1, round(0.75 / tile)).
PbrMaterial stageMaterial(const MaterialDef& row, const std::string& color,
                          const PreviewTextures* textures);

// The asset paths a row's thumbnail needs (empty for special kinds).
std::vector<std::string> stageTexturePaths(const MaterialDef& row);

class MaterialPreviews : public Observable<PreviewReady> {
 public:
  // Draws one preview (a scene is drawn as (key, "")); a null image is a failure.
  using RenderFn = std::function<QImage(const std::string& material, const std::string& color)>;

  // Without a render function the off-screen sphere renderer is used (created on first need).
  explicit MaterialPreviews(RenderFn render = {});
  ~MaterialPreviews();

  // The picture when ready; otherwise queues it and gives a null image.
  QImage get(const std::string& material, const std::string& color);
  // The same for a scene of its own cached under `key` (leaf and bark
  // pictures): `scene` is asked for on this thread when its turn comes, and
  // the textures its material names are loaded before it is drawn.
  QImage get(const std::string& key, std::function<PreviewScene()> scene);
  // Draws every queued preview now, waiting for their textures (tests, screenshots).
  void flush();
  // Previews queued or waiting for their textures.
  std::size_t pending() const { return queue_.size() + waiting_.size(); }
  const PreviewCache<QImage>& cache() const { return cache_; }

  // The stage itself, for other thumbnails drawn the same way (leaves,
  // barks): the geometry wearing the material, turned by `yaw` radians
  // about Y. A null image when OpenGL is unavailable.
  static QImage drawOnStage(const std::shared_ptr<const Geometry>& geometry,
                            const PbrMaterial& material, double yaw);
  // The stage's sphere (radius 1, 64 x 40 segments).
  static std::shared_ptr<const Geometry> stageSphere();

  // The editor's shared instance.
  static MaterialPreviews& shared();
  // Lets a picture being drawn finish and ends the stage's thread (done when
  // the application quits); asked for again, the stage starts afresh.
  static void stopStage();

 private:
  // One picture to draw: a library material in a colour, or a scene.
  struct Job {
    std::string key;
    std::string material;
    std::string color;
    std::function<PreviewScene()> scene;
  };
  void queue(Job job);
  void drawNext();
  // The scene's material with its pictures attached; none while one of them
  // is still loading (the loads are started).
  std::optional<PbrMaterial> sceneMaterial(const PreviewScene& scene);
  // Draws the geometry wearing the material on the stage (on its thread
  // where there is one), then finishes the picture under `key`.
  void draw(const std::string& key, std::shared_ptr<const Geometry> geometry, PbrMaterial material, double yaw);
  // Caches a drawn picture (or records the failure) and moves on.
  void finishDraw(const std::string& key, const QImage& img);
  void texturesArrived();
  // Draws on the stage from the thread it lives on.
  static QImage drawHere(const std::shared_ptr<const Geometry>& geometry, const PbrMaterial& material,
                         double yaw);

  RenderFn render_;
  PreviewCache<QImage> cache_;
  std::deque<Job> queue_;
  std::vector<Job> waiting_;  // for their textures
  std::set<std::string> queued_;
  std::set<std::string> failed_;
  QTimer timer_;
  bool inFlight_ = false;  // a picture is being drawn on the stage's thread
  PreviewTextures textures_;
};

}  // namespace mobris::panels
