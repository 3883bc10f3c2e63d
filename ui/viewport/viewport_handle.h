#pragma once
// What the exports read of the live 3D view: the camera pose and lens, the
// orbit target and the drawing size in pixels. The viewport keeps it current
// on every frame, resize and camera move once it has been shown; before that
// the handle is empty and nothing is exported.
#include <optional>

#include <QSize>
#include <QVector3D>

#include "ui/render/render_types.h"

namespace mobris::viewport {

struct ViewportView {
  QVector3D position;  // camera position in floor coordinates
  QVector3D target;    // orbit target of the camera controls
  float fovY = 30.0f;  // vertical field of view, degrees
  QSize pixels;        // drawing size in device pixels

  // Drawing width / drawing height (1 for a degenerate size).
  double aspect() const;
  bool operator==(const ViewportView&) const = default;
};

class ViewportHandle {
 public:
  bool empty() const { return !view_.has_value(); }
  // Nothing until the viewport has drawn or been sized once.
  const std::optional<ViewportView>& view() const { return view_; }

  // Called by the viewport with the camera it draws and its drawing size.
  void update(const render::Camera& camera, QSize pixels);
  // A camera move between frames (keeps the last drawing size); ignored while
  // the handle is still empty, since the view has not been shown yet.
  void cameraMoved(const render::Camera& camera);
  // The view went away.
  void clear() { view_.reset(); }

 private:
  std::optional<ViewportView> view_;
};

}  // namespace mobris::viewport
