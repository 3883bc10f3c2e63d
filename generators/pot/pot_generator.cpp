/*
 * Describes the pot generator for the editor. makePotPanel assembles the properties panel:
 * sections of sliders, selects and colour fields, many shown only when ConfigTest predicates on
 * type, variant or stand hold. potPanel builds it once, and the same instance is both the editor
 * panel and the field table effectiveConfig reads builds through. makePotGenerator then wires
 * generation, material rolling, building, shape key and slot materials into one Generator.
 */
#include "generators/pot/pot_generator.h"

#include <algorithm>

#include "core/objects.h"
#include "generators/pot/pot_build.h"
#include "generators/pot/pot_roll.h"

namespace mobris {

namespace {

// Keeps the list order and copies only ids and labels.
SchemaOptions toOptions(const std::vector<PotOption>& list) {
  SchemaOptions out;
  for (const auto& o : list) out.emplace_back(o.id, o.label);
  return out;
}

// "classico" is the fallback type: any type other than "moderno" or "minimal", an empty or unknown
// one included, counts as classic, so classic fields show by default.
ConfigTest typeIs(std::string type) {
  return [type](const Config& c) {
    const std::string t = c.str("type");
    if (type == "classico") return t != "moderno" && t != "minimal";
    return t == type;
  };
}

// Matches the variant exactly; a missing variant matches nothing.
ConfigTest variantIn(std::vector<std::string> variants) {
  return [variants](const Config& c) {
    return std::find(variants.begin(), variants.end(), c.str("variant")) != variants.end();
  };
}

// The complement of variantIn: true for an empty or unlisted variant.
ConfigTest variantNotIn(std::vector<std::string> variants) {
  return [variants](const Config& c) {
    return std::find(variants.begin(), variants.end(), c.str("variant")) == variants.end();
  };
}

// Same exact match as variantIn, on the "stand" key.
ConfigTest standIn(std::vector<std::string> stands) {
  return [stands](const Config& c) {
    return std::find(stands.begin(), stands.end(), c.str("stand")) != stands.end();
  };
}

// A slider for a plain factor (no unit shown).
SchemaField factor(std::string k, std::string label, double min, double max, double step = 0.01,
                   ConfigTest show = {}) {
  // An empty unit string keeps the slider unitless.
  return sliderField(std::move(k), std::move(label), min, max, step, "", std::move(show));
}

// A slider for a factor of the radius or height ("×").
SchemaField times(std::string k, std::string label, double min, double max, double step = 0.01,
                  ConfigTest show = {}) {
  return sliderField(std::move(k), std::move(label), min, max, step, "×", std::move(show));
}

// An unknown type shows its raw id instead of a label.
std::string typeLabel(const std::string& id) {
  const PotType* t = findPotType(id);
  return t ? t->label : id;
}

}  // namespace

// Unknown variants and materials show their raw config strings, so the footer never comes out
// blank.
RichText potFooter(const Config& c) {
  const std::string type = c.str("type");
  const PotOption* v = findPotVariant(type, c.str("variant"));
  const MaterialDef* m = findMaterial(c.str("material"));
  return {{typeLabel(type), true},
          {" · ", false},
          {v ? v->label : c.str("variant"), false},
          {" · ", false},
          {m ? std::string(m->label) : c.str("material"), false}};
}

namespace {

// Sections are pushed in display order. Three share the title "Silhueta", each gated by a
// different type, so at most one is visible.
PanelDescription makePotPanel() {
  PanelDescription panel;
  panel.title = "Vaso";
  panel.seedPhrase = "o mesmo vaso";

  // Type and form.
  {
    PanelSection s;
    s.title = "Tipo";
    ChoiceField type;
    // Lock and key share a name so locking the field pins the value it edits.
    type.lock = type.key = "type";
    type.label = "Tipo de vaso";
    for (const auto& t : potTypes()) type.options.emplace_back(t.id, t.label);
    ChoiceField variant;
    variant.lock = variant.key = "variant";
    variant.label = "Forma";
    variant.heading = "Forma";
    // The variant options follow the current type; an unknown type offers none.
    variant.optionsFn = [](const Config& c) {
      const PotType* t = findPotType(c.str("type"));
      return t ? toOptions(t->variants) : SchemaOptions{};
    };
    s.choices = {type, variant};
    s.hint = autoChoiceHint("Fixe uma opção para sortear só dentro dela.");
    panel.sections.push_back(std::move(s));
  }

  // Material and colour.
  {
    PanelSection s;
    s.title = "Material";
    MaterialField m;
    m.lock = m.key = "material";
    m.colorKey = "color";
    m.label = "Material";
    // Only the pot's own materials are offered.
    for (std::string_view id : potMaterialIds()) m.materials.emplace_back(id);
    m.autoText = "Auto · escolhido pela seed";
    m.autoHint = "a seed escolhe";
    s.materials = {m};
    SchemaField color = colorField("color", "Cor");
    // Glass materials relabel the colour as a tint.
    color.labelFn = [](const Config& c) {
      const MaterialDef* def = findMaterial(c.str("material"));
      return def && def->kind == "glass" ? std::string("Tom do vidro") : std::string("Cor");
    };
    s.fields = {color};
    panel.sections.push_back(std::move(s));
  }

  panel.sections.push_back(fieldSection(
      "Dimensões",
      {widened(sliderField("height", "Altura", 0.04, 0.8, 0.005, "m"), 0.01, 0.8),  // a bandeja rolls from 0.015
       sliderField("radius", "Raio", 0.03, 0.35, 0.005, "m"), times("wall", "Espessura da parede", 0.02, 0.2, 0.005),
       factor("soil", "Nível da terra", 0.3, 0.98)}));

  // Classic.
  const ConfigTest classic = typeIs("classico");
  // Every classic section carries the same classic test, so it hides together for modern and
  // minimal pots.
  panel.sections.push_back(
      fieldSection("Silhueta",
                   {times("base", "Raio da base", 0.2, 1.1), factor("bellyPos", "Altura do bojo", 0.1, 0.7),
                    times("belly", "Raio do bojo", 0.3, 1.2), factor("neckPos", "Altura do gargalo", 0.5, 0.95),
                    times("neck", "Raio do gargalo", 0.3, 1.2), times("top", "Raio da boca", 0.4, 1.3)},
                   classic));
  panel.sections.push_back(
      fieldSection("Pé",
                   {times("footH", "Altura do pé", 0, 0.6),
                    times("footR", "Raio do pé", 0.3, 1, 0.01, [](const Config& c) { return c.num("footH") > 0; })},
                   classic));
  // "rimH" needs a band rim and "rimOut" any rim. Counts use step 1 to stay integral.
  panel.sections.push_back(fieldSection(
      "Borda e detalhes",
      {selectField("rim", "Borda", toOptions(potClassicRimOptions())),
       times("rimH", "Altura da aba", 0.04, 0.3, 0.01, [](const Config& c) { return c.str("rim") == "band"; }),
       times("rimOut", "Saliência da borda", 0.01, 0.12, 0.01, [](const Config& c) { return c.str("rim") != "none"; }),
       factor("rings", "Frisos", 0, 3, 1), factor("flutes", "Gomos", 0, 32, 1),
       factor("fluteDepth", "Profundidade dos gomos", 0, 0.15, 0.01,
              [](const Config& c) { return c.num("flutes") > 0; })},
      classic));

  // Modern.
  const ConfigTest modern = typeIs("moderno");
  // Variant tests are built once and shared by the fields below.
  const ConfigTest bicone = variantIn({"bicone"});
  const ConfigTest canelado = variantIn({"canelado"});
  const ConfigTest anelado = variantIn({"anelado"});
  const ConfigTest prisma = variantIn({"prisma"});
  // The bulge hides for "bicone" and "escalonado"; "carina" and "top" show only for "bicone".
  panel.sections.push_back(
      fieldSection("Silhueta",
                   {widened(times("base", "Raio da base", 0.4, 1.2), 0.35, 1.2),  // a bicone rolls from 0.35
                    factor("bulge", "Barriga", -0.35, 0.3, 0.01, variantNotIn({"bicone", "escalonado"})),
                    factor("carina", "Altura da quina", 0.1, 0.9, 0.01, bicone),
                    times("top", "Raio da boca", 0.3, 1.2, 0.01, bicone)},
                   modern));
  {
    SchemaField fluteShape =
        selectField("fluteShape", "Perfil da canelura", toOptions(potFluteShapeOptions()), canelado);
    SchemaField ribShape = selectField("ribShape", "Perfil do anel", toOptions(potRibShapeOptions()), anelado);
    // Keys such as "flutes" and "fluteDepth" also appear among the classic fields with other
    // ranges. The type tests are exclusive, so only one version is visible at a time.
    panel.sections.push_back(fieldSection(
        "Geometria",
        {factor("sides", "Lados", 3, 12, 1, variantIn({"facetado", "prisma"})),
         factor("facetRows", "Fileiras de facetas", 1, 6, 1, variantIn({"facetado"})),
         sliderField("twist", "Torção", -180, 180, 5, "°", prisma),
         factor("round", "Suavizar quinas", 0, 1, 0.01, prisma), factor("flutes", "Caneluras", 6, 64, 1, canelado),
         factor("fluteDepth", "Profundidade", 0, 0.2, 0.01, canelado), fluteShape,
         factor("spiral", "Espiral (voltas)", -1, 1, 0.05, canelado),
         factor("fluteTop", "Caneluras até", 0.4, 1, 0.01, canelado), factor("ribs", "Anéis", 1, 20, 1, anelado),
         factor("ribDepth", "Profundidade", 0, 0.2, 0.01, anelado), ribShape,
         factor("tiers", "Degraus", 1, 8, 1, variantIn({"escalonado"})),
         factor("squareness", "Quadratura", 2.5, 12, 0.5, variantIn({"cubo"})),
         times("aspect", "Alongamento (jardineira)", 1, 3, 0.1, variantIn({"cubo"}))},
        modern));
  }

  // Minimal.
  {
    // The two round variants share the mouth-opening and ground-cut sliders.
    const ConfigTest round = variantIn({"esfera", "ovo"});
    panel.sections.push_back(
        fieldSection("Silhueta",
                     {times("base", "Raio da base", 0.2, 1.8, 0.01, variantNotIn({"esfera", "ovo"})),
                      factor("fillet", "Arredondar o fundo", 0, 1, 0.01, variantNotIn({"esfera", "ovo", "tigela"})),
                      factor("curve", "Curvatura", 1.3, 5, 0.1, variantIn({"tigela"})),
                      factor("flare", "Curva da parede", 0.4, 5, 0.1, variantNotIn({"esfera", "ovo", "tigela"})),
                      times("open", "Abertura da boca", 0.35, 0.95, 0.01, round),
                      times("cut", "Apoio no chão", 0.15, 0.8, 0.01, round),
                      factor("egg", "Formato de ovo", 1, 2.5, 0.05, variantIn({"ovo"})),
                      selectField("rim", "Borda", toOptions(potMinimalRimOptions()))},
                     typeIs("minimal")));
  }

  // Stand.
  {
    // The options come from the current type's stands. An unknown type falls back to the first
    // type in potTypes(), so the list is never empty because of the type.
    SchemaField stand = selectField("stand", "Base", {});
    stand.optionsFn = [](const Config& c) {
      const PotType* t = findPotType(c.str("type"));
      if (!t) t = &potTypes().front();
      SchemaOptions out;
      for (const auto& id : t->stands) out.emplace_back(id, potStandLabel(id));
      return out;
    };
    // The leg count and height apply to feet and to the wooden stand; the wood colour only to
    // "suporte".
    const ConfigTest raised = standIn({"pes", "suporte"});
    panel.sections.push_back(fieldSection(
        "Base", {stand, factor("legs", "Quantidade", 3, 6, 1, raised), times("legH", "Altura", 0.05, 1, 0.01, raised),
                 colorField("standColor", "Madeira do suporte", standIn({"suporte"}))}));
  }

  panel.footer = potFooter;
  return panel;
}

}  // namespace

// A function-local static builds the panel once on first use.
const PanelDescription& potPanel() {
  static const PanelDescription panel = makePotPanel();
  return panel;
}

Generator makePotGenerator(EditorContext& context) {
  Generator g;
  g.kind = "pot";
  g.label = "Vaso";
  g.yaml = "vaso";
  g.order = 10;
  g.icon = "pot";
  g.generate = generatePot;
  g.defaultLocks = potDefaultLocks();
  g.materials = {"material"};

  ObjectOptions options;
  options.materials = {"material"};
  // Only the material is rolled here, from the seed, the current type and the locks.
  options.roll = [](const std::string& seed, const Config& config, const Locks& locks) {
    return rollPotMaterial(seed, config.str("type"), locks);
  };
  // "variant" is listed as reset with "type", since the variant options depend on the type.
  options.resets = {{"type", {"variant"}}};
  g.create = defineObject(context, "pot", generatePot, potDefaultLocks(), options);

  g.fits = potFits;
  g.pool = potPool();

  // Copies the shared panel into the descriptor.
  g.panel = potPanel();
  g.build = buildPot;
  g.shapeKey = potShapeKey;
  g.mats = potSlotMaterials;
  return g;
}

}  // namespace mobris
