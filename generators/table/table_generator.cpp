/*
 * Describes the table's editor panel (sections, sliders, toggles, choices, their visibility
 * predicates and base-dependent labels) and the texts derived from a config: title, footer and
 * base messages. Every outward entry point (build, shape key, slot materials) first runs
 * tableEffectiveConfig, which drops an oversized path, maps the `caminho` shape to a followed
 * `ret` outline and resolves the config against the panel. The panel is built once and shared
 * through tablePanel. makeTableGenerator wires all of these into a Generator together with seeded
 * material rolling.
 */
#include "generators/table/table_generator.h"

#include <algorithm>

#include "core/effective_config.h"
#include "core/objects.h"
#include "core/path_edit.h"
#include "generators/table/table_geometry.h"
#include "generators/table/table_roll.h"
#include "procedural/mesh/color.h"
#include "procedural/mesh/shape_key.h"

namespace mobris {

namespace {

// Lower case of a label: ASCII and the accented capitals of Portuguese (UTF-8).
std::string lowerLabel(std::string s) {
  // ASCII capitals get +32; for the UTF-8 lead byte 0xC3 the continuation byte 0x80–0x9E (the
  // Latin-1 capitals) gets +0x20, except 0x97, the multiplication sign, so `É` (C3 89) becomes `é`
  // (C3 A9). ++i then skips the continuation byte, and bytes of other multibyte sequences are
  // never ≥ 'A' and ≤ 'Z', so they pass unchanged.
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto ch = static_cast<unsigned char>(s[i]);
    if (ch >= 'A' && ch <= 'Z') {
      s[i] = static_cast<char>(ch + 32);
    } else if (ch == 0xC3 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) s[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return s;
}

// Copies the table's option list into the schema's option type by range.
SchemaOptions options(const TableOptions& list) { return SchemaOptions(list.begin(), list.end()); }

// Any use without a label, including an empty one, falls back to `centro`, so style lists and
// titles always see a known use.
std::string useOf(const Config& c) {
  const std::string use = c.str("use");
  return tableUseLabel(use).empty() ? std::string("centro") : use;
}

// Short predicates used as field visibility conditions below.
bool pathMode(const Config& c) { return tablePathMode(c); }
bool shapeIs(const Config& c, std::string_view s) { return tableShape(c) == s; }
bool legged(const Config& c) { return isLeggedBase(c.str("legs")); }
bool straightLegs(const Config& c) { return isStraightLegBase(c.str("legs")); }
bool cabinet(const Config& c) { return tableEffectiveBase(c) == "armario"; }

// The legThick slider keeps one key but is labelled after the base it measures; unknown bases read
// as leg thickness.
std::string legThickLabel(const Config& c) {
  const std::string b = c.str("legs");
  if (b == "pedestal") return "Raio da coluna";
  if (b == "treno") return "Espessura do tubo";
  if (b == "grampo") return "Espessura da haste";
  if (b == "cruzada") return "Espessura das barras";
  if (b == "ripas") return "Largura das ripas";
  if (b == "c") return "Espessura da coluna";
  if (b == "armario") return "Espessura dos pés";
  return "Espessura das pernas";
}

// Same idea for the inset slider: for `bloco` it is the gap under the top, for `cascata` the shelf
// setback.
std::string insetLabel(const Config& c) {
  const std::string b = c.str("legs");
  if (b == "bloco") return "Fresta sob o tampo";
  if (b == "cascata") return "Recuo da prateleira";
  if (b == "ripas") return "Recuo das ripas";
  return "Recuo das pernas";
}

// The most a hand-edited file may ask for where the panel's range is narrower
// than what a build can still do in bounded work.
constexpr double kMaxCount = 64;
constexpr double kMaxSplay = 60;

// Sections are pushed in the order listed here: use, style, path, top, base, base messages,
// materials; the footer is set last.
PanelDescription makeTablePanel() {
  PanelDescription panel;
  panel.title = "Mesa";
  panel.titleFn = tableTitle;
  panel.seedPhrase = "a mesma mesa";

  {
    PanelSection s;
    s.title = "Tipo de mesa";
    ChoiceField use = plainChoice("use", "Tipo de mesa", options(tableUses()));
    use.lock = "use";
    s.choices = {use};
    s.hint = {{"Cada tipo tem os seus estilos e medidas: centro (sala), lateral ou de canto, jantar e aparador.", false}};
    panel.sections.push_back(std::move(s));
  }
  {
    PanelSection s;
    s.title = "Estilo";
    ChoiceField style;
    style.lock = style.key = "variant";
    style.label = "Estilo da mesa";
    // Style options are recomputed from the current use, so each use offers only its own styles.
    style.optionsFn = [](const Config& c) { return options(tableStyles(useOf(c))); };
    s.choices = {style};
    s.hint = {{"O estilo decide a forma, a base e os materiais que a seed sorteia. Tudo abaixo pode ser ajustado.", false}};
    panel.sections.push_back(std::move(s));
  }
  {
    PanelSection s;
    s.path = PathPlace{"a mesa", "no tampo", pathMode};
    panel.sections.push_back(std::move(s));
  }

  {
    SchemaField shape = selectField("shape", "Forma", options(tableShapes()));
    shape.fallback = "ret";
    SchemaField follow = toggleField("follow", "Seguir um caminho (L, T, curvas…)");
    follow.fallback = false;
    // Width shows outside path mode and for round tops even in path mode, where it is the band
    // width; otherwise a round top calls it the diameter.
    SchemaField width = sliderField("width", "Largura", 0.2, 2.6, 0.005, "m",
                                    [](const Config& c) { return !pathMode(c) || shapeIs(c, "redonda"); });
    width.labelFn = [](const Config& c) {
      if (shapeIs(c, "redonda")) return std::string(pathMode(c) ? "Largura da faixa" : "Diâmetro");
      return std::string("Largura");
    };
    // A round dining table rolls its depth (= its width) up to 1.3 m.
    SchemaField depth = widened(
        sliderField("depth", "Profundidade", 0.2, 1.2, 0.005, "m", [](const Config& c) { return !shapeIs(c, "redonda"); }),
        0.2, 1.3);
    // In path mode depth is the band width of the path top; it is hidden for round tops.
    depth.labelFn = [](const Config& c) { return std::string(pathMode(c) ? "Largura da faixa" : "Profundidade"); };
    // The turn choice only matters in path mode, and the curve radius only when turns are `suave`.
    SchemaField turn = selectField("turn", "Nas mudanças de direção", options(tableTurns()), pathMode);
    turn.fallback = "brusca";
    panel.sections.push_back(fieldSection(
        "Tampo",
        {shape, follow, width, depth, turn,
         sliderField("curve", "Raio das curvas", 0.02, 1.5, 0.01, "m",
                     [](const Config& c) { return pathMode(c) && c.str("turn") == "suave"; }),
         sliderField("height", "Altura da mesa", 0.2, 1, 0.005), sliderField("top", "Espessura do tampo", 0.006, 0.1, 0.001),
         sliderField("corner", "Raio dos cantos", 0, 0.3, 0.005, "m", [](const Config& c) { return shapeIs(c, "ret"); }),
         sliderField("edge", "Borda arredondada", 0, 0.03, 0.001), sliderField("rim", "Borda de bandeja", 0, 0.08, 0.002)}));
  }
  {
    SchemaField legs = selectField("legs", "Base", options(tableBases()));
    legs.fallback = "quadrada";
    // Leg count is asked only for legged bases on non-`ret` tops; a hand-edited file may go up to
    // kMaxCount.
    SchemaField legCount =
        widened(sliderField("legCount", "Pernas", 3, 6, 1, "",
                            [](const Config& c) { return legged(c) && !shapeIs(c, "ret"); }),
                3, kMaxCount);
    SchemaField rails = toggleField("rails", "Travessas entre as pernas", straightLegs);
    rails.fallback = false;
    // Hidden for the solid bases `bloco`, `caixa` and `cascata`.
    SchemaField legThick = sliderField("legThick", "Espessura das pernas", 0.008, 0.12, 0.001, "m", [](const Config& c) {
      const std::string b = c.str("legs");
      return b != "bloco" && b != "caixa" && b != "cascata";
    });
    legThick.labelFn = legThickLabel;
    // A straight cabinet takes a door count; a path-mode cabinet instead takes a door width and
    // the side the doors face.
    SchemaField doors = widened(
        sliderField("doors", "Portas", 1, 5, 1, "", [](const Config& c) { return cabinet(c) && !pathMode(c); }), 1, kMaxCount);
    SchemaField doorSide = selectField("doorSide", "Portas de que lado", options(tableDoorSides()),
                                       [](const Config& c) { return cabinet(c) && pathMode(c); });
    doorSide.fallback = "a";
    SchemaField inset =
        sliderField("inset", "Recuo das pernas", 0, 0.2, 0.005, "m", [](const Config& c) { return c.str("legs") != "caixa"; });
    inset.labelFn = insetLabel;
    // The shelf toggle appears for legged bases plus `treno` and `cascata`.
    SchemaField shelf = toggleField("shelf", "Prateleira embaixo", [](const Config& c) {
      const std::string b = c.str("legs");
      return legged(c) || b == "treno" || b == "cascata";
    });
    shelf.fallback = false;
    panel.sections.push_back(fieldSection(
        "Base",
        {legs, legCount, rails, legThick, doors,
         sliderField("doorW", "Largura das portas", 0.2, 0.9, 0.01, "m",
                     [](const Config& c) { return cabinet(c) && pathMode(c); }),
         doorSide, sliderField("plinth", "Altura dos pés", 0, 0.35, 0.005, "m", cabinet), inset,
         widened(sliderField("splay", "Inclinação das pernas", 0, 20, 0.5, "°", legged), 0, kMaxSplay),
         sliderField("apron", "Saia (altura)", 0, 0.15, 0.005, "m",
                     [](const Config& c) { return straightLegs(c) && (shapeIs(c, "ret") || pathMode(c)); }),
         shelf}));
  }
  {
    // A section with only a messages callback, showing why a chosen base was replaced.
    PanelSection s;
    s.messages = tableBaseMessages;
    panel.sections.push_back(std::move(s));
  }
  {
    PanelSection s;
    s.title = "Materiais";
    // Each material field shares its lock and key name and points at the colour field that goes
    // with it.
    MaterialField top;
    top.lock = top.key = "topMat";
    top.colorKey = "topColor";
    top.label = "Tampo";
    top.materials = tableTopMaterials();
    top.autoHint = "o estilo da mesa escolhe";
    SchemaField topColor = colorField("topColor", "Cor do tampo");
    // A glass top (`vidro`) relabels its colour as the glass tone.
    topColor.labelFn = [](const Config& c) {
      return std::string(c.str("topMat") == "vidro" ? "Tom do vidro" : "Cor do tampo");
    };
    MaterialField base;
    base.lock = base.key = "baseMat";
    base.colorKey = "baseColor";
    base.label = "Base";
    base.materials = tableBaseMaterials();
    base.autoHint = "o estilo da mesa escolhe";
    s.rows = {top, topColor, base, colorField("baseColor", "Cor da base")};
    panel.sections.push_back(std::move(s));
  }
  panel.footer = tableFooter;
  return panel;
}

// A valid hex colour in the config wins; otherwise the material's first colour; with an unknown
// material, white.
std::string colorOr(const Config& c, std::string_view key, std::string_view material) {
  const Value& v = c.get(key);
  if (isHexColor(v)) return v.asText();
  const MaterialDef* def = findMaterial(material);
  return std::string(def ? def->firstColor() : std::string_view("#ffffff"));
}

// Tile size of a material's texture, 0.3 m when the material is unknown (the same default the
// shape builders use).
double tileOf(const std::string& material) {
  const MaterialDef* def = findMaterial(material);
  return def ? def->tile : 0.3;
}

}  // namespace

// Built on first call; a function-local static is initialised once even with concurrent callers,
// and the returned reference lives for the whole program.
const PanelDescription& tablePanel() {
  static const PanelDescription panel = makeTablePanel();
  return panel;
}

// `centro` has a fixed title; any other use appends its label in lower case after "Mesa ".
std::string tableTitle(const Config& c) {
  const std::string use = useOf(c);
  if (use == "centro") return "Mesa de centro";
  return "Mesa " + lowerLabel(tableUseLabel(use));
}

// Style, base and top material each fall back to their raw key when no label is found; the base
// shown is the effective one, not the chosen one.
RichText tableFooter(const Config& c) {
  const std::string style = c.str("variant");
  const std::string label = tableStyleLabel(style);
  const MaterialDef* top = findMaterial(c.str("topMat"));
  RichText footer = {
      {"Mesa " + (label.empty() ? style : lowerLabel(label)), true},
      {" · " + tableBaseLabel(tableEffectiveBase(c)) + " · " + (top ? std::string(top->label) : c.str("topMat")), false}};
  // A drawn path the build cannot use is kept in the file, but the table
  // stands on the straight default: say so where the summary is read.
  if (pathMode(c)) {
    const std::string notice = pathNotice(c, "a mesa");
    if (!notice.empty()) footer.push_back({" · " + notice, false});
  }
  return footer;
}

// Empty when the chosen base (default `quadrada`) is the one actually built; else one message
// naming the chosen base and saying the table uses straight legs.
std::vector<RichText> tableBaseMessages(const Config& c) {
  const std::string chosen = c.str("legs", "quadrada");
  if (tableEffectiveBase(c) == chosen) return {};
  const std::string label = tableBaseLabel(chosen);
  return {{{(label.empty() ? chosen : label) + " não serve nesta forma de tampo: a mesa usa pernas retas.", false}}};
}

// Every key is copied; a `path` with more than kPathMaxPoints entries becomes an empty Value, so
// e.g. kPathMaxPoints + 1 points leave no path at all.
Config tableEffectiveConfig(const Config& config) {
  // A path longer than any usable one counts as none; it is not even copied.
  Config c;
  for (std::size_t i = 0; i < config.size(); ++i) {
    const Value& v = config.valueAt(i);
    const bool oversize = config.keyAt(i) == "path" && v.asArray().size() > static_cast<std::size_t>(kPathMaxPoints);
    c.set(config.keyAt(i), oversize ? Value() : v);
  }
  // The `caminho` shape is rewritten to a `ret` top that follows the path, before the panel
  // resolves defaults.
  if (c.str("shape") == "caminho") {
    c.set("shape", "ret");
    c.set("follow", true);
  }
  return effectiveConfig(c, tablePanel());
}

// Geometry is always built from the normalised config, never the raw one.
GeneratedMesh buildTable(const Config& config, const Quality& quality) {
  return buildTableGeometry(tableEffectiveConfig(config), quality);
}

// The same normalisation runs first, so configs that normalise alike give the same key; the tile
// sizes of both materials are appended because texture coordinates scale with them.
std::string tableShapeKey(const Config& config, const Quality& quality) {
  const Config c = tableEffectiveConfig(config);
  std::string key = shapeKey(c, quality, [](std::string_view k) {
    return k == "topMat" || k == "baseMat" || k == "topColor" || k == "baseColor" || k == "variant" || k == "use";
  });
  return key + "|" + formatNumber(tileOf(c.str("topMat"))) + "|" + formatNumber(tileOf(c.str("baseMat")));
}

// Three slots: top, base, and core, which uses the base material in the base colour shaded by 0.3;
// unset materials default to `madeira`.
SlotMaterials tableSlotMaterials(const Config& config) {
  const Config c = tableEffectiveConfig(config);
  const std::string top = c.str("topMat", "madeira");
  const std::string base = c.str("baseMat", "madeira");
  const std::string baseColor = colorOr(c, "baseColor", base);
  return {{"top", MaterialSpec::library(top, colorOr(c, "topColor", top))},
          {"base", MaterialSpec::library(base, baseColor)},
          {"core", MaterialSpec::library(base, shade(baseColor, 0.3))}};
}

Generator makeTableGenerator(EditorContext& context) {
  Generator g;
  g.kind = "table";
  g.label = "Mesa";
  g.yaml = "mesa";
  g.order = 40;
  g.icon = "table";
  g.generate = generateTable;
  g.defaultLocks = tableDefaultLocks();
  g.materials = {"topMat", "baseMat"};

  ObjectOptions opts;
  opts.materials = {"topMat", "baseMat"};
  // Materials are rolled from the seed and the current style, honouring the locks.
  opts.roll = [](const std::string& seed, const Config& config, const Locks& locks) {
    return rollTableMaterial(seed, config.str("variant"), locks);
  };
  // Lists `variant` as the field reset together with `use`, since the styles on offer depend on
  // the use.
  opts.resets = {{"use", {"variant"}}};
  g.create = defineObject(context, "table", generateTable, tableDefaultLocks(), opts);

  g.fits = tableFits;
  g.pool = tablePool();
  g.editPath = [](const Config& c) { return tablePathMode(c); };

  g.panel = tablePanel();
  g.build = buildTable;
  g.shapeKey = tableShapeKey;
  g.mats = tableSlotMaterials;
  return g;
}

}  // namespace mobris
