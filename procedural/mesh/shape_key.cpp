/*
 * Builds string keys for shape caches. The style quality's detail, bevel and flat are serialized
 * as a record. shapeKey serializes the configuration entries that survive a filter, then appends
 * "|" and the quality key.
 */
#include "procedural/mesh/shape_key.h"

namespace mobris {

std::string qualityKey(const Quality& q) {
  Record r{{"detail", q.detail}, {"bevel", q.bevel}, {"flat", q.flat}};
  return Value(std::move(r)).serialize();
}

bool isColorKey(std::string_view key) {
  return key == "color" || (key.size() >= 5 && key.substr(key.size() - 5) == "Color");
}

std::string shapeKey(const Config& config, const Quality& q, const KeyFilter& drop) {
  Record kept;
  for (std::size_t i = 0; i < config.size(); ++i) {
    const std::string& key = config.keyAt(i);
    // Without a filter, colour entries ("color" or any key ending in "Color") are left out of the
    // key.
    if (drop ? drop(key) : isColorKey(key)) continue;
    kept.set(key, config.valueAt(i));
  }
  return Value(std::move(kept)).serialize() + "|" + qualityKey(q);
}

}  // namespace mobris
