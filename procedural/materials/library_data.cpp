/*
 * Holds the library's fixed data: one constant palette array per material, a constexpr builder
 * that fills a MaterialDef from thirteen positional values, the forty rows, the soil record and
 * the default wood. Each row keeps a span that points into its palette array rather than a copy,
 * and the arrays have static storage, so these spans stay valid for the whole program. Row order
 * carries meaning: the first twenty rows are the pot materials and the last twenty the furniture
 * ones, and WOOD is picked by position, so inserting or moving a row changes what callers see.
 */
#include "procedural/materials/library.h"

namespace mobris {

namespace {

// Palettes, first colour first.
constexpr std::string_view kPal_terracota[] = {"#c4673f", "#b85a35", "#d07a4e", "#a9502f", "#c98a63"};
constexpr std::string_view kPal_concreto[] = {"#a9a8a3", "#8e8f8f", "#c2bfb7", "#6f7072", "#b3aa9b"};
constexpr std::string_view kPal_madeira[] = {"#a9793f", "#6b4226", "#c79a5e", "#4a3122", "#8a5a33"};
constexpr std::string_view kPal_vidro[] = {"#ffffff", "#cfe8d8", "#d9b26a", "#9fc0d6", "#8a968d"};
constexpr std::string_view kPal_esmaltada[] = {"#f1ede4", "#2f5d8a", "#3f7a6b", "#d9a441", "#2b2d31", "#e3b7a8", "#7a2e2a", "#9db8a0"};
constexpr std::string_view kPal_fosca[] = {"#ece8e0", "#d8c9b4", "#c9917a", "#93a58e", "#3a3c40", "#1f2022", "#b8c4cc"};
// Corten's first colour is plain white because its row applies the rust texture without
// recolouring it and carries its own solid colour for when no texture set is applied.
constexpr std::string_view kPal_corten[] = {"#ffffff", "#f2e6dc", "#e2d2c6"};
constexpr std::string_view kPal_cimento[] = {"#5d5b57", "#77756f", "#45464a", "#8a857c"};
constexpr std::string_view kPal_fibra[] = {"#e2dfd8", "#c9c2b4", "#3b3c3f", "#8f9590", "#b9a48c"};
constexpr std::string_view kPal_pedra[] = {"#6e5140", "#77736e", "#4c4a48", "#8c7a66"};
constexpr std::string_view kPal_arenito[] = {"#b08a5c", "#c4a57c", "#9c6f4c", "#bdb09a"};
constexpr std::string_view kPal_nogueira[] = {"#5a3324", "#3f261d", "#6f4530", "#2c1d18"};
constexpr std::string_view kPal_bambu[] = {"#c9a66b", "#b98f52", "#d8bd8a", "#8f6a3a"};
constexpr std::string_view kPal_metal[] = {"#c9a24a", "#b87348", "#d8d9dc", "#e2c27a", "#8a8d93"};
constexpr std::string_view kPal_pintado[] = {"#1d1e20", "#f0eee9", "#7d8f7b", "#c8553d", "#2f4a5c", "#d8b24a"};
constexpr std::string_view kPal_teca[] = {"#a8743f", "#8f5e33", "#b9844c", "#7a4f2c"};
constexpr std::string_view kPal_cerejeira[] = {"#c98a5c", "#a5603c", "#d9a074", "#8a4a30"};
constexpr std::string_view kPal_carvalho[] = {"#a8977f", "#c2b29a", "#8c7b66", "#d4c8b4"};
constexpr std::string_view kPal_compensado[] = {"#b08a5c", "#c9a77a", "#9c7a52"};
constexpr std::string_view kPal_reboco[] = {"#8a6a4a", "#b39a7c", "#c9b8a0", "#6e5a48", "#d8cfc0"};
constexpr std::string_view kPal_linho[] = {"#d9d2c5", "#b9ad98", "#8f9a8c", "#5f6b78", "#c98f6b", "#3d4148"};
constexpr std::string_view kPal_veludo[] = {"#2f4f4a", "#7a2e3a", "#c9a24a", "#3b4a6b", "#d9a3a0", "#5b6b4a"};
constexpr std::string_view kPal_boucle[] = {"#ece6da", "#d8cfbf", "#bfb3a1", "#8c857a"};
constexpr std::string_view kPal_couro[] = {"#6b3a22", "#2a211d", "#8a5a3c", "#c9a27a", "#1f1f22", "#e8e1d6"};
constexpr std::string_view kPal_couro_marrom[] = {"#6b3a1e", "#4a2a18", "#8a5530", "#2f1f17"};
constexpr std::string_view kPal_jeans[] = {"#3f5f8a", "#2a3b5c", "#6f8bb0", "#1f2633"};
constexpr std::string_view kPal_cotele[] = {"#8f9a7c", "#b5763f", "#6b4a3a", "#d9c7a0", "#4a5568"};
constexpr std::string_view kPal_juta[] = {"#a8875a", "#8f7350", "#c2a57a"};
constexpr std::string_view kPal_espinha[] = {"#7a7873", "#b0aaa0", "#4a4c50", "#8a7a68", "#5b6b5a"};
constexpr std::string_view kPal_suede[] = {"#8a6a4f", "#b59a7a", "#5b4a3f", "#3f4a52", "#9a8f7f", "#6b5a7a"};
constexpr std::string_view kPal_teddy[] = {"#efe9dd", "#e2d6c2", "#cbbba3", "#a89a88"};
constexpr std::string_view kPal_la_batida[] = {"#5a5f66", "#8a8378", "#3e4a5a", "#7a5a4a", "#a6a198"};
constexpr std::string_view kPal_trico[] = {"#e8e2d6", "#c9bba5", "#9aa3a0", "#b88f7a", "#6f7a86"};
constexpr std::string_view kPal_couro_sintetico[] = {"#1f1f22", "#5a3a28", "#e6dfd3", "#7a4a2a", "#3a3f45"};
constexpr std::string_view kPal_jacquard[] = {"#c9b48a", "#7a8a7a", "#8a5a5a", "#5a6a8a", "#d8cfbd"};
constexpr std::string_view kPal_floral[] = {"#c8b8a0", "#9a8a70", "#7a6a8a", "#8a9a80"};
constexpr std::string_view kPal_waffle[] = {"#f0ece4", "#d8d0c0", "#a8b0a8", "#c9a890"};
constexpr std::string_view kPal_mescla[] = {"#8a8c90", "#5f6268", "#b0aea8", "#3f4a5a", "#7a6a5a"};
constexpr std::string_view kPal_papel[] = {"#f4efe4", "#ece4d2", "#f7f3ea", "#e8d9bd"};
constexpr std::string_view kPal_plastico[] = {"#f1efe9", "#1f2023", "#d8553f", "#e6c34a", "#7fa3a0", "#3f5e8c"};

// Arguments follow the MaterialDef field order exactly; tile, roughness and normalScale are
// adjacent doubles and the four flags are bools, so swapping two of them still compiles and only
// shows up as a wrong-looking material.
constexpr MaterialDef row(std::string_view id, std::string_view label, std::string_view tex,
                          std::string_view kind, double tile, bool useMap, bool recolor,
                          double roughness, double normalScale, bool metal, std::string_view solid,
                          bool furniture, std::span<const std::string_view> palette) {
  // Starts from the struct's default member values, but every field is assigned below, so defaults
  // such as tile 0.3 or roughness 1 never reach a row unnoticed.
  MaterialDef d;
  d.id = id;
  d.label = label;
  d.tex = tex;
  d.kind = kind;
  d.tile = tile;
  d.useMap = useMap;
  d.recolor = recolor;
  d.roughness = roughness;
  d.normalScale = normalScale;
  d.metal = metal;
  d.solid = solid;
  d.furniture = furniture;
  // The span takes its length from the array, e.g. five entries for terracota and eight for
  // esmaltada; an empty palette would make firstColor fall back to white.
  d.palette = palette;
  return d;
}

}  // namespace

// Columns: id, label, tex, kind, tile, useMap, recolor, roughness, normalScale, metal, solid,
// furniture, palette. Textured rows name a set and leave kind empty; the six special rows (vidro,
// esmaltada, metal, pintado, papel, plastico) leave tex empty and set both flags false. Fosca and
// boucle name a set but keep useMap false, so that set's colour texture is not applied. Example:
// terracota repeats clay_floor_001 every 0.3 m, recolours it to average to the chosen colour and
// scales its normals by 0.7.
constexpr std::array<MaterialDef, 40> MATERIALS = {
    row("terracota", "Terracota", "clay_floor_001", "", 0.3, true, true, 1, 0.7, false, "", false, kPal_terracota),
    row("concreto", "Concreto", "white_plaster_02", "", 0.45, true, true, 1, 1, false, "", false, kPal_concreto),
    row("madeira", "Madeira", "oak_veneer_01", "", 0.4, true, true, 0.9, 1, false, "", false, kPal_madeira),
    row("vidro", "Vidro", "", "glass", 0.3, false, false, 1, 1, false, "", false, kPal_vidro),
    row("esmaltada", "Cerâmica esmaltada", "", "glaze", 0.3, false, false, 1, 1, false, "", false, kPal_esmaltada),
    row("fosca", "Cerâmica fosca", "clay_floor_001", "", 0.3, false, false, 0.9, 0.6, false, "", false, kPal_fosca),
    row("corten", "Aço corten", "rust_coarse_01", "", 0.5, true, false, 1, 1, true, "#8c4a2c", false, kPal_corten),
    row("cimento", "Cimento queimado", "brushed_concrete", "", 0.5, true, true, 0.95, 1, false, "", false, kPal_cimento),
    row("fibra", "Fibra de pedra", "white_stucco", "", 0.35, true, true, 1, 1, false, "", false, kPal_fibra),
    row("pedra", "Pedra", "tiger_rock", "", 0.5, true, true, 1, 1, false, "", false, kPal_pedra),
    row("arenito", "Arenito", "sandstone_cracks", "", 0.55, true, true, 1, 1, false, "", false, kPal_arenito),
    row("nogueira", "Nogueira", "dark_wood", "", 0.45, true, true, 0.8, 1, false, "", false, kPal_nogueira),
    row("bambu", "Bambu", "bamboo_veneer", "", 0.35, true, true, 0.75, 1, false, "", false, kPal_bambu),
    row("metal", "Metal polido", "", "metal", 0.3, false, false, 1, 1, false, "", false, kPal_metal),
    row("pintado", "Metal pintado", "", "paint", 0.3, false, false, 1, 1, false, "", false, kPal_pintado),
    row("teca", "Teca", "teak_veneer", "", 0.45, true, true, 0.75, 1, false, "", false, kPal_teca),
    row("cerejeira", "Cerejeira", "cherry_veneer", "", 0.45, true, true, 0.7, 1, false, "", false, kPal_cerejeira),
    row("carvalho", "Carvalho branco", "white_oak_veneer", "", 0.45, true, true, 0.85, 1, false, "", false, kPal_carvalho),
    row("compensado", "Compensado", "plywood", "", 0.5, true, true, 0.9, 1, false, "", false, kPal_compensado),
    row("reboco", "Reboco de argila", "clay_plaster", "", 0.6, true, true, 1, 1, false, "", false, kPal_reboco),
    row("linho", "Linho", "rough_linen", "", 0.25, true, true, 1, 1, false, "", true, kPal_linho),
    row("veludo", "Veludo", "velour_velvet", "", 0.2, true, true, 1, 1, false, "", true, kPal_veludo),
    row("boucle", "Bouclê", "wool_boucle", "", 0.15, false, false, 1, 1.4, false, "", true, kPal_boucle),
    row("couro", "Couro", "leather_white", "", 0.35, true, true, 0.7, 1, false, "", true, kPal_couro),
    row("couro_marrom", "Couro envelhecido", "brown_leather", "", 0.4, true, true, 0.65, 1, false, "", true, kPal_couro_marrom),
    row("jeans", "Jeans", "denim_fabric", "", 0.3, true, true, 1, 1, false, "", true, kPal_jeans),
    row("cotele", "Veludo cotelê", "ribbed_corduroy", "", 0.15, true, true, 1, 1.2, false, "", true, kPal_cotele),
    row("juta", "Juta", "hessian_230", "", 0.2, true, true, 1, 1, false, "", true, kPal_juta),
    row("espinha", "Lã espinha de peixe", "poly_wool_herringbone", "", 0.2, true, true, 1, 1, false, "", true, kPal_espinha),
    row("suede", "Suede", "scuba_suede", "", 0.25, true, true, 1, 1, false, "", true, kPal_suede),
    row("teddy", "Teddy (pelúcia)", "curly_teddy_natural", "", 0.12, true, true, 1, 1.3, false, "", true, kPal_teddy),
    row("la_batida", "Lã batida", "caban", "", 0.25, true, true, 1, 1, false, "", true, kPal_la_batida),
    row("trico", "Tricô", "knitted_fleece", "", 0.15, true, true, 1, 1.2, false, "", true, kPal_trico),
    row("couro_sintetico", "Couro sintético", "fabric_leather_02", "", 0.35, true, true, 0.6, 1, false, "", true, kPal_couro_sintetico),
    row("jacquard", "Jacquard", "quatrefoil_jacquard_fabric", "", 0.2, true, true, 1, 1, false, "", true, kPal_jacquard),
    row("floral", "Jacquard floral", "floral_jacquard", "", 0.3, true, true, 1, 1, false, "", true, kPal_floral),
    row("waffle", "Algodão waffle", "waffle_pique_cotton", "", 0.12, true, true, 1, 1, false, "", true, kPal_waffle),
    row("mescla", "Mescla", "jersey_melange", "", 0.2, true, true, 1, 1, false, "", true, kPal_mescla),
    row("papel", "Papel", "", "paper", 0.3, false, false, 1, 1, false, "", true, kPal_papel),
    row("plastico", "Plástico", "", "plastic", 0.3, false, false, 1, 1, false, "", true, kPal_plastico),
};

// The soil is not a library row and has no palette; its 0.22 m tile is tighter than any pot row's,
// whose smallest is 0.3 m.
constexpr SoilDef SOIL = {"farm_soil", 0.22, "#5a4030"};

// Index 2 is the madeira row; moving that row without updating the index silently changes the
// pot-stand wood.
const MaterialDef& WOOD = MATERIALS[2];

}  // namespace mobris
