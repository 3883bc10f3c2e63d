#pragma once
// Stores the camera pose a fixed delay after its last change, so a drag or a
// damping glide writes once when it settles.
#include <functional>

#include <QObject>
#include <QTimer>

#include "ui/render/render_types.h"

namespace mobris::viewport {

class CameraPersistence : public QObject {
  Q_OBJECT

 public:
  using Store = std::function<void(const render::Camera&)>;
  CameraPersistence(Store store, int delayMs, QObject* parent = nullptr);

  // The camera changed: (re)starts the delay.
  void changed(const render::Camera& camera);
  bool pending() const { return timer_.isActive(); }
  // Writes now when a change is waiting.
  void flush();

 private:
  Store store_;
  QTimer timer_;
  render::Camera last_;
};

}  // namespace mobris::viewport
