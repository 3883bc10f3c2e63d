/*
 * Tests the pot generator descriptor built by makePotGenerator: its fixed metadata, and that its
 * generate, fits and build hooks agree with the free pot functions. The tests then drive a created
 * object through lock changes, checking which settings survive each lock. They also check how the
 * panel shows or hides sections and fields for each rolled config, and what the footer summary
 * says. Each expected value comes from the rolls for fixed seeds such as "abc" and "a", so a
 * change in the rolls changes these tests.
 */
#include "generators/pot/pot_generator.h"

#include <gtest/gtest.h>


#include "core/objects.h"
#include "generators/pot/pot_build.h"
#include "generators/pot/pot_roll.h"

namespace mobris {
namespace {

// Each test gets a fresh context and a generator made from it. Members start in declaration order,
// so context exists before makePotGenerator receives it.
class PotGeneratorTest : public ::testing::Test {
 protected:
  EditorContext context;
  Generator gen = makePotGenerator(context);

  ObjectPtr make(const std::string& seed) { return gen.create(seed); }
};

TEST_F(PotGeneratorTest, Descriptor) {
  EXPECT_EQ(gen.kind, "pot");
  EXPECT_EQ(gen.label, "Vaso");
  EXPECT_EQ(gen.yaml, "vaso");
  EXPECT_EQ(gen.order, 10);
  EXPECT_EQ(gen.defaultLocks, (Locks{{"type", "auto"}, {"variant", "auto"}, {"material", "auto"}}));
  EXPECT_EQ(gen.materials, std::vector<std::string>{"material"});
  ASSERT_EQ(gen.pool.size(), 2u);
  EXPECT_EQ(gen.pool[0].key, "potTypes");
  // The descriptor's generate must give the same config as calling generatePot directly with the
  // same seed and default locks.
  EXPECT_EQ(gen.generate("abc", gen.defaultLocks), generatePot("abc", potDefaultLocks()));
  ASSERT_TRUE(gen.fits);
  // "abc" rolls the minimal type, so a pool that allows only "moderno" must reject it.
  EXPECT_FALSE(gen.fits("abc", nullptr, Pool{{"potTypes", {"moderno"}}}));
  EXPECT_EQ(gen.panel.title, "Vaso");
  ASSERT_TRUE(gen.build && gen.shapeKey && gen.mats);
  EXPECT_GT(gen.build(gen.generate("abc", gen.defaultLocks), {}).tris, 0);
}

TEST_F(PotGeneratorTest, MaterialLockKeepsHandEditsTypeLockResetsVariant) {
  ObjectPtr pot = make("abc");
  ASSERT_EQ(pot->seed(), "abc");
  EXPECT_EQ(pot->config(), generatePot("abc", potDefaultLocks()));

  // Sets a hand edit first, so the lock changes below can show whether it survives.
  pot->set(Config{{"height", 0.3}});
  pot->setLock("material", "corten");
  EXPECT_EQ(pot->config().num("height"), 0.3);
  EXPECT_EQ(pot->config().str("material"), "corten");
  EXPECT_EQ(pot->config().str("variant"), "tulipa");
  // The colour after the material lock equals a fresh material roll for the same seed and type. So
  // locking the material re-rolls only the material settings, and the hand-set height stays.
  const Config rolled = rollPotMaterial("abc", "minimal", pot->locks());
  EXPECT_EQ(pot->config().str("color"), rolled.str("color"));

  pot->setLock("variant", "cone");
  EXPECT_EQ(pot->config().str("variant"), "cone");
  EXPECT_NE(pot->config().num("height"), 0.3);  // a shape lock re-rolls
  EXPECT_EQ(pot->config().str("material"), "corten");

  // The height is set again so the type lock can be seen to discard it as well.
  pot->set(Config{{"height", 0.3}});
  pot->setLock("type", "classico");
  // Locking a type puts the variant lock back to auto, and the whole config then equals a fresh
  // generatePot with the new locks.
  EXPECT_EQ(pot->locks().str("variant"), "auto");
  EXPECT_EQ(pot->config().str("type"), "classico");
  EXPECT_NE(pot->config().num("height"), 0.3);
  EXPECT_EQ(pot->config(), generatePot("abc", pot->locks()));
}

// "abc" already rolls tulipa under auto, yet locking tulipa by name still changes the shape key. A
// fixed variant therefore rolls its shape apart from the auto pick, while type and material stay
// put.
TEST_F(PotGeneratorTest, FixingThePickedVariantChangesTheShape) {
  ObjectPtr pot = make("abc");
  const Config before = pot->config();
  pot->setLock("variant", "tulipa");
  const Config after = pot->config();
  EXPECT_EQ(after.str("variant"), "tulipa");
  EXPECT_EQ(after.str("type"), before.str("type"));
  EXPECT_EQ(after.str("material"), before.str("material"));
  EXPECT_NE(potShapeKey(after, {}), potShapeKey(before, {}));
}

// Visible section titles and, per section, the visible field keys.
std::vector<std::string> visibleLayout(const PanelDescription& panel, const Config& c) {
  // Produces lines such as "Tipo: [type] [variant]". Choice and material locks are always listed
  // for a visible section, but each field is listed only when it is visible for the config.
  std::vector<std::string> out;
  for (const auto& s : panel.sections) {
    if (!s.visible(c)) continue;
    std::string line = s.title + ":";
    for (const auto& ch : s.choices) line += " [" + ch.lock + "]";
    for (const auto& m : s.materials) line += " {" + m.lock + "}";
    for (const auto& f : s.fields)
      if (f.visible(c)) line += " " + f.k;
    out.push_back(line);
  }
  return out;
}

TEST_F(PotGeneratorTest, PanelFollowsTypeVariantAndStand) {
  const PanelDescription panel = potPanel();
  EXPECT_EQ(panel.title, "Vaso");
  EXPECT_EQ(panel.seedPhrase, "o mesmo vaso");

  const Config abc = generatePot("abc", potDefaultLocks());  // minimal tulipa on feet
  EXPECT_EQ(visibleLayout(panel, abc),
            (std::vector<std::string>{"Tipo: [type] [variant]", "Material: {material} color",
                                      "Dimensões: height radius wall soil", "Silhueta: base fillet flare rim",
                                      "Base: stand legs legH"}));

  const Config amphora = generatePot("a", potDefaultLocks());  // classic, roll rim, foot, no stand
  EXPECT_EQ(visibleLayout(panel, amphora),
            (std::vector<std::string>{"Tipo: [type] [variant]", "Material: {material} color",
                                      "Dimensões: height radius wall soil",
                                      "Silhueta: base bellyPos belly neckPos neck top", "Pé: footH footR",
                                      "Borda e detalhes: rim rimOut rings flutes", "Base: stand"}));

  Locks l = potDefaultLocks();
  l.set("type", "moderno");
  l.set("variant", "canelado");
  Config fluted = generatePot("x", l);
  // Switching the stand to "suporte" by hand is what makes standColor appear in the Base section
  // below.
  fluted.set("stand", "suporte");
  EXPECT_EQ(visibleLayout(panel, fluted),
            (std::vector<std::string>{"Tipo: [type] [variant]", "Material: {material} color",
                                      "Dimensões: height radius wall soil", "Silhueta: base bulge",
                                      "Geometria: flutes fluteDepth fluteShape spiral fluteTop",
                                      "Base: stand legs legH standColor"}));

  // The variant choice offers the current type's variants; the stand select its stands.
  const ChoiceField& variant = panel.sections[0].choices[1];
  EXPECT_EQ(variant.heading, "Forma");
  // The minimal type rolled for "abc" offers eight variants.
  EXPECT_EQ(variant.optionsFor(abc).size(), 8u);
  EXPECT_EQ(variant.optionsFor(amphora).front(), (std::pair<std::string, std::string>{"terracota", "Terracota"}));
  const SchemaField* stand = nullptr;
  for (const auto& s : panel.sections)
    for (const auto& f : s.fields)
      if (f.k == "stand") stand = &f;
  ASSERT_NE(stand, nullptr);
  // The stand options depend on the type: the classic amphora gets "prato", while the modern
  // fluted pot gets "suporte" in its place.
  EXPECT_EQ(stand->optionsFor(amphora), (SchemaOptions{{"none", "Nenhuma"}, {"prato", "Pratinho"}, {"pes", "Pés"}}));
  EXPECT_EQ(stand->optionsFor(fluted), (SchemaOptions{{"none", "Nenhuma"}, {"pes", "Pés"}, {"suporte", "Suporte"}}));

  // Glass gets its own colour label.
  const SchemaField& color = panel.sections[1].fields[0];
  EXPECT_EQ(color.labelFor(abc), "Cor");
  // Seed "a" rolls a glass material (see the footer test), so the colour field takes the glass
  // label.
  EXPECT_EQ(color.labelFor(amphora), "Tom do vidro");
  EXPECT_EQ(panel.sections[1].materials[0].materials.size(), 20u);
  EXPECT_EQ(plainText(panel.sections[0].hint),
            "Auto deixa a seed escolher (opção destacada em azul). Fixe uma opção para sortear só dentro dela.");
}

TEST_F(PotGeneratorTest, FooterSummarisesTheConfig) {
  // The footer joins the type, variant and material labels with " · ", and its first run, the
  // type, is bold.
  const RichText footer = potFooter(generatePot("abc", potDefaultLocks()));
  EXPECT_EQ(plainText(footer), "Minimalista · Tulipa · Cerâmica esmaltada");
  ASSERT_FALSE(footer.empty());
  EXPECT_TRUE(footer[0].bold);
  EXPECT_EQ(footer[0].text, "Minimalista");
  EXPECT_EQ(plainText(potFooter(generatePot("a", potDefaultLocks()))), "Clássico · Ânfora · Vidro");
}

}  // namespace
}  // namespace mobris
