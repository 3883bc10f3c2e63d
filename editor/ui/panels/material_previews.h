#pragma once
// Material thumbnails for pickers and the asset browser: a sphere wearing the
// material, drawn off screen one at a time from the event loop so typing and
// dragging never wait for it. Until a picture is ready the caller shows the
// plain colour. Pictures are cached by material and colour (emptied past 300).
#include <QImage>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "procedural/materials/preview.h"
#include "procedural/observable.h"

namespace mobris::panels {

struct PreviewReady {
  std::string key;
};

class MaterialPreviews : public Observable<PreviewReady> {
 public:
  // Draws one preview; a null image is a failure.
  using RenderFn = std::function<QImage(const std::string& material, const std::string& color)>;

  // Without a render function the off-screen sphere renderer is used (created on first need).
  explicit MaterialPreviews(RenderFn render = {});
  ~MaterialPreviews();

  // The picture when ready; otherwise queues it and gives a null image.
  QImage get(const std::string& material, const std::string& color);
  // Draws every queued preview now (tests, screenshots).
  void flush();
  std::size_t pending() const { return queue_.size(); }
  const PreviewCache<QImage>& cache() const { return cache_; }

  // The editor's shared instance.
  static MaterialPreviews& shared();

 private:
  void drawNext();
  QImage renderSphere(const std::string& material, const std::string& color);

  RenderFn render_;
  PreviewCache<QImage> cache_;
  std::deque<std::pair<std::string, std::string>> queue_;
  std::set<std::string> queued_;
  std::set<std::string> failed_;
  QTimer timer_;
  struct Stage;
  std::unique_ptr<Stage> stage_;
};

}  // namespace mobris::panels
