#pragma once
// A generator's properties panel described as data: sections of lockable
// choices, material pickers and parameter fields, plus the footer summary.
// The UI layer renders it; the core only describes what is shown and where
// each control reads and writes (a parameter field writes config[k] through
// `set`, a choice or material picker calls `setLock`).
//
// The same description is the kind's field table: the effective config a
// build starts from (core/effective_config.h) reads the ranges, counts
// and options of these fields, so what the panel offers and what the build
// accepts cannot drift apart.
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "procedural/materials/preview.h"
#include "procedural/value.h"

namespace mobris {

class ObjectState;

// (id, label) pairs in display order.
using SchemaOptions = std::vector<std::pair<std::string, std::string>>;
using ConfigTest = std::function<bool(const Config&)>;
using ConfigText = std::function<std::string(const Config&)>;
using ConfigOptions = std::function<SchemaOptions(const Config&)>;
// (id, tooltip) of options shown but not choosable ("Em breve").
using DisabledOptions = std::vector<std::pair<std::string, std::string>>;
using ConfigDisabled = std::function<DisabledOptions(const Config&)>;

// A short text with bold runs ("Auto" in bold, then the rest).
struct TextRun {
  std::string text;
  bool bold = false;
  bool operator==(const TextRun&) const = default;
};
using RichText = std::vector<TextRun>;

using ConfigRichText = std::function<RichText(const Config&)>;
using ConfigMessages = std::function<std::vector<RichText>(const Config&)>;
// Lines read from the whole object (a composite's parts and statistics).
using ObjectMessages = std::function<std::vector<RichText>(const ObjectState&)>;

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
  // Whole numbers (sides, legs, flutes): rounded, halves up, before use.
  bool count = false;
  // What a build accepts, when wider than the slider (the kind's own rolls
  // can go past the slider's range); NaN means the slider's min or max.
  double lo = std::numeric_limits<double>::quiet_NaN();
  double hi = std::numeric_limits<double>::quiet_NaN();
  // Selects.
  SchemaOptions options;
  ConfigOptions optionsFn;  // when set, the options depend on the config
  ConfigDisabled disabled;  // options shown greyed out with a tooltip
  // What replaces a value the build cannot use (not finite, wrong type,
  // unknown option); null: the key is dropped and the build's own default applies.
  Value fallback;
  // Shown only when the test passes (always when empty).
  ConfigTest show;

  std::string labelFor(const Config& c) const { return labelFn ? labelFn(c) : label; }
  SchemaOptions optionsFor(const Config& c) const { return optionsFn ? optionsFn(c) : options; }
  DisabledOptions disabledFor(const Config& c) const { return disabled ? disabled(c) : DisabledOptions{}; }
  bool visible(const Config& c) const { return !show || show(c); }
  double lowest() const { return std::isnan(lo) ? min : lo; }
  double highest() const { return std::isnan(hi) ? max : hi; }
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
  f.count = step == 1;
  f.show = std::move(show);
  return f;
}

// The field with the range a build accepts widened to [lo, hi].
inline SchemaField widened(SchemaField f, double lo, double hi) {
  f.lo = lo;
  f.hi = hi;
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
// (Pack kinds describe their parameters this way; it becomes a PanelSection.)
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

// A choice shown as a picker with a thumbnail per option instead of a row of
// buttons (texture pickers). Thumbnails are cached as "<preview>/<id>/<colour>"
// and drawn from scene(id, colour), the colour being color(config).
using PreviewSceneFn = std::function<PreviewScene(const std::string& id, const std::string& color)>;
struct ChoicePicker {
  std::string preview;
  PreviewSceneFn scene;
  ConfigText color;
  std::string autoText = "Auto";  // sub-line while the lock is "auto"
  std::string autoHint;           // hint line of the "Auto" entry
};

// A lockable choice: a segmented control over ("auto", "Auto") and the
// options; its value is the lock, and the option equal to config[key] is
// highlighted as the one the seed picked. Choosing calls setLock(lock, id).
// With `picker` it is a picker with thumbnails over the same options.
//
// Without "Auto" (`autoOption` false) the control shows config[key] itself;
// choosing calls setLock(lock, id) when there is a lock, else writes
// config[key] through `set`.
struct ChoiceField {
  std::string lock;
  std::string key;      // config key of the seed's pick (usually the lock key)
  std::string label;
  std::string heading;  // optional heading shown above the control
  SchemaOptions options;
  ConfigOptions optionsFn;  // when set, the options depend on the config
  bool autoOption = true;
  ConfigDisabled disabled;  // options shown greyed out with a tooltip
  Value fallback;           // as SchemaField::fallback
  ConfigTest show;          // shown only when the test passes (always when empty)
  std::optional<ChoicePicker> picker;

  SchemaOptions optionsFor(const Config& c) const { return optionsFn ? optionsFn(c) : options; }
  DisabledOptions disabledFor(const Config& c) const { return disabled ? disabled(c) : DisabledOptions{}; }
  const std::string& configKey() const { return key.empty() ? lock : key; }
  bool visible(const Config& c) const { return !show || show(c); }
};

// A choice without "Auto" bound to config[key], written with `set`.
inline ChoiceField plainChoice(std::string key, std::string label, SchemaOptions options) {
  ChoiceField c;
  c.key = std::move(key);
  c.label = std::move(label);
  c.options = std::move(options);
  c.autoOption = false;
  return c;
}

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
  Value fallback;  // as SchemaField::fallback

  const std::string& configKey() const { return key.empty() ? lock : key; }
};

// One row of a section's ordered rows: material pickers and colour fields
// interleaved ("Tampo", "Cor do tampo", "Base", "Cor da base"), or any other
// control.
using PanelRow = std::variant<ChoiceField, MaterialField, SchemaField>;

// Where a kind's path editor shows its section (the object as "a mesa", the
// path as "no tampo"); drawn only while `show` passes.
struct PathPlace {
  std::string what;
  std::string where;
  ConfigTest show;
};

// One panel section, drawn in this order: choices, material pickers,
// parameter fields, the ordered rows, the messages (one paragraph each), then
// the hint. A section without a title is drawn without a header (a block of
// messages between two sections). Hidden when `show` fails, or when nothing
// in it is visible: no choice, picker, hint or path place, no visible field
// or row, and no message for the config.
struct PanelSection {
  std::string title;
  std::vector<ChoiceField> choices;
  std::vector<MaterialField> materials;
  std::vector<SchemaField> fields;
  RichText hint;
  ConfigTest show;
  ConfigRichText hintFn;  // when set, the hint depends on the config
  std::vector<PanelRow> rows;
  ConfigMessages messages;      // paragraphs that apply to the config, in order
  std::optional<PathPlace> path;  // the path editor's section goes here
  // Composites: lines of facts drawn first, read from the whole object.
  ObjectMessages facts;
  // Composites: a button (label, hint) that splits the node into its parts,
  // drawn last while the node is the only one selected.
  std::optional<std::pair<std::string, std::string>> splitAction;

  RichText hintFor(const Config& c) const { return hintFn ? hintFn(c) : hint; }
  std::vector<RichText> messagesFor(const Config& c) const {
    return messages ? messages(c) : std::vector<RichText>{};
  }

  bool visible(const Config& c) const {
    if (show && !show(c)) return false;
    if (!materials.empty() || !hintFor(c).empty()) return true;
    if (path && (!path->show || path->show(c))) return true;
    for (const auto& f : choices)
      if (f.visible(c)) return true;
    for (const auto& f : fields)
      if (f.visible(c)) return true;
    for (const auto& row : rows) {
      if (const auto* f = std::get_if<SchemaField>(&row); f && !f->visible(c)) continue;
      if (const auto* f = std::get_if<ChoiceField>(&row); f && !f->visible(c)) continue;
      return true;
    }
    return !messagesFor(c).empty();
  }
};

// A section of parameter fields only.
inline PanelSection fieldSection(std::string title, std::vector<SchemaField> fields, ConfigTest show = {}) {
  PanelSection s;
  s.title = std::move(title);
  s.fields = std::move(fields);
  s.show = std::move(show);
  return s;
}

// The whole panel of a kind: header title (with the "Aleatório" button), the
// seed hint phrase, the sections after the transformation and seed sections,
// and the footer summary.
struct PanelDescription {
  std::string title;
  ConfigText titleFn;      // when set, the title depends on the config ("Mesa de centro")
  std::string seedPhrase;  // "o mesmo vaso": "A mesma seed gera sempre {phrase}. ..."
  std::vector<PanelSection> sections;
  std::function<RichText(const Config&)> footer;

  std::string titleFor(const Config& c) const { return titleFn ? titleFn(c) : title; }
  bool empty() const { return title.empty() && !titleFn && sections.empty() && !footer; }
};

// Every field of a panel description with the section it sits in: each
// section's choices, material pickers, fields and rows, sections in order.
struct PanelFieldRef {
  const PanelSection* section = nullptr;
  std::variant<const ChoiceField*, const MaterialField*, const SchemaField*> field;

  const std::string& configKey() const {
    if (const auto* const* f = std::get_if<const SchemaField*>(&field)) return (*f)->k;
    if (const auto* const* c = std::get_if<const ChoiceField*>(&field)) return (*c)->configKey();
    return std::get<const MaterialField*>(field)->configKey();
  }
};

inline std::vector<PanelFieldRef> fieldsOf(const PanelDescription& panel) {
  std::vector<PanelFieldRef> out;
  for (const PanelSection& s : panel.sections) {
    for (const auto& c : s.choices) out.push_back({&s, &c});
    for (const auto& m : s.materials) out.push_back({&s, &m});
    for (const auto& f : s.fields) out.push_back({&s, &f});
    for (const auto& row : s.rows) std::visit([&](const auto& f) { out.push_back({&s, &f}); }, row);
  }
  return out;
}

// The standard hint of lockable choices: "Auto" in bold, then the explanation.
inline RichText autoChoiceHint(std::string extra = {}) {
  RichText t{{"Auto", true}, {" deixa a seed escolher (opção destacada em azul).", false}};
  if (!extra.empty()) t.back().text += " " + extra;
  return t;
}

}  // namespace mobris
