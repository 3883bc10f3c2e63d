/*
 * Produces material preview pictures without blocking the UI, drawing one per pass of the event
 * loop. get returns a cached picture or an empty one. In the empty case it queues the request
 * once, tracked by queued_, and starts a zero-interval single-shot timer, unless the key is in
 * failed_. On each timeout, drawNext pops one request and renders it, either with the injected
 * function or with renderSphere. It caches a good picture and announces it to observers as
 * PreviewReady, or records a failure, then restarts the timer while requests remain.
 */
#include "editor/ui/panels/material_previews.h"

#include <QBuffer>
#include <QMatrix4x4>
#include <cstdio>

#include "editor/ui/render/offscreen.h"
#include "procedural/materials/library.h"
#include "procedural/mesh/primitives.h"

namespace mobris::panels {

// tried makes setup run only once. If the renderer fails to start, renderer stays null and every
// later sphere render returns a null image, which drawNext records as a failure.
struct MaterialPreviews::Stage {
  std::unique_ptr<render::OffscreenRenderer> renderer;
  std::shared_ptr<Geometry> sphere;
  bool tried = false;
};

MaterialPreviews::MaterialPreviews(RenderFn render) : render_(std::move(render)), stage_(std::make_unique<Stage>()) {
  // A single-shot timer with interval 0 fires on the next event-loop pass. drawNext restarts it,
  // so long queues are drawn one picture per pass.
  timer_.setSingleShot(true);
  timer_.setInterval(0);
  QObject::connect(&timer_, &QTimer::timeout, [this] { drawNext(); });
}

MaterialPreviews::~MaterialPreviews() = default;

MaterialPreviews& MaterialPreviews::shared() {
  // Heap instance created on the first call and reused by every later caller.
  static MaterialPreviews* instance = new MaterialPreviews();
  return *instance;
}

QImage MaterialPreviews::get(const std::string& material, const std::string& color) {
  const std::string key = previewKey(material, color);
  if (const QImage* img = cache_.find(key)) return *img;
  // Failed keys are not retried and give the same null image as a pending one.
  if (failed_.count(key)) return {};
  // insert reports false when the key is already queued, so repeated calls while the picture is
  // pending add nothing.
  if (queued_.insert(key).second) {
    queue_.emplace_back(material, color);
    if (!timer_.isActive()) timer_.start();
  }
  return {};
}

// Draws synchronously. A timer left running fires later, finds the queue empty and returns at
// once.
void MaterialPreviews::flush() {
  while (!queue_.empty()) drawNext();
}

void MaterialPreviews::drawNext() {
  if (queue_.empty()) return;
  auto [material, color] = queue_.front();
  queue_.pop_front();
  const std::string key = previewKey(material, color);
  queued_.erase(key);
  QImage img = render_ ? render_(material, color) : renderSphere(material, color);
  if (img.isNull()) {
    std::fprintf(stderr, "[prévia] falhou a prévia de %s\n", key.c_str());
    failed_.insert(key);
  } else {
    // Kept as a lossy encoded picture, like the thumbnails the editor stores.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is round-tripped through WEBP at quality 90 so the cache holds what a stored
    // lossy thumbnail would show. If encoding or decoding fails, the unencoded image is cached
    // instead.
    if (img.save(&buffer, "WEBP", 90)) {
      QImage decoded;
      if (decoded.loadFromData(bytes, "WEBP")) img = decoded;
    }
    cache_.put(key, img);
    notify(PreviewReady{key});
  }
  // Only one preview is drawn per timeout; the next waits for another event-loop pass.
  if (!queue_.empty()) timer_.start();
}

// Unknown materials give a null image before any GPU setup is attempted.
QImage MaterialPreviews::renderSphere(const std::string& material, const std::string& color) {
  const MaterialDef* row = findMaterial(material);
  if (!row) return {};
  if (!stage_->tried) {
    stage_->tried = true;
    auto r = std::make_unique<render::OffscreenRenderer>(4);
    if (r->ok()) stage_->renderer = std::move(r);
    const PreviewStage s;
    stage_->sphere = std::make_shared<Geometry>(
        sphereGeometry(s.sphereRadius, s.sphereWidthSegments, s.sphereHeightSegments));
  }
  if (!stage_->renderer) return {};
  const PreviewStage s;
  PbrMaterial m = previewMaterial(makePotMaterial(material, color, nullptr), row->tile);
  render::RenderList list;
  render::RenderItem item;
  item.geometry = stage_->sphere;
  item.material = std::make_shared<const PbrMaterial>(std::move(m));
  // The stage yaw is converted from radians to degrees for the rotation about the Y axis.
  item.model.rotate(static_cast<float>(s.sphereYaw * 180.0 / 3.14159265358979), 0, 1, 0);
  item.castShadow = false;
  item.receiveShadow = false;
  list.items.push_back(item);
  render::Camera cam;
  cam.position = QVector3D(s.cameraAt[0], s.cameraAt[1], s.cameraAt[2]);
  cam.target = QVector3D(0, 0, 0);
  cam.fovY = static_cast<float>(s.fov);
  cam.nearPlane = static_cast<float>(s.near);
  cam.farPlane = static_cast<float>(s.far);
  render::FrameSettings fs;
  fs.envIntensity = static_cast<float>(s.envIntensity);
  fs.shadows = false;
  fs.catcher = false;
  fs.backdrop = false;
  // The square output of s.size pixels is the preview.
  return stage_->renderer->render(list, cam, fs, QSize(s.size, s.size));
}

}  // namespace mobris::panels
