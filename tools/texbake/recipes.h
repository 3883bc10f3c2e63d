#pragma once
// The surface recipes: one function per texture set and per leaf, evaluated
// at tile coordinates (u, v) in [0, 1), u to the right and v down the image.
#include <string_view>
#include <vector>

#include "tools/texbake/color.h"

namespace mobris::texbake {

struct Sample {
  Rgb col{0.5f, 0.5f, 0.5f};  // sRGB colour
  float h = 0;                // relief; the normal and cavity maps come from it
  float rough = 0.8f;
  float metal = 0;
  float ao = 1;               // extra occlusion on top of the cavity term
};

using SampleFn = void (*)(float u, float v, Sample& out);

struct Recipe {
  std::string_view name;
  SampleFn fn = nullptr;
  float normalStrength = 1;  // slope gain of the relief
  float cavity = 1;          // how much crevices darken the occlusion channel
};

// Texture sets, grouped by family.
void addWoodRecipes(std::vector<Recipe>& out);
void addBarkRecipes(std::vector<Recipe>& out);
void addFabricRecipes(std::vector<Recipe>& out);
void addLeatherRecipes(std::vector<Recipe>& out);
void addMineralRecipes(std::vector<Recipe>& out);

// Leaves: same sample form over a 1 × 2 sheet (u across, v along the leaf).
void addLeafRecipes(std::vector<Recipe>& out);

}  // namespace mobris::texbake
