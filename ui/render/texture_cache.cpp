/*
 * Asset maps travel from lookup to request, which decodes inline or on a pool worker; the results
 * are queued in Shared::arrived under its mutex, and uploadArrived later turns them into GL
 * textures on the calling thread. Canvas images skip the queue: they are keyed by the Image's
 * address and uploaded as soon as they are looked up. beginFrame clears their used flags, lookup
 * sets them, and endFrame deletes any that stayed unused or whose image has expired. initialize
 * must come before any upload, because upload returns 0 while no GL binding is set.
 */
#include "ui/render/texture_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <QMetaObject>
#include <QOpenGLContext>
#include <QPointer>
#include <QThreadPool>

#include "ui/render/asset_locator.h"
#include "ui/render/image_decode.h"

namespace mobris::render {

namespace {
constexpr GLenum kTextureMaxAnisotropy = 0x84FE;
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF;
}  // namespace

// State the decoding workers share with the cache; it outlives the cache when
// a worker is still running.
struct TextureCache::Shared {
  // Guards arrived, pending and owner, which the workers and the cache both touch.
  std::mutex mutex;
  // Null once the cache is destroyed, so a late worker posts no signal.
  QPointer<TextureCache> owner;
  struct Arrival {
    std::string key;
    Image image;
    std::string error;
    std::string path;
  };
  // Decoded results waiting for uploadArrived, in the order they finished.
  std::vector<Arrival> arrived;
  // Counts only worker decodes; synchronous requests never touch it.
  int pending = 0;
};

TextureCache::TextureCache(QObject* parent)
    : QObject(parent), root_(render::assetRoot()), shared_(std::make_shared<Shared>()) {
  // Set once construction is done, so a worker can find the cache to signal.
  shared_->owner = this;
}

TextureCache::~TextureCache() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  // Cleared under the lock the worker holds while reading it, so a worker that finishes afterwards
  // sees no owner; the worker's own shared_ptr keeps Shared alive.
  shared_->owner = nullptr;
}

void TextureCache::initialize(GL* gl) {
  gl_ = gl;
  // Reset first so a context without the extension leaves upload's anisotropy branch off.
  maxAnisotropy_ = 0;
  QOpenGLContext* ctx = QOpenGLContext::currentContext();
  if (ctx && (ctx->hasExtension("GL_EXT_texture_filter_anisotropic") ||
              ctx->hasExtension("GL_ARB_texture_filter_anisotropic"))) {
    GLfloat maxAniso = 0;
    gl_->glGetFloatv(kMaxTextureMaxAnisotropy, &maxAniso);
    maxAnisotropy_ = maxAniso;
  }
}

void TextureCache::releaseAll() {
  // Without a GL binding this returns and every map is left as it is.
  if (!gl_) return;
  for (auto& [key, entry] : entries_) {
    if (entry.texture) gl_->glDeleteTextures(1, &entry.texture);
    entry.texture = 0;
  }
  // Forgetting the keys makes a later lookup of the same path decode it again.
  entries_.clear();
  wanted_.clear();
  for (auto& [key, canvas] : canvases_) {
    if (canvas.texture) gl_->glDeleteTextures(1, &canvas.texture);
  }
  canvases_.clear();
}

void TextureCache::setAssetRoot(std::string root) { root_ = std::move(root); }

int TextureCache::pending() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->pending;
}

int TextureCache::textureCount() const {
  int n = 0;
  // Asset entries still loading or failed hold 0 and are skipped; every canvas entry is counted.
  for (const auto& [key, entry] : entries_) n += entry.texture ? 1 : 0;
  return n + static_cast<int>(canvases_.size());
}

unsigned TextureCache::upload(const Image& image, bool srgb, bool wrap, int anisotropy) {
  // A result of 0 is how callers tell the upload failed.
  if (!gl_ || image.empty() || !image.valid()) return 0;
  // Row 0 of a picture is its top; texture coordinate v = 1 is the top.
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  // Rows are copied in reverse order: with height 3, destination row 0 takes source row 2. Each
  // row is width*4 bytes, e.g. 20 for width 5.
  std::vector<std::uint8_t> flipped(image.pixels.size());
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(&flipped[static_cast<std::size_t>(y) * row],
                &image.pixels[static_cast<std::size_t>(image.height - 1 - y) * row], row);
  }
  // Uploads happen in the middle of a frame (first use of a picture): leave
  // the active unit's binding as it was, or whatever the renderer bound
  // there (the shadow map, say) would silently become this picture.
  GLint previous = 0;
  gl_->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  unsigned tex = 0;
  gl_->glGenTextures(1, &tex);
  gl_->glBindTexture(GL_TEXTURE_2D, tex);
  // A row of width*4 bytes is always a multiple of 4, so this alignment adds no padding.
  gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl_->glTexImage2D(GL_TEXTURE_2D, 0, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, image.width, image.height,
                    0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
  // The mipmapped minification filter below needs these levels, or sampling would see an
  // incomplete texture.
  gl_->glGenerateMipmap(GL_TEXTURE_2D);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint mode = wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
  // The request is capped by the driver's limit: 8 against a limit of 16 gives 8, against 4 gives
  // 4.
  if (maxAnisotropy_ > 1 && anisotropy > 1) {
    gl_->glTexParameterf(GL_TEXTURE_2D, kTextureMaxAnisotropy,
                         std::min(static_cast<float>(anisotropy), maxAnisotropy_));
  }
  gl_->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return tex;
}

void TextureCache::request(const std::string& key, const std::string& path) {
  // The root is read at request time, so setAssetRoot affects only later requests.
  const std::string file = (std::filesystem::path(root_) / path).string();
  // Inline decode: pending and the signal are skipped, and lookup uploads right after.
  if (synchronous_) {
    std::string error;
    Image image = decodeImageFile(file, &error);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->arrived.push_back({key, std::move(image), error, path});
    return;
  }
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->pending;
  }
  // The lambda holds its own reference, so Shared stays alive if the cache goes first.
  std::shared_ptr<Shared> shared = shared_;
  QThreadPool::globalInstance()->start([shared, key, file, path] {
    std::string error;
    Image image = decodeImageFile(file, &error);
    std::lock_guard<std::mutex> lock(shared->mutex);
    --shared->pending;
    shared->arrived.push_back({key, std::move(image), error, path});
    // The queued call runs the emit on the owner's thread.
    if (TextureCache* owner = shared->owner.data()) {
      QMetaObject::invokeMethod(owner, [owner] { emit owner->textureArrived(); },
                                Qt::QueuedConnection);
    }
  });
}

bool TextureCache::uploadArrived() {
  std::vector<Shared::Arrival> arrived;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Swapping holds the lock briefly; GL uploads happen outside it.
    arrived.swap(shared_->arrived);
  }
  for (auto& a : arrived) {
    // operator[] recreates the entry if releaseAll removed it while decoding.
    Entry& entry = entries_[a.key];
    // A key without remembered settings falls back to Wanted's defaults.
    const Wanted want = wanted_.count(a.key) ? wanted_[a.key] : Wanted{};
    // Failed stays for the run: lookup finds the entry and never requests the file again.
    if (a.image.empty()) {
      entry.state = State::Failed;
      std::fprintf(stderr, "[render] textura nao carregada: %s (%s)\n", a.path.c_str(),
                   a.error.empty() ? "imagem vazia" : a.error.c_str());
      continue;
    }
    entry.texture = upload(a.image, want.srgb, want.wrap, want.anisotropy);
    entry.state = entry.texture ? State::Ready : State::Failed;
  }
  return !arrived.empty();
}

TextureCache::Lookup TextureCache::lookup(const TextureRef& ref) {
  if (ref.image) {
    const Image* key = ref.image.get();
    auto it = canvases_.find(key);
    // An expired weak_ptr locks to null, which also differs from ref.image and drops the entry.
    if (it != canvases_.end() && it->second.image.lock() != ref.image) {
      // The address was reused by another picture: drop the stale texture.
      if (it->second.texture && gl_) gl_->glDeleteTextures(1, &it->second.texture);
      canvases_.erase(it);
      it = canvases_.end();
    }
    if (it == canvases_.end()) {
      CanvasEntry entry;
      entry.image = ref.image;
      // With no GL binding this gives 0, and the entry stays Failed until endFrame drops it.
      entry.texture = upload(*ref.image, ref.space == ColorSpace::Srgb, ref.wrap, ref.anisotropy);
      it = canvases_.emplace(key, entry).first;
    }
    it->second.used = true;
    return {it->second.texture, it->second.texture ? State::Ready : State::Failed};
  }
  if (ref.path.empty()) return {0, State::Failed};
  const bool srgb = ref.space == ColorSpace::Srgb;
  // "wood.png|srgb" and "wood.png|linear" become separate textures; wrap and anisotropy are not in
  // the key, so the first request's settings win.
  const std::string key = ref.path + (srgb ? "|srgb" : "|linear");
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    entries_[key] = Entry{};
    wanted_[key] = Wanted{srgb, ref.wrap, ref.anisotropy};
    request(key, ref.path);
    // In synchronous mode the upload happens within this call, so the result is already Ready or
    // Failed.
    if (synchronous_) uploadArrived();
    it = entries_.find(key);
  }
  // The texture is reported only when Ready; Loading and Failed give 0.
  return {it->second.state == State::Ready ? it->second.texture : 0u, it->second.state};
}

void TextureCache::beginFrame() {
  // lookup sets used again for every canvas drawn in this frame.
  for (auto& [key, canvas] : canvases_) canvas.used = false;
}

void TextureCache::endFrame() {
  for (auto it = canvases_.begin(); it != canvases_.end();) {
    // An unused or expired canvas loses its GPU texture; a later lookup uploads it again.
    if (!it->second.used || it->second.image.expired()) {
      if (it->second.texture && gl_) gl_->glDeleteTextures(1, &it->second.texture);
      it = canvases_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace mobris::render
