#pragma once
// The texture images shipped with the editor. Kept free of any project
// dependency so that build-time tools can read it on their own.
//
// A texture set <id> is three square 1024 x 1024 JPEG images under
// textures/<id>/: diff.jpg (colour, sRGB), nor.jpg (tangent-space normal map,
// linear) and arm.jpg (linear; red = ambient occlusion, green = roughness,
// blue = metalness). A leaf texture <name> is the pair
// textures/leaves/<name>_diff.jpg (sRGB) and textures/leaves/<name>_nor.jpg,
// 256 x 512 pixels.
#include <array>
#include <string_view>

namespace mobris {

inline constexpr int kTextureSetSize = 1024;
inline constexpr int kLeafTextureWidth = 256;
inline constexpr int kLeafTextureHeight = 512;

// The 39 texture sets, in alphabetical order.
inline constexpr std::array<std::string_view, 39> kTextureSetIds = {
    "bamboo_veneer",
    "bark_brown_02",
    "bark_willow",
    "brown_leather",
    "brushed_concrete",
    "caban",
    "cherry_veneer",
    "clay_floor_001",
    "clay_plaster",
    "curly_teddy_natural",
    "dark_wood",
    "denim_fabric",
    "fabric_leather_02",
    "farm_soil",
    "floral_jacquard",
    "hessian_230",
    "jersey_melange",
    "knitted_fleece",
    "leather_white",
    "oak_veneer_01",
    "palm_tree_bark",
    "pine_bark",
    "plywood",
    "poly_wool_herringbone",
    "quatrefoil_jacquard_fabric",
    "ribbed_corduroy",
    "rough_linen",
    "rust_coarse_01",
    "sakura_bark",
    "sandstone_cracks",
    "scuba_suede",
    "teak_veneer",
    "tiger_rock",
    "velour_velvet",
    "waffle_pique_cotton",
    "white_oak_veneer",
    "white_plaster_02",
    "white_stucco",
    "wool_boucle",
};

// The five bark sets used by plant trunks.
inline constexpr std::array<std::string_view, 5> kBarkTextureSetIds = {
    "bark_brown_02", "bark_willow", "pine_bark", "palm_tree_bark", "sakura_bark",
};

// The soil set.
inline constexpr std::string_view kSoilTextureSetId = "farm_soil";

// The seven leaf textures.
inline constexpr std::array<std::string_view, 7> kLeafTextureNames = {
    "costela", "ficus", "jiboia", "zamioculca", "samambaia", "flores", "bonsai",
};

// File names inside a texture set folder.
inline constexpr std::string_view kTextureSetColorFile = "diff.jpg";
inline constexpr std::string_view kTextureSetNormalFile = "nor.jpg";
inline constexpr std::string_view kTextureSetPackedFile = "arm.jpg";

// The studio environment image (Radiance RGBE, 1024 x 512, equirectangular).
inline constexpr std::string_view kStudioHdriFile = "studio_small_08_1k.hdr";
inline constexpr std::string_view kStudioHdriPath = "hdri/studio_small_08_1k.hdr";

// The licence text shipped beside the textures.
inline constexpr std::string_view kTextureLicencePath = "textures/LICENCAS.md";

}  // namespace mobris
