/*
 * Builds the effective config in three steps: it flattens the panel's sections into (section,
 * field) entries, collects each distinct key once in panel order, then checks every stored key
 * that some field describes. For each such key it picks the governing field against the config as
 * rewritten so far. The value is kept when that field's usable check accepts it, possibly rounded
 * or clamped. Otherwise the rolled value is tried, then the field's fallback, and if neither is
 * usable the key is dropped. Keys outside the panel are copied from the stored config unchanged.
 */
#include "core/effective_config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "procedural/rounding.h"

namespace mobris {

namespace {

using AnyField = std::variant<const ChoiceField*, const MaterialField*, const SchemaField*>;

struct Entry {
  const PanelSection* section;
  AnyField field;
};

const std::string& keyOf(const AnyField& f) {
  return std::visit(
      [](const auto* field) -> const std::string& {
        using T = std::decay_t<decltype(*field)>;
        if constexpr (std::is_same_v<T, SchemaField>)
          return field->k;
        else
          return field->configKey();
      },
      f);
}

// Only schema fields carry a visibility test, so choice and material fields count as shown
// whenever their section is.
bool fieldShown(const AnyField& f, const Config& c) {
  const auto* const* schema = std::get_if<const SchemaField*>(&f);
  return !schema || (*schema)->visible(c);
}

bool sectionShown(const PanelSection& s, const Config& c) { return !s.show || s.show(c); }

bool isOption(const SchemaOptions& options, const Value& v) {
  // Only text can name an option, so the number 3 fails even against an option whose id is the
  // text "3".
  if (!v.isText()) return false;
  return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == v.asText(); });
}

// The value as the build may use it, or nothing when it has to fall back.
std::optional<Value> usable(const SchemaField& f, const Value& v, const Config& c) {
  switch (f.kind) {
    case FieldKind::Select:
      if (isOption(f.optionsFor(c), v)) return v;
      return std::nullopt;
    case FieldKind::Color:
      if (isHexColor(v)) return v;
      return std::nullopt;
    case FieldKind::Toggle:
      if (v.isBool()) return v;
      return std::nullopt;
    // Slider and any unlisted kind: 7.5 on a count field with range 0..5 is rounded half up to 8
    // and then clamped to 5. A reversed range (lo > hi) skips the clamp and keeps the rounded
    // value.
    case FieldKind::Slider:
    default: {
      if (!v.isNumber() || !std::isfinite(v.asNumber())) return std::nullopt;
      double x = v.asNumber();
      if (f.count) x = roundHalfUp(x);
      const double lo = f.lowest(), hi = f.highest();
      if (lo <= hi) x = std::clamp(x, lo, hi);
      return Value(x);
    }
  }
}

std::optional<Value> usable(const ChoiceField& f, const Value& v, const Config& c) {
  if (isOption(f.optionsFor(c), v)) return v;
  return std::nullopt;
}

std::optional<Value> usable(const MaterialField& f, const Value& v, const Config&) {
  if (v.isText() && std::find(f.materials.begin(), f.materials.end(), v.asText()) != f.materials.end()) return v;
  return std::nullopt;
}

std::optional<Value> usableAny(const AnyField& f, const Value& v, const Config& c) {
  return std::visit([&](const auto* field) { return usable(*field, v, c); }, f);
}

const Value& fallbackOf(const AnyField& f) {
  return std::visit([](const auto* field) -> const Value& { return field->fallback; }, f);
}

// Every field of the description with its section, in panel order.
std::vector<Entry> entriesOf(const PanelDescription& panel) {
  std::vector<Entry> out;
  for (const PanelSection& s : panel.sections) {
    for (const auto& c : s.choices) out.push_back({&s, &c});
    for (const auto& m : s.materials) out.push_back({&s, &m});
    for (const auto& f : s.fields) out.push_back({&s, &f});
    // Rows hold a variant of field types, and each alternative is stored by address, so entries
    // point into the panel and stay valid only while it lives.
    for (const auto& row : s.rows) std::visit([&](const auto& field) { out.push_back({&s, &field}); }, row);
  }
  return out;
}

}  // namespace

bool isHexColor(const Value& value) {
  if (!value.isText()) return false;
  const std::string& t = value.asText();
  if (t.size() != 7 || t[0] != '#') return false;
  return std::all_of(t.begin() + 1, t.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
}

Config effectiveConfig(const Config& stored, const PanelDescription& panel, const Config* rolled) {
  const std::vector<Entry> entries = entriesOf(panel);
  std::vector<std::string> keys;
  // Keys keep the order of their first field, and a key shared by several sections is checked only
  // once.
  for (const Entry& e : entries)
    if (std::find(keys.begin(), keys.end(), keyOf(e.field)) == keys.end()) keys.push_back(keyOf(e.field));

  // Working on a copy means later keys judge section visibility and option lists against values
  // already corrected for earlier keys.
  Config eff = stored;
  for (const std::string& key : keys) {
    const Value* value = eff.find(key);
    if (!value) continue;
    // The field that governs the key: the first one shown for the config so
    // far, else the first in a shown section, else the first.
    const Entry* governing = nullptr;
    const Entry* inShownSection = nullptr;
    const Entry* first = nullptr;
    for (const Entry& e : entries) {
      if (keyOf(e.field) != key) continue;
      if (!first) first = &e;
      if (!sectionShown(*e.section, eff)) continue;
      if (!inShownSection) inShownSection = &e;
      if (fieldShown(e.field, eff)) {
        governing = &e;
        break;
      }
    }
    if (!governing) governing = inShownSection ? inShownSection : first;

    // An accepted value is still written back because a slider value may have been rounded or
    // clamped.
    if (auto ok = usableAny(governing->field, *value, eff)) {
      eff.set(key, std::move(*ok));
      continue;
    }
    std::optional<Value> replacement;
    // The rolled value must pass the same governing field's check, and an unusable rolled value
    // falls through to the fallback.
    if (const Value* r = rolled ? rolled->find(key) : nullptr) replacement = usableAny(governing->field, *r, eff);
    // A null fallback means the field has none, so it is skipped rather than tested.
    if (!replacement && !fallbackOf(governing->field).isNull())
      replacement = usableAny(governing->field, fallbackOf(governing->field), eff);
    if (replacement)
      eff.set(key, std::move(*replacement));
    else
      eff.erase(key);
  }
  return eff;
}

}  // namespace mobris
