#include "ui/panels/material_previews.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMatrix4x4>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <numbers>
#include <optional>

#include "ui/render/asset_locator.h"
#include "ui/render/image_decode.h"
#include "ui/render/offscreen.h"
#include "procedural/materials/preview_room.h"
#include "procedural/materials/texture_sets.h"
#include "procedural/mesh/primitives.h"

namespace mobris::panels {

namespace {

// Halves a picture (2 x 2 box filter) until no side exceeds `side`.
Image shrink(Image image, int side) {
  while ((image.width > side || image.height > side) && image.width >= 2 && image.height >= 2) {
    Image half(image.width / 2, image.height / 2);
    for (int y = 0; y < half.height; ++y) {
      for (int x = 0; x < half.width; ++x) {
        const std::uint8_t* a = image.at(2 * x, 2 * y);
        const std::uint8_t* b = image.at(2 * x + 1, 2 * y);
        const std::uint8_t* c = image.at(2 * x, 2 * y + 1);
        const std::uint8_t* d = image.at(2 * x + 1, 2 * y + 1);
        std::uint8_t* o = half.at(x, y);
        for (int i = 0; i < 4; ++i) o[i] = static_cast<std::uint8_t>((a[i] + b[i] + c[i] + d[i] + 2) / 4);
      }
    }
    image = std::move(half);
  }
  return image;
}

// The one stage every thumbnail is drawn on: an off-screen renderer lit by
// the studio room, and the sphere. Made on first use and kept for the run.
// Where the platform lets an OpenGL context live off the GUI thread, the
// renderer lives on a thread of its own (its surface is made on the GUI
// thread), so drawing a thumbnail never holds up the interface.
struct Stage {
  std::unique_ptr<render::OffscreenRenderer> renderer;
  std::shared_ptr<const Geometry> sphere;
  bool tried = false;
  bool threadTried = false;
  std::unique_ptr<QOffscreenSurface> surface;
  QThread* thread = nullptr;
  QObject* worker = nullptr;
};

Stage& stage() {
  // Never destroyed: a GL context must not be torn down during static destruction.
  static Stage* s = new Stage();
  return *s;
}

void stopStageThread() {
  Stage& s = stage();
  if (!s.thread) return;
  QMetaObject::invokeMethod(s.worker, [&s] { s.renderer.reset(); }, Qt::BlockingQueuedConnection);
  s.thread->quit();
  s.thread->wait();
  delete s.worker;
  s.worker = nullptr;
  delete s.thread;
  s.thread = nullptr;
  s.surface.reset();
  // Asked for again, the stage starts afresh.
  s.tried = false;
  s.threadTried = false;
}

// The object living on the stage's thread; null when thumbnails are drawn on
// the GUI thread. Call on the GUI thread.
QObject* stageWorker() {
  Stage& s = stage();
  if (!s.threadTried) {
    s.threadTried = true;
    if (QGuiApplication::instance() && QOpenGLContext::supportsThreadedOpenGL()) {
      s.surface = render::makeOffscreenSurface(4);
      if (s.surface) {
        s.thread = new QThread();
        s.thread->setObjectName("previews");
        s.worker = new QObject();
        s.worker->moveToThread(s.thread);
        s.thread->start(QThread::LowPriority);
        // On the way out, let a thumbnail being drawn finish and release the
        // stage's OpenGL resources on their own thread: when the event loop
        // ends, or at the latest when the application object goes (a program
        // without an event loop of its own, such as a test, never sees
        // aboutToQuit; the thread must not outlive the application).
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { stopStageThread(); });
        qAddPostRoutine(stopStageThread);
      }
    }
  }
  return s.worker;
}

// Kept as a lossy encoded picture, like the thumbnails the editor stores.
QImage encodedThumbnail(QImage img) {
  if (img.isNull()) return img;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (img.save(&buffer, "WEBP", 90)) {
    QImage decoded;
    if (decoded.loadFromData(bytes, "WEBP")) return decoded;
  }
  return img;
}

// The room's picture is worked out on a worker thread, started by the first
// preview asked for, so the event loop never waits for it.
const std::shared_future<RadianceImage>& roomPicture() {
  static const std::shared_future<RadianceImage> picture =
      std::async(std::launch::async, [] {
        return renderPreviewRoom(previewRoom(), 512, 256, PreviewStage{}.envBlur);
      }).share();
  return picture;
}

bool roomReady() {
  return roomPicture().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

render::OffscreenRenderer* stageRenderer() {
  Stage& s = stage();
  if (!s.tried) {
    s.tried = true;
    const RadianceImage& room = roomPicture().get();
    render::HdrImage hdr;
    hdr.width = room.width;
    hdr.height = room.height;
    hdr.rgb = room.rgb;
    auto r = std::make_unique<render::OffscreenRenderer>(4, hdr, s.surface.get());
    if (r->ok()) {
      s.renderer = std::move(r);
    } else {
      std::fprintf(stderr, "[prévia] palco de prévias indisponível: %s\n", r->errorText().c_str());
    }
  }
  return s.renderer.get();
}

}  // namespace

// ---------------------------------------------------------------------------
// Texture pictures.

// What the decoding workers share with the store; outlives it when a worker
// is still running.
struct PreviewTextures::Link {
  std::mutex mutex;
  QObject* context = nullptr;  // null once the store is gone
  PreviewTextures* owner = nullptr;
};

PreviewTextures::PreviewTextures(std::function<void()> arrived)
    : arrived_(std::move(arrived)), link_(std::make_shared<Link>()) {
  link_->context = &context_;
  link_->owner = this;
}

PreviewTextures::~PreviewTextures() {
  std::lock_guard<std::mutex> lock(link_->mutex);
  link_->context = nullptr;
  link_->owner = nullptr;
}

const PreviewTextures::Entry* PreviewTextures::find(const std::string& path) const {
  auto it = entries_.find(path);
  return it == entries_.end() ? nullptr : &it->second;
}

PreviewTextures::State PreviewTextures::request(const std::string& path) {
  auto it = entries_.find(path);
  if (it != entries_.end()) return it->second.state;
  entries_[path].state = State::Loading;
  ++loading_;
  const std::string file = render::assetPath(path);
  std::shared_ptr<Link> link = link_;
  QThreadPool::globalInstance()->start([link, path, file] {
    Entry entry;
    std::string error;
    Image image = render::decodeImageFile(file, &error);
    const std::optional<LinearRgb> average = averageColor(image);
    if (image.empty() || !average) {
      entry.state = State::Failed;
      std::fprintf(stderr, "[prévia] textura não carregada: %s (%s)\n", path.c_str(),
                   error.empty() ? "imagem vazia" : error.c_str());
    } else {
      entry.state = State::Ready;
      entry.average = *average;
      entry.image = std::make_shared<const Image>(shrink(std::move(image), kSide));
    }
    std::lock_guard<std::mutex> lock(link->mutex);
    if (!link->context) return;
    QMetaObject::invokeMethod(
        link->context,
        [link, path, entry] {
          PreviewTextures* owner = nullptr;
          {
            std::lock_guard<std::mutex> inner(link->mutex);
            owner = link->owner;
          }
          if (owner) owner->finish(path, entry);
        },
        Qt::QueuedConnection);
  });
  return State::Loading;
}

void PreviewTextures::finish(const std::string& path, Entry entry) {
  entries_[path] = std::move(entry);
  --loading_;
  if (arrived_) arrived_();
}

// ---------------------------------------------------------------------------
// Stage materials.

std::vector<std::string> stageTexturePaths(const MaterialDef& row) {
  if (row.special() || row.tex.empty()) return {};
  return {textureSetPath(row.tex, kTextureSetColorFile), textureSetPath(row.tex, kTextureSetNormalFile),
          textureSetPath(row.tex, kTextureSetPackedFile)};
}

PbrMaterial stageMaterial(const MaterialDef& row, const std::string& color,
                          const PreviewTextures* textures) {
  const std::vector<std::string> paths = stageTexturePaths(row);
  const PreviewTextures::Entry* colorImage =
      textures && !paths.empty() ? textures->find(paths[0]) : nullptr;
  if (!colorImage || colorImage->state != PreviewTextures::State::Ready) {
    return previewMaterial(makePotMaterial(row.id, color, nullptr), row.tile);
  }
  const TextureSetInfo set{std::string(row.tex), colorImage->average};
  PbrMaterial m = makePotMaterial(row.id, color, &set);
  for (TextureRef* ref : {&m.colorMap, &m.normalMap, &m.roughnessMap, &m.metalnessMap}) {
    if (!ref->present()) continue;
    const PreviewTextures::Entry* e = textures->find(ref->path);
    if (e && e->state == PreviewTextures::State::Ready) {
      ref->image = e->image;
    } else {
      *ref = TextureRef{};
    }
  }
  return previewMaterial(std::move(m), row.tile);
}

// ---------------------------------------------------------------------------
// Previews.

MaterialPreviews::MaterialPreviews(RenderFn render)
    : render_(std::move(render)), textures_([this] { texturesArrived(); }) {
  timer_.setSingleShot(true);
  timer_.setInterval(0);
  QObject::connect(&timer_, &QTimer::timeout, [this] { drawNext(); });
}

MaterialPreviews::~MaterialPreviews() {
  // A picture still being drawn posts its result to timer_: let the stage's
  // thread finish it first (the posted result then goes with timer_).
  if (inFlight_ && stage().worker)
    QMetaObject::invokeMethod(stage().worker, [] {}, Qt::BlockingQueuedConnection);
}

void MaterialPreviews::stopStage() { stopStageThread(); }

MaterialPreviews& MaterialPreviews::shared() {
  static MaterialPreviews* instance = new MaterialPreviews();
  return *instance;
}

QImage MaterialPreviews::get(const std::string& material, const std::string& color) {
  const std::string key = previewKey(material, color);
  if (const QImage* img = cache_.find(key)) return *img;
  if (failed_.count(key)) return {};
  queue({key, material, color, {}});
  return {};
}

QImage MaterialPreviews::get(const std::string& key, std::function<PreviewScene()> scene) {
  if (const QImage* img = cache_.find(key)) return *img;
  if (failed_.count(key) || !scene) return {};
  queue({key, {}, {}, std::move(scene)});
  return {};
}

void MaterialPreviews::queue(Job job) {
  if (!queued_.insert(job.key).second) return;
  if (!render_) roomPicture();
  queue_.push_back(std::move(job));
  if (!timer_.isActive()) timer_.start(0);
}

std::optional<PbrMaterial> MaterialPreviews::sceneMaterial(const PreviewScene& scene) {
  // Resolving asks for the average colour of every picture the material
  // uses; those come from the loaded pictures, and then the maps' own files.
  std::vector<std::string> paths;
  SurfaceSettings settings;
  settings.average = [this, &paths](std::string_view key) -> std::optional<LinearRgb> {
    const std::string path = averagePicturePath(key);
    paths.push_back(path);
    const PreviewTextures::Entry* e = textures_.find(path);
    if (e && e->state == PreviewTextures::State::Ready) return e->average;
    return std::nullopt;
  };
  PbrMaterial m = resolveMaterial(scene.material, settings);
  const std::array<TextureRef*, 5> maps{&m.colorMap, &m.normalMap, &m.roughnessMap, &m.metalnessMap, &m.emissiveMap};
  for (TextureRef* ref : maps)
    if (!ref->image && !ref->path.empty()) paths.push_back(ref->path);
  bool loading = false;
  for (const std::string& path : paths) loading = textures_.request(path) == PreviewTextures::State::Loading || loading;
  if (loading) return std::nullopt;
  for (TextureRef* ref : maps) {
    if (ref->image || ref->path.empty()) continue;
    const PreviewTextures::Entry* e = textures_.find(ref->path);
    if (e && e->state == PreviewTextures::State::Ready)
      ref->image = e->image;
    else
      *ref = TextureRef{};
  }
  const LinearRgb tint = hexToLinear(scene.tint);
  m.color = {m.color.r * tint.r, m.color.g * tint.g, m.color.b * tint.b};
  return m;
}

void MaterialPreviews::flush() {
  QElapsedTimer clock;
  clock.start();
  if (!render_ && !queue_.empty()) roomPicture().wait();
  while (!queue_.empty() || !waiting_.empty() || inFlight_) {
    while (!queue_.empty() && !inFlight_) drawNext();
    if (queue_.empty() && waiting_.empty() && !inFlight_) break;
    if (clock.elapsed() > 120000) {
      std::fprintf(stderr, "[prévia] prévias não ficaram prontas a tempo\n");
      break;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (queue_.empty() || inFlight_) QThread::msleep(2);
  }
}

void MaterialPreviews::texturesArrived() {
  // Everything whose pictures have all settled goes back to the front of the line.
  bool moved = false;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const MaterialDef* row = it->scene ? nullptr : findMaterial(it->material);
    bool settled = true;  // a scene looks at its pictures again when drawn
    if (row) {
      for (const std::string& path : stageTexturePaths(*row)) {
        const PreviewTextures::Entry* e = textures_.find(path);
        if (!e || e->state == PreviewTextures::State::Loading) settled = false;
      }
    }
    if (settled) {
      queue_.push_front(*it);
      it = waiting_.erase(it);
      moved = true;
    } else {
      ++it;
    }
  }
  if (moved && !timer_.isActive()) timer_.start(0);
}

void MaterialPreviews::drawNext() {
  if (queue_.empty() || inFlight_) return;
  Job job = queue_.front();
  queue_.pop_front();
  const std::string key = job.key;
  const std::string material = job.material, color = job.color;
  if (!render_ && !roomReady()) {
    // The stage's lighting is still being worked out: look again shortly.
    queue_.push_front(std::move(job));
    timer_.start(15);
    return;
  }
  if (job.scene && render_) {
    queued_.erase(key);
    finishDraw(key, encodedThumbnail(render_(key, {})));
    return;
  }
  if (job.scene) {
    const PreviewScene scene = job.scene();
    std::optional<PbrMaterial> dressed = sceneMaterial(scene);
    if (!dressed) {
      waiting_.push_back(std::move(job));
      if (!queue_.empty()) timer_.start(0);
      return;
    }
    queued_.erase(key);
    draw(key, scene.geometry, *dressed, scene.yaw);
    return;
  }
  if (!render_) {
    // A textured material waits for its pictures before it is drawn at all.
    if (const MaterialDef* row = findMaterial(material)) {
      bool loading = false;
      for (const std::string& path : stageTexturePaths(*row))
        loading = textures_.request(path) == PreviewTextures::State::Loading || loading;
      if (loading) {
        waiting_.push_back(std::move(job));
        if (!queue_.empty()) timer_.start(0);
        return;
      }
    }
  }
  queued_.erase(key);
  if (render_) {
    finishDraw(key, encodedThumbnail(render_(material, color)));
    return;
  }
  const MaterialDef* row = findMaterial(material);
  if (!row) {
    finishDraw(key, {});
    return;
  }
  draw(key, stageSphere(), stageMaterial(*row, color, &textures_), PreviewStage{}.sphereYaw);
}

void MaterialPreviews::draw(const std::string& key, std::shared_ptr<const Geometry> geometry, PbrMaterial material,
                            double yaw) {
  QObject* worker = stageWorker();
  if (!worker) {
    finishDraw(key, encodedThumbnail(drawHere(geometry, material, yaw)));
    return;
  }
  // Drawn on the stage's thread; the picture comes back through the event loop.
  QTimer* back = &timer_;
  inFlight_ = true;
  QMetaObject::invokeMethod(
      worker,
      [this, back, key, geometry, material, yaw] {
        const QImage img = encodedThumbnail(drawHere(geometry, material, yaw));
        QMetaObject::invokeMethod(
            back,
            [this, key, img] {
              inFlight_ = false;
              finishDraw(key, img);
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void MaterialPreviews::finishDraw(const std::string& key, const QImage& img) {
  if (img.isNull()) {
    std::fprintf(stderr, "[prévia] falhou a prévia de %s\n", key.c_str());
    failed_.insert(key);
  } else {
    cache_.put(key, img);
    notify(PreviewReady{key});
  }
  if (!queue_.empty() && !timer_.isActive()) timer_.start(0);
}

std::shared_ptr<const Geometry> MaterialPreviews::stageSphere() {
  Stage& st = stage();
  if (!st.sphere) {
    const PreviewStage s;
    st.sphere = std::make_shared<const Geometry>(
        sphereGeometry(s.sphereRadius, s.sphereWidthSegments, s.sphereHeightSegments));
  }
  return st.sphere;
}

QImage MaterialPreviews::drawOnStage(const std::shared_ptr<const Geometry>& geometry,
                                     const PbrMaterial& material, double yaw) {
  QObject* worker = stageWorker();
  if (!worker) return drawHere(geometry, material, yaw);
  QImage out;
  QMetaObject::invokeMethod(
      worker, [&out, &geometry, &material, yaw] { out = drawHere(geometry, material, yaw); },
      Qt::BlockingQueuedConnection);
  return out;
}

QImage MaterialPreviews::drawHere(const std::shared_ptr<const Geometry>& geometry,
                                  const PbrMaterial& material, double yaw) {
  render::OffscreenRenderer* renderer = stageRenderer();
  if (!renderer || !geometry) return {};
  const PreviewStage s;
  render::RenderList list;
  render::RenderItem item;
  item.geometry = geometry;
  item.material = std::make_shared<const PbrMaterial>(material);
  item.model.rotate(static_cast<float>(yaw * 180.0 / std::numbers::pi), 0, 1, 0);
  item.castShadow = false;
  item.receiveShadow = false;
  list.items.push_back(item);
  render::Camera cam;
  cam.position = QVector3D(static_cast<float>(s.cameraAt[0]), static_cast<float>(s.cameraAt[1]),
                           static_cast<float>(s.cameraAt[2]));
  cam.target = QVector3D(0, 0, 0);
  cam.fovY = static_cast<float>(s.fov);
  cam.nearPlane = static_cast<float>(s.near);
  cam.farPlane = static_cast<float>(s.far);
  render::FrameSettings fs;
  fs.envIntensity = static_cast<float>(s.envIntensity);
  fs.shadows = false;
  fs.catcher = false;
  fs.backdrop = false;
  render::LightRig rig;
  rig.color = std::string(s.lightColor);
  rig.intensity = static_cast<float>(s.lightIntensity);
  rig.from = QVector3D(static_cast<float>(s.lightFrom[0]), static_cast<float>(s.lightFrom[1]),
                       static_cast<float>(s.lightFrom[2]));
  rig.ambient = 0;
  rig.background = std::string(s.background);
  fs.rig = rig;
  return renderer->render(list, cam, fs, QSize(s.size, s.size));
}

}  // namespace mobris::panels
