/*
 * Debounces camera saves: changed() keeps the newest pose and restarts a single-shot timer; its
 * timeout passes that pose to the store callback, and flush() does so at once, but only while the
 * timer runs.
 */
#include "ui/viewport/camera_persistence.h"

namespace mobris::viewport {

CameraPersistence::CameraPersistence(Store store, int delayMs, QObject* parent)
    : QObject(parent), store_(std::move(store)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);  // coarse timers may fire up to 5 % early
  timer_.setInterval(delayMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (store_) store_(last_);
  });
}

void CameraPersistence::changed(const render::Camera& camera) {
  last_ = camera;
  timer_.start();
}

void CameraPersistence::flush() {
  if (!timer_.isActive()) return;
  timer_.stop();
  if (store_) store_(last_);
}

}  // namespace mobris::viewport
