/*
 * Holds the GLSL 3.30 sources of the renderer's GPU programs as C string constants. Shared GLSL
 * helpers are macros of string literals, spliced after each "#version" line by literal
 * concatenation: tone mapping with sRGB output, the main light's soft shadow lookup, cube-face
 * texel directions, and low-discrepancy GGX sampling. The mesh, shadow, catcher, backdrop, grid
 * and overlay programs draw each frame; the equirectangular-to-cube, irradiance, prefilter and
 * BRDF-table programs compute the environment lighting maps, the cube ones one face per draw
 * through uFace. Uniform names, attribute locations and the vertex outputs each fragment shader
 * reads are the contract with the C++ side that links and feeds them.
 */
#include "ui/render/shaders.h"

namespace mobris::render::shaders {

namespace {

// Helpers shared by the lit programs: tone mapping and the output transfer.
#define MOBRIS_GLSL_OUTPUT                                                          \
  "vec3 rrtAndOdtFit(vec3 v) {\n"                                                   \
  "  vec3 a = v * (v + 0.0245786) - 0.000090537;\n"                                 \
  "  vec3 b = v * (0.983729 * v + 0.4329510) + 0.238081;\n"                         \
  "  return a / b;\n"                                                               \
  "}\n"                                                                             \
  "vec3 acesFilmic(vec3 color) {\n"                                                 \
  "  const mat3 inputMat = mat3(vec3(0.59719, 0.07600, 0.02840),\n"                 \
  "                             vec3(0.35458, 0.90834, 0.13383),\n"                 \
  "                             vec3(0.04823, 0.01566, 0.83777));\n"                \
  "  const mat3 outputMat = mat3(vec3(1.60475, -0.10208, -0.00327),\n"              \
  "                              vec3(-0.53108, 1.10813, -0.07276),\n"              \
  "                              vec3(-0.07367, -0.00605, 1.07602));\n"             \
  "  color *= 1.0 / 0.6;\n"                                                         \
  "  color = inputMat * color;\n"                                                   \
  "  color = rrtAndOdtFit(color);\n"                                                \
  "  color = outputMat * color;\n"                                                  \
  "  return clamp(color, 0.0, 1.0);\n"                                              \
  "}\n"                                                                             \
  "vec3 linearToSrgb(vec3 c) {\n"                                                   \
  "  c = max(c, vec3(0.0));\n"                                                      \
  "  return mix(pow(c, vec3(0.41666)) * 1.055 - vec3(0.055), c * 12.92,\n"          \
  "             vec3(lessThanEqual(c, vec3(0.0031308))));\n"                        \
  "}\n"

// shadowFactor returns 1 for fully lit and 0 for fully shadowed. The point is pushed along the
// geometric normal before projection and its depth biased after, against self-shadowing acne;
// anything projecting outside the map's 0..1 square or beyond its far plane counts as lit, so
// uShadowMatrix must map world space straight to texture coordinates and depth in 0..1.
// uShadowRadius is in texels. The kernel turns by a per-pixel pseudo-random angle. Four corner
// taps come first and, when all agree, the sixteen others are skipped; otherwise all twenty are
// averaged: two lit corners plus ten lit Poisson taps give 12 / 20 = 0.6.
#define MOBRIS_GLSL_SHADOW                                                          \
  "uniform sampler2DShadow uShadowMap;\n"                                           \
  "uniform mat4 uShadowMatrix;\n"                                                   \
  "uniform bool uShadowOn;\n"                                                       \
  "uniform float uShadowBias;\n"                                                    \
  "uniform float uShadowNormalBias;\n"                                              \
  "uniform float uShadowRadius;\n"                                                  \
  "uniform vec2 uShadowTexel;\n"                                                    \
  "const vec2 kPoisson[16] = vec2[](\n"                                             \
  "  vec2(-0.94201624, -0.39906216), vec2(0.94558609, -0.76890725),\n"              \
  "  vec2(-0.09418410, -0.92938870), vec2(0.34495938, 0.29387760),\n"               \
  "  vec2(-0.91588581, 0.45771432), vec2(-0.81544232, -0.87912464),\n"              \
  "  vec2(-0.38277543, 0.27676845), vec2(0.97484398, 0.75648379),\n"                \
  "  vec2(0.44323325, -0.97511554), vec2(0.53742981, -0.47373420),\n"               \
  "  vec2(-0.26496911, -0.41893023), vec2(0.79197514, 0.19090188),\n"               \
  "  vec2(-0.24188840, 0.99706507), vec2(-0.81409955, 0.91437590),\n"               \
  "  vec2(0.19984126, 0.78641367), vec2(0.14383161, -0.14100790));\n"               \
  "float shadowFactor(vec3 worldPos, vec3 geomNormal) {\n"                          \
  "  if (!uShadowOn) return 1.0;\n"                                                 \
  "  vec4 sc = uShadowMatrix * vec4(worldPos + geomNormal * uShadowNormalBias, 1.0);\n" \
  "  vec3 p = sc.xyz / sc.w;\n"                                                     \
  "  if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;\n" \
  "  p.z += uShadowBias;\n"                                                         \
  "  float angle = 6.2831853 * fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453);\n" \
  "  float ca = cos(angle), sa = sin(angle);\n"                                     \
  "  mat2 rot = mat2(ca, sa, -sa, ca);\n"                                           \
  "  vec2 spread = uShadowRadius * uShadowTexel;\n"                                 \
  "  float sum = 0.0;\n"                                                            \
  "  for (int i = 0; i < 4; ++i) {\n"                                               \
  "    vec2 o = rot * vec2(i < 2 ? -0.7 : 0.7, (i & 1) == 0 ? -0.7 : 0.7) * spread;\n" \
  "    sum += texture(uShadowMap, vec3(p.xy + o, p.z));\n"                          \
  "  }\n"                                                                           \
  "  // Fully lit or fully shadowed around here: the rest of the kernel agrees.\n"   \
  "  if (sum < 0.001 || sum > 3.999) return sum * 0.25;\n"                          \
  "  for (int i = 0; i < 16; ++i) {\n"                                              \
  "    sum += texture(uShadowMap, vec3(p.xy + rot * kPoisson[i] * spread, p.z));\n" \
  "  }\n"                                                                           \
  "  return sum / 20.0;\n"                                                          \
  "}\n"

// Direction through a cube map texel: face index and face coordinates in -1..1
// (the first row of a face is tc = -1).
#define MOBRIS_GLSL_CUBE                                                            \
  "vec3 cubeDirection(int face, vec2 st) {\n"                                       \
  "  float sc = st.x, tc = st.y;\n"                                                 \
  "  vec3 d;\n"                                                                     \
  "  if (face == 0) d = vec3(1.0, -tc, -sc);\n"                                     \
  "  else if (face == 1) d = vec3(-1.0, -tc, sc);\n"                                \
  "  else if (face == 2) d = vec3(sc, 1.0, tc);\n"                                  \
  "  else if (face == 3) d = vec3(sc, -1.0, -tc);\n"                                \
  "  else if (face == 4) d = vec3(sc, -tc, 1.0);\n"                                 \
  "  else d = vec3(-sc, -tc, -1.0);\n"                                              \
  "  return normalize(d);\n"                                                        \
  "}\n"

// hammersley gives point i of n as (i / n, the bits of i reversed and scaled into 0..1), so i = 1
// of 4 gives (0.25, 0.5); the points spread evenly without randomness, so each pass is repeatable.
// basisFor builds an orthonormal frame whose third column is n, switching its helper axis to x
// when n is nearly parallel to z, where the cross product would vanish. importanceSampleGgx turns
// xi into a half vector around +z spread by the GGX lobe of alpha, which is roughness squared at
// every caller; xi.y = 0 gives the pole. PI is declared here, so this block cannot join
// kMeshFragment, which declares its own.
#define MOBRIS_GLSL_SAMPLING                                                        \
  "const float PI = 3.14159265359;\n"                                               \
  "vec2 hammersley(uint i, uint n) {\n"                                             \
  "  uint bits = i;\n"                                                              \
  "  bits = (bits << 16u) | (bits >> 16u);\n"                                       \
  "  bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);\n"         \
  "  bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);\n"         \
  "  bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);\n"         \
  "  bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);\n"         \
  "  return vec2(float(i) / float(n), float(bits) * 2.3283064365386963e-10);\n"     \
  "}\n"                                                                             \
  "mat3 basisFor(vec3 n) {\n"                                                       \
  "  vec3 up = abs(n.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);\n"     \
  "  vec3 t = normalize(cross(up, n));\n"                                           \
  "  vec3 b = cross(n, t);\n"                                                       \
  "  return mat3(t, b, n);\n"                                                       \
  "}\n"                                                                             \
  "vec3 importanceSampleGgx(vec2 xi, float alpha) {\n"                              \
  "  float a2 = alpha * alpha;\n"                                                   \
  "  float phi = 2.0 * PI * xi.x;\n"                                                \
  "  float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (a2 - 1.0) * xi.y));\n"            \
  "  float sinTheta = sqrt(1.0 - cosTheta * cosTheta);\n"                           \
  "  return vec3(cos(phi) * sinTheta, sin(phi) * sinTheta, cosTheta);\n"            \
  "}\n"

}  // namespace

// Positions go to world space through uModel and to clip space through uViewProj; normals go
// through uNormalMatrix, which must keep them perpendicular to the transformed surface, and stay
// unnormalized because the fragment shader normalizes after interpolation. The attribute locations
// follow GpuMesh's buffer order (position, normal, uv, colour). When a mesh has no array for an
// attribute, OpenGL feeds the current generic attribute value instead, the same for every vertex.
const char* const kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec3 aColor;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProj;
out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUv;
out vec3 vColor;
void main() {
  vec4 world = uModel * vec4(aPosition, 1.0);
  vWorldPos = world.xyz;
  vNormal = uNormalMatrix * aNormal;
  vUv = aUv;
  vColor = aColor;
  gl_Position = uViewProj * world;
}
)";

// Needs the output and shadow helpers spliced above. Directional light directions point from the
// surface toward the light, and uPointCount must not exceed MAX_POINT_LIGHTS. Back faces light
// with the flipped normal, so two-sided materials light both sides. Roughness is read from the
// map's green channel and metalness from blue, so one packed texture serves both. Only light 0 is
// shadowed, and its lookup is skipped when neither normal faces it. Colour is tone mapped per
// draw. Both outputs share location 0 for dual-source blending: with alpha 0.5 and no
// transmission, outTransmit is 0.5, the weight a premultiplied over uses.
const char* const kMeshFragment = "#version 330 core\n" MOBRIS_GLSL_OUTPUT MOBRIS_GLSL_SHADOW R"(
const float PI = 3.14159265359;
const float RECIPROCAL_PI = 0.31830988618;
const int MAX_POINT_LIGHTS = 8;

in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
in vec3 vColor;

layout(location = 0, index = 0) out vec4 outColor;
layout(location = 0, index = 1) out vec4 outTransmit;

uniform vec3 uCameraPos;
uniform vec3 uBaseColor;
uniform float uOpacity;
uniform float uRoughness;
uniform float uMetalness;
uniform bool uVertexColors;

uniform bool uUseColorMap;
uniform bool uUseNormalMap;
uniform bool uUseRoughnessMap;
uniform bool uUseMetalnessMap;
uniform bool uUseEmissiveMap;
uniform sampler2D uColorMap;
uniform sampler2D uNormalMap;
uniform sampler2D uRoughnessMap;
uniform sampler2D uMetalnessMap;
uniform sampler2D uEmissiveMap;
uniform vec2 uColorRepeat;
uniform vec2 uNormalRepeat;
uniform vec2 uRoughnessRepeat;
uniform vec2 uMetalnessRepeat;
uniform vec2 uEmissiveRepeat;
uniform float uNormalScale;

uniform float uClearcoat;
uniform float uClearcoatRoughness;
uniform float uTransmission;
uniform vec3 uTransmissionTint;
uniform vec3 uEmissive;

uniform bool uBlended;
uniform bool uReceiveShadow;

uniform vec3 uAmbient;
uniform vec3 uDirDirection[3];
uniform vec3 uDirColor[3];
uniform int uPointCount;
uniform vec3 uPointPosition[MAX_POINT_LIGHTS];
uniform vec3 uPointColor[MAX_POINT_LIGHTS];
uniform float uPointRange[MAX_POINT_LIGHTS];
uniform float uPointDecay[MAX_POINT_LIGHTS];

uniform samplerCube uIrradiance;
uniform samplerCube uPrefiltered;
uniform sampler2D uBrdfLut;
uniform float uEnvIntensity;
uniform float uPrefilterMaxLod;

float pow2(float x) { return x * x; }

vec3 fresnelSchlick(vec3 f0, float f90, float cosTheta) {
  float fresnel = exp2((-5.55473 * cosTheta - 6.98316) * cosTheta);
  return f0 * (1.0 - fresnel) + f90 * fresnel;
}

float visibilitySmithCorrelated(float alpha, float dotNL, float dotNV) {
  float a2 = pow2(alpha);
  float gv = dotNL * sqrt(a2 + (1.0 - a2) * pow2(dotNV));
  float gl = dotNV * sqrt(a2 + (1.0 - a2) * pow2(dotNL));
  return 0.5 / max(gv + gl, 1e-6);
}

float distributionGgx(float alpha, float dotNH) {
  float a2 = pow2(alpha);
  float denom = pow2(dotNH) * (a2 - 1.0) + 1.0;
  return RECIPROCAL_PI * a2 / pow2(denom);
}

vec3 brdfGgx(vec3 L, vec3 V, vec3 N, vec3 f0, float roughness) {
  float alpha = pow2(roughness);
  vec3 H = normalize(L + V);
  float dotNL = clamp(dot(N, L), 0.0, 1.0);
  float dotNV = clamp(dot(N, V), 0.0, 1.0);
  float dotNH = clamp(dot(N, H), 0.0, 1.0);
  float dotVH = clamp(dot(V, H), 0.0, 1.0);
  vec3 F = fresnelSchlick(f0, 1.0, dotVH);
  return F * (visibilitySmithCorrelated(alpha, dotNL, dotNV) * distributionGgx(alpha, dotNH));
}

vec3 perturbNormal(vec3 surfPos, vec3 surfNorm, vec2 uv, vec3 mapN) {
  vec3 q0 = dFdx(surfPos);
  vec3 q1 = dFdy(surfPos);
  vec2 st0 = dFdx(uv);
  vec2 st1 = dFdy(uv);
  vec3 q1perp = cross(q1, surfNorm);
  vec3 q0perp = cross(surfNorm, q0);
  vec3 T = q1perp * st0.x + q0perp * st1.x;
  vec3 B = q1perp * st0.y + q0perp * st1.y;
  float det = max(dot(T, T), dot(B, B));
  float scale = (det == 0.0) ? 0.0 : inversesqrt(det);
  return normalize(T * (mapN.x * scale) + B * (mapN.y * scale) + surfNorm * mapN.z);
}

float pointAttenuation(float dist, float range, float decay) {
  float falloff = 1.0 / max(pow(dist, decay), 0.01);
  if (range > 0.0) {
    float r = dist / range;
    falloff *= pow2(clamp(1.0 - r * r * r * r, 0.0, 1.0));
  }
  return falloff;
}

void main() {
  vec3 geomNormal = normalize(vNormal);
  vec3 N = gl_FrontFacing ? geomNormal : -geomNormal;
  vec3 flatN = N;
  vec3 V = normalize(uCameraPos - vWorldPos);

  vec4 base = vec4(uBaseColor, uOpacity);
  if (uUseColorMap) base *= texture(uColorMap, vUv * uColorRepeat);
  if (uVertexColors) base.rgb *= vColor;

  float roughness = uRoughness;
  if (uUseRoughnessMap) roughness *= texture(uRoughnessMap, vUv * uRoughnessRepeat).g;
  float metalness = uMetalness;
  if (uUseMetalnessMap) metalness *= texture(uMetalnessMap, vUv * uMetalnessRepeat).b;
  metalness = clamp(metalness, 0.0, 1.0);

  if (uUseNormalMap) {
    vec3 mapN = texture(uNormalMap, vUv * uNormalRepeat).xyz * 2.0 - 1.0;
    mapN.xy *= uNormalScale;
    N = perturbNormal(-V, flatN, vUv, mapN);
  }

  // Specular anti-aliasing: widen the lobe where the normal varies quickly.
  vec3 dxy = max(abs(dFdx(flatN)), abs(dFdy(flatN)));
  float geometryRoughness = max(max(dxy.x, dxy.y), dxy.z);
  roughness = min(max(roughness, 0.0525) + geometryRoughness, 1.0);

  vec3 diffuseColor = base.rgb * (1.0 - metalness);
  vec3 specularColor = mix(vec3(0.04), base.rgb, metalness);

  float clearcoat = clamp(uClearcoat, 0.0, 1.0);
  float ccRoughness = min(max(uClearcoatRoughness, 0.0525) + geometryRoughness, 1.0);
  vec3 ccNormal = flatN;

  vec3 directDiffuse = vec3(0.0);
  vec3 directSpecular = vec3(0.0);
  vec3 ccSpecular = vec3(0.0);

  // The shadow only scales the main light: skip its lookups where that
  // light does not reach the surface anyway.
  vec3 mainL = uDirDirection[0];
  bool facesMain = dot(N, mainL) > 0.0 || (uClearcoat > 0.0 && dot(flatN, mainL) > 0.0);
  float shadow = (uReceiveShadow && facesMain) ? shadowFactor(vWorldPos, geomNormal) : 1.0;
  for (int i = 0; i < 3; ++i) {
    vec3 L = uDirDirection[i];
    vec3 lightColor = uDirColor[i] * (i == 0 ? shadow : 1.0);
    float dotNL = clamp(dot(N, L), 0.0, 1.0);
    vec3 irradiance = dotNL * lightColor;
    directSpecular += irradiance * brdfGgx(L, V, N, specularColor, roughness);
    directDiffuse += irradiance * RECIPROCAL_PI * diffuseColor;
    if (clearcoat > 0.0) {
      float ccNL = clamp(dot(ccNormal, L), 0.0, 1.0);
      ccSpecular += ccNL * lightColor * brdfGgx(L, V, ccNormal, vec3(0.04), ccRoughness);
    }
  }
  for (int i = 0; i < uPointCount; ++i) {
    vec3 toLight = uPointPosition[i] - vWorldPos;
    float dist = length(toLight);
    vec3 L = toLight / max(dist, 1e-5);
    vec3 lightColor = uPointColor[i] * pointAttenuation(dist, uPointRange[i], uPointDecay[i]);
    float dotNL = clamp(dot(N, L), 0.0, 1.0);
    vec3 irradiance = dotNL * lightColor;
    directSpecular += irradiance * brdfGgx(L, V, N, specularColor, roughness);
    directDiffuse += irradiance * RECIPROCAL_PI * diffuseColor;
    if (clearcoat > 0.0) {
      float ccNL = clamp(dot(ccNormal, L), 0.0, 1.0);
      ccSpecular += ccNL * lightColor * brdfGgx(L, V, ccNormal, vec3(0.04), ccRoughness);
    }
  }

  // Image-based lighting with multiple-scattering energy compensation.
  float dotNV = clamp(dot(N, V), 0.0, 1.0);
  vec2 fab = texture(uBrdfLut, vec2(dotNV, roughness)).rg;
  vec3 fssEss = specularColor * fab.x + fab.y;
  float ess = fab.x + fab.y;
  float ems = 1.0 - ess;
  vec3 favg = specularColor + (1.0 - specularColor) * 0.047619;
  vec3 fms = fssEss * favg / (1.0 - ems * favg);
  vec3 singleScattering = fssEss;
  vec3 multiScattering = fms * ems;

  vec3 irradianceCos = uAmbient * RECIPROCAL_PI + texture(uIrradiance, N).rgb * uEnvIntensity;
  vec3 reflectVec = normalize(mix(reflect(-V, N), N, roughness * roughness));
  vec3 radiance = textureLod(uPrefiltered, reflectVec, roughness * uPrefilterMaxLod).rgb * uEnvIntensity;

  vec3 totalScattering = singleScattering + multiScattering;
  vec3 indirectDiffuseColor = diffuseColor * (1.0 - max(max(totalScattering.r, totalScattering.g), totalScattering.b));
  vec3 indirectSpecular = radiance * singleScattering + multiScattering * irradianceCos;
  vec3 indirectDiffuse = indirectDiffuseColor * irradianceCos;

  float transmission = clamp(uTransmission, 0.0, 1.0);
  vec3 diffuse = (directDiffuse + indirectDiffuse) * (1.0 - transmission);
  vec3 emissive = uEmissive;
  if (uUseEmissiveMap) emissive *= texture(uEmissiveMap, vUv * uEmissiveRepeat).rgb;

  vec3 color = diffuse + directSpecular + indirectSpecular + emissive;

  if (clearcoat > 0.0) {
    float ccNV = clamp(dot(ccNormal, V), 0.0, 1.0);
    vec2 ccFab = texture(uBrdfLut, vec2(ccNV, ccRoughness)).rg;
    vec3 ccReflect = reflect(-V, ccNormal);
    vec3 ccRadiance = textureLod(uPrefiltered, ccReflect, ccRoughness * uPrefilterMaxLod).rgb * uEnvIntensity;
    ccSpecular += ccRadiance * (0.04 * ccFab.x + ccFab.y);
    float fcc = fresnelSchlick(vec3(0.04), 1.0, ccNV).x;
    color = color * (1.0 - clearcoat * fcc) + ccSpecular * clearcoat;
  }

  vec3 display = linearToSrgb(acesFilmic(color));
  if (uBlended) {
    // Premultiplied output; the second output scales what lies behind
    // (per channel, so transmissive materials tint it).
    float alpha = clamp(base.a, 0.0, 1.0);
    vec3 behind = transmission * (1.0 - fssEss) * uTransmissionTint * base.rgb;
    outColor = vec4(display * alpha, 1.0);
    outTransmit = vec4(vec3(1.0 - alpha) + alpha * behind, 1.0);
  } else {
    outColor = vec4(display, 1.0);
    outTransmit = vec4(0.0);
  }
}
)";

// Depth-only pass from the main light's camera: only location 0 is read, so the mesh pass's vertex
// arrays can be drawn here too. uShadowMatrix in shadowFactor must describe this same
// uLightViewProj projection remapped to 0..1, or lookups compare against the wrong depths.
const char* const kShadowVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uModel;
uniform mat4 uLightViewProj;
void main() { gl_Position = uLightViewProj * (uModel * vec4(aPosition, 1.0)); }
)";

// Writes no colour; rasterized depth alone fills the shadow map.
const char* const kShadowFragment = R"(#version 330 core
void main() {}
)";

// Draws the shadow-only floor: the colour is black and the alpha is the shadowed share scaled by
// uOpacity, so a fully lit point is invisible and a point at lit = 0.25 under opacity 0.6 gets
// alpha 0.45. Its inputs match the outputs of kMeshVertex. With uShadowOn false, lit is 1 and
// nothing shows.
const char* const kCatcherFragment = "#version 330 core\n" MOBRIS_GLSL_SHADOW R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
in vec3 vColor;
uniform float uOpacity;
out vec4 outColor;
void main() {
  float lit = shadowFactor(vWorldPos, normalize(vNormal));
  outColor = vec4(0.0, 0.0, 0.0, uOpacity * (1.0 - lit));
}
)";

// Draws one triangle covering the target with no vertex attributes: a draw of three vertices (a
// core profile still needs a vertex array object bound) gives p = (0,0), (2,0), (0,2), clip
// corners (-1,-1), (3,-1), (-1,3). Everything beyond the view is clipped, and vUv runs 0..1 across
// the visible square.
const char* const kFullscreenVertex = R"(#version 330 core
out vec2 vUv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Lays a three-stop radial gradient on a square picture uPictureSize units wide, centred at
// uCenter, so it distorts with the view's aspect. t is the distance from the centre over uRadius,
// clamped; uMiddleAt must lie strictly between 0 and 1. Example: radius 500, middle at 0.5, a
// point 375 from the centre gives t = 0.75, halfway from the middle to the outer colour. Colours
// are written as given, without tone mapping.
const char* const kBackdropFragment = R"(#version 330 core
in vec2 vUv;
uniform vec3 uInner;
uniform vec3 uMiddle;
uniform vec3 uOuter;
uniform float uMiddleAt;
uniform float uPictureSize;
uniform vec2 uCenter;
uniform float uRadius;
out vec4 outColor;
void main() {
  // The gradient is laid out on a square picture (y down) stretched over the view.
  vec2 p = vec2(vUv.x, 1.0 - vUv.y) * uPictureSize;
  float t = clamp(length(p - uCenter) / uRadius, 0.0, 1.0);
  vec3 c = t < uMiddleAt ? mix(uInner, uMiddle, t / uMiddleAt)
                         : mix(uMiddle, uOuter, (t - uMiddleAt) / (1.0 - uMiddleAt));
  outColor = vec4(c, 1.0);
}
)";

// Places the grid mesh on the floor plane y = 0: its x and z, scaled by uExtent, are offsets from
// uCenter, and both its y and uCenter.y are ignored, so moving uCenter shifts the grid without
// rebuilding the buffer.
const char* const kGridVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uViewProj;
uniform vec3 uCenter;
uniform float uExtent;
out vec3 vWorldPos;
void main() {
  vec3 world = vec3(uCenter.x + aPosition.x * uExtent, 0.0, uCenter.z + aPosition.z * uExtent);
  vWorldPos = world;
  gl_Position = uViewProj * vec4(world, 1.0);
}
)";

const char* const kGridFragment = R"(#version 330 core
in vec3 vWorldPos;
uniform vec3 uCameraPos;
uniform float uCellSize;
uniform float uFadeDistance;
uniform vec3 uCellColor;
uniform vec3 uSectionColor;
out vec4 outColor;
float gridLine(vec2 p, float size, float thickness) {
  vec2 c = p / size;
  vec2 g = abs(fract(c - 0.5) - 0.5) / fwidth(c);
  return 1.0 - min(min(g.x, g.y) / thickness, 1.0);
}
void main() {
  float cell = gridLine(vWorldPos.xz, uCellSize, 1.0);
  float section = gridLine(vWorldPos.xz, uCellSize * 5.0, 1.5);
  float d = 1.0 - min(distance(uCameraPos.xz, vWorldPos.xz) / uFadeDistance, 1.0);
  float alpha = max(cell, section) * d;
  if (alpha <= 0.002) discard;
  vec3 color = mix(uCellColor, uSectionColor, min(1.0, section));
  outColor = vec4(color * alpha, alpha);
}
)";

// Flat overlay geometry: placed by uModel, then projected by uViewProj, with no normals or
// lighting.
const char* const kOverlayVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uModel;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (uModel * vec4(aPosition, 1.0)); }
)";

// Writes premultiplied colour, scaling it by opacity here; it is unlit and skips tone mapping and
// sRGB conversion, so uColor reaches the target as given.
const char* const kOverlayFragment = R"(#version 330 core
uniform vec3 uColor;
uniform float uOpacity;
out vec4 outColor;
void main() { outColor = vec4(uColor * uOpacity, uOpacity); }
)";

// Resamples an equirectangular picture onto one cube face per draw into a square target uSize
// pixels wide. The pixel centre is mapped to -1..1 face coordinates and turned into a direction,
// whose longitude from atan(z, x) and latitude from asin(y) are scaled into 0..1. Example: +x
// gives u = 0.5, the picture's middle column; straight up gives v = 1. Pixel centres sit half a
// texel in, so no sample falls exactly on a face edge.
const char* const kEquirectToCubeFragment = "#version 330 core\n" MOBRIS_GLSL_CUBE R"(
uniform sampler2D uEquirect;
uniform int uFace;
uniform float uSize;
out vec4 outColor;
void main() {
  vec3 d = cubeDirection(uFace, gl_FragCoord.xy / uSize * 2.0 - 1.0);
  vec2 uv = vec2(atan(d.z, d.x) * 0.15915494 + 0.5, asin(clamp(d.y, -1.0, 1.0)) * 0.31830989 + 0.5);
  outColor = vec4(texture(uEquirect, uv).rgb, 1.0);
}
)";

// The mip level keeps sparse samples from missing bright texels: each sample covers the solid
// angle 1 / (count · pdf), compared with one source texel's. Example with uSourceSize 128: a
// sample along n has pdf 1/π, so it covers about 0.0061 sr against about 0.000128 for a texel, a
// ratio near 48, giving lod = 0.5 · log2(48) + 1 ≈ 3.8. This relies on uEnvironment having mipmaps
// and uSourceSize being its base face size. Because the pdf equals the cosine weight, the plain
// mean of the samples is the result.
const char* const kIrradianceFragment = "#version 330 core\n" MOBRIS_GLSL_CUBE MOBRIS_GLSL_SAMPLING R"(
uniform samplerCube uEnvironment;
uniform int uFace;
uniform float uSize;
uniform float uSourceSize;
out vec4 outColor;
// Cosine-weighted mean radiance over the hemisphere around the direction: the
// light a white Lambert surface facing that way sends back.
void main() {
  vec3 n = cubeDirection(uFace, gl_FragCoord.xy / uSize * 2.0 - 1.0);
  mat3 basis = basisFor(n);
  const uint count = 512u;
  float texelSolidAngle = 4.0 * PI / (6.0 * uSourceSize * uSourceSize);
  vec3 sum = vec3(0.0);
  for (uint i = 0u; i < count; ++i) {
    vec2 xi = hammersley(i, count);
    float r = sqrt(xi.y);
    float phi = 2.0 * PI * xi.x;
    vec3 local = vec3(r * cos(phi), r * sin(phi), sqrt(max(0.0, 1.0 - xi.y)));
    float pdf = max(local.z, 1e-4) / PI;
    float sampleSolidAngle = 1.0 / (float(count) * pdf);
    float lod = max(0.5 * log2(sampleSolidAngle / texelSolidAngle) + 1.0, 0.0);
    sum += textureLod(uEnvironment, basis * local, lod).rgb;
  }
  outColor = vec4(sum / float(count), 1.0);
}
)";

// Filters the environment for one roughness per draw with GGX importance sampling, taking view and
// reflection equal to the normal, so a light direction's pdf is the GGX density over 4. Samples
// below the horizon are dropped and the rest weighted by their cosine; the 1e-4 floor stops an
// all-rejected pixel dividing by zero. Roughness 0 copies the base level. Since kMeshFragment
// reads level roughness · uPrefilterMaxLod, level k must be filtered at roughness k /
// uPrefilterMaxLod, for example level 2 of 4 at 0.5. Mip levels are picked as in the irradiance
// pass.
const char* const kPrefilterFragment = "#version 330 core\n" MOBRIS_GLSL_CUBE MOBRIS_GLSL_SAMPLING R"(
uniform samplerCube uEnvironment;
uniform int uFace;
uniform float uSize;
uniform float uSourceSize;
uniform float uRoughness;
uniform int uSamples;
out vec4 outColor;
void main() {
  vec3 n = cubeDirection(uFace, gl_FragCoord.xy / uSize * 2.0 - 1.0);
  if (uRoughness <= 0.0) {
    outColor = vec4(textureLod(uEnvironment, n, 0.0).rgb, 1.0);
    return;
  }
  mat3 basis = basisFor(n);
  float alpha = uRoughness * uRoughness;
  float a2 = alpha * alpha;
  float texelSolidAngle = 4.0 * PI / (6.0 * uSourceSize * uSourceSize);
  uint count = uint(uSamples);
  vec3 sum = vec3(0.0);
  float weight = 0.0;
  for (uint i = 0u; i < count; ++i) {
    vec3 h = basis * importanceSampleGgx(hammersley(i, count), alpha);
    vec3 l = normalize(2.0 * dot(n, h) * h - n);
    float dotNL = dot(n, l);
    if (dotNL > 0.0) {
      float dotNH = clamp(dot(n, h), 0.0, 1.0);
      float denom = dotNH * dotNH * (a2 - 1.0) + 1.0;
      float d = a2 / (PI * denom * denom);
      float pdf = d * 0.25 + 1e-4;
      float sampleSolidAngle = 1.0 / (float(count) * pdf);
      float lod = max(0.5 * log2(sampleSolidAngle / texelSolidAngle) + 1.0, 0.0);
      sum += textureLod(uEnvironment, l, lod).rgb * dotNL;
      weight += dotNL;
    }
  }
  outColor = vec4(sum / max(weight, 1e-4), 1.0);
}
)";

// Fills the split-sum table kMeshFragment reads as fab: red is the scale a of the specular colour
// and green the bias b, so the integrated specular is f0 · a + b. The view vector lies in the xz
// plane at the column's angle; 256 GGX half vectors give light directions, each weighted by
// visibility · 4 · NdotL · VdotH / NdotH, the BRDF times cosine over the sampling pdf without
// Fresnel. Inputs are floored at cosine 0.001 and roughness 0.0525, the mesh shader's own
// roughness floor, so rows below it repeat that roughness.
const char* const kBrdfLutFragment = "#version 330 core\n" MOBRIS_GLSL_SAMPLING R"(
in vec2 vUv;
out vec4 outColor;
float visibilitySmithCorrelated(float alpha, float dotNL, float dotNV) {
  float a2 = alpha * alpha;
  float gv = dotNL * sqrt(a2 + (1.0 - a2) * dotNV * dotNV);
  float gl = dotNV * sqrt(a2 + (1.0 - a2) * dotNL * dotNL);
  return 0.5 / max(gv + gl, 1e-6);
}
// Scale and bias of the specular colour for the split-sum approximation,
// by the cosine of the view angle (x) and the roughness (y).
void main() {
  float dotNV = max(vUv.x, 1e-3);
  float roughness = max(vUv.y, 0.0525);
  float alpha = roughness * roughness;
  vec3 v = vec3(sqrt(1.0 - dotNV * dotNV), 0.0, dotNV);
  const uint count = 256u;
  float a = 0.0;
  float b = 0.0;
  for (uint i = 0u; i < count; ++i) {
    vec3 h = importanceSampleGgx(hammersley(i, count), alpha);
    vec3 l = normalize(2.0 * dot(v, h) * h - v);
    float dotNL = clamp(l.z, 0.0, 1.0);
    float dotNH = clamp(h.z, 0.0, 1.0);
    float dotVH = clamp(dot(v, h), 0.0, 1.0);
    if (dotNL > 0.0) {
      float g = visibilitySmithCorrelated(alpha, dotNL, dotNV) * 4.0 * dotNL * dotVH / max(dotNH, 1e-4);
      float fc = pow(1.0 - dotVH, 5.0);
      a += (1.0 - fc) * g;
      b += fc * g;
    }
  }
  outColor = vec4(a / float(count), b / float(count), 0.0, 1.0);
}
)";

}  // namespace mobris::render::shaders
