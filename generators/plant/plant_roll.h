#pragma once
// The plant's roll: the species and its variant from the seed, the species'
// own draws, then the leaf and bark textures; the pool test and entries.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/generator.h"
#include "procedural/value.h"

namespace mobris {

// (id, label) of the leaf textures, "lisa" first.
const std::vector<std::pair<std::string, std::string>>& plantLeafTextures();
// (id, label) of the bark textures, "lisa" first.
const std::vector<std::pair<std::string, std::string>>& plantBarkTextures();

// Metres covered by one repeat of a bark texture (0 for "lisa" and unknown ids).
double plantBarkTile(std::string_view id);

// type, variant, leafTex, barkTex, all "auto".
Locks plantDefaultLocks();

// type, seed, variant, the species keys, hasBark, leafTex, barkTex.
Config generatePlant(const std::string& seed, const Locks& locks);

// The textures the roll gives for these locks: hasBark, leafTex, barkTex.
Config rollPlantTextures(const std::string& type, const Config& shape, const Locks& locks);

bool plantFits(const std::string& seed, const Locks* locks, const Pool& pool);

// plantTypes "Plantas" with the species by label.
std::vector<PoolEntry> plantPool();

}  // namespace mobris
