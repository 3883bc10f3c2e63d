#pragma once
// Contact sheet: one cell per set or leaf with its colour map and a lit view
// of its normal map, captioned with the name.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/texbake/bake.h"

namespace mobris::texbake {

struct SheetEntry {
  std::string label;
  int size = 0;                      // thumbnail edge
  std::vector<std::uint8_t> colour;  // size × size RGB
  std::vector<std::uint8_t> lit;     // size × size RGB
};

SheetEntry makeSheetEntry(const std::string& label, const Maps& maps);
std::vector<std::uint8_t> composeSheet(const std::vector<SheetEntry>& entries, int& width, int& height);

}  // namespace mobris::texbake
