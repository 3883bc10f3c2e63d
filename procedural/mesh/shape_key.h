#pragma once
// The key that decides when a generator view rebuilds its mesh: the config
// without the keys that do not change geometry, joined with the quality triple.
#include <functional>
#include <string>
#include <string_view>

#include "procedural/style.h"
#include "procedural/value.h"

namespace mobris {

// Serialised quality triple, e.g. {"detail":1,"bevel":0,"flat":false}.
std::string qualityKey(const Quality& q);

// True for colour keys: `color` and every key ending in `Color`.
bool isColorKey(std::string_view key);

using KeyFilter = std::function<bool(std::string_view key)>;

// The config minus every key for which `drop` is true (colour keys when no
// filter is given), serialised, then "|" and the quality key.
std::string shapeKey(const Config& config, const Quality& q, const KeyFilter& drop = {});

}  // namespace mobris
