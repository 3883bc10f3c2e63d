#include "core/effective_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mobris {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A small kind: two shapes whose "base" has different ranges, a count, a
// slider whose build range is wider than the slider, options of every sort.
PanelDescription table() {
  PanelDescription d;
  PanelSection type;
  type.title = "Tipo";
  ChoiceField shape;
  shape.lock = shape.key = "shape";
  shape.options = {{"alta", "Alta"}, {"baixa", "Baixa"}};
  type.choices = {shape};
  MaterialField mat;
  mat.lock = mat.key = "mat";
  mat.colorKey = "color";
  mat.materials = {"carvalho", "vidro"};
  mat.fallback = Value("carvalho");
  type.materials = {mat};
  type.fields = {colorField("color", "Cor")};
  d.sections.push_back(type);

  d.sections.push_back(fieldSection(
      "Medidas", {widened(sliderField("height", "Altura", 0.1, 1, 0.005), 0.02, 1), sliderField("legs", "Pernas", 1, 6, 1),
                  toggleField("round", "Redonda")}));
  d.sections.push_back(fieldSection("Alta", {sliderField("base", "Base", 0.2, 0.8)},
                                    [](const Config& c) { return c.str("shape") != "baixa"; }));
  SchemaField edge = selectField("edge", "Borda", {{"reta", "Reta"}, {"curva", "Curva"}});
  edge.fallback = Value("reta");
  d.sections.push_back(fieldSection("Baixa", {sliderField("base", "Base", 1, 3), edge},
                                    [](const Config& c) { return c.str("shape") == "baixa"; }));
  return d;
}

TEST(EffectiveConfig, EachFieldKindFallsBackOrIsBounded) {
  const Config base{{"shape", "alta"}, {"mat", "vidro"},   {"color", "#a0b0c0"}, {"height", 0.5},
                    {"legs", 4},       {"round", false},   {"base", 0.5},        {"edge", "curva"}};
  const struct Case {
    const char* key;
    Value stored;
    Value want;  // null: the key is dropped
  } cases[] = {
      {"height", 0.7, 0.7},
      {"height", 1e300, 1.0},
      {"height", -1, 0.02},  // the widened range, not the slider's
      {"height", 0.03, 0.03},
      {"height", kNaN, Value()},
      {"height", kInf, Value()},
      {"height", -kInf, Value()},
      {"height", "abc", Value()},
      {"height", true, Value()},
      {"legs", 2.5, 3.0},  // halves up
      {"legs", 1e9, 6.0},
      {"legs", -1, 1.0},
      {"legs", kNaN, Value()},
      {"round", 1, Value()},
      {"round", true, true},
      {"color", "#FFaa00", "#FFaa00"},
      {"color", "vermelho", Value()},
      {"color", "#12345", Value()},
      {"mat", "ouro", "carvalho"},  // the field's fallback
      {"mat", 3, "carvalho"},
      {"shape", "torta", Value()},
      {"base", 5, 0.8},
      {"edge", "zigue", "reta"},
  };
  for (const Case& c : cases) {
    Config stored = base;
    stored.set(c.key, c.stored);
    const Config eff = effectiveConfig(stored, table());
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored.serialize());
    if (c.want.isNull()) {
      EXPECT_FALSE(eff.has(c.key));
    } else {
      ASSERT_TRUE(eff.has(c.key));
      EXPECT_EQ(eff.get(c.key), c.want);
    }
    // Nothing else changes, and keys keep their places.
    for (const auto& key : base.keys()) {
      if (key != c.key) {
        EXPECT_EQ(eff.get(key), stored.get(key)) << key;
      }
    }
    std::vector<std::string> order = stored.keys();
    if (!eff.has(c.key)) std::erase(order, std::string(c.key));
    EXPECT_EQ(eff.keys(), order);
  }
}

TEST(EffectiveConfig, TheFieldShownForTheConfigDecidesASharedKey) {
  const Config alta{{"shape", "alta"}, {"base", 2.5}, {"edge", "zigue"}};
  EXPECT_EQ(effectiveConfig(alta, table()).num("base"), 0.8);
  // The "Baixa" section's select still governs "edge": no other field has it.
  EXPECT_EQ(effectiveConfig(alta, table()).str("edge"), "reta");
  Config baixa = alta;
  baixa.set("shape", "baixa");
  EXPECT_EQ(effectiveConfig(baixa, table()).num("base"), 2.5);
  baixa.set("base", 0.5);
  EXPECT_EQ(effectiveConfig(baixa, table()).num("base"), 1.0);
  // An unknown shape is dropped first, so the sections see no shape at all.
  const Config unknown{{"shape", "torta"}, {"base", 2.5}};
  const Config eff = effectiveConfig(unknown, table());
  EXPECT_FALSE(eff.has("shape"));
  EXPECT_EQ(eff.num("base"), 0.8);
}

TEST(EffectiveConfig, TheRolledValueComesBeforeTheFallback) {
  const Config rolled{{"height", 0.35}, {"legs", 5}, {"mat", "vidro"}, {"color", "#010203"}};
  const Config stored{{"height", kNaN}, {"legs", "três"}, {"mat", "ouro"}, {"color", "x"}, {"extra", 1e300}};
  const Config eff = effectiveConfig(stored, table(), &rolled);
  EXPECT_EQ(eff.num("height"), 0.35);
  EXPECT_EQ(eff.num("legs"), 5);
  EXPECT_EQ(eff.str("mat"), "vidro");
  EXPECT_EQ(eff.str("color"), "#010203");
  EXPECT_EQ(eff.num("extra"), 1e300);  // no field describes it
  // A rolled value the field would not accept is not used either.
  const Config badRoll{{"mat", "ouro"}};
  EXPECT_EQ(effectiveConfig(Config{{"mat", "prata"}}, table(), &badRoll).str("mat"), "carvalho");
}

}  // namespace
}  // namespace mobris

namespace mobris {
namespace {

// A choice may be hidden by the config; a section left with nothing to show
// is hidden with it, whether the choice sits among its choices or its rows.
TEST(PanelSchema, ASectionOfHiddenChoicesIsHidden) {
  ChoiceField bark;
  bark.lock = "barkTex";
  bark.show = [](const Config& c) { return c.flag("hasBark"); };
  PanelSection choices;
  choices.choices = {bark};
  PanelSection rows;
  rows.rows = {bark};
  for (const PanelSection* s : {&choices, &rows}) {
    EXPECT_FALSE(s->visible(Config{{"hasBark", false}}));
    EXPECT_TRUE(s->visible(Config{{"hasBark", true}}));
  }
  EXPECT_TRUE(ChoiceField{}.visible(Config{}));
}

}  // namespace
}  // namespace mobris
