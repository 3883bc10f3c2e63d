#pragma once
// The editor's side of a Blender export request: the export name and file
// stem, the studio description sent as the request's JSON header, and the
// framed body (4-byte little-endian header length, header, GLB).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "procedural/materials/studio.h"

namespace mobris {

using Bytes = std::vector<unsigned char>;

// The viewport camera as the studio description carries it.
struct StudioCamera {
  std::array<double, 3> position{0, 0, 0};
  std::array<double, 3> target{0, 0, 0};  // [0, 0, 0] without camera controls
  double fov = 45;                        // vertical, degrees
  double aspect = 1;                      // drawing width / drawing height
};

// Everything the studio description is made of besides the fixed studio data.
struct StudioInput {
  std::string name;               // the export name
  StudioCamera camera;
  std::optional<StudioBox> box;   // the whole scene's box (every object counts)
  double envIntensity = kEnvIntensityDefault;
  int objects = 0;                // exported root nodes
};

// The JSON header text, keys in the order name, camera, lights, ambient, env,
// backdrop, floor, objects.
std::string studioDescriptionJson(const StudioInput& input);

// 4-byte little-endian header length, the header, then the GLB.
Bytes frameBlendRequest(std::string_view header, const Bytes& glb);

// File-name stem of an export name: diacritics removed, runs of anything but
// ASCII letters, digits, '_' and '-' turned into one '-', one leading and one
// trailing '-' dropped, lower case; "mobris" when nothing is left.
std::string exportFileStem(std::string_view name);

enum class BlendScope { Selection, Scene };

// "Seleção" (or the single root's name) for a selection, "Cena" for the scene.
std::string blendExportName(BlendScope scope, const std::vector<std::string>& rootNames);

// What an editor export sends to the host: the framed body and the proposed file name.
struct BlendRequest {
  Bytes body;
  std::string fileName;  // stem + ".blend"
};

BlendRequest makeBlendRequest(const StudioInput& input, const Bytes& glb);

}  // namespace mobris
