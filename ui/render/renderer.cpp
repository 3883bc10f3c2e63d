/*
 * Draws a render list with physically based shading into a given framebuffer. initialize builds
 * the shader programs, the environment lighting maps and fixed GPU objects, and needs a current
 * OpenGL 3.3 core context; release frees them all in the same context. render runs fixed passes:
 * gather items and their GPU meshes, shadow map, clear and backdrop, opaque meshes nearest first,
 * shadow catcher, grid, blended meshes farthest first, overlays. Meshes are uploaded on first
 * sight, keyed by geometry address. Each frame marks the ones it uses, and the rest are freed at
 * the end of render. The shadow map is redrawn only when its hash of light and casters changes.
 */
#include "ui/render/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLVersionFunctionsFactory>
#include <QVector2D>

#include "core/store.h"
#include "ui/render/asset_locator.h"
#include "ui/render/image_decode.h"
#include "ui/render/shaders.h"
#include "procedural/materials/texture_sets.h"

namespace mobris::render {

namespace {

// Coarse stand-ins for quick frames: for meshes of at least this many
// triangles, grouping vertices in cubes of the mesh's radius over this.
constexpr long long kCoarseFromTriangles = 512;
// The coarse cell edge is the mesh radius over this; for example, radius 0.6 gives cells of 0.05.
constexpr double kCoarseCellsPerRadius = 12;

// Fixed texture units: initialize writes them once into the programs' sampler uniforms, and
// bindMaterial and render bind textures to the same numbers.
enum Unit : int {
  kUnitColor = 0,
  kUnitNormal = 1,
  kUnitRoughness = 2,
  kUnitMetalness = 3,
  kUnitEmissive = 4,
  kUnitIrradiance = 5,
  kUnitPrefiltered = 6,
  kUnitBrdf = 7,
  kUnitShadow = 8,
};

QVector3D toVector(const LinearRgb& c) {
  return QVector3D(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
}

QVector3D toVector(const Vec3d& v) {
  return QVector3D(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

// sRGB-encoded channels of a colour text, as given (for unlit drawing that
// writes display values directly).
QVector3D displayColor(const std::string& hex) {
  const LinearRgb lin = hexToLinear(hex, {1, 1, 1});
  return QVector3D(static_cast<float>(linearChannelToSrgb(lin.r)),
                   static_cast<float>(linearChannelToSrgb(lin.g)),
                   static_cast<float>(linearChannelToSrgb(lin.b)));
}

// Mixes value into seed with shifts of the running seed, so the result depends on the order of the
// values combined.
void hashCombine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Hashes the bit patterns, not the values, so any change in a float's bits, for example 0 turning
// into -0, changes the key.
std::size_t hashFloats(const float* data, std::size_t n) {
  std::size_t h = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &data[i], sizeof(bits));
    hashCombine(h, bits);
  }
  return h;
}

// Any one of these sends the item to the blended pass instead of the opaque one.
bool isBlended(const PbrMaterial& m) {
  return m.transparent || m.opacity < 1 || m.transmission > 0;
}

// The sign is the negative of the usual 2D cross product: (1,0) against (0,1) gives -1. The disc
// and box orientation checks below rely on this sign.
float cross2(const QVector2D& a, const QVector2D& b) { return a.y() * b.x() - a.x() * b.y(); }

}  // namespace

// Views the scene from the main light (lights[0]) toward its target, through the rig's
// orthographic shadow box.
QMatrix4x4 shadowViewProjection(const StudioLighting& rig) {
  const StudioLight& main = rig.lights[0];
  const QVector3D from = toVector(main.position), to = toVector(main.target);
  QMatrix4x4 view;
  QVector3D up(0, 1, 0);
  // When the light is within about 0.06 degrees of vertical, the y up vector is nearly parallel to
  // the view direction and lookAt would get no side axis, so -Z is used instead.
  if (QVector3D::crossProduct((from - to).normalized(), up).lengthSquared() < 1e-6f) {
    up = QVector3D(0, 0, -1);
  }
  view.lookAt(from, to, up);
  QMatrix4x4 projection;
  projection.ortho(static_cast<float>(rig.shadow.left), static_cast<float>(rig.shadow.right),
                   static_cast<float>(rig.shadow.bottom), static_cast<float>(rig.shadow.top),
                   static_cast<float>(rig.shadow.near), static_cast<float>(rig.shadow.far));
  return projection * view;
}

// Returns the floor disc as flat x,y,z triangles at height catcher.y. The result is empty when the
// radius is not positive (NaN included), y is not finite, or nothing of the disc lies under the
// shadow box.
std::vector<float> catcherTriangles(const ShadowCatcher& catcher, const QMatrix4x4& lightViewProj) {
  const float radius = static_cast<float>(catcher.radius);
  const float y = static_cast<float>(catcher.y);
  std::vector<float> out;
  if (!(radius > 0) || !std::isfinite(y)) return out;
  // Points (x, z) on the floor; polygons run counter-clockwise seen from
  // above, so that the disc faces up.
  const int n = std::max(3, catcher.segments);
  std::vector<QVector2D> disc;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    // The z is negated, so the points run clockwise in plain (x,z) terms. Under cross2 each disc
    // edge then has positive area: (r,0) against (r cos a, -r sin a) gives r² sin a > 0.
    disc.emplace_back(radius * static_cast<float>(std::cos(a)), -radius * static_cast<float>(std::sin(a)));
  }
  std::vector<QVector2D> poly = disc;

  // The floor outside the shadow camera's box is never darkened: keep only
  // the part of the disc under the box, traced along the light's direction.
  bool invertible = false;
  const QMatrix4x4 inverse = lightViewProj.inverted(&invertible);
  // The light's direction of travel is the difference of the world points at clip depth +1 and -1.
  // With an orthographic projection it is the same for every point of the box.
  const QVector3D along = invertible ? inverse.map(QVector3D(0, 0, 1)) - inverse.map(QVector3D(0, 0, -1))
                                     : QVector3D();
  // The box is projected onto the floor only when the light points downward. Otherwise poly stays
  // the whole disc.
  if (invertible && along.y() < -1e-6f * along.length()) {
    std::vector<QVector2D> box;
    for (const QVector2D corner : {QVector2D(-1, -1), QVector2D(1, -1), QVector2D(1, 1), QVector2D(-1, 1)}) {
      // Each near-face corner is slid along the light to the floor. t = (y - p.y) / along.y; for
      // example, p.y = 3, y = 0 and along.y = -6 give t = 0.5.
      const QVector3D p = inverse.map(QVector3D(corner.x(), corner.y(), -1));
      const float t = (y - p.y()) / along.y();
      const QVector3D q = p + along * t;
      box.emplace_back(q.x(), q.z());
    }
    // The sum is twice the signed area under cross2. The box is reversed when its sign differs
    // from the disc's, which is positive, so both polygons wind the same way for the clipping
    // below.
    float area = 0;
    for (std::size_t i = 0; i < box.size(); ++i) area += cross2(box[i], box[(i + 1) % box.size()]);
    if (area < 0) std::reverse(box.begin(), box.end());
    // Clip the box by each edge of the disc (both are convex).
    poly = box;
    // Sutherland-Hodgman clipping of the box by each disc edge. The interior lies on the side
    // where cross2 is at least 0; for the disc's centre that is r² sin a. The loop stops once
    // nothing is left.
    for (int i = 0; i < n && !poly.empty(); ++i) {
      const QVector2D a = disc[static_cast<std::size_t>(i)];
      const QVector2D edge = disc[static_cast<std::size_t>((i + 1) % n)] - a;
      auto side = [&](const QVector2D& p) { return cross2(edge, p - a); };
      std::vector<QVector2D> kept;
      for (std::size_t j = 0; j < poly.size(); ++j) {
        const QVector2D& p = poly[j];
        const QVector2D& q = poly[(j + 1) % poly.size()];
        const float sp = side(p), sq = side(q);
        if (sp >= 0) kept.push_back(p);
        // When the ends lie on opposite sides, the crossing is at sp/(sp - sq) along the edge. For
        // example, sp = 2 and sq = -1 give 2/3 of the way from p to q.
        if ((sp >= 0) != (sq >= 0)) kept.push_back(p + (q - p) * (sp / (sp - sq)));
      }
      poly = std::move(kept);
    }
  }
  // A convex polygon of k points fans into k-2 triangles around poly[0], each with the floor
  // height as y.
  if (poly.size() < 3) return out;
  for (std::size_t i = 1; i + 1 < poly.size(); ++i) {
    for (const QVector2D& p : {poly[0], poly[i], poly[i + 1]}) out.insert(out.end(), {p.x(), y, p.y()});
  }
  return out;
}

// The format both the context and the offscreen surface are created with: OpenGL 3.3 core, 24-bit
// depth, 8-bit stencil and the given sample count.
QSurfaceFormat surfaceFormat(int samples) {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  format.setSamples(samples);
  return format;
}

Renderer::Renderer(QObject* parent) : QObject(parent) {
  // A texture that finishes loading asks the owner for another frame.
  connect(&textures_, &TextureCache::textureArrived, this, &Renderer::needsRepaint);
}

// No context is guaranteed here, so nothing is deleted on the GPU. Calling release first, with the
// context current, is what frees those objects.
Renderer::~Renderer() {
  // GPU objects need the context; release() is the owner's job. Only forget them here.
  meshes_.clear();
}

// On any failure it sets error_ and returns false; once gl_ is set, it also calls release so
// partly built objects are freed.
bool Renderer::initialize(const std::string& hdrPath) {
  QOpenGLContext* ctx = QOpenGLContext::currentContext();
  if (!ctx) {
    error_ = "Nenhum contexto OpenGL ativo.";
    return false;
  }
  const QSurfaceFormat format = ctx->format();
  // OpenGL ES and versions below 3.3 are refused before the 3.3 core function table is requested.
  if (ctx->isOpenGLES() || format.version() < qMakePair(3, 3)) {
    error_ = "O OpenGL 3.3 não está disponível neste computador.";
    return false;
  }
  GL* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(ctx);
  if (!gl || !gl->initializeOpenGLFunctions()) {
    error_ = "O OpenGL 3.3 não está disponível neste computador.";
    return false;
  }
  gl_ = gl;
  base_ = ctx->functions();

  // The || chain stops at the first program that fails. release then deletes the programs built so
  // far; GlProgram::release skips any that never got an id.
  if (!meshProgram_.build(gl, "mesh", shaders::kMeshVertex, shaders::kMeshFragment) ||
      !shadowProgram_.build(gl, "shadow", shaders::kShadowVertex, shaders::kShadowFragment) ||
      !catcherProgram_.build(gl, "catcher", shaders::kMeshVertex, shaders::kCatcherFragment) ||
      !backdropProgram_.build(gl, "backdrop", shaders::kFullscreenVertex,
                              shaders::kBackdropFragment) ||
      !gridProgram_.build(gl, "grid", shaders::kGridVertex, shaders::kGridFragment) ||
      !overlayProgram_.build(gl, "overlay", shaders::kOverlayVertex, shaders::kOverlayFragment)) {
    error_ = "Os programas de sombreamento não compilaram.";
    release();
    return false;
  }
  // Sampler uniforms hold unit numbers, and the values stay in each program, so they are set once
  // here and not every frame.
  meshProgram_.use();
  meshProgram_.set("uColorMap", kUnitColor);
  meshProgram_.set("uNormalMap", kUnitNormal);
  meshProgram_.set("uRoughnessMap", kUnitRoughness);
  meshProgram_.set("uMetalnessMap", kUnitMetalness);
  meshProgram_.set("uEmissiveMap", kUnitEmissive);
  meshProgram_.set("uIrradiance", kUnitIrradiance);
  meshProgram_.set("uPrefiltered", kUnitPrefiltered);
  meshProgram_.set("uBrdfLut", kUnitBrdf);
  meshProgram_.set("uShadowMap", kUnitShadow);
  catcherProgram_.use();
  catcherProgram_.set("uShadowMap", kUnitShadow);
  gl->glUseProgram(0);

  textures_.initialize(gl);

  // Environment.
  const std::string path =
      hdrPath.empty() ? assetPath(std::string(kStudioHdriPath)) : hdrPath;
  std::string why;
  // A picture given through initialize(const HdrImage&) is moved out and the member is reset. It
  // is used once, and a later initialize with a path reads the file.
  const bool given = !givenEnvironment_.empty();
  HdrImage hdr = given ? std::move(givenEnvironment_) : decodeHdrFile(path, &why);
  givenEnvironment_ = HdrImage{};
  environmentFromFile_ = !given && !hdr.empty();
  // An empty picture is only reported here; Environment::build then lights the scene with its even
  // grey studio.
  if (hdr.empty()) {
    std::fprintf(stderr, "[render] ambiente HDR nao carregado (%s): %s; usando estudio neutro\n",
                 path.c_str(), why.c_str());
  }
  // The computed maps are kept in the data folder's cache between starts.
  if (!environment_.build(gl, hdr, dataDir() / "cache", draftEnvironmentFirst_)) {
    error_ = "A iluminação do ambiente não pôde ser preparada.";
    release();
    return false;
  }
  // A draft keeps its source picture, so refineEnvironment can compute the full maps later without
  // decoding it again.
  draftedEnvironment_ = environment_.draft() ? std::move(hdr) : HdrImage{};

  // The backdrop pass draws three vertices with no attribute arrays, but a core profile still
  // needs some vertex array bound to draw.
  gl->glGenVertexArrays(1, &emptyVao_);

  // A 1×1 white texture bound to every map unit a material does not use, so each sampler always
  // has a complete texture.
  const std::uint8_t whitePixel[4] = {255, 255, 255, 255};
  gl->glGenTextures(1, &white_);
  gl->glBindTexture(GL_TEXTURE_2D, white_);
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, whitePixel);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  // A first shadow target at 2048; renderShadowMap resizes it to the rig's map size on its first
  // frame.
  ensureShadowTarget(2048);

  // Unit quad of the grid (scaled and centred in the vertex shader).
  const float quad[] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, -1, 1, 0, 1, -1, 0, 1};
  gl->glGenVertexArrays(1, &gridVao_);
  gl->glBindVertexArray(gridVao_);
  gl->glGenBuffers(1, &gridVbo_);
  gl->glBindBuffer(GL_ARRAY_BUFFER, gridVbo_);
  gl->glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
  gl->glEnableVertexAttribArray(0);
  gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);

  // The catcher's attribute layout is set when its disc is first uploaded in render.
  gl->glGenVertexArrays(1, &catcherVao_);
  gl->glGenBuffers(1, &catcherVbo_);
  gl->glGenVertexArrays(1, &overlayVao_);
  gl->glGenBuffers(1, &overlayVbo_);
  // The overlay array is tied to overlayVbo_ once; drawOverlays refills that buffer for each
  // overlay.
  gl->glBindVertexArray(overlayVao_);
  gl->glBindBuffer(GL_ARRAY_BUFFER, overlayVbo_);
  gl->glEnableVertexAttribArray(0);
  gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl->glBindVertexArray(0);
  gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
  error_.clear();
  return true;
}

// Does nothing unless the current maps are a draft, and a successful full build clears the draft
// flag, so repeat calls are cheap. If the full build fails, a draft is built again without the
// cache folder. Only when both builds fail does it return without asking for a repaint.
void Renderer::refineEnvironment() {
  if (!gl_ || !environment_.draft()) return;
  const HdrImage image = std::move(draftedEnvironment_);
  draftedEnvironment_ = HdrImage{};
  // The programs built the draft, so they build again; should they not,
  // the draft stays.
  if (!environment_.build(gl_, image, dataDir() / "cache") && !environment_.build(gl_, image, {}, true)) return;
  emit needsRepaint();
}

// The copy is consumed by initialize, which prefers it to any file.
bool Renderer::initialize(const HdrImage& environment) {
  givenEnvironment_ = environment;
  return initialize(std::string());
}

// Needs the same context current. Afterwards gl_ is null, so render returns at once until
// initialize runs again.
void Renderer::release() {
  if (!gl_) return;
  for (auto& [key, mesh] : meshes_) freeMesh(mesh);
  meshes_.clear();
  textures_.releaseAll();
  environment_.release();
  draftedEnvironment_ = HdrImage{};
  meshProgram_.release();
  shadowProgram_.release();
  catcherProgram_.release();
  backdropProgram_.release();
  gridProgram_.release();
  overlayProgram_.release();
  // Zero ids were never created and are skipped.
  unsigned vaos[] = {emptyVao_, gridVao_, catcherVao_, overlayVao_};
  for (unsigned v : vaos) {
    if (v) gl_->glDeleteVertexArrays(1, &v);
  }
  unsigned buffers[] = {gridVbo_, catcherVbo_, overlayVbo_};
  for (unsigned b : buffers) {
    if (b) gl_->glDeleteBuffers(1, &b);
  }
  if (white_) gl_->glDeleteTextures(1, &white_);
  if (shadowTex_) gl_->glDeleteTextures(1, &shadowTex_);
  if (shadowFbo_) gl_->glDeleteFramebuffers(1, &shadowFbo_);
  emptyVao_ = gridVao_ = catcherVao_ = overlayVao_ = 0;
  gridVbo_ = catcherVbo_ = overlayVbo_ = 0;
  white_ = shadowTex_ = shadowFbo_ = 0;
  shadowSize_ = 0;
  shadowValid_ = false;
  catcherGeometry_.clear();
  gl_ = nullptr;
}

// Rebuilds the depth texture only when the size changes, and keeps the framebuffer. Compare mode
// makes shadow lookups return the result of the depth comparison rather than the stored depth. The
// caller's framebuffer binding is restored afterwards. shadowValid_ is cleared because the new
// texture holds no shadow yet.
void Renderer::ensureShadowTarget(int size) {
  if (shadowTex_ && shadowSize_ == size) return;
  if (shadowTex_) gl_->glDeleteTextures(1, &shadowTex_);
  if (!shadowFbo_) gl_->glGenFramebuffers(1, &shadowFbo_);
  gl_->glGenTextures(1, &shadowTex_);
  gl_->glBindTexture(GL_TEXTURE_2D, shadowTex_);
  gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT,
                    GL_UNSIGNED_INT, nullptr);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  GLint previous = 0;
  gl_->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  gl_->glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
  gl_->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex_, 0);
  // With no colour buffer to draw or read, the framebuffer holds depth only.
  gl_->glDrawBuffer(GL_NONE);
  gl_->glReadBuffer(GL_NONE);
  gl_->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  shadowSize_ = size;
  shadowValid_ = false;
}

// The ids are zeroed, so freeing the same mesh twice deletes nothing the second time.
void Renderer::freeMesh(GpuMesh& mesh) {
  for (unsigned& b : mesh.buffers) {
    if (b) gl_->glDeleteBuffers(1, &b);
    b = 0;
  }
  if (mesh.vao) gl_->glDeleteVertexArrays(1, &mesh.vao);
  mesh.vao = 0;
}

// Returns null for a missing or empty geometry. Otherwise it returns the cached upload or makes a
// new one, and marks it used for this frame.
Renderer::GpuMesh* Renderer::meshFor(const GeometryPtr& geometry) {
  if (!geometry || geometry->empty()) return nullptr;
  const Geometry* key = geometry.get();
  auto it = meshes_.find(key);
  // Since the key is the address, this check comes down to whether the recorded owner is still
  // alive. An expired owner means a new geometry now sits at that address.
  if (it != meshes_.end() && it->second.owner.lock() == geometry) {
    it->second.used = true;
    return &it->second;
  }
  if (it != meshes_.end()) {
    // Same address, another geometry: the old one is gone.
    freeMesh(it->second);
    meshes_.erase(it);
  }
  // A triangle soup repeats each vertex at every corner that shares it. One
  // large enough for a coarse stand-in (which groups shared vertices) is sent
  // welded, only vertices whose attributes have the same bits: the picture is
  // the same, and the vertex stage runs once per distinct vertex.
  Geometry welded;
  // Only triangle soups of at least kCoarseFromTriangles (512) triangles are welded.
  if (!geometry->indexed() && static_cast<long long>(geometry->triangleCount()) >= kCoarseFromTriangles) {
    welded = weldIdentical(*geometry);
    // The welded copy is kept only if it has at most 90% of the vertices. For example, 3000 soup
    // vertices keep a weld of up to 2700; at 2701, 27010 > 27000 and it is dropped.
    if (10 * welded.vertexCount() > 9 * geometry->vertexCount()) welded = Geometry{};
  }
  const Geometry& g = welded.indexed() ? welded : *geometry;
  const std::size_t vertices = g.vertexCount();
  GpuMesh mesh;
  mesh.owner = geometry;
  mesh.indexed = g.indexed();
  mesh.count = static_cast<int>(mesh.indexed ? g.indices.size() : vertices);
  mesh.triangles = static_cast<long long>(g.triangleCount());
  // An attribute is uploaded only when its array covers every vertex. Otherwise drawMesh supplies
  // a constant value for it.
  mesh.hasNormal = g.normal.size() >= vertices * 3;
  mesh.hasUv = g.uv.size() >= vertices * 2;
  mesh.hasColor = g.color.size() >= vertices * 3;
  const Box3 box = g.boundingBox();
  if (!box.empty) {
    mesh.center = QVector3D(static_cast<float>((box.min.x + box.max.x) / 2),
                            static_cast<float>((box.min.y + box.max.y) / 2),
                            static_cast<float>((box.min.z + box.max.z) / 2));
    // The radius is half the box diagonal; a 2×2×1 box gives 0.5·3 = 1.5.
    mesh.radius = static_cast<float>(0.5 * std::sqrt((box.max.x - box.min.x) * (box.max.x - box.min.x) +
                                                     (box.max.y - box.min.y) * (box.max.y - box.min.y) +
                                                     (box.max.z - box.min.z) * (box.max.z - box.min.z)));
  }
  gl_->glGenVertexArrays(1, &mesh.vao);
  gl_->glBindVertexArray(mesh.vao);
  // Attribute slot i uses buffer i for slots 0 to 3; buffer 4 holds the indices.
  auto attribute = [this, &mesh](int slot, const std::vector<float>& data, int components,
                                 std::size_t count) {
    gl_->glGenBuffers(1, &mesh.buffers[slot]);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, mesh.buffers[slot]);
    gl_->glBufferData(GL_ARRAY_BUFFER,
                      static_cast<GLsizeiptr>(count * static_cast<std::size_t>(components) * sizeof(float)),
                      data.data(), GL_STATIC_DRAW);
    gl_->glEnableVertexAttribArray(static_cast<GLuint>(slot));
    gl_->glVertexAttribPointer(static_cast<GLuint>(slot), components, GL_FLOAT, GL_FALSE, 0, nullptr);
  };
  attribute(0, g.position, 3, vertices);
  if (mesh.hasNormal) attribute(1, g.normal, 3, vertices);
  if (mesh.hasUv) attribute(2, g.uv, 2, vertices);
  if (mesh.hasColor) attribute(3, g.color, 3, vertices);
  if (mesh.indexed) {
    // Indices past the vertex list would read outside the buffers: clamp them.
    std::vector<std::uint32_t> indices = g.indices;
    // Out-of-range indices are clamped to the last vertex. With 100 vertices, index 250 becomes
    // 99. With no vertices, last is 0.
    const std::uint32_t last = vertices > 0 ? static_cast<std::uint32_t>(vertices - 1) : 0;
    for (auto& i : indices) i = std::min(i, last);
    // Trailing indices that do not complete a triangle are dropped; 10 indices become 9.
    mesh.count -= mesh.count % 3;
    indices.resize(static_cast<std::size_t>(mesh.count));
    // Quick frames draw a mesh of many triangles as a coarse stand-in,
    // stored after the full list of the same buffer.
    if (mesh.triangles >= kCoarseFromTriangles && mesh.radius > 0) {
      const std::vector<std::uint32_t> coarse = clusteredIndices(g, mesh.radius / kCoarseCellsPerRadius);
      // The coarse list is kept only if it has under 70% of the full indices; 3000 full indices
      // allow at most 2099 coarse ones.
      if (!coarse.empty() && 10 * coarse.size() < 7 * indices.size()) {
        mesh.coarseCount = static_cast<int>(coarse.size());
        indices.insert(indices.end(), coarse.begin(), coarse.end());
      }
    }
    gl_->glGenBuffers(1, &mesh.buffers[4]);
    gl_->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.buffers[4]);
    gl_->glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                      static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                      indices.data(), GL_STATIC_DRAW);
  } else {
    // A soup's vertex count is trimmed to whole triangles in the same way.
    mesh.count -= mesh.count % 3;
  }
  gl_->glBindVertexArray(0);
  gl_->glBindBuffer(GL_ARRAY_BUFFER, 0);
  mesh.used = true;
  auto inserted = meshes_.emplace(key, mesh);
  return &inserted.first->second;
}

// Missing attribute arrays get constant values: normal (0,1,0), uv (0,0), colour white. The
// current generic attribute values are context state, not vertex-array state, so they are set
// again for every draw.
void Renderer::drawMesh(const GpuMesh& mesh, bool coarse) {
  gl_->glBindVertexArray(mesh.vao);
  if (!mesh.hasNormal) base_->glVertexAttrib3f(1, 0, 1, 0);
  if (!mesh.hasUv) base_->glVertexAttrib2f(2, 0, 0);
  if (!mesh.hasColor) base_->glVertexAttrib3f(3, 1, 1, 1);
  int count = mesh.count;
  if (coarse && mesh.coarseCount > 0) {
    count = mesh.coarseCount;
    // The coarse list starts right after the full one. For count 3000, the byte offset is 3000·4 =
    // 12000.
    gl_->glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(mesh.count) * sizeof(std::uint32_t)));
  } else if (mesh.indexed) {
    gl_->glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
  } else {
    gl_->glDrawArrays(GL_TRIANGLES, 0, count);
  }
  ++stats_.drawCalls;
  // Wireframe draws are also counted as count/3 triangles.
  stats_.triangles += count / 3;
}

// Binds a material's maps and sets its uniforms on meshProgram_, which must be in use. The shared
// lighting uniforms are set once in render.
void Renderer::bindMaterial(const PbrMaterial& m, bool blended) {
  struct MapSlot {
    const TextureRef* ref;
    int unit;
    const char* flag;
    const char* repeat;
    unsigned texture = 0;
  };
  MapSlot maps[] = {
      {&m.colorMap, kUnitColor, "uUseColorMap", "uColorRepeat"},
      {&m.normalMap, kUnitNormal, "uUseNormalMap", "uNormalRepeat"},
      {&m.roughnessMap, kUnitRoughness, "uUseRoughnessMap", "uRoughnessRepeat"},
      {&m.metalnessMap, kUnitMetalness, "uUseMetalnessMap", "uMetalnessRepeat"},
      {&m.emissiveMap, kUnitEmissive, "uUseEmissiveMap", "uEmissiveRepeat"},
  };
  // A textured material is drawn in its plain colour until every one of its
  // surface maps has arrived, so that it never shows half-loaded.
  bool complete = true;
  // Only the first four maps decide whether the material is complete. The emissive map is looked
  // up separately and never holds the others back.
  for (int i = 0; i < 4; ++i) {
    MapSlot& slot = maps[i];
    if (!slot.ref->present()) continue;
    const TextureCache::Lookup found = textures_.lookup(*slot.ref);
    slot.texture = found.texture;
    if (found.state == TextureCache::State::Loading) complete = false;
  }
  if (m.emissiveMap.present()) maps[4].texture = textures_.lookup(m.emissiveMap).texture;

  LinearRgb base = m.color;
  double metalness = m.metalness;
  // While maps are loading, the base colour comes from the colour text, with the colour clamped to
  // 1 passed as the fallback. Metalness drops to 0 while a metalness map is pending.
  if (!complete) {
    base = hexToLinear(m.colorText, {std::min(1.0, m.color.r), std::min(1.0, m.color.g),
                                     std::min(1.0, m.color.b)});
    if (m.metalnessMap.present()) metalness = 0;
  } else if (m.colorMap.present() && !maps[0].texture) {
    // The colour picture failed to load: the factor alone was meant for it,
    // so show the chosen colour instead.
    base = hexToLinear(m.colorText, base);
  }
  for (MapSlot& slot : maps) {
    // The emissive map is used as soon as it has a texture; the other maps are used only once all
    // of them are complete.
    const bool use = (complete || slot.unit == kUnitEmissive) && slot.texture != 0;
    gl_->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot.unit));
    gl_->glBindTexture(GL_TEXTURE_2D, use ? slot.texture : white_);
    meshProgram_.set(slot.flag, use ? 1 : 0);
    meshProgram_.set(slot.repeat, QVector2D(static_cast<float>(slot.ref->repeatU),
                                            static_cast<float>(slot.ref->repeatV)));
  }

  meshProgram_.set("uBaseColor", toVector(base));
  meshProgram_.set("uOpacity", static_cast<float>(std::clamp(m.opacity, 0.0, 1.0)));
  meshProgram_.set("uRoughness", static_cast<float>(std::clamp(m.roughness, 0.0, 1.0)));
  meshProgram_.set("uMetalness", static_cast<float>(std::clamp(metalness, 0.0, 1.0)));
  meshProgram_.set("uVertexColors", m.vertexColors ? 1 : 0);
  meshProgram_.set("uNormalScale", static_cast<float>(m.normalScale));
  meshProgram_.set("uClearcoat", static_cast<float>(m.clearcoat));
  meshProgram_.set("uClearcoatRoughness", static_cast<float>(m.clearcoatRoughness));
  meshProgram_.set("uTransmission", static_cast<float>(m.transmission));
  QVector3D tint(1, 1, 1);
  if (m.transmission > 0 && m.thickness > 0 && std::isfinite(m.attenuationDistance) &&
      m.attenuationDistance > 0) {
    // Beer-Lambert: the attenuation colour is what is left after the
    // attenuation distance; the light crosses `thickness` of material.
    const double k = m.thickness / m.attenuationDistance;
    // Beer-Lambert: the tint is the colour raised to thickness/distance. With a colour of 0.5,
    // thickness 2 and distance 1, k = 2 and the tint is 0.25.
    tint = QVector3D(static_cast<float>(std::pow(std::clamp(m.attenuationColor.r, 0.0, 1.0), k)),
                     static_cast<float>(std::pow(std::clamp(m.attenuationColor.g, 0.0, 1.0), k)),
                     static_cast<float>(std::pow(std::clamp(m.attenuationColor.b, 0.0, 1.0), k)));
  }
  meshProgram_.set("uTransmissionTint", tint);
  // A negative emissive intensity counts as 0.
  const float glow = static_cast<float>(std::max(0.0, m.emissiveIntensity));
  meshProgram_.set("uEmissive", toVector(m.emissive) * glow);
  meshProgram_.set("uBlended", blended ? 1 : 0);
}

void Renderer::renderShadowMap(const std::vector<Prepared>& items, const StudioLighting& rig,
                               const FrameSettings& settings) {
  // The rig's map size is clamped to 256–8192 texels.
  ensureShadowTarget(std::clamp(rig.shadow.mapSize, 256, 8192));
  const QMatrix4x4 lightViewProj = shadowViewProjection(rig);
  QMatrix4x4 bias;
  // Maps light clip space from -1..1 to texture and depth range 0..1: v' = 0.5v + 0.5.
  bias.translate(0.5f, 0.5f, 0.5f);
  bias.scale(0.5f);
  shadowMatrix_ = bias * lightViewProj;
  shadowLightViewProj_ = lightViewProj;

  // Redraw only when a caster, its placement or the light changed.
  std::size_t key = 0;
  // The key covers the light matrix, the wireframe flag and, for each caster, its GPU mesh,
  // geometry address and model matrix. Any change in these forces a redraw.
  hashCombine(key, hashFloats(lightViewProj.constData(), 16));
  hashCombine(key, settings.wireframe ? 1 : 2);
  for (const Prepared& p : items) {
    if (!p.item->castShadow) continue;
    hashCombine(key, std::hash<const void*>()(p.mesh));
    hashCombine(key, std::hash<const void*>()(p.item->geometry.get()));
    hashCombine(key, hashFloats(p.item->model.constData(), 16));
  }
  // A resize clears shadowValid_, so a new target is always drawn even when the key is unchanged.
  if (shadowValid_ && key == shadowKey_) return;
  shadowKey_ = key;
  shadowValid_ = true;
  stats_.shadowRedrawn = true;

  gl_->glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
  gl_->glViewport(0, 0, shadowSize_, shadowSize_);
  gl_->glDepthMask(GL_TRUE);
  gl_->glEnable(GL_DEPTH_TEST);
  gl_->glClearDepth(1.0);
  gl_->glClear(GL_DEPTH_BUFFER_BIT);
  // Culling is off so both faces of every caster write depth.
  gl_->glDisable(GL_CULL_FACE);
  // In wireframe the casters write only their edges, so shadows match the lines shown.
  gl_->glPolygonMode(GL_FRONT_AND_BACK, settings.wireframe ? GL_LINE : GL_FILL);
  shadowProgram_.use();
  shadowProgram_.set("uLightViewProj", lightViewProj);
  for (const Prepared& p : items) {
    if (!p.item->castShadow) continue;
    shadowProgram_.set("uModel", p.item->model);
    gl_->glBindVertexArray(p.mesh->vao);
    // Casters are always drawn with their full index list, never the coarse one.
    if (p.mesh->indexed) {
      gl_->glDrawElements(GL_TRIANGLES, p.mesh->count, GL_UNSIGNED_INT, nullptr);
    } else {
      gl_->glDrawArrays(GL_TRIANGLES, 0, p.mesh->count);
    }
    ++stats_.drawCalls;
  }
  gl_->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Overlays are drawn last, without depth writes and with culling off. The blend takes the source
// colour as is (premultiplied form) and leaves the target's alpha unchanged.
void Renderer::drawOverlays(const RenderList& list, const QMatrix4x4& viewProj) {
  if (list.overlays.empty()) return;
  overlayProgram_.use();
  overlayProgram_.set("uViewProj", viewProj);
  gl_->glBindVertexArray(overlayVao_);
  gl_->glBindBuffer(GL_ARRAY_BUFFER, overlayVbo_);
  gl_->glDepthMask(GL_FALSE);
  gl_->glDisable(GL_CULL_FACE);
  gl_->glEnable(GL_BLEND);
  gl_->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  for (const Overlay& o : list.overlays) {
    const std::size_t vertices = o.positions.size() / 3;
    if (vertices == 0) continue;
    if (o.depthTest) {
      gl_->glEnable(GL_DEPTH_TEST);
    } else {
      gl_->glDisable(GL_DEPTH_TEST);
    }
    // Each overlay replaces the buffer's contents before its own draw.
    gl_->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * 3 * sizeof(float)),
                      o.positions.data(), GL_STREAM_DRAW);
    overlayProgram_.set("uModel", o.model);
    overlayProgram_.set("uColor", displayColor(o.color));
    overlayProgram_.set("uOpacity", std::clamp(o.opacity, 0.0f, 1.0f));
    GLenum mode = GL_TRIANGLES;
    GLsizei count = static_cast<GLsizei>(vertices);
    if (o.primitive == Overlay::Primitive::Lines) {
      mode = GL_LINES;
      // Counts are trimmed to whole primitives: 7 vertices become 6 for lines and 6 for triangles;
      // a strip uses them all.
      count -= count % 2;
    } else if (o.primitive == Overlay::Primitive::LineStrip) {
      mode = GL_LINE_STRIP;
    } else {
      count -= count % 3;
    }
    gl_->glDrawArrays(mode, 0, count);
    ++stats_.drawCalls;
  }
  // The depth mask stays off here; render turns it back on when it resets state at the end.
  gl_->glEnable(GL_DEPTH_TEST);
}

// With band, only that rectangle of the target is cleared and drawn, and only items that may reach
// it are shaded. The shadow map is still drawn whole.
void Renderer::render(const RenderList& list, const Camera& camera, const FrameSettings& settings,
                      unsigned fbo, QSize size, const QRect* band) {
  if (!gl_ || size.isEmpty()) return;
  // Scissoring left on from an earlier band would restrict the shadow-map clear, so it is turned
  // off first.
  gl_->glDisable(GL_SCISSOR_TEST);
  stats_ = RenderStats{};
  auto passStart = std::chrono::steady_clock::now();
  // Profiling: finish the pass on the GPU and charge its time.
  auto mark = [&](RenderStats::Pass pass) {
    if (!profiling_) return;
    gl_->glFinish();
    const auto now = std::chrono::steady_clock::now();
    stats_.passMs[pass] += std::chrono::duration<double, std::milli>(now - passStart).count();
    passStart = now;
  };
  textures_.uploadArrived();
  textures_.beginFrame();
  // Every mesh starts the frame unused; meshFor marks the ones drawn, and the rest are freed at
  // the end.
  for (auto& [key, mesh] : meshes_) mesh.used = false;

  StudioLighting rig = studioLighting(settings.box, settings.envIntensity);
  if (settings.rig) {
    // A setup of its own: one directional light, its ambient, a flat background.
    const LightRig& own = *settings.rig;
    rig.lights[0].position = {own.from.x(), own.from.y(), own.from.z()};
    rig.lights[0].target = {0, 0, 0};
    rig.lights[0].colorText = own.color;
    rig.lights[0].color = hexToLinear(own.color);
    rig.lights[0].intensity = std::max(0.0f, own.intensity);
    rig.lights[1].intensity = rig.lights[2].intensity = 0;
    rig.ambient = std::max(0.0f, own.ambient);
    // stops[2] is the outer backdrop colour, which is also the clear colour, so the rig's
    // background shows with or without the backdrop.
    rig.backdrop.stops[2].color = own.background;
  }
  const float aspect = static_cast<float>(size.width()) / static_cast<float>(size.height());
  const QMatrix4x4 view = camera.view();
  const QMatrix4x4 viewProj = camera.projection(aspect) * view;

  // Drawn band by band, an item whose bounds lie outside the band is left
  // out (judged on a box around its bounding sphere, so never wrongly).
  const float focal = camera.projection(aspect)(1, 1);
  auto inBand = [&](const RenderItem& item, const GpuMesh& mesh) {
    const QMatrix4x4& m = item.model;
    const float scale = std::max({m.column(0).toVector3D().length(), m.column(1).toVector3D().length(),
                                  m.column(2).toVector3D().length()});
    const float r = mesh.radius * scale * 1.01f + 1e-4f;
    const QVector3D c = (view * m).map(mesh.center);
    const float d = -c.z();
    // A sphere reaching the near plane cannot be projected reliably, so it is kept.
    if (d - r <= camera.nearPlane) return true;
    const float top = c.y() + r, bottom = c.y() - r;
    // Each sphere edge is projected at the depth that makes it farthest from centre. For example,
    // c.y = 0, r = 0.5, d = 5 and focal 3.73 give 3.73·0.5/4.5 ≈ 0.41 for the top.
    const float ndcTop = focal * top / (top > 0 ? d - r : d + r);
    const float ndcBottom = focal * bottom / (bottom < 0 ? d - r : d + r);
    const float rowTop = (ndcTop * 0.5f + 0.5f) * static_cast<float>(size.height());
    const float rowBottom = (ndcBottom * 0.5f + 0.5f) * static_cast<float>(size.height());
    // Rows count from the bottom, like glScissor. One row of slack on each side allows for
    // rounding.
    return rowTop >= static_cast<float>(band->y()) - 1 &&
           rowBottom <= static_cast<float>(band->y() + band->height()) + 1;
  };

  // Gather the drawable items.
  std::vector<Prepared> prepared;
  prepared.reserve(list.items.size());
  for (const RenderItem& item : list.items) {
    // Items without a material, or with no drawable triangles, are left out of every pass, shadows
    // included.
    if (!item.material) continue;
    GpuMesh* mesh = meshFor(item.geometry);
    if (!mesh || mesh->count == 0) continue;
    Prepared p;
    p.item = &item;
    p.mesh = mesh;
    p.blended = isBlended(*item.material);
    // Depth is the view-space z of the mesh centre. It is negative in front of the camera, so a
    // larger value is nearer.
    p.depth = (view * item.model).map(mesh->center).z();
    p.inBand = !band || inBand(item, *mesh);
    prepared.push_back(p);
  }

  mark(RenderStats::Prepare);
  // Without a caster the shadow map is empty: no map, no lookups, no catcher.
  const bool anyCaster = std::any_of(prepared.begin(), prepared.end(),
                                     [](const Prepared& p) { return p.item->castShadow; });
  const bool shadows = settings.shadows && anyCaster;
  if (shadows) renderShadowMap(prepared, rig, settings);
  mark(RenderStats::Shadow);

  // Everything from here on goes to the caller's framebuffer; renderShadowMap left its own target
  // bound.
  gl_->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl_->glViewport(0, 0, size.width(), size.height());
  if (band) {
    gl_->glEnable(GL_SCISSOR_TEST);
    gl_->glScissor(band->x(), band->y(), band->width(), band->height());
  }
  gl_->glDepthMask(GL_TRUE);
  gl_->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const StudioBackdrop& backdrop = rig.backdrop;
  const QVector3D outer = displayColor(std::string(backdrop.stops[2].color));
  gl_->glClearColor(outer.x(), outer.y(), outer.z(), 1.0f);
  gl_->glClearDepth(1.0);
  // With scissoring on, this clears only the band.
  gl_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl_->glDisable(GL_BLEND);

  // Backdrop.
  if (settings.backdrop) {
    gl_->glDisable(GL_DEPTH_TEST);
    gl_->glDepthMask(GL_FALSE);
    backdropProgram_.use();
    backdropProgram_.set("uInner", displayColor(std::string(backdrop.stops[0].color)));
    backdropProgram_.set("uMiddle", displayColor(std::string(backdrop.stops[1].color)));
    backdropProgram_.set("uOuter", outer);
    backdropProgram_.set("uMiddleAt", static_cast<float>(std::clamp(backdrop.stops[1].offset, 0.01, 0.99)));
    backdropProgram_.set("uPictureSize", static_cast<float>(backdrop.size));
    backdropProgram_.set("uCenter", QVector2D(static_cast<float>(backdrop.centerX),
                                              static_cast<float>(backdrop.centerY)));
    backdropProgram_.set("uRadius", static_cast<float>(std::max(1.0, backdrop.radius)));
    gl_->glBindVertexArray(emptyVao_);
    // The backdrop is three vertices with no attributes, drawn under everything without touching
    // depth.
    gl_->glDrawArrays(GL_TRIANGLES, 0, 3);
    gl_->glDepthMask(GL_TRUE);
  }
  gl_->glEnable(GL_DEPTH_TEST);
  gl_->glDepthFunc(GL_LEQUAL);
  mark(RenderStats::Backdrop);

  // Shared lighting uniforms.
  meshProgram_.use();
  meshProgram_.set("uViewProj", viewProj);
  meshProgram_.set("uCameraPos", camera.position);
  const float ambient = static_cast<float>(rig.ambient);
  meshProgram_.set("uAmbient", QVector3D(ambient, ambient, ambient));
  // Each light's direction runs from its target toward the light.
  for (int i = 0; i < 3; ++i) {
    const StudioLight& light = rig.lights[static_cast<std::size_t>(i)];
    const std::string dir = "uDirDirection[" + std::to_string(i) + "]";
    const std::string color = "uDirColor[" + std::to_string(i) + "]";
    meshProgram_.set(dir.c_str(), (toVector(light.position) - toVector(light.target)).normalized());
    meshProgram_.set(color.c_str(), toVector(light.color) * static_cast<float>(light.intensity));
  }
  std::vector<const PointLight*> points;
  for (const PointLight& p : list.pointLights) {
    // Lights of zero or negative intensity are never sent.
    if (p.intensity > 0) points.push_back(&p);
  }
  // Keep the lights that matter most around what the camera looks at.
  auto weight = [&camera](const PointLight* p) {
    const float d2 = std::max(0.01f, (p->position - camera.target).lengthSquared());
    return p->intensity / d2;
  };
  std::stable_sort(points.begin(), points.end(),
                   [&weight](const PointLight* a, const PointLight* b) { return weight(a) > weight(b); });
  // Only the kMaxPointLights (8) heaviest lights are kept; stable_sort keeps list order among
  // equal weights.
  if (points.size() > static_cast<std::size_t>(kMaxPointLights)) points.resize(kMaxPointLights);
  meshProgram_.set("uPointCount", static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::string n = std::to_string(i);
    meshProgram_.set(("uPointPosition[" + n + "]").c_str(), points[i]->position);
    meshProgram_.set(("uPointColor[" + n + "]").c_str(),
                     toVector(points[i]->color) * points[i]->intensity);
    meshProgram_.set(("uPointRange[" + n + "]").c_str(), std::max(0.0f, points[i]->range));
    meshProgram_.set(("uPointDecay[" + n + "]").c_str(), points[i]->decay);
  }
  meshProgram_.set("uEnvIntensity", std::max(0.0f, settings.envIntensity));
  meshProgram_.set("uPrefilterMaxLod", environment_.prefilterMaxLod());
  const float texel = 1.0f / static_cast<float>(std::max(1, shadowSize_));
  // The mesh program and the catcher program read the shadow map with the same uniforms.
  auto setShadowUniforms = [&](const GlProgram& program) {
    program.set("uShadowOn", shadows ? 1 : 0);
    program.set("uShadowMatrix", shadowMatrix_);
    program.set("uShadowBias", static_cast<float>(rig.shadow.bias));
    program.set("uShadowNormalBias", static_cast<float>(rig.shadow.normalBias));
    program.set("uShadowRadius", static_cast<float>(rig.shadow.blurRadius));
    program.set("uShadowTexel", QVector2D(texel, texel));
  };
  setShadowUniforms(meshProgram_);

  gl_->glActiveTexture(GL_TEXTURE0 + kUnitIrradiance);
  gl_->glBindTexture(GL_TEXTURE_CUBE_MAP, environment_.irradiance());
  gl_->glActiveTexture(GL_TEXTURE0 + kUnitPrefiltered);
  gl_->glBindTexture(GL_TEXTURE_CUBE_MAP, environment_.prefiltered());
  gl_->glActiveTexture(GL_TEXTURE0 + kUnitBrdf);
  gl_->glBindTexture(GL_TEXTURE_2D, environment_.brdfLut());
  gl_->glActiveTexture(GL_TEXTURE0 + kUnitShadow);
  gl_->glBindTexture(GL_TEXTURE_2D, shadowTex_);
  // Seamless filtering blends across cube faces, so rough reflections show no seams at face edges.
  gl_->glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);

  const GLenum polygonMode = settings.wireframe ? GL_LINE : GL_FILL;
  const bool coarse = settings.coarse && !settings.wireframe;
  auto drawItem = [&](const Prepared& p, bool blended) {
    const RenderItem& item = *p.item;
    const PbrMaterial& m = *item.material;
    meshProgram_.set("uModel", item.model);
    meshProgram_.set("uNormalMatrix", item.model.normalMatrix());
    meshProgram_.set("uReceiveShadow", item.receiveShadow && shadows ? 1 : 0);
    bindMaterial(m, blended);
    // In wireframe, and for opaque double-sided materials, culling is off and one draw covers both
    // faces.
    if (settings.wireframe || (m.doubleSided && !blended)) {
      gl_->glDisable(GL_CULL_FACE);
      drawMesh(*p.mesh, coarse);
    } else if (m.doubleSided) {
      // Inner faces first, then the outer ones over them.
      gl_->glEnable(GL_CULL_FACE);
      gl_->glCullFace(GL_FRONT);
      drawMesh(*p.mesh, coarse);
      gl_->glCullFace(GL_BACK);
      drawMesh(*p.mesh, coarse);
    } else {
      gl_->glEnable(GL_CULL_FACE);
      gl_->glCullFace(GL_BACK);
      drawMesh(*p.mesh, coarse);
    }
  };

  // Opaque meshes, nearest first so that hidden surfaces fail the depth
  // test before they are shaded.
  std::vector<const Prepared*> opaque;
  for (const Prepared& p : prepared) {
    if (!p.blended && p.inBand) opaque.push_back(&p);
  }
  // Descending z puts the nearest first.
  std::stable_sort(opaque.begin(), opaque.end(),
                   [](const Prepared* a, const Prepared* b) { return a->depth > b->depth; });
  gl_->glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
  gl_->glDisable(GL_BLEND);
  gl_->glDepthMask(GL_TRUE);
  for (const Prepared* p : opaque) drawItem(*p, false);
  gl_->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  mark(RenderStats::Opaque);

  // Shadow catcher.
  if (settings.catcher && shadows) {
    std::vector<float> disc = catcherTriangles(rig.catcher, shadowLightViewProj_);
    // The disc is uploaded again only when its vertices change, for example when the light or the
    // catcher moves.
    if (disc != catcherGeometry_) {
      catcherGeometry_ = disc;
      gl_->glBindVertexArray(catcherVao_);
      gl_->glBindBuffer(GL_ARRAY_BUFFER, catcherVbo_);
      gl_->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(disc.size() * sizeof(float)),
                        disc.data(), GL_STATIC_DRAW);
      gl_->glEnableVertexAttribArray(0);
      gl_->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
      catcherVertices_ = static_cast<int>(disc.size() / 3);
    }
    catcherProgram_.use();
    // The catcher's vertices are already in world space, so its model and normal matrices are
    // identity.
    catcherProgram_.set("uModel", QMatrix4x4());
    catcherProgram_.set("uNormalMatrix", QMatrix3x3());
    catcherProgram_.set("uViewProj", viewProj);
    catcherProgram_.set("uOpacity", static_cast<float>(rig.catcher.opacity));
    setShadowUniforms(catcherProgram_);
    gl_->glEnable(GL_CULL_FACE);
    gl_->glCullFace(GL_BACK);
    gl_->glEnable(GL_BLEND);
    gl_->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    gl_->glDepthMask(GL_FALSE);
    gl_->glBindVertexArray(catcherVao_);
    // The catcher buffer holds positions only, so the other attributes get constants, as in
    // drawMesh.
    base_->glVertexAttrib3f(1, 0, 1, 0);
    base_->glVertexAttrib2f(2, 0, 0);
    base_->glVertexAttrib3f(3, 1, 1, 1);
    if (catcherVertices_ > 0) {
      gl_->glDrawArrays(GL_TRIANGLES, 0, catcherVertices_);
      ++stats_.drawCalls;
    }
  }

  mark(RenderStats::Catcher);

  // Floor grid.
  if (settings.grid.visible && settings.grid.cellSize > 0) {
    const float s = static_cast<float>(rig.size);
    // The grid fades over 12 studio sizes, at least 4; a size of 0.6 gives 7.2.
    const float fade = std::max(12.0f * s, 4.0f);
    gridProgram_.use();
    gridProgram_.set("uViewProj", viewProj);
    // The grid quad is centred on the floor below the camera, so it follows the view.
    gridProgram_.set("uCenter", QVector3D(camera.position.x(), 0, camera.position.z()));
    gridProgram_.set("uExtent", fade);
    gridProgram_.set("uCameraPos", camera.position);
    gridProgram_.set("uCellSize", settings.grid.cellSize);
    gridProgram_.set("uFadeDistance", fade);
    gridProgram_.set("uCellColor", displayColor(kGridCellColor));
    gridProgram_.set("uSectionColor", displayColor(kGridSectionColor));
    gl_->glDisable(GL_CULL_FACE);
    gl_->glEnable(GL_BLEND);
    gl_->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    gl_->glDepthMask(GL_FALSE);
    gl_->glBindVertexArray(gridVao_);
    gl_->glDrawArrays(GL_TRIANGLES, 0, 6);
    ++stats_.drawCalls;
  }

  mark(RenderStats::Grid);

  // Transparent meshes, farthest first, without depth writes.
  std::vector<const Prepared*> blended;
  for (const Prepared& p : prepared) {
    if (p.blended && p.inBand) blended.push_back(&p);
  }
  // Ascending z puts the farthest first, so nearer layers blend over farther ones.
  std::stable_sort(blended.begin(), blended.end(),
                   [](const Prepared* a, const Prepared* b) { return a->depth < b->depth; });
  if (!blended.empty()) {
    meshProgram_.use();
    gl_->glEnable(GL_BLEND);
    // Dual-source blending: the destination colour is multiplied per channel by the shader's
    // second output, and the first output is added on top. Destination alpha is kept.
    gl_->glBlendFuncSeparate(GL_ONE, GL_SRC1_COLOR, GL_ZERO, GL_ONE);
    gl_->glDepthMask(GL_FALSE);
    gl_->glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
    for (const Prepared* p : blended) drawItem(*p, true);
    gl_->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }

  mark(RenderStats::Blended);
  drawOverlays(list, viewProj);
  mark(RenderStats::Overlays);

  // Leave a clean state behind (the widget composes after us).
  gl_->glDisable(GL_SCISSOR_TEST);
  gl_->glDisable(GL_BLEND);
  gl_->glDisable(GL_CULL_FACE);
  gl_->glDepthMask(GL_TRUE);
  gl_->glDepthFunc(GL_LESS);
  gl_->glBindVertexArray(0);
  gl_->glUseProgram(0);
  gl_->glActiveTexture(GL_TEXTURE0);

  // Release the buffers of geometries that left the render list.
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (!it->second.used) {
      freeMesh(it->second);
      it = meshes_.erase(it);
    } else {
      ++it;
    }
  }
  textures_.endFrame();
  stats_.meshBuffers = static_cast<int>(meshes_.size());
}

}  // namespace mobris::render
