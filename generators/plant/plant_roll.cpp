/*
 * Turns a seed and a set of locks into a plant config. generatePlant seeds a stream and picks the
 * species in table order, or takes the locked type. It reads any locked variant and forks a shape
 * stream named after both. The species then rolls its own keys, and rollPlantTextures adds the
 * textures, reading the merged config. plantFits and plantPool expose the species list to the pool
 * filter.
 */
#include "generators/plant/plant_roll.h"

#include "core/objects.h"
#include "generators/plant/plant_species.h"
#include "procedural/random.h"

namespace mobris {

using plant::findSpecies;
using plant::plantSpecies;
using plant::Species;

const std::vector<std::pair<std::string, std::string>>& plantLeafTextures() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"lisa", "Lisa (sem textura)"},
      {"costela", "Costela-de-adão"},
      {"ficus", "Ficus"},
      {"jiboia", "Jiboia"},
      {"samambaia", "Samambaia"},
      {"zamioculca", "Zamioculca"},
      {"bonsai", "Bonsai (copa)"},
      {"flores", "Flores (folha)"},
      {"rafis", "Palmeira-ráfis"},
      {"espada", "Espada-de-são-jorge"},
      {"cactos", "Cacto"},
      {"suculentas", "Suculenta"},
      {"galhos", "Palha seca"}};
  return list;
}

const std::vector<std::pair<std::string, std::string>>& plantBarkTextures() {
  static const std::vector<std::pair<std::string, std::string>> list = {{"lisa", "Lisa (sem textura)"},
                                                                        {"bark_brown_02", "Casca marrom"},
                                                                        {"bark_willow", "Salgueiro"},
                                                                        {"pine_bark", "Pinheiro"},
                                                                        {"palm_tree_bark", "Palmeira"},
                                                                        {"sakura_bark", "Cerejeira"}};
  return list;
}

double plantBarkTile(std::string_view id) {
  if (id == "bark_brown_02" || id == "sakura_bark") return 0.16;
  if (id == "bark_willow") return 0.18;
  if (id == "pine_bark") return 0.14;
  if (id == "palm_tree_bark") return 0.12;
  return 0;
}

Locks plantDefaultLocks() {
  return Locks{{"type", "auto"}, {"variant", "auto"}, {"leafTex", "auto"}, {"barkTex", "auto"}};
}

Config rollPlantTextures(const std::string& type, const Config& shape, const Locks& locks) {
  const Species* sp = findSpecies(type);
  std::string leaf = sp ? sp->leafTex : std::string("lisa");
  std::string bark = sp ? sp->barkTex : std::string();
  // Two species take their bark from the rolled shape: a jiboia with the "tutor" variant gets
  // brown bark, and a bonsai whose color key is exactly that hex string gets the sakura bark.
  if (type == "jiboia" && shape.str("variant") == "tutor") bark = "bark_brown_02";
  if (type == "bonsai" && shape.str("color") == "#e8a6b8") bark = "sakura_bark";
  // hasBark is taken before the locks apply, so locking barkTex on a species without bark still
  // reports false. Such a species ends with barkTex "lisa" through the fallback below.
  const bool hasBark = !bark.empty();
  if (auto l = lockedChoice(locks, "leafTex", plantLeafTextures())) leaf = *l;
  if (auto b = lockedChoice(locks, "barkTex", plantBarkTextures())) bark = *b;
  if (bark.empty()) bark = "lisa";
  return Config{{"hasBark", hasBark}, {"leafTex", leaf}, {"barkTex", bark}};
}

Config generatePlant(const std::string& seed, const Locks& locks) {
  const Rng r = makeRng(seed);
  std::vector<std::string> ids;
  for (const Species& s : plantSpecies()) ids.push_back(s.id);
  const std::string type = pickedChoice(locks, "type", ids, r, "tipo");
  const Species* sp = findSpecies(type);
  // The variant is fixed only when locked; otherwise the species roll draws it.
  const std::optional<std::string> variant = lockedChoice(locks, "variant", sp->variants);
  // The shape stream is forked under a label built from the type and either the locked variant or
  // "auto", for example "planta/ficus/auto".
  Rng shape = r.fork("planta/" + type + "/" + variant.value_or("auto"));
  Config c{{"type", type}, {"seed", seed}};
  c.merge(sp->roll(shape, variant ? &*variant : nullptr));
  // Textures are rolled after the species keys are merged, since their overrides read variant and
  // color from c.
  c.merge(rollPlantTextures(type, c, locks));
  return c;
}

bool plantFits(const std::string& seed, const Locks* locks, const Pool& pool) {
  const Locks used = locks ? *locks : plantDefaultLocks();
  // A locked type skips the pool test. Otherwise the full roll is run only to learn which type
  // this seed lands on.
  if (isLocked(used, "type")) return true;
  return poolAllows(pool, "plantTypes", generatePlant(seed, used).str("type"));
}

std::vector<PoolEntry> plantPool() {
  PoolEntry e;
  e.key = "plantTypes";
  e.label = "Plantas";
  for (const Species& s : plantSpecies()) e.options.emplace_back(s.id, s.label);
  return {e};
}

}  // namespace mobris
