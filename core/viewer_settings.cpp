/*
 * Keeps the viewport settings as one Record started from the defaults; the getters read typed
 * values with fallbacks, and set merges keys and notifies observers with the before and after
 * records.
 */
#include "core/viewer_settings.h"

#include <cmath>

namespace mobris {

ViewerSettings::ViewerSettings() : values_(defaults()) {}

Record ViewerSettings::defaults() {
  return Record{{"showSoil", true},
                {"showGrid", false},
                {"autoRotate", false},
                {"wireframe", false},
                {"envIntensity", 0.6}};
}

bool ViewerSettings::showSoil() const { return values_.flag("showSoil", true); }
bool ViewerSettings::showGrid() const { return values_.flag("showGrid", false); }
bool ViewerSettings::autoRotate() const { return values_.flag("autoRotate", false); }
bool ViewerSettings::wireframe() const { return values_.flag("wireframe", false); }

bool ViewerSettings::quickFrames() const { return values_.flag("quickFrames", true); }

double ViewerSettings::envIntensity() const {
  double v = values_.num("envIntensity", 0.6);
  // A stored NaN or infinity gives the default as well, not only a value of the wrong type.
  return std::isfinite(v) ? v : 0.6;
}

void ViewerSettings::set(const Record& partial) {
  Record next = values_;
  next.merge(partial);
  // Merging values equal to the current ones changes nothing here, so observers are not told.
  if (Value(next).serialize() == Value(values_).serialize() && next.keys() == values_.keys()) return;
  ViewerChange change{values_, next};
  values_ = std::move(next);
  notify(change);
}

}  // namespace mobris
