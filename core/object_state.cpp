/*
 * Gives ObjectState a stats setter that publishes only when the statistics actually change, plus
 * empty yaml and raw defaults that MissingObject overrides.
 */
#include "core/object_state.h"

namespace mobris {

void ObjectState::setStats(const Stats& stats) {
  if (stats_ && *stats_ == stats) return;
  stats_ = stats;
  publish(kFieldStats);
}

const std::string& ObjectState::yaml() const {
  static const std::string empty;
  return empty;
}

const Record& ObjectState::raw() const {
  static const Record empty;
  return empty;
}

}  // namespace mobris
