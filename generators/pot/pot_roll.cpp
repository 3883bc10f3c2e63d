/*
 * Rolls a pot's settings from a seed: type, variant, shape values, material and colours, and holds
 * the option tables the lookup functions return. generatePot builds one generator from the seed
 * and takes the type from its lock or from a forked draw. It drops a variant lock that is not one
 * of that type's variants, then rolls the shape from a stream forked by type and variant.
 * rollPotMaterial builds a fresh generator from the same seed, so the material and colours do not
 * depend on how many shape draws were made. potFits replays generatePot and checks the result
 * against pool allow lists wherever the locks leave a choice free.
 */
#include "generators/pot/pot_roll.h"

#include <algorithm>
#include <cmath>

#include "procedural/materials/library.h"
#include "procedural/rounding.h"

namespace mobris {

namespace {

using Weights = std::vector<std::pair<std::string, double>>;

// Each type lists its id, label, variants, stands and relative material weights for weightedId.
// Classico's weights sum to 139, so terracota carries 40 of 139; entries stay in this order, and
// the first entry is the fallback in rollPotMaterial.
const std::vector<PotType> kTypes = {
    {"classico",
     "Clássico",
     {{"terracota", "Terracota"},
      {"urna", "Urna"},
      {"anfora", "Ânfora"},
      {"sino", "Sino"},
      {"bojudo", "Bojudo"},
      {"taca", "Taça"},
      {"bacia", "Bacia"}},
     {"none", "prato", "pes"},
     {{"terracota", 40},
      {"esmaltada", 20},
      {"concreto", 15},
      {"fosca", 12},
      {"corten", 5},
      {"madeira", 4},
      {"vidro", 4},
      {"pedra", 10},
      {"arenito", 10},
      {"fibra", 6},
      {"cimento", 4},
      {"metal", 4},
      {"nogueira", 2},
      {"bambu", 1},
      {"pintado", 2}}},
    {"moderno",
     "Moderno",
     {{"facetado", "Facetado"},
      {"prisma", "Prisma"},
      {"canelado", "Canelado"},
      {"cubo", "Cubo"},
      {"ampulheta", "Ampulheta"},
      {"bicone", "Bicone"},
      {"anelado", "Anelado"},
      {"escalonado", "Escalonado"}},
     {"none", "pes", "suporte"},
     {{"concreto", 25},
      {"fosca", 25},
      {"esmaltada", 15},
      {"corten", 10},
      {"madeira", 10},
      {"vidro", 10},
      {"terracota", 5},
      {"cimento", 15},
      {"fibra", 14},
      {"pintado", 12},
      {"metal", 8},
      {"nogueira", 6},
      {"pedra", 5},
      {"bambu", 4},
      {"arenito", 3}}},
    {"minimal",
     "Minimalista",
     {{"cilindro", "Cilindro"},
      {"cone", "Cone"},
      {"tigela", "Tigela"},
      {"esfera", "Esfera"},
      {"ovo", "Ovo"},
      {"tulipa", "Tulipa"},
      {"bandeja", "Bandeja"},
      {"tronco", "Tronco"}},
     {"none", "prato", "pes", "suporte"},
     {{"fosca", 25},
      {"concreto", 20},
      {"vidro", 15},
      {"esmaltada", 15},
      {"madeira", 12},
      {"terracota", 8},
      {"corten", 5},
      {"fibra", 14},
      {"cimento", 12},
      {"pintado", 10},
      {"bambu", 7},
      {"metal", 7},
      {"nogueira", 6},
      {"pedra", 4},
      {"arenito", 3}}},
};

// The option tables below are returned as they stand by the getters and searched by potStandLabel.
const std::vector<PotOption> kStands = {
    {"none", "Nenhuma"}, {"prato", "Pratinho"}, {"pes", "Pés"}, {"suporte", "Suporte"}};
const std::vector<PotOption> kClassicRims = {{"none", "Lisa"}, {"band", "Aba"}, {"roll", "Rolete"}};
const std::vector<PotOption> kMinimalRims = {{"flat", "Reta"}, {"round", "Arredondada"}};
const std::vector<PotOption> kFluteShapes = {
    {"onda", "Onda"}, {"gomo", "Gomos"}, {"canal", "Canais"}, {"prega", "Pregas"}};
const std::vector<PotOption> kRibShapes = {{"onda", "Onda"}, {"gomo", "Gomos"}, {"canal", "Canais"}};


// For example, t = 0.4 between base 0.7 and 1 gives 0.82.
double lerp(double a, double b, double t) { return a + (b - a) * t; }


// U(a, b) and U(a, b, s) of the roll tables.
double U(Rng& e, double a, double b, double s = 0.01) { return e.range(a, b, s); }

std::string weightedId(Rng& e, const Weights& w) { return e.weighted(w); }

// Taking T explicitly lets a braced list such as {12, 16, 20} become a std::vector<double>, which
// template deduction cannot do from braces.
template <class T>
T pickOf(Rng& e, const std::vector<T>& list) {
  return e.pick(list);
}

// The allow list of one pool key (empty when absent).
const std::vector<std::string>& poolFor(const Pool& pool, std::string_view key) {
  // Function-local static, so the reference returned for a missing key stays valid after the call.
  static const std::vector<std::string> kNone;
  for (const auto& [k, list] : pool)
    if (k == key) return list;
  return kNone;
}

// A material is usable for a pot only when it is known and not marked furniture; any unknown id
// fails, which sends the caller to a weighted draw.
bool isPotMaterial(std::string_view id) {
  const MaterialDef* m = findMaterial(id);
  return m && !m->furniture;
}

std::string lockOf(const Locks& locks, std::string_view key) {
  // A key with no lock reads as auto.
  return locks.str(key, "auto");
}

Config rollClassic(Rng& e, const std::string& fixed) {
  // A non-empty fixed variant skips the draw, otherwise one is drawn with these relative weights.
  // An id that matches no branch below keeps all the defaults.
  std::string variant = !fixed.empty() ? fixed
                                       : weightedId(e, {{"terracota", 4},
                                                        {"urna", 3},
                                                        {"anfora", 3},
                                                        {"sino", 2},
                                                        {"bojudo", 3},
                                                        {"taca", 2},
                                                        {"bacia", 2}});
  // Radius, wall and soil are drawn before any variant-specific draw.
  double r = e.range(0.08, 0.2, 0.005);
  double wall = e.range(0.05, 0.09, 0.005);
  double soil = e.range(0.8, 0.92, 0.01);

  // Defaults for every key a variant leaves alone, so each classic Config has the same set of keys
  // whatever the variant.
  double height = 1.8 * r, base = 0.65, bellyPos = 0.4, belly = 0.8, neckPos = 0.75, neck = 0.9, top = 1;
  double footH = 0, footR = 0.6, rimH = 0.18, rimOut = 0.06, rings = 0, flutes = 0, fluteDepth = 0.06;
  double legs = 3, legH = 0.3;
  std::string rim = "band", stand = "none";

  if (variant == "terracota") {
    // Belly and neck sit 40% and 75% of the way from base to 1: base 0.7 gives belly 0.82 and neck
    // 0.925.
    height = r * U(e, 1.5, 2);
    base = U(e, 0.6, 0.74);
    belly = lerp(base, 1, 0.4);
    neck = lerp(base, 1, 0.75);
    rimH = U(e, 0.14, 0.24);
    rimOut = U(e, 0.05, 0.09);
    // The stand is drawn 7:2:1 among prato, none and pes; the other variants keep none unless they
    // draw their own.
    stand = weightedId(e, {{"prato", 7}, {"none", 2}, {"pes", 1}});
  } else if (variant == "urna") {
    height = r * U(e, 2, 2.8);
    base = U(e, 0.3, 0.45);
    bellyPos = U(e, 0.45, 0.62);
    belly = 1;
    neckPos = U(e, 0.82, 0.9);
    neck = U(e, 0.68, 0.85);
    top = U(e, 0.85, 1.05);
    footH = U(e, 0.14, 0.22);
    footR = U(e, 0.5, 0.68);
    rim = "roll";
    rimOut = U(e, 0.04, 0.07);
    rings = e.integer(0, 2);
    // Flutes come in one of four counts when the boolean passes, else 0; fluteDepth is drawn
    // either way.
    flutes = e.boolean(0.5) ? pickOf<double>(e, {12, 16, 20, 24}) : 0;
    fluteDepth = U(e, 0.04, 0.09);
  } else if (variant == "anfora") {
    height = r * U(e, 2.2, 3.2);
    base = U(e, 0.38, 0.55);
    bellyPos = U(e, 0.32, 0.5);
    belly = 1;
    neckPos = U(e, 0.78, 0.88);
    neck = U(e, 0.42, 0.62);
    // The top sits 0.1 to 0.22 above the neck, held in [0, 1]: neck 0.6 plus 0.2 gives 0.8.
    top = std::clamp(neck + U(e, 0.1, 0.22), 0.0, 1.0);
    footH = e.boolean(0.4) ? U(e, 0.04, 0.08) : 0;
    // The foot is 5% to 30% wider than the base, held in [0.3, 1]: base 0.38 × 1.05 gives 0.399.
    footR = std::clamp(base * U(e, 1.05, 1.3), 0.3, 1.0);
    rim = "roll";
    rimOut = U(e, 0.03, 0.05);
    rings = e.integer(0, 2);
  } else if (variant == "bojudo") {
    height = r * U(e, 1.5, 2);
    base = U(e, 0.45, 0.6);
    bellyPos = U(e, 0.4, 0.55);
    belly = 1;
    neckPos = U(e, 0.86, 0.92);
    neck = U(e, 0.5, 0.65);
    top = neck + U(e, 0, 0.08);
    footH = e.boolean(0.4) ? U(e, 0.04, 0.06) : 0;
    // footR is 8% wider than the base, so base 0.5 gives 0.54; it is set even when footH is 0.
    footR = std::clamp(1.08 * base, 0.3, 1.0);
    rim = "roll";
    rimOut = U(e, 0.025, 0.04);
    rings = e.integer(0, 1);
  } else if (variant == "taca") {
    height = r * U(e, 1.3, 1.8);
    // The foot here is 0.38 to 0.5, taller than in any other classic variant.
    footH = U(e, 0.38, 0.5);
    footR = U(e, 0.5, 0.66);
    base = U(e, 0.3, 0.38);
    bellyPos = 0.35;
    belly = U(e, 0.8, 0.9);
    neckPos = 0.8;
    neck = U(e, 0.96, 1);
    top = 1;
    rim = pickOf<std::string>(e, {"roll", "band"});
    rimH = U(e, 0.05, 0.08);
    rimOut = U(e, 0.03, 0.05);
    rings = e.integer(0, 1);
    flutes = e.boolean(0.5) ? pickOf<double>(e, {16, 20, 24}) : 0;
    fluteDepth = U(e, 0.04, 0.08);
  } else if (variant == "bacia") {
    height = r * U(e, 0.7, 1);
    base = U(e, 0.7, 0.82);
    // Belly and neck sit 0.03 and 0.02 above the terracota rule: base 0.76 gives belly 0.856 +
    // 0.03 = 0.886 and neck 0.94 + 0.02 = 0.96.
    belly = lerp(base, 1, 0.4) + 0.03;
    neck = lerp(base, 1, 0.75) + 0.02;
    rimH = U(e, 0.2, 0.3);
    rimOut = U(e, 0.04, 0.07);
    stand = weightedId(e, {{"prato", 6}, {"none", 3}, {"pes", 1}});
  } else if (variant == "sino") {
    height = r * U(e, 1.6, 2.3);
    base = U(e, 0.4, 0.58);
    bellyPos = 0.35;
    // Belly and neck fall below the straight line from base to 1: base 0.5 with draws 0.05 and
    // 0.04 gives belly 0.675 − 0.05 = 0.625 and neck 0.875 − 0.04 = 0.835.
    belly = lerp(base, 1, 0.35) - U(e, 0.03, 0.1);
    neckPos = 0.75;
    neck = lerp(base, 1, 0.75) - U(e, 0.02, 0.08);
    footH = e.boolean(0.5) ? U(e, 0.08, 0.14) : 0;
    footR = U(e, 0.5, 0.65);
    rim = pickOf<std::string>(e, {"roll", "band"});
    rimH = U(e, 0.06, 0.1);
    rimOut = U(e, 0.03, 0.06);
    rings = e.integer(0, 1);
    flutes = e.boolean(0.25) ? pickOf<double>(e, {16, 20, 24}) : 0;
    stand = weightedId(e, {{"none", 3}, {"prato", 1}});
  }

  // Height is the only value rounded here, to steps of 0.005: r 0.1 × 1.83 = 0.183 becomes 0.185.
  return Config{{"variant", variant},     {"radius", r},        {"height", roundToStep(height, 0.005)},
                {"base", base},           {"bellyPos", bellyPos}, {"belly", belly},
                {"neckPos", neckPos},     {"neck", neck},       {"top", top},
                {"footH", footH},         {"footR", footR},     {"rim", rim},
                {"rimH", rimH},           {"rimOut", rimOut},   {"rings", rings},
                {"flutes", flutes},       {"fluteDepth", fluteDepth}, {"wall", wall},
                {"soil", soil},           {"stand", stand},     {"legs", legs},
                {"legH", legH}};
}

Config rollModern(Rng& e, const std::string& fixed) {
  std::string variant = !fixed.empty() ? fixed
                                       : weightedId(e, {{"facetado", 3},
                                                        {"prisma", 3},
                                                        {"canelado", 4},
                                                        {"cubo", 3},
                                                        {"ampulheta", 2},
                                                        {"bicone", 3},
                                                        {"anelado", 3},
                                                        {"escalonado", 2}});
  // Radius, wall, soil, stand, leg count and leg height are drawn for every modern variant before
  // the branch, so the stand keys exist even when the stand is none.
  double r = e.range(0.07, 0.2, 0.005);
  double wall = e.range(0.05, 0.1, 0.005);
  double soil = U(e, 0.8, 0.92);
  std::string stand = weightedId(e, {{"none", 5}, {"pes", 2}, {"suporte", 3}});
  double legs = pickOf<double>(e, {3, 4});
  double legH = U(e, 0.25, 0.6);

  // Defaults for the keys of the other variants; every modern Config carries the same 27 keys.
  double height = 1.8 * r, base = 0.8, bulge = 0, sides = 6, facetRows = 3, twist = 0, round = 0;
  double flutes = 24, fluteDepth = 0.06, spiral = 0, fluteTop = 1, squareness = 6, aspect = 1;
  double carina = 0.45, top = 0.7, ribs = 8, ribDepth = 0.07, tiers = 3;
  std::string fluteShape = "onda", ribShape = "gomo";

  if (variant == "facetado") {
    height = r * U(e, 1.4, 2.2);
    sides = e.integer(5, 9);
    facetRows = e.integer(2, 4);
    base = U(e, 0.5, 0.8);
    bulge = U(e, 0, 0.25);
  } else if (variant == "prisma") {
    height = r * U(e, 1.3, 2.6);
    // 4 and 6 are each listed twice among the seven entries.
    sides = pickOf<double>(e, {3, 4, 4, 5, 6, 6, 8});
    base = U(e, 0.55, 1);
    bulge = e.boolean(0.3) ? U(e, -0.03, 0.1) : 0;
    // A twist goes either way: a sign from ±1 times 15 to 90 in steps of 5, so −1 × 45 gives −45.
    if (e.boolean(0.45)) {
      double sign = pickOf<double>(e, {-1, 1});
      twist = sign * U(e, 15, 90, 5);
    }
    round = e.boolean(0.4) ? U(e, 0.15, 0.6) : 0;
  } else if (variant == "canelado") {
    height = r * U(e, 1.3, 2.4);
    base = U(e, 0.6, 1);
    bulge = e.boolean(0.5) ? U(e, 0, 0.15) : 0;
    flutes = pickOf<double>(e, {12, 16, 20, 24, 32, 40, 48});
    fluteDepth = U(e, 0.03, 0.1);
    fluteShape = pickOf<std::string>(e, {"onda", "gomo", "canal", "prega"});
    if (e.boolean(0.3)) {
      double sign = pickOf<double>(e, {-1, 1});
      // The spiral follows the same rule: a sign times 0.1 to 0.5 in steps of 0.05.
      spiral = sign * U(e, 0.1, 0.5, 0.05);
    }
    // Flutes stop below the top (0.78 to 0.9) only when the 0.4 boolean passes, else they run to
    // 1.
    fluteTop = e.boolean(0.4) ? U(e, 0.78, 0.9) : 1;
  } else if (variant == "ampulheta") {
    height = r * U(e, 1.8, 2.6);
    base = U(e, 0.85, 1);
    // The bulge is negated, giving −0.15 to −0.3.
    bulge = -U(e, 0.15, 0.3);
  } else if (variant == "bicone") {
    height = r * U(e, 1.2, 1.9);
    base = U(e, 0.35, 0.6);
    carina = U(e, 0.3, 0.7);
    top = U(e, 0.5, 0.85);
  } else if (variant == "anelado") {
    height = r * U(e, 1.3, 2.3);
    base = U(e, 0.65, 1);
    bulge = e.boolean(0.4) ? U(e, 0, 0.12) : 0;
    ribs = e.integer(4, 12);
    ribDepth = U(e, 0.04, 0.11);
    ribShape = pickOf<std::string>(e, {"onda", "gomo", "canal"});
  } else if (variant == "escalonado") {
    height = r * U(e, 1.2, 2);
    base = U(e, 0.5, 0.75);
    tiers = e.integer(2, 5);
  } else if (variant == "cubo") {
    // Here squareness and aspect are drawn before height, and legs is set to 4 over the earlier
    // pick of 3 or 4.
    squareness = U(e, 4, 10, 0.5);
    aspect = e.boolean(0.3) ? U(e, 1.3, 2.4, 0.1) : 1;
    height = r * U(e, 1.4, 2.2);
    base = U(e, 0.8, 1);
    legs = 4;
  }

  return Config{{"variant", variant},
                {"radius", r},
                {"height", roundToStep(height, 0.005)},
                {"base", base},
                {"bulge", bulge},
                {"sides", sides},
                {"facetRows", facetRows},
                {"twist", twist},
                {"round", round},
                {"flutes", flutes},
                {"fluteDepth", fluteDepth},
                {"fluteShape", fluteShape},
                {"spiral", spiral},
                {"fluteTop", fluteTop},
                {"squareness", squareness},
                {"aspect", aspect},
                {"carina", carina},
                {"top", top},
                {"ribs", ribs},
                {"ribDepth", ribDepth},
                {"ribShape", ribShape},
                {"tiers", tiers},
                {"wall", wall},
                {"soil", soil},
                {"stand", stand},
                {"legs", legs},
                {"legH", legH}};
}

Config rollMinimal(Rng& e, const std::string& fixed) {
  std::string variant = !fixed.empty() ? fixed
                                       : weightedId(e, {{"cilindro", 4},
                                                        {"cone", 3},
                                                        {"tigela", 3},
                                                        {"esfera", 3},
                                                        {"ovo", 2},
                                                        {"tulipa", 3},
                                                        {"bandeja", 2},
                                                        {"tronco", 2}});
  double r = e.range(0.06, 0.2, 0.005);
  // Rim, wall, soil, stand, leg count and leg height are drawn for every minimal variant; some
  // variants then swap a stand below.
  std::string rim = pickOf<std::string>(e, {"flat", "round"});
  double wall = e.range(0.035, 0.07, 0.005);
  double soil = U(e, 0.8, 0.92);
  std::string stand = weightedId(e, {{"none", 4}, {"pes", 2}, {"suporte", 3}, {"prato", 2}});
  double legs = pickOf<double>(e, {3, 4});
  double legH = U(e, 0.25, 0.6);

  // radius differs from r only for tronco.
  double radius = r;
  double height = 1.8 * r, base = 0.95, fillet = 0.1, curve = 2, open = 0.65, cut = 0.45, egg = 1.5, flare = 1;

  if (variant == "cilindro") {
    height = r * U(e, 1.3, 2.4);
    base = U(e, 0.88, 1);
    // Either a tight fillet of 0.03 to 0.2 or a soft one of 0.3 to 0.8, chosen by the 0.5 boolean.
    fillet = e.boolean(0.5) ? U(e, 0.03, 0.2) : U(e, 0.3, 0.8);
  } else if (variant == "cone") {
    height = r * U(e, 1.5, 2.3);
    base = U(e, 0.45, 0.75);
    fillet = U(e, 0.03, 0.25);
  } else if (variant == "tigela") {
    height = r * U(e, 0.55, 0.95);
    base = U(e, 0.25, 0.5);
    curve = U(e, 1.7, 3.2, 0.1);
    // A prato stand becomes none here; ovo and esfera turn it into suporte, and tronco turns
    // suporte into none.
    if (stand == "prato") stand = "none";
  } else if (variant == "ovo") {
    height = r * U(e, 1.9, 2.4);
    open = U(e, 0.4, 0.6);
    cut = U(e, 0.3, 0.45);
    egg = U(e, 1.3, 1.8, 0.05);
    if (stand == "prato") stand = "suporte";
  } else if (variant == "tulipa") {
    height = r * U(e, 1.5, 2.3);
    base = U(e, 0.62, 0.82);
    fillet = U(e, 0.45, 0.9);
    flare = U(e, 1.8, 3.5, 0.1);
  } else if (variant == "bandeja") {
    height = r * U(e, 0.28, 0.45);
    base = U(e, 0.9, 1);
    fillet = U(e, 0.1, 0.3);
    soil = U(e, 0.7, 0.82);
    // The stand is drawn again from none and pes only, replacing the draw made above.
    stand = weightedId(e, {{"none", 3}, {"pes", 2}});
  } else if (variant == "tronco") {
    base = U(e, 1.25, 1.6);
    // radius × base comes back to r, within the 0.005 step: r 0.12 and base 1.5 give radius 0.08.
    // Height still uses the drawn r.
    radius = roundToStep(r / base, 0.005);
    height = r * U(e, 1.4, 2.1);
    fillet = U(e, 0.03, 0.2);
    if (stand == "suporte") stand = "none";
  } else if (variant == "esfera") {
    height = r * U(e, 1.4, 1.75);
    open = U(e, 0.5, 0.8);
    cut = U(e, 0.35, 0.6);
    if (stand == "prato") stand = "suporte";
  }

  return Config{{"variant", variant}, {"radius", radius}, {"height", roundToStep(height, 0.005)},
                {"base", base},       {"fillet", fillet}, {"curve", curve},
                {"open", open},       {"cut", cut},       {"egg", egg},
                {"flare", flare},     {"rim", rim},       {"wall", wall},
                {"soil", soil},       {"stand", stand},   {"legs", legs},
                {"legH", legH}};
}

}  // namespace

const std::vector<PotType>& potTypes() { return kTypes; }

// A linear search; any id outside the three types, auto included, gives nullptr.
const PotType* findPotType(std::string_view id) {
  for (const auto& t : kTypes)
    if (t.id == id) return &t;
  return nullptr;
}

const PotOption* findPotVariant(std::string_view type, std::string_view variant) {
  const PotType* t = findPotType(type);
  if (!t) return nullptr;
  for (const auto& v : t->variants)
    if (v.id == variant) return &v;
  return nullptr;
}

// An unknown stand id gives an empty label.
std::string potStandLabel(std::string_view stand) {
  for (const auto& s : kStands)
    if (s.id == stand) return s.label;
  return {};
}

const std::vector<PotOption>& potStandOptions() { return kStands; }
const std::vector<PotOption>& potClassicRimOptions() { return kClassicRims; }
const std::vector<PotOption>& potMinimalRimOptions() { return kMinimalRims; }
const std::vector<PotOption>& potFluteShapeOptions() { return kFluteShapes; }
const std::vector<PotOption>& potRibShapeOptions() { return kRibShapes; }

Locks potDefaultLocks() { return Locks{{"type", "auto"}, {"variant", "auto"}, {"material", "auto"}}; }

// Any type other than moderno or minimal, an unknown one included, rolls as classico.
Config rollPotShape(const std::string& type, Rng& e, const std::string& variant) {
  if (type == "moderno") return rollModern(e, variant);
  if (type == "minimal") return rollMinimal(e, variant);
  return rollClassic(e, variant);
}

Config generatePot(const std::string& seed, const Locks& locks) {
  Rng r = makeRng(seed);
  std::string type = lockOf(locks, "type");
  // A type lock that names no known type, auto included, is replaced by a pick from a stream
  // forked as tipo.
  if (!findPotType(type)) {
    Rng t = r.fork("tipo");
    type = pickOf<std::string>(t, {"classico", "moderno", "minimal"});
  }
  std::string variant = lockOf(locks, "variant");
  // A variant lock that is not one of the type's variants, auto included, is cleared so the shape
  // roll draws one.
  if (!findPotVariant(type, variant)) variant.clear();
  // The shape stream is named by type and locked variant: locking moderno/cubo uses
  // forma/moderno/cubo, while leaving it free uses forma/moderno/auto, so the two give different
  // draws.
  Rng e = r.fork("forma/" + type + "/" + (variant.empty() ? std::string("auto") : variant));

  Config config{{"type", type}};
  config.merge(rollPotShape(type, e, variant));
  // The material roll gets the seed rather than r and builds its own generator from it.
  config.merge(rollPotMaterial(seed, type, locks));
  return config;
}

Config rollPotMaterial(const std::string& seed, const std::string& type, const Locks& locks) {
  Rng r = makeRng(seed);
  std::string material = lockOf(locks, "material");
  // An unusable material lock is replaced by a weighted draw from the type's table; an unknown
  // type falls back to the first type.
  if (!isPotMaterial(material)) {
    const PotType* t = findPotType(type);
    if (!t) t = &kTypes.front();
    Rng m = r.fork("material");
    material = weightedId(m, t->materialWeights);
  }
  const MaterialDef* def = findMaterial(material);
  // The colour comes from the chosen material's palette, on a stream named after that material.
  Rng c = r.fork("cor/" + material);
  std::string color = std::string(c.pick(std::vector<std::string_view>(def->palette.begin(), def->palette.end())));
  Rng s = r.fork("suporte");
  // The stand colour always comes from the WOOD palette, whatever the pot's material.
  std::string standColor =
      std::string(s.pick(std::vector<std::string_view>(WOOD.palette.begin(), WOOD.palette.end())));
  return Config{{"material", material}, {"color", color}, {"standColor", standColor}};
}

std::vector<PoolEntry> potPool() {
  PoolEntry types{"potTypes", "Vasos", {}};
  for (const auto& t : kTypes) types.options.emplace_back(t.id, t.label);
  PoolEntry mats{"materials", "Materiais", {}};
  for (std::string_view id : potMaterialIds()) {
    const MaterialDef* def = findMaterial(id);
    // The label falls back to the id when findMaterial finds no entry.
    mats.options.emplace_back(std::string(id), std::string(def ? def->label : id));
  }
  return {types, mats};
}

bool potFits(const std::string& seed, const Locks* locks, const Pool& pool) {
  // Null locks mean the default locks, all auto.
  const Locks used = locks ? *locks : potDefaultLocks();
  const Config c = generatePot(seed, used);
  // Each check passes at once when its lock fixes a valid value; only a free choice has to be in
  // the pool's allow list. With type locked to moderno, typeOk holds whatever potTypes allows.
  bool typeOk = findPotType(lockOf(used, "type")) || allowed(poolFor(pool, "potTypes"), c.str("type"));
  bool matOk = isPotMaterial(lockOf(used, "material")) || allowed(poolFor(pool, "materials"), c.str("material"));
  return typeOk && matOk;
}

}  // namespace mobris
