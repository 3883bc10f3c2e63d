#pragma once
// What the viewport displays: soil in pots, the grid in free placement,
// automatic turning, wireframe and the strength of the environment light.
// Saved in the scene file under `visual`. Values read from a file are kept as
// they are (unknown keys included, so they are written back); the typed
// getters fall back to the default when a value has the wrong type.
#include "procedural/observable.h"
#include "procedural/value.h"

namespace mobris {

struct ViewerChange {
  Record before;
  Record after;
};

class ViewerSettings : public Observable<ViewerChange> {
 public:
  ViewerSettings();

  // {showSoil: true, showGrid: false, autoRotate: false, wireframe: false, envIntensity: 0.6}
  static Record defaults();

  // Every key, the five settings first, then any kept from a file.
  const Record& values() const { return values_; }
  bool showSoil() const;
  bool showGrid() const;
  bool autoRotate() const;
  bool wireframe() const;
  double envIntensity() const;
  // Quick low-resolution frames while the camera or an object moves, the
  // full picture drawn between events once still (true unless turned off;
  // kept in the file only once set).
  bool quickFrames() const;

  // Merges the given keys; observers are told once when anything changed.
  void set(const Record& partial);

 private:
  Record values_;
};

}  // namespace mobris
