#pragma once
// The scene-wide style: preset, mesh quality triple, surface mode, clay colour
// and the pools that limit what new seeds may draw.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "procedural/observable.h"

namespace mobris {

// Ordered pool map: pool key -> allowed option ids (empty list allows everything).
using Pool = std::vector<std::pair<std::string, std::vector<std::string>>>;

const std::vector<std::string>* poolList(const Pool& pool, const std::string& key);

struct StylePreset {
  std::string id;
  std::string label;
  std::optional<double> detail;
  std::optional<double> bevel;
  std::optional<bool> flat;
  std::optional<std::string> surface;
  std::optional<std::string> clay;
  std::optional<Pool> pool;
  std::string pack;  // empty for the built-in presets
};

// The five built-in presets, in order.
const std::vector<StylePreset>& builtinPresets();

// Label of a surface mode ("Texturas", "Cores chapadas", "Argila").
std::string surfaceLabel(const std::string& surface);

struct Quality {
  double detail = 1;
  double bevel = 0;
  bool flat = false;
  bool operator==(const Quality&) const = default;
};

struct StyleValues {
  std::string preset = "realista";
  double detail = 1;
  double bevel = 0;
  bool flat = false;
  std::string surface = "texturas";
  std::string clay = "#d8d2c8";
  Pool pool;
  Quality quality() const { return {detail, bevel, flat}; }
  bool operator==(const StyleValues&) const = default;
};

// A partial style update (fields left empty are not touched).
struct StylePatch {
  std::optional<double> detail;
  std::optional<double> bevel;
  std::optional<bool> flat;
  std::optional<std::string> surface;
  std::optional<std::string> clay;
  std::optional<Pool> pool;
};

struct StyleChange {
  StyleValues before;
  StyleValues after;
};

class StyleStore : public Observable<StyleChange> {
 public:
  StyleStore();

  const StyleValues& values() const { return v_; }
  const std::string& preset() const { return v_.preset; }
  double detail() const { return v_.detail; }
  double bevel() const { return v_.bevel; }
  bool flat() const { return v_.flat; }
  const std::string& surface() const { return v_.surface; }
  const std::string& clay() const { return v_.clay; }
  const Pool& pool() const { return v_.pool; }
  Quality quality() const { return v_.quality(); }

  // Every preset: the built-in ones, then the extra (pack) presets in order.
  std::vector<StylePreset> presets() const;
  const StylePreset* findPreset(const std::string& id) const;
  // Extra presets (from packs); recomputes the preset name.
  void setExtraPresets(std::vector<StylePreset> extra);

  void set(const StylePatch& partial);
  void apply(const std::string& presetId);
  void setPool(const std::string& key, std::vector<std::string> list);
  // Start from the defaults, overlay the saved fields, merge the saved pool, recompute the preset.
  void load(const StylePatch& saved);

  // The id of the first preset whose four defining values equal the current ones, else "personalizado".
  std::string matchPreset() const;

 private:
  void commit(StyleValues next);
  StyleValues v_;
  std::vector<StylePreset> extra_;
};

}  // namespace mobris
