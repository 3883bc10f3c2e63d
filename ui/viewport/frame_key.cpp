/*
 * Folds everything that decides a frame's picture into one 64-bit hash. A small byte hasher mixes
 * in, in a fixed order, the view size, the camera pose and lens, each render item, light and
 * overlay (each list preceded by its length), then the frame settings. Geometry and material are
 * taken by address, not by content.
 */
#include "ui/viewport/frame_key.h"

#include <string>


namespace mobris::viewport {

namespace {

// Running 64-bit hash: each byte is xored into the state, which is then multiplied by a fixed
// constant, so the result depends on byte order as well as byte values.
struct Hasher {
  std::uint64_t h = 1469598103934665603ull;
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  }
  // Hashes the raw object bytes, so it suits plain scalars and pointers; for a pointer the address
  // goes in, not the pointee.
  template <typename T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  void floats(const float* f, std::size_t n) { bytes(f, n * sizeof(float)); }
  // The length goes in first, so "ab" followed by "c" and "a" followed by "bc" hash differently.
  void text(const std::string& s) {
    value(s.size());
    bytes(s.data(), s.size());
  }
  void vec(const QVector3D& v) {
    const float f[3] = {v.x(), v.y(), v.z()};
    floats(f, 3);
  }
  void matrix(const QMatrix4x4& m) { floats(m.constData(), 16); }
};

}  // namespace

std::uint64_t frameKey(const render::RenderList& list, const render::FrameSettings& settings,
                       const render::Camera& camera, QSize size) {
  Hasher h;
  h.value(size.width());
  h.value(size.height());
  h.vec(camera.position);
  h.vec(camera.target);
  h.vec(camera.up);
  const float lens[3] = {camera.fovY, camera.nearPlane, camera.farPlane};
  h.floats(lens, 3);

  h.value(list.items.size());
  for (const render::RenderItem& item : list.items) {
    h.value(item.geometry.get());
    h.value(item.material.get());
    h.matrix(item.model);
    // Packs the two shadow flags into 0..3: cast alone gives 2, receive alone gives 1.
    h.value(static_cast<int>(item.castShadow) * 2 + static_cast<int>(item.receiveShadow));
  }
  h.value(list.pointLights.size());
  for (const render::PointLight& p : list.pointLights) {
    h.vec(p.position);
    const float f[6] = {float(p.color.r), float(p.color.g), float(p.color.b), p.intensity, p.decay, p.range};
    h.floats(f, 6);
  }
  h.value(list.overlays.size());
  for (const render::Overlay& o : list.overlays) {
    h.value(static_cast<int>(o.primitive));
    h.value(o.positions.size());
    h.floats(o.positions.data(), o.positions.size());
    h.text(o.color);
    h.value(o.opacity);
    h.matrix(o.model);
    h.value(o.depthTest);
  }

  h.value(settings.box.has_value());
  if (settings.box) {
    const StudioBox& b = *settings.box;
    const double d[6] = {b.cx, b.cz, b.span, b.height, b.minY, b.reach};
    h.bytes(d, sizeof d);
  }
  h.value(settings.envIntensity);
  const int flags[5] = {settings.wireframe, settings.grid.visible, settings.shadows, settings.catcher,
                        settings.backdrop};
  h.bytes(flags, sizeof flags);
  h.value(settings.grid.cellSize);
  h.value(settings.rig.has_value());
  if (settings.rig) {
    h.text(settings.rig->color);
    h.value(settings.rig->intensity);
    h.vec(settings.rig->from);
    h.value(settings.rig->ambient);
    h.text(settings.rig->background);
  }
  // 0 stands for "no picture".
  return h.h == 0 ? 1 : h.h;
}

}  // namespace mobris::viewport
