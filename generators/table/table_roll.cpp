/*
 * Rolls a table's config from a seed string in three stages. A style is drawn within a use taken
 * from the locks. A preset then sets every geometry field to a default, overwrites several with
 * draws, and applies the use's preamble and the style's own draws. Last, top and base materials
 * with their colours are picked. Each stage forks its generator from makeRng(seed) under its own
 * label, so one stage's draws do not shift another's. The option lists, label lookups and
 * base/shape fallbacks give callers and the geometry code one shared set of valid ids.
 */
#include "generators/table/table_roll.h"

#include <algorithm>
#include <functional>

#include "procedural/materials/library.h"
#include "procedural/random.h"

namespace mobris {

namespace {

using Weights = std::vector<std::pair<std::string, double>>;

// The draws a style makes after the defaults (and after its use's preamble).
using PresetFn = std::function<void(Rng& e, Config& c)>;

// A style as the roll sees it: `id` is what the `variant` lock and pool entries name, and `use`
// must equal a key of usesList for the style to appear in tableStyles and be drawable.
struct TableStyle {
  std::string id;
  std::string label;
  std::string use;
  Weights top;
  // When this is empty and the top drawn is "vidro", rollTableMaterial picks from a fixed list of
  // four materials instead of copying the top.
  Weights base;  // empty: the base takes the top's material
  // Runs on the same Rng as the defaults and preamble, so its draws continue that sequence; adding
  // or reordering a draw changes every later value for the same seed.
  PresetFn preset;
};

// Option lists live in functions so that they exist whenever they are first
// asked for, even from another file's static initialisation.
const TableOptions& usesList() {
  static const TableOptions list = {
      {"centro", "Centro"}, {"lateral", "Lateral / canto"}, {"jantar", "Jantar"}, {"aparador", "Aparador"}};
  return list;
}
const TableOptions& shapesList() {
  static const TableOptions list = {{"ret", "Retangular"}, {"oval", "Oval"}, {"redonda", "Redonda"}};
  return list;
}
const TableOptions& basesList() {
  // Thirteen base ids; "redonda" appears here and in shapesList with a separate meaning in each,
  // so lookups must go through the right list.
  static const TableOptions list = {{"quadrada", "Pernas retas"}, {"redonda", "Pernas roliças"},
                                    {"conica", "Pernas cônicas"}, {"pedestal", "Pedestal"},
                                    {"treno", "Trenó de metal"},  {"bloco", "Bloco maciço"},
                                    {"caixa", "Caixa aberta"},    {"grampo", "Pés grampo"},
                                    {"cruzada", "Cavalete em X"}, {"cascata", "Cascata"},
                                    {"ripas", "Ripas"},           {"c", "Tipo C"},
                                    {"armario", "Armário (portas)"}};
  return list;
}
const TableOptions& turnsList() {
  static const TableOptions list = {{"brusca", "Brusca"}, {"suave", "Suave"}};
  return list;
}
const TableOptions& doorSidesList() {
  static const TableOptions list = {{"a", "Um lado"}, {"b", "Outro lado"}, {"ambos", "Os dois lados"}};
  return list;
}
// Differs from baseMaterialsList only by "vidro", so a `baseMat` lock of "vidro" is not listed and
// the base is rolled instead.
const std::vector<std::string>& topMaterialsList() {
  static const std::vector<std::string> list = {"madeira", "nogueira", "teca",    "cerejeira", "carvalho", "compensado",
                                                "bambu",   "pintado",  "metal",   "esmaltada", "concreto", "cimento",
                                                "reboco",  "pedra",    "arenito", "fibra",     "vidro"};
  return list;
}
const std::vector<std::string>& baseMaterialsList() {
  static const std::vector<std::string> list = {"madeira", "nogueira", "teca",    "cerejeira", "carvalho", "compensado",
                                                "bambu",   "pintado",  "metal",   "esmaltada", "concreto", "cimento",
                                                "reboco",  "pedra",    "arenito", "fibra"};
  return list;
}

// r(a, b) and r(a, b, s) of the preset tables.
double r(Rng& e, double a, double b, double s = 0.005) { return e.range(a, b, s); }

std::string weightedId(Rng& e, const Weights& w) { return e.weighted(w); }

// Shapes the presets name.
constexpr const char* R = "redonda";
constexpr const char* O = "oval";
constexpr const char* RET = "ret";

// Draws nothing, so centro styles start from the shared defaults with the generator untouched.
void centroPreamble(Rng&, Config&) {}

// Sets a round square top; styles of this use that need another shape or size overwrite these keys
// afterwards.
void lateralPreamble(Rng& e, Config& c) {
  c.set("use", "lateral");
  c.set("height", r(e, 0.5, 0.6));
  c.set("shape", R);
  const double size = r(e, 0.4, 0.55);
  c.set("width", size);
  c.set("depth", size);
  c.set("top", r(e, 0.02, 0.035));
  c.set("inset", r(e, 0.03, 0.06));
  c.set("legThick", r(e, 0.025, 0.035));
}

void jantarPreamble(Rng& e, Config& c) {
  c.set("use", "jantar");
  c.set("height", r(e, 0.74, 0.77));
  c.set("width", r(e, 1.4, 2));
  c.set("depth", r(e, 0.8, 1));
  c.set("top", r(e, 0.03, 0.045));
  c.set("legThick", r(e, 0.055, 0.075));
  c.set("inset", r(e, 0.04, 0.08));
}

void aparadorPreamble(Rng& e, Config& c) {
  c.set("use", "aparador");
  c.set("height", r(e, 0.76, 0.86));
  c.set("width", r(e, 1, 1.6));
  c.set("depth", r(e, 0.3, 0.42));
  c.set("top", r(e, 0.025, 0.04));
  c.set("legThick", r(e, 0.03, 0.045));
  c.set("inset", r(e, 0.02, 0.05));
}

// Equal width and depth, used wherever a style makes the top round or square.
void setSquare(Config& c, double size) {
  c.set("width", size);
  c.set("depth", size);
}

// Order here fixes the order of each use's list in tableStyles and of the weights in
// rollTableStyle, so reordering changes which style a given seed rolls.
const std::vector<TableStyle>& styles() {
  static const std::vector<TableStyle> kStyles = {
      // Centre tables.
      {"retangular", "Retangular", "centro",
       {{"madeira", 4}, {"nogueira", 3}, {"bambu", 1}, {"pintado", 2}, {"vidro", 1}}, {},
       [](Rng& e, Config& c) {
         // The range draw happens only on the false branch, so the number of draws, and every
         // value after it, depends on this coin.
         c.set("corner", e.boolean(0.5) ? 0.0 : r(e, 0.005, 0.03));
         c.set("legs", weightedId(e, {{"quadrada", 3}, {"conica", 2}, {"redonda", 1}}));
         c.set("apron", e.boolean(0.5) ? r(e, 0.05, 0.1) : 0.0);
         c.set("shelf", e.boolean(0.4));
       }},
      {"redonda", "Redonda", "centro",
       {{"madeira", 3}, {"nogueira", 2}, {"esmaltada", 2}, {"pedra", 2}, {"vidro", 1}},
       {{"madeira", 2}, {"nogueira", 2}, {"pintado", 3}, {"metal", 1}},
       [](Rng& e, Config& c) {
         const std::string shape = e.boolean(0.3) ? O : R;
         c.set("shape", shape);
         const double w = r(e, 0.6, 0.95);
         c.set("width", w);
         // A round top reuses the width as depth; only an oval draws its own depth.
         c.set("depth", shape == O ? r(e, 0.45, 0.6) : w);
         c.set("top", r(e, 0.025, 0.04));
         c.set("edge", r(e, 0.003, 0.012, 0.001));
         const std::string legs = weightedId(e, {{"pedestal", 3}, {"conica", 2}, {"quadrada", 1}});
         c.set("legs", legs);
         // Only round tops choose between three and four legs; ovals keep four.
         c.set("legCount", shape == R ? e.pick(std::vector<double>{3, 4}) : 4.0);
         // Splay is drawn only for conica legs, which again makes the draw count depend on the
         // legs drawn.
         c.set("splay", legs == "conica" ? r(e, 3, 8, 0.5) : 0.0);
         c.set("inset", r(e, 0.06, 0.12));
         c.set("legThick", legs == "pedestal" ? r(e, 0.05, 0.09) : r(e, 0.03, 0.045));
       }},
      {"escandinava", "Escandinava", "centro", {{"madeira", 4}, {"bambu", 2}, {"pintado", 2}},
       {{"madeira", 4}, {"bambu", 2}},
       [](Rng& e, Config& c) {
         const std::string shape = weightedId(e, {{RET, 3}, {O, 2}, {R, 1}});
         c.set("shape", shape);
         if (shape == R) setSquare(c, r(e, 0.65, 0.9));
         c.set("corner", shape == RET ? r(e, 0.06, 0.16) : 0.0);
         c.set("top", r(e, 0.02, 0.032));
         c.set("edge", r(e, 0.004, 0.009, 0.001));
         c.set("legs", "conica");
         c.set("legCount", shape == R ? 3 : 4);
         c.set("legThick", r(e, 0.03, 0.042));
         c.set("inset", r(e, 0.07, 0.13));
         c.set("splay", r(e, 7, 13, 0.5));
         // The && short-circuits, so a round top consumes no draw here and takes no shelf.
         c.set("shelf", shape != R && e.boolean(0.25));
       }},
      {"industrial", "Industrial", "centro", {{"nogueira", 3}, {"madeira", 3}, {"cimento", 1}},
       {{"pintado", 4}, {"metal", 1}},
       [](Rng& e, Config& c) {
         c.set("top", r(e, 0.035, 0.06));
         c.set("edge", r(e, 0.001, 0.004, 0.001));
         const std::string legs = weightedId(e, {{"treno", 3}, {"quadrada", 1}});
         c.set("legs", legs);
         c.set("legThick", legs == "treno" ? r(e, 0.018, 0.03) : r(e, 0.03, 0.045));
         c.set("inset", r(e, 0.02, 0.06));
         c.set("shelf", e.boolean(0.5));
       }},
      {"bloco", "Bloco", "centro",
       {{"concreto", 3}, {"cimento", 2}, {"pedra", 2}, {"arenito", 2}, {"fibra", 2}, {"esmaltada", 2}, {"madeira", 1}},
       {},
       [](Rng& e, Config& c) {
         const std::string shape = weightedId(e, {{RET, 3}, {R, 2}});
         c.set("shape", shape);
         if (shape == R) setSquare(c, r(e, 0.6, 0.9));
         c.set("height", r(e, 0.3, 0.4));
         // For a round top the coin is not drawn at all, and corner is zero.
         c.set("corner", (shape == RET && e.boolean(0.5)) ? r(e, 0.01, 0.05) : 0.0);
         c.set("top", r(e, 0.025, 0.05));
         c.set("edge", r(e, 0.003, 0.012, 0.001));
         // Round tops take only "bloco"; "caixa" is one of the bases isRectangleOnlyBase lists.
         c.set("legs", shape == RET ? weightedId(e, {{"bloco", 3}, {"caixa", 2}}) : std::string("bloco"));
         c.set("inset", e.boolean(0.5) ? r(e, 0.005, 0.02) : 0.0);
       }},
      {"japonesa", "Japonesa", "centro", {{"madeira", 3}, {"nogueira", 3}, {"bambu", 2}, {"pintado", 1}}, {},
       [](Rng& e, Config& c) {
         const std::string shape = weightedId(e, {{RET, 3}, {R, 2}});
         c.set("shape", shape);
         if (shape == R) setSquare(c, r(e, 0.7, 0.95));
         c.set("height", r(e, 0.26, 0.33));
         c.set("top", r(e, 0.035, 0.055));
         c.set("edge", r(e, 0.002, 0.006, 0.001));
         c.set("corner", (shape == RET && e.boolean(0.5)) ? r(e, 0.005, 0.02) : 0.0);
         c.set("legThick", r(e, 0.05, 0.075));
         c.set("inset", r(e, 0.04, 0.08));
         c.set("apron", shape == RET ? r(e, 0.035, 0.06) : 0.0);
       }},
      {"rustica", "Rústica", "centro", {{"nogueira", 4}, {"madeira", 4}}, {},
       [](Rng& e, Config& c) {
         c.set("width", r(e, 1, 1.4));
         c.set("depth", r(e, 0.6, 0.75));
         c.set("top", r(e, 0.05, 0.08));
         c.set("edge", r(e, 0.003, 0.01, 0.001));
         const std::string legs = weightedId(e, {{"quadrada", 3}, {"cruzada", 2}});
         c.set("legs", legs);
         c.set("legThick", r(e, 0.07, 0.1));
         c.set("inset", r(e, 0.03, 0.06));
         // Rails and shelf exclude each other: the shelf is drawn only when legs are quadrada and
         // rails came out false, and no coin is drawn for cruzada legs.
         const bool rails = legs == "quadrada" && e.boolean(0.6);
         c.set("rails", rails);
         c.set("shelf", legs == "quadrada" && !rails && e.boolean(0.4));
       }},
      {"palito", "Pés palito", "centro",
       {{"nogueira", 4}, {"madeira", 3}, {"pintado", 1}, {"pedra", 1}, {"esmaltada", 1}},
       {{"pintado", 4}, {"metal", 2}},
       [](Rng& e, Config& c) {
         const std::string shape = weightedId(e, {{RET, 3}, {O, 2}, {R, 1}});
         c.set("shape", shape);
         if (shape == R) setSquare(c, r(e, 0.6, 0.85));
         // An oval draws only a new depth and keeps the width from the defaults.
         if (shape == O) c.set("depth", r(e, 0.5, 0.65));
         c.set("corner", shape == RET ? r(e, 0.02, 0.08) : 0.0);
         c.set("top", r(e, 0.02, 0.035));
         c.set("legs", "grampo");
         c.set("legCount", shape == R ? 3 : 4);
         c.set("legThick", r(e, 0.01, 0.014, 0.001));
         c.set("inset", r(e, 0.05, 0.1));
         c.set("shelf", e.boolean(0.2));
       }},
      {"bandeja", "Bandeja", "centro", {{"pintado", 3}, {"metal", 2}, {"madeira", 2}, {"esmaltada", 2}},
       {{"pintado", 3}, {"metal", 2}},
       [](Rng& e, Config& c) {
         const std::string shape = weightedId(e, {{R, 3}, {O, 1}, {RET, 2}});
         c.set("shape", shape);
         if (shape == R) setSquare(c, r(e, 0.5, 0.8));
         if (shape == O) {
           c.set("width", r(e, 0.7, 1));
           c.set("depth", r(e, 0.45, 0.6));
         }
         c.set("corner", shape == RET ? r(e, 0.03, 0.1) : 0.0);
         c.set("top", r(e, 0.012, 0.02, 0.001));
         c.set("rim", r(e, 0.025, 0.05));
         // A fixed edge, with no draw.
         c.set("edge", 0.001);
         const std::string legs = weightedId(e, {{"grampo", 2}, {"conica", 1}, {"redonda", 2}});
         c.set("legs", legs);
         c.set("legCount", shape == R ? 3 : 4);
         c.set("legThick", legs == "grampo" ? r(e, 0.01, 0.014, 0.001) : r(e, 0.02, 0.03));
         c.set("inset", r(e, 0.03, 0.06));
         // Hairpin legs get no splay; other legs draw 3 to 9.
         c.set("splay", legs == "grampo" ? 0.0 : r(e, 3, 9, 0.5));
         c.set("shelf", e.boolean(0.35));
       }},
      {"cascata", "Cascata", "centro",
       {{"nogueira", 3}, {"madeira", 3}, {"pedra", 2}, {"concreto", 2}, {"esmaltada", 1}, {"vidro", 1}}, {},
       [](Rng& e, Config& c) {
         c.set("top", r(e, 0.025, 0.05));
         c.set("edge", r(e, 0.001, 0.004, 0.001));
         c.set("legs", "cascata");
         c.set("inset", r(e, 0.06, 0.12));
         c.set("shelf", e.boolean(0.4));
       }},
      {"ripada", "Ripada", "centro", {{"madeira", 3}, {"nogueira", 3}, {"pedra", 2}, {"esmaltada", 1}},
       {{"madeira", 3}, {"nogueira", 3}, {"bambu", 1}},
       [](Rng& e, Config& c) {
         const std::string shape = weightedId(e, {{R, 3}, {O, 1}, {RET, 1}});
         c.set("shape", shape);
         if (shape == R) setSquare(c, r(e, 0.6, 0.9));
         if (shape == O) c.set("depth", r(e, 0.5, 0.65));
         c.set("corner", shape == RET ? r(e, 0.05, 0.12) : 0.0);
         c.set("height", r(e, 0.32, 0.42));
         c.set("top", r(e, 0.025, 0.04));
         c.set("edge", r(e, 0.004, 0.01, 0.001));
         c.set("legs", "ripas");
         c.set("legThick", r(e, 0.025, 0.045));
         c.set("inset", r(e, 0.02, 0.05));
       }},

      // Side tables.
      {"lat_pedestal", "Pedestal", "lateral", {{"pedra", 3}, {"madeira", 2}, {"nogueira", 2}, {"esmaltada", 1}},
       {{"metal", 2}, {"pintado", 2}, {"madeira", 1}},
       [](Rng& e, Config& c) {
         c.set("legs", "pedestal");
         c.set("legThick", r(e, 0.025, 0.045));
         c.set("edge", r(e, 0.003, 0.01, 0.001));
       }},
      {"lat_bandeja", "Bandeja", "lateral", {{"pintado", 3}, {"metal", 2}, {"madeira", 1}},
       {{"pintado", 3}, {"metal", 2}},
       [](Rng& e, Config& c) {
         // Round is the preamble's shape; only the rectangular branch overrides the size and draws
         // a corner.
         const std::string shape = weightedId(e, {{R, 3}, {RET, 1}});
         c.set("shape", shape);
         if (shape == RET) {
           const double w = r(e, 0.42, 0.5);
           setSquare(c, w);
           c.set("corner", r(e, 0.03, 0.08));
         }
         c.set("top", r(e, 0.012, 0.018, 0.001));
         c.set("rim", r(e, 0.02, 0.04));
         c.set("edge", 0.001);
         const std::string legs = weightedId(e, {{"grampo", 1}, {"redonda", 2}, {"conica", 1}});
         c.set("legs", legs);
         c.set("legCount", shape == R ? 3 : 4);
         c.set("legThick", legs == "grampo" ? r(e, 0.008, 0.012, 0.001) : r(e, 0.016, 0.024));
         c.set("splay", legs == "grampo" ? 0.0 : r(e, 3, 8, 0.5));
         c.set("shelf", e.boolean(0.35));
       }},
      {"lat_c", "Tipo C", "lateral", {{"madeira", 2}, {"nogueira", 2}, {"pedra", 1}, {"vidro", 1}},
       {{"pintado", 3}, {"metal", 2}},
       [](Rng& e, Config& c) {
         const std::string shape = weightedId(e, {{RET, 2}, {R, 1}});
         c.set("shape", shape);
         if (shape == RET) {
           c.set("width", r(e, 0.4, 0.5));
           c.set("depth", r(e, 0.3, 0.38));
           c.set("corner", r(e, 0, 0.03));
         }
         c.set("height", r(e, 0.55, 0.65));
         c.set("top", r(e, 0.015, 0.03, 0.001));
         c.set("legs", "c");
         c.set("legThick", r(e, 0.016, 0.026, 0.001));
         c.set("inset", r(e, 0, 0.02));
       }},
      {"lat_tambor", "Tambor", "lateral", {{"madeira", 2}, {"concreto", 2}, {"pedra", 1}, {"esmaltada", 1}}, {},
       [](Rng& e, Config& c) {
         setSquare(c, r(e, 0.36, 0.48));
         c.set("height", r(e, 0.45, 0.55));
         const std::string legs = weightedId(e, {{"bloco", 2}, {"ripas", 1}});
         c.set("legs", legs);
         c.set("legThick", r(e, 0.02, 0.035));
         // For bloco the inset is zero on one side of the coin; for ripas it is always drawn, from
         // 0.01 to 0.03.
         c.set("inset", legs == "bloco" ? (e.boolean(0.5) ? r(e, 0.005, 0.02) : 0.0) : r(e, 0.01, 0.03));
         c.set("edge", r(e, 0.004, 0.012, 0.001));
       }},
      {"lat_prateleira", "Com prateleira", "lateral",
       {{"madeira", 3}, {"nogueira", 2}, {"carvalho", 2}, {"pintado", 1}}, {},
       [](Rng& e, Config& c) {
         // Overrides the preamble's round shape, so this style's top is always rectangular.
         c.set("shape", RET);
         c.set("width", r(e, 0.4, 0.5));
         c.set("depth", r(e, 0.36, 0.45));
         c.set("corner", e.boolean(0.5) ? 0.0 : r(e, 0.005, 0.02));
         c.set("legs", weightedId(e, {{"quadrada", 2}, {"conica", 1}}));
         c.set("legThick", r(e, 0.025, 0.035));
         c.set("inset", r(e, 0.01, 0.03));
         c.set("shelf", true);
         c.set("rails", e.boolean(0.3));
       }},
      {"lat_tripe", "Tripé", "lateral", {{"madeira", 3}, {"nogueira", 2}, {"teca", 1}, {"pedra", 1}},
       {{"madeira", 3}, {"nogueira", 2}},
       [](Rng& e, Config& c) {
         setSquare(c, r(e, 0.35, 0.48));
         c.set("legs", "conica");
         // Keeps the preamble's round shape and square size.
         c.set("legCount", 3);
         c.set("splay", r(e, 6, 12, 0.5));
         c.set("legThick", r(e, 0.026, 0.034));
         c.set("inset", r(e, 0.04, 0.07));
         c.set("edge", r(e, 0.003, 0.008, 0.001));
       }},

      // Dining tables.
      {"jan_classica", "Clássica", "jantar", {{"madeira", 3}, {"nogueira", 3}, {"cerejeira", 2}}, {},
       [](Rng& e, Config& c) {
         c.set("corner", e.boolean(0.5) ? 0.0 : r(e, 0.005, 0.02));
         c.set("legs", weightedId(e, {{"quadrada", 3}, {"conica", 1}}));
         c.set("apron", r(e, 0.07, 0.11));
         c.set("inset", r(e, 0.03, 0.06));
       }},
      {"jan_escandinava", "Escandinava", "jantar", {{"carvalho", 3}, {"madeira", 3}, {"pintado", 1}},
       {{"carvalho", 3}, {"madeira", 3}},
       [](Rng& e, Config& c) {
         const std::string shape = weightedId(e, {{RET, 3}, {O, 1}});
         c.set("shape", shape);
         c.set("corner", shape == RET ? r(e, 0.08, 0.2) : 0.0);
         c.set("top", r(e, 0.025, 0.035));
         c.set("legs", "conica");
         c.set("legThick", r(e, 0.042, 0.055));
         c.set("inset", r(e, 0.1, 0.16));
         c.set("splay", r(e, 5, 9, 0.5));
         c.set("edge", r(e, 0.004, 0.009, 0.001));
       }},
      {"jan_redonda", "Redonda (pedestal)", "jantar",
       {{"madeira", 2}, {"pedra", 2}, {"nogueira", 2}, {"esmaltada", 1}, {"vidro", 1}},
       {{"pintado", 2}, {"madeira", 2}, {"metal", 1}},
       [](Rng& e, Config& c) {
         c.set("shape", R);
         // A square size from 1 to 1.3, so width and depth match for the round top.
         setSquare(c, r(e, 1, 1.3));
         c.set("legs", "pedestal");
         c.set("legThick", r(e, 0.07, 0.11));
         c.set("edge", r(e, 0.004, 0.012, 0.001));
       }},
      {"jan_industrial", "Industrial", "jantar", {{"nogueira", 3}, {"madeira", 3}, {"teca", 1}},
       {{"pintado", 4}, {"metal", 1}},
       [](Rng& e, Config& c) {
         c.set("width", r(e, 1.6, 2.2));
         c.set("top", r(e, 0.045, 0.07));
         c.set("legs", "treno");
         c.set("legThick", r(e, 0.04, 0.06));
         c.set("inset", r(e, 0.05, 0.1));
         c.set("edge", r(e, 0.001, 0.004, 0.001));
       }},
      {"jan_cavalete", "Cavalete", "jantar", {{"madeira", 3}, {"nogueira", 3}, {"carvalho", 1}}, {},
       [](Rng& e, Config& c) {
         c.set("width", r(e, 1.6, 2.2));
         c.set("top", r(e, 0.04, 0.06));
         c.set("legs", "cruzada");
         c.set("legThick", r(e, 0.05, 0.07));
         c.set("inset", r(e, 0.12, 0.2));
       }},
      {"jan_cascata", "Cascata", "jantar", {{"nogueira", 3}, {"pedra", 2}, {"madeira", 2}, {"concreto", 1}}, {},
       [](Rng& e, Config& c) {
         c.set("width", r(e, 1.6, 2));
         c.set("top", r(e, 0.04, 0.06));
         c.set("legs", "cascata");
         c.set("edge", r(e, 0.001, 0.004, 0.001));
         c.set("inset", r(e, 0.1, 0.2));
       }},
      {"jan_oval", "Oval", "jantar", {{"madeira", 2}, {"carvalho", 2}, {"nogueira", 2}, {"pintado", 1}},
       {{"madeira", 2}, {"carvalho", 2}, {"pintado", 1}},
       [](Rng& e, Config& c) {
         c.set("shape", O);
         c.set("width", r(e, 1.6, 2));
         c.set("depth", r(e, 0.9, 1.05));
         const std::string legs = weightedId(e, {{"redonda", 2}, {"conica", 2}});
         c.set("legs", legs);
         // The list repeats 4, so six legs is the rarer pick.
         c.set("legCount", e.pick(std::vector<double>{4, 4, 6}));
         c.set("legThick", r(e, 0.045, 0.06));
         c.set("inset", r(e, 0.12, 0.2));
         c.set("splay", legs == "conica" ? r(e, 3, 7, 0.5) : 0.0);
       }},

      // Sideboards.
      {"apa_console", "Console", "aparador", {{"madeira", 2}, {"nogueira", 2}, {"pedra", 1}, {"vidro", 1}},
       {{"pintado", 2}, {"metal", 2}, {"madeira", 1}},
       [](Rng& e, Config& c) {
         c.set("legs", weightedId(e, {{"quadrada", 2}, {"conica", 1}, {"redonda", 1}}));
         c.set("legThick", r(e, 0.025, 0.035));
         c.set("apron", e.boolean(0.6) ? r(e, 0.06, 0.1) : 0.0);
         c.set("shelf", true);
       }},
      {"apa_buffet", "Buffet (portas)", "aparador", {{"nogueira", 3}, {"madeira", 2}, {"teca", 2}, {"carvalho", 1}},
       {},
       [](Rng& e, Config& c) {
         c.set("height", r(e, 0.72, 0.85));
         c.set("width", r(e, 1.4, 1.9));
         c.set("depth", r(e, 0.4, 0.5));
         c.set("legs", "armario");
         c.set("doors", e.integer(2, 4));
         // Zero plinth on one side of the coin, otherwise 0.1 to 0.2.
         c.set("plinth", e.boolean(0.2) ? 0.0 : r(e, 0.1, 0.2));
         c.set("legThick", r(e, 0.03, 0.045));
         c.set("inset", r(e, 0.01, 0.03));
         c.set("edge", r(e, 0.002, 0.006, 0.001));
       }},
      {"apa_cascata", "Cascata", "aparador", {{"nogueira", 2}, {"pedra", 2}, {"madeira", 2}, {"esmaltada", 1}}, {},
       [](Rng& e, Config& c) {
         c.set("legs", "cascata");
         c.set("top", r(e, 0.03, 0.05));
         c.set("inset", r(e, 0.04, 0.08));
         c.set("shelf", e.boolean(0.6));
       }},
      {"apa_grampo", "Pés palito", "aparador", {{"nogueira", 3}, {"madeira", 2}, {"teca", 1}},
       {{"pintado", 3}, {"metal", 2}},
       [](Rng& e, Config& c) {
         c.set("legs", "grampo");
         c.set("legThick", r(e, 0.01, 0.014, 0.001));
         c.set("inset", r(e, 0.04, 0.07));
         c.set("shelf", e.boolean(0.3));
       }},
      {"apa_ripas", "Ripado", "aparador", {{"madeira", 3}, {"nogueira", 3}, {"pedra", 1}},
       {{"madeira", 3}, {"nogueira", 3}},
       [](Rng& e, Config& c) {
         c.set("legs", "ripas");
         c.set("legThick", r(e, 0.025, 0.04));
         c.set("inset", r(e, 0.01, 0.03));
         c.set("corner", e.boolean(0.5) ? 0.0 : r(e, 0.01, 0.03));
       }},
  };
  return kStyles;
}

// Linear search over the static list; nullptr for an unknown id, which callers treat as "no
// style".
const TableStyle* findStyle(std::string_view id) {
  for (const auto& s : styles())
    if (s.id == id) return &s;
  return nullptr;
}

// An empty result means the id is not in the list; callers use it as a membership test, which
// works because every label shown is non-empty.
std::string labelOf(const TableOptions& list, std::string_view id) {
  for (const auto& [k, label] : list)
    if (k == id) return label;
  return {};
}

bool listed(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// An absent key reads as "auto", which is not an id in any list here, so it behaves as unlocked.
std::string lockOf(const Locks& locks, std::string_view key) { return locks.str(key, "auto"); }

// The allow list of one pool key (empty when absent).
const std::vector<std::string>& poolFor(const Pool& pool, std::string_view key) {
  // A function-local static so that an absent key can still be returned by reference.
  static const std::vector<std::string> kNone;
  for (const auto& [k, list] : pool)
    if (k == key) return list;
  return kNone;
}

// The use the locks give: the `use` lock when it names a use, else `centro`.
std::string rolledUse(const Locks& locks) {
  const std::string use = lockOf(locks, "use");
  // For example, a `use` lock of "auto" or "mesa" is not a listed use, so the roll falls back to
  // centro.
  return labelOf(usesList(), use).empty() ? std::string("centro") : use;
}

// Takes the Rng by value, so callers pass a fresh fork; an unknown material yields a fixed
// fallback colour without drawing.
std::string pickColor(Rng e, std::string_view material) {
  const MaterialDef* def = findMaterial(material);
  if (!def) return "#ffffff";
  return std::string(e.pick(std::vector<std::string_view>(def->palette.begin(), def->palette.end())));
}

}  // namespace

// Public views of the anonymous-namespace lists, which are built on first call.
const TableOptions& tableUses() { return usesList(); }
const TableOptions& tableShapes() { return shapesList(); }
const TableOptions& tableBases() { return basesList(); }
const TableOptions& tableTurns() { return turnsList(); }
const TableOptions& tableDoorSides() { return doorSidesList(); }

const TableOptions& tableStyles(std::string_view use) {
  // Built once on first call: one list per use in usesList order, each holding that use's styles
  // in styles() order.
  static const std::vector<std::pair<std::string, TableOptions>> kByUse = [] {
    std::vector<std::pair<std::string, TableOptions>> out;
    for (const auto& [u, label] : usesList()) {
      TableOptions list;
      for (const auto& s : styles())
        if (s.use == u) list.emplace_back(s.id, s.label);
      out.emplace_back(u, std::move(list));
    }
    return out;
  }();
  // An unknown use gets this empty list by reference.
  static const TableOptions kNone;
  for (const auto& [u, list] : kByUse)
    if (u == use) return list;
  return kNone;
}

// An empty string for an unknown style, so comparing the result against any listed use fails.
std::string tableStyleUse(std::string_view style) {
  const TableStyle* s = findStyle(style);
  return s ? s->use : std::string();
}

std::string tableUseLabel(std::string_view use) { return labelOf(usesList(), use); }
std::string tableStyleLabel(std::string_view style) {
  const TableStyle* s = findStyle(style);
  return s ? s->label : std::string();
}
std::string tableBaseLabel(std::string_view base) { return labelOf(basesList(), base); }

const std::vector<std::string>& tableTopMaterials() { return topMaterialsList(); }
const std::vector<std::string>& tableBaseMaterials() { return baseMaterialsList(); }

// Every key is "auto", so everything is rolled.
Locks tableDefaultLocks() {
  return Locks{{"use", "auto"}, {"variant", "auto"}, {"topMat", "auto"}, {"baseMat", "auto"}};
}

// The legged set includes grampo; isStraightLegBase below is the same set without it.
bool isLeggedBase(std::string_view b) {
  return b == "quadrada" || b == "redonda" || b == "conica" || b == "grampo";
}
bool isStraightLegBase(std::string_view b) { return b == "quadrada" || b == "redonda" || b == "conica"; }
// These bases are replaced by quadrada in tableEffectiveBase when the top is not rectangular
// outside path mode.
bool isRectangleOnlyBase(std::string_view b) {
  return b == "treno" || b == "caixa" || b == "cruzada" || b == "cascata" || b == "armario";
}

// Path mode is on if `follow` is set or the shape is "caminho", which is not an entry of
// shapesList.
bool tablePathMode(const Config& c) { return c.get("follow").asBool(false) || c.str("shape") == "caminho"; }

std::string tableShape(const Config& c) {
  const std::string shape = c.str("shape", "ret");
  // "caminho" and any unlisted shape read as "ret", so in path mode the plan shape is ret.
  return shape == "caminho" || labelOf(shapesList(), shape).empty() ? std::string("ret") : shape;
}

// Falls back to quadrada in three cases. An unlisted base, for example legs "x", becomes quadrada.
// So does "c" along a path. Outside path mode, a non-ret shape with a rectangle-only base does
// too: shape oval with legs treno gives quadrada. In path mode, treno stays treno.
std::string tableEffectiveBase(const Config& c) {
  const std::string base = c.str("legs", "quadrada");
  if (labelOf(basesList(), base).empty()) return "quadrada";
  // The shape check runs only outside path mode, so rectangle-only bases are kept along a path.
  const bool path = tablePathMode(c);
  if (path && base == "c") return "quadrada";
  if (!path && tableShape(c) != "ret" && isRectangleOnlyBase(base)) return "quadrada";
  return base;
}

std::string rollTableStyle(const std::string& seed, const Locks& locks) {
  const std::string use = rolledUse(locks);
  const std::string locked = lockOf(locks, "variant");
  // A locked variant counts only when it belongs to the rolled use. With use locked to jantar and
  // variant "bloco", a centro style, the lock is ignored and a jantar style is rolled.
  if (tableStyleUse(locked) == use) return locked;
  Rng rng = makeRng(seed);
  Weights w;
  // In centro, retangular weighs 3 against 2 for each other style; every other use weighs its
  // styles evenly.
  for (const auto& [id, label] : tableStyles(use)) w.emplace_back(id, use == "centro" && id == "retangular" ? 3 : 2);
  // Centro keeps the bare label and other uses add their id, so each use draws from its own
  // stream.
  Rng e = rng.fork(use == "centro" ? std::string("estilo") : "estilo/" + use);
  return weightedId(e, w);
}

// An unknown style still gets the defaults and the seven shared draws, with `variant` set to that
// unknown id.
Config rollTablePreset(const std::string& seed, const std::string& style) {
  const TableStyle* s = findStyle(style);
  Rng e = makeRng(seed).fork("forma/" + style);
  // Defaults in field order; the drawn ones in their draw order.
  Config c;
  // Every field is written here first, so later writes only replace values and the field order
  // stays as listed.
  c.set("variant", style);
  c.set("use", "centro");
  c.set("shape", "ret");
  c.set("follow", false);
  c.set("path", Value());
  c.set("width", 0.0);
  c.set("depth", 0.0);
  c.set("turn", "brusca");
  c.set("curve", 0.25);
  c.set("height", 0.0);
  c.set("top", 0.0);
  c.set("corner", 0.0);
  c.set("edge", 0.0);
  c.set("rim", 0.0);
  c.set("legs", "quadrada");
  c.set("legCount", 4);
  c.set("rails", false);
  c.set("legThick", 0.0);
  c.set("doors", 2);
  c.set("doorW", 0.45);
  c.set("doorSide", "a");
  c.set("plinth", 0.12);
  c.set("inset", 0.0);
  c.set("splay", 0.0);
  c.set("apron", 0.0);
  c.set("shelf", false);
  // The shared draws happen in this fixed order before any preamble, so every style's draws follow
  // these seven.
  c.set("width", r(e, 0.9, 1.3));
  c.set("depth", r(e, 0.5, 0.7));
  c.set("height", r(e, 0.38, 0.46));
  c.set("top", r(e, 0.025, 0.045));
  c.set("edge", r(e, 0.002, 0.006, 0.001));
  c.set("legThick", r(e, 0.035, 0.055));
  c.set("inset", r(e, 0.03, 0.07));
  if (!s) return c;
  // The preamble is chosen by the style's use; centro, and any use not named here, takes the empty
  // centro preamble.
  if (s->use == "lateral") lateralPreamble(e, c);
  else if (s->use == "jantar") jantarPreamble(e, c);
  else if (s->use == "aparador") aparadorPreamble(e, c);
  else centroPreamble(e, c);
  s->preset(e, c);
  return c;
}

Config rollTableMaterial(const std::string& seed, const std::string& style, const Locks& locks) {
  const TableStyle* s = findStyle(style);
  // An unknown style falls back to the one the seed and locks roll, which names a style that
  // exists, so s is non-null below.
  if (!s) s = findStyle(rollTableStyle(seed, locks));
  // Const, so each fork below depends only on the seed and its label, not on earlier forks.
  const Rng rng = makeRng(seed);

  std::string top = lockOf(locks, "topMat");
  // A locked top counts only when it is a listed top material; "auto" or an unknown id is rolled
  // from the style's weights.
  if (!listed(topMaterialsList(), top)) {
    Rng e = rng.fork("tampo");
    top = weightedId(e, s->top);
  }
  std::string base = lockOf(locks, "baseMat");
  if (!listed(baseMaterialsList(), base)) {
    Rng e = rng.fork("base");
    if (s->base.empty())
      base = top == "vidro" ? e.pick(std::vector<std::string>{"madeira", "nogueira", "pintado", "metal"}) : top;
    else
      base = weightedId(e, s->base);
  }
  // Forked by material, so a given seed and top material give the same colour whichever style is
  // drawn.
  const std::string topColor = pickColor(rng.fork("cor/" + top), top);
  std::string baseColor;
  // A base of the same material shares the top's colour; a pintado base picks from a fixed list of
  // four instead of the material palette.
  if (base == top) {
    baseColor = topColor;
  } else if (base == "pintado") {
    Rng e = rng.fork("cor-base");
    baseColor = e.pick(std::vector<std::string>{"#1d1e20", "#1d1e20", "#2f4a5c", "#f0eee9"});
  } else {
    baseColor = pickColor(rng.fork("cor-base/" + base), base);
  }
  return Config{{"topMat", top}, {"topColor", topColor}, {"baseMat", base}, {"baseColor", baseColor}};
}

// All three stages use the same seed; the preset sets no material key, so the merge adds the four
// material fields to the geometry fields.
Config generateTable(const std::string& seed, const Locks& locks) {
  const std::string style = rollTableStyle(seed, locks);
  Config c = rollTablePreset(seed, style);
  c.merge(rollTableMaterial(seed, style, locks));
  return c;
}

bool tableFits(const std::string& seed, const Locks* locks, const Pool& pool) {
  // A null locks pointer means the default locks, all "auto".
  const Locks used = locks ? *locks : tableDefaultLocks();
  const std::string use = rolledUse(used);
  // A locked style counts only when it is a style of the use rolled.
  if (tableStyleUse(lockOf(used, "variant")) == use) return true;
  // Only pool ids whose style belongs to the rolled use are kept before the rolled style is
  // checked against them.
  std::vector<std::string> allowedHere;
  for (const auto& id : poolFor(pool, "tableStyles"))
    if (tableStyleUse(id) == use) allowedHere.push_back(id);
  return allowed(allowedHere, rollTableStyle(seed, used));
}

// One entry per use, each under the key "tableStyles", with the use's label prefixed and that
// use's styles as options.
std::vector<PoolEntry> tablePool() {
  std::vector<PoolEntry> out;
  for (const auto& [use, label] : usesList()) {
    PoolEntry e{"tableStyles", "Mesas · " + label, {}};
    for (const auto& opt : tableStyles(use)) e.options.push_back(opt);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace mobris
