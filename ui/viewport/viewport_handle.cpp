/*
 * Keeps the ViewportView snapshot that the exports read. update replaces the whole view with the
 * drawn camera and size. cameraMoved changes only the pose and lens of a view that is already
 * present.
 */
#include "ui/viewport/viewport_handle.h"

namespace mobris::viewport {

double ViewportView::aspect() const {
  // A zero or negative side would divide badly, so such sizes report 1.
  if (pixels.width() <= 0 || pixels.height() <= 0) return 1.0;
  return double(pixels.width()) / double(pixels.height());
}

void ViewportHandle::update(const render::Camera& camera, QSize pixels) {
  ViewportView view;
  view.position = camera.position;
  view.target = camera.target;
  view.fovY = camera.fovY;
  view.pixels = pixels;
  view_ = view;
}

void ViewportHandle::cameraMoved(const render::Camera& camera) {
  if (!view_) return;
  view_->position = camera.position;
  view_->target = camera.target;
  view_->fovY = camera.fovY;
}

}  // namespace mobris::viewport
