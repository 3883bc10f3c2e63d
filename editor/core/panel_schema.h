#pragma once
// A generator's properties panel described as data: sections of lockable
// choices, material pickers and parameter fields, plus the footer summary.
// The UI layer renders it; the core only describes what is shown and where
// each control reads and writes (a parameter field writes config[k] through
// `set`, a choice or material picker calls `setLock`).
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "procedural/value.h"

namespace mobris {

// (id, label) pairs in display order.
using SchemaOptions = std::vector<std::pair<std::string, std::string>>;
using ConfigTest = std::function<bool(const Config&)>;
using ConfigText = std::function<std::string(const Config&)>;
using ConfigOptions = std::function<SchemaOptions(const Config&)>;

// A short text with bold runs ("Auto" in bold, then the rest).
struct TextRun {
  std::string text;
  bool bold = false;
  bool operator==(const TextRun&) const = default;
};
using RichText = std::vector<TextRun>;

// Plain text of a rich text (runs joined).
inline std::string plainText(const RichText& text) {
  std::string out;
  for (const auto& run : text) out += run.text;
  return out;
}

enum class FieldKind { Slider, Select, Color, Toggle };

// One parameter control bound to config[k].
struct SchemaField {
  std::string k;
  std::string label;
  ConfigText labelFn;  // when set, the label depends on the config
  FieldKind kind = FieldKind::Slider;
  // Sliders.
  double min = 0;
  double max = 1;
  double step = 0.01;
  std::string unit = "m";
  // Selects.
  SchemaOptions options;
  ConfigOptions optionsFn;  // when set, the options depend on the config
  // Shown only when the test passes (always when empty).
  ConfigTest show;

  std::string labelFor(const Config& c) const { return labelFn ? labelFn(c) : label; }
  SchemaOptions optionsFor(const Config& c) const { return optionsFn ? optionsFn(c) : options; }
  bool visible(const Config& c) const { return !show || show(c); }
  // The unit as shown after the value: empty, or glued when it starts with
  // "×", "%" or "°", else after a blank.
  std::string unitSuffix() const {
    if (unit.empty()) return {};
    for (std::string_view glued : {"×", "%", "°"})
      if (std::string_view(unit).substr(0, glued.size()) == glued) return unit;
    return " " + unit;
  }
};

// Builders for the common field kinds.
inline SchemaField sliderField(std::string k, std::string label, double min, double max, double step = 0.01,
                               std::string unit = "m", ConfigTest show = {}) {
  SchemaField f;
  f.k = std::move(k);
  f.label = std::move(label);
  f.min = min;
  f.max = max;
  f.step = step;
  f.unit = std::move(unit);
  f.show = std::move(show);
  return f;
}

inline SchemaField selectField(std::string k, std::string label, SchemaOptions options, ConfigTest show = {}) {
  SchemaField f;
  f.k = std::move(k);
  f.label = std::move(label);
  f.kind = FieldKind::Select;
  f.options = std::move(options);
  f.unit.clear();
  f.show = std::move(show);
  return f;
}

inline SchemaField colorField(std::string k, std::string label, ConfigTest show = {}) {
  SchemaField f;
  f.k = std::move(k);
  f.label = std::move(label);
  f.kind = FieldKind::Color;
  f.unit.clear();
  f.show = std::move(show);
  return f;
}

inline SchemaField toggleField(std::string k, std::string label, ConfigTest show = {}) {
  SchemaField f;
  f.k = std::move(k);
  f.label = std::move(label);
  f.kind = FieldKind::Toggle;
  f.unit.clear();
  f.show = std::move(show);
  return f;
}

// A schema section: a title and its fields; hidden when no field is visible.
struct SchemaSection {
  std::string title;
  std::vector<SchemaField> fields;

  bool visible(const Config& c) const {
    for (const auto& f : fields)
      if (f.visible(c)) return true;
    return false;
  }
};
using ParameterSchema = std::vector<SchemaSection>;

// A lockable choice: a segmented control over ("auto", "Auto") and the
// options; its value is the lock, and the option equal to config[key] is
// highlighted as the one the seed picked. Choosing calls setLock(lock, id).
struct ChoiceField {
  std::string lock;
  std::string key;      // config key of the seed's pick (usually the lock key)
  std::string label;
  std::string heading;  // optional heading shown above the control
  SchemaOptions options;
  ConfigOptions optionsFn;  // when set, the options depend on the config

  SchemaOptions optionsFor(const Config& c) const { return optionsFn ? optionsFn(c) : options; }
};

// A lockable material picker over library materials; choosing calls
// setLock(lock, id). The thumbnail of the current material uses config[colorKey].
struct MaterialField {
  std::string lock;
  std::string key;       // config key of the current material (usually the lock key)
  std::string colorKey;  // config key of the current colour
  std::string label;
  std::vector<std::string> materials;  // material ids offered, in order
  std::string autoText = "Auto · escolhido pelo estilo";
  std::string autoHint = "o estilo da mesa escolhe";
};

// One panel section, drawn in this order: choices, material pickers,
// parameter fields, then the hint. Hidden when `show` fails, or when it holds
// only parameter fields and none is visible.
struct PanelSection {
  std::string title;
  std::vector<ChoiceField> choices;
  std::vector<MaterialField> materials;
  std::vector<SchemaField> fields;
  RichText hint;
  ConfigTest show;

  bool visible(const Config& c) const {
    if (show && !show(c)) return false;
    if (!choices.empty() || !materials.empty() || !hint.empty()) return true;
    for (const auto& f : fields)
      if (f.visible(c)) return true;
    return false;
  }
};

// The whole panel of a kind: header title (with the "Aleatório" button), the
// seed hint phrase, the sections after the transformation and seed sections,
// and the footer summary.
struct PanelDescription {
  std::string title;
  std::string seedPhrase;  // "o mesmo vaso": "A mesma seed gera sempre {phrase}. ..."
  std::vector<PanelSection> sections;
  std::function<RichText(const Config&)> footer;
};

// The standard hint of lockable choices: "Auto" in bold, then the explanation.
inline RichText autoChoiceHint(std::string extra = {}) {
  RichText t{{"Auto", true}, {" deixa a seed escolher (opção destacada em azul).", false}};
  if (!extra.empty()) t.back().text += " " + extra;
  return t;
}

}  // namespace mobris
