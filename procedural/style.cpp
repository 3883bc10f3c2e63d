/*
 * Holds the current style values and tells observers after each change, passing both the old and
 * the new state. Every mutator works on a candidate copy; set, load and setExtraPresets pass it
 * through commit, which renames the preset by scanning presets() for the four defining values
 * detail, bevel, flat and surface. apply and setPool write directly, because their preset id is
 * already right. Extra presets overlay the built-in list by id.
 */
#include "procedural/style.h"

#include <utility>

namespace mobris {

namespace {

// Defaults of the four defining values, used for whatever a preset leaves out.
const StyleValues& defaults() {
  static const StyleValues v;
  return v;
}

double presetDetail(const StylePreset& p) { return p.detail.value_or(defaults().detail); }
double presetBevel(const StylePreset& p) { return p.bevel.value_or(defaults().bevel); }
bool presetFlat(const StylePreset& p) { return p.flat.value_or(defaults().flat); }
std::string presetSurface(const StylePreset& p) { return p.surface.value_or(defaults().surface); }

StylePreset builtin(const char* id, const char* label, double detail, double bevel, bool flat,
                    const char* surface) {
  StylePreset p;
  p.id = id;
  p.label = label;
  p.detail = detail;
  p.bevel = bevel;
  p.flat = flat;
  p.surface = surface;
  return p;
}

void setPoolKey(Pool& pool, const std::string& key, std::vector<std::string> list) {
  for (auto& entry : pool) {
    // Replacing in place keeps an existing key's position; only new keys are appended.
    if (entry.first == key) {
      entry.second = std::move(list);
      return;
    }
  }
  pool.emplace_back(key, std::move(list));
}

}  // namespace

const std::vector<std::string>* poolList(const Pool& pool, const std::string& key) {
  for (const auto& entry : pool)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

const std::vector<StylePreset>& builtinPresets() {
  static const std::vector<StylePreset> presets = {
      builtin("realista", "Realista", 1, 0, false, "texturas"),
      builtin("suave", "Suave", 1.4, 0.002, false, "texturas"),
      builtin("estilizado", "Estilizado", 0.6, 0.004, false, "cores"),
      builtin("lowpoly", "Low poly", 0.3, 0.003, true, "cores"),
      builtin("argila", "Argila", 1, 0.002, false, "argila"),
  };
  return presets;
}

std::string surfaceLabel(const std::string& surface) {
  if (surface == "texturas") return "Texturas";
  if (surface == "cores") return "Cores chapadas";
  if (surface == "argila") return "Argila";
  return surface;
}

StyleStore::StyleStore() = default;

std::vector<StylePreset> StyleStore::presets() const {
  // Extra presets are merged over the built-in ones: one that reuses a built-in
  // id takes that preset's place, the others follow in their own order.
  std::vector<StylePreset> all = builtinPresets();
  for (const auto& extra : extra_) {
    bool replaced = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
      // When two extras share an id, the second replaces the first, which is already in the list
      // by then.
      if (all[i].id == extra.id) {
        all[i] = extra;
        replaced = true;
        break;
      }
    }
    if (!replaced) all.push_back(extra);
  }
  return all;
}

const StylePreset* StyleStore::findPreset(const std::string& id) const {
  // Extras are searched first, so an extra that reuses a built-in id shadows it, as it does in
  // presets().
  for (const auto& extra : extra_)
    if (extra.id == id) return &extra;
  for (const auto& p : builtinPresets())
    if (p.id == id) return &p;
  return nullptr;
}

void StyleStore::setExtraPresets(std::vector<StylePreset> extra) {
  extra_ = std::move(extra);
  // The list of presets changed, so the current values are recommitted to find which preset they
  // now match; observers hear of it only if the id changes.
  commit(v_);
}

std::string StyleStore::matchPreset() const {
  // Uses exact double equality on the four defining values; clay and pool play no part, and the
  // first match in presets() order wins.
  for (const auto& p : presets()) {
    if (presetDetail(p) == v_.detail && presetBevel(p) == v_.bevel && presetFlat(p) == v_.flat &&
        presetSurface(p) == v_.surface)
      return p.id;
  }
  return "personalizado";
}

void StyleStore::set(const StylePatch& partial) {
  StyleValues next = v_;
  // Only fields present in the patch change; the preset id is recomputed by commit, so an edit
  // that lands on a preset's values adopts its id.
  if (partial.detail) next.detail = *partial.detail;
  if (partial.bevel) next.bevel = *partial.bevel;
  if (partial.flat) next.flat = *partial.flat;
  if (partial.surface) next.surface = *partial.surface;
  if (partial.clay) next.clay = *partial.clay;
  if (partial.pool) next.pool = *partial.pool;
  commit(std::move(next));
}

void StyleStore::apply(const std::string& presetId) {
  const StylePreset* p = findPreset(presetId);
  if (!p) return;
  StyleValues next = v_;
  next.detail = presetDetail(*p);
  next.bevel = presetBevel(*p);
  next.flat = presetFlat(*p);
  next.surface = presetSurface(*p);
  // Clay and pool stay as they are unless the preset carries its own.
  if (p->clay) next.clay = *p->clay;
  if (p->pool) next.pool = *p->pool;
  next.preset = p->id;
  // commit() would recompute the preset; an applied preset keeps its own id.
  if (next == v_) return;
  StyleChange change{v_, next};
  v_ = std::move(next);
  notify(change);
}

void StyleStore::setPool(const std::string& key, std::vector<std::string> list) {
  StyleValues next = v_;
  setPoolKey(next.pool, key, std::move(list));
  // The preset id stays unchanged because the pool takes no part in matching.
  if (next == v_) return;
  StyleChange change{v_, next};
  v_ = std::move(next);
  notify(change);
}

void StyleStore::load(const StylePatch& saved) {
  // Starts from defaults rather than v_, so anything missing from the saved patch reverts to its
  // default; saved pools are merged key by key, and a repeated key keeps its last list.
  StyleValues next;  // defaults
  if (saved.detail) next.detail = *saved.detail;
  if (saved.bevel) next.bevel = *saved.bevel;
  if (saved.flat) next.flat = *saved.flat;
  if (saved.surface) next.surface = *saved.surface;
  if (saved.clay) next.clay = *saved.clay;
  if (saved.pool)
    for (const auto& [key, list] : *saved.pool) setPoolKey(next.pool, key, list);
  commit(std::move(next));
}

void StyleStore::commit(StyleValues next) {
  // Recompute the preset name from the four defining values of the new state.
  const StyleValues previous = v_;
  v_ = next;
  v_.preset = matchPreset();
  // The comparison includes the recomputed preset, so a change of the matched id alone still
  // notifies.
  if (v_ == previous) return;
  notify(StyleChange{previous, v_});
}

}  // namespace mobris
