#pragma once
// GLSL 3.30 core sources of the renderer's programs.

namespace mobris::render::shaders {

// Lit scene meshes (metallic-roughness, image-based lighting, shadows).
extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
// Depth-only pass of the shadow map.
extern const char* const kShadowVertex;
extern const char* const kShadowFragment;
// Shadow-only floor disc.
extern const char* const kCatcherFragment;
// Full-screen triangle (vertex stage) used by the backdrop and the
// environment precomputation.
extern const char* const kFullscreenVertex;
extern const char* const kBackdropFragment;
// Infinite floor grid.
extern const char* const kGridVertex;
extern const char* const kGridFragment;
// Flat-coloured overlays.
extern const char* const kOverlayVertex;
extern const char* const kOverlayFragment;
// Environment precomputation: equirectangular to cube, diffuse irradiance,
// prefiltered specular, BRDF lookup table.
extern const char* const kEquirectToCubeFragment;
extern const char* const kIrradianceFragment;
extern const char* const kPrefilterFragment;
extern const char* const kBrdfLutFragment;

}  // namespace mobris::render::shaders
