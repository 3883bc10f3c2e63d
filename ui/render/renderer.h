#pragma once
// The scene renderer (OpenGL 3.3 core). It draws a render list under the
// studio lighting: physically based materials (GGX specular, Smith
// visibility, Schlick Fresnel) with colour, normal and packed
// roughness/metalness maps, clear coat, emission, vertex colours, two-sided
// and transparent materials (sorted back to front, no depth writes) and a
// tinted-transmission approximation for glass; image-based lighting from the
// studio HDR (precomputed on the GPU at start, never shown as background);
// the three studio lights with the main light's soft shadows; the
// shadow-only floor disc; the gradient backdrop; point lights; the floor
// grid; unlit overlays; ACES filmic tone mapping and sRGB output.
//
// The renderer is not a widget. Inside a QOpenGLWidget: create it in
// initializeGL() and call initialize(), call render() from paintGL() with
// defaultFramebufferObject() and the size in device pixels, connect
// needsRepaint() to update(), and call release() with the context current
// before the widget goes away. The surface format should be OpenGL 3.3 core
// with a depth buffer and multisampling (see surfaceFormat()).
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QOpenGLFunctions>
#include <QRect>
#include <QSize>
#include <QSurfaceFormat>

#include "ui/render/environment.h"
#include "ui/render/gl_program.h"
#include "ui/render/render_types.h"
#include "ui/render/texture_cache.h"

namespace mobris::render {

// OpenGL 3.3 core, 24-bit depth, 8-bit stencil, 4 samples.
QSurfaceFormat surfaceFormat(int samples = 4);

struct RenderStats {
  int drawCalls = 0;
  long long triangles = 0;
  int meshBuffers = 0;    // geometries with GPU buffers after the frame
  bool shadowRedrawn = false;
  // Milliseconds per pass, measured only while profiling is on (each pass
  // is finished on the GPU before the next starts, so this slows frames).
  enum Pass { Prepare, Shadow, Backdrop, Opaque, Catcher, Grid, Blended, Overlays, PassCount };
  double passMs[PassCount] = {};
};

// The main light's shadow camera: view and orthographic projection.
QMatrix4x4 shadowViewProjection(const StudioLighting& rig);

// Triangles (x, y, z per vertex, facing up) of the shadow catcher's disc
// that lie under the main light's shadow camera box: the rest of the disc
// is never in shadow. The whole disc when the light does not shine down.
std::vector<float> catcherTriangles(const ShadowCatcher& catcher, const QMatrix4x4& lightViewProj);

class Renderer : public QObject {
  Q_OBJECT

 public:
  explicit Renderer(QObject* parent = nullptr);
  ~Renderer() override;

  // Needs a current OpenGL 3.3 core context. Loads the studio environment
  // (hdrPath, or the asset root's "hdri/studio_small_08_1k.hdr" when empty)
  // and precomputes its lighting maps. Returns false with errorText() set
  // when the context cannot run the renderer.
  bool initialize(const std::string& hdrPath = {});
  // The same with an environment picture already in memory (linear radiance,
  // equirectangular) instead of the HDR file.
  bool initialize(const HdrImage& environment);
  // Before initialize: when the lighting maps are not in the cache, start
  // with a rough draft of them (a first picture sooner) and leave the full
  // maps to refineEnvironment().
  void setDraftEnvironmentFirst(bool on) { draftEnvironmentFirst_ = on; }
  // Whether the lighting maps are still the draft.
  bool environmentDraft() const { return environment_.draft(); }
  // Computes the full lighting maps in place of the draft (and keeps them in
  // the cache), then asks for a repaint. Needs the context current; does
  // nothing when there is no draft.
  void refineEnvironment();
  const std::string& errorText() const { return error_; }
  bool initialized() const { return gl_ != nullptr; }
  // Frees every GPU resource; the context must be current.
  void release();

  // Draws one frame into the framebuffer `fbo` of the given size in pixels.
  // With a `band` (pixels, origin at the bottom left) only that part of the
  // target is touched; a frame drawn band by band is the same picture.
  void render(const RenderList& list, const Camera& camera, const FrameSettings& settings,
              unsigned fbo, QSize size, const QRect* band = nullptr);

  TextureCache& textures() { return textures_; }
  const RenderStats& stats() const { return stats_; }
  void setProfiling(bool on) { profiling_ = on; }
  // True when the environment came from the HDR file (not the stand-in).
  bool environmentFromFile() const { return environmentFromFile_; }
  // Whether the environment's maps were read from the data folder's cache.
  bool environmentFromCache() const { return environment_.fromCache(); }

 signals:
  // Something arrived (a texture) that the next frame will show.
  void needsRepaint();

 private:
  struct GpuMesh {
    std::weak_ptr<const Geometry> owner;
    unsigned vao = 0;
    unsigned buffers[5] = {0, 0, 0, 0, 0};  // position, normal, uv, colour, index
    int count = 0;
    bool indexed = false;
    bool hasNormal = false;
    bool hasUv = false;
    bool hasColor = false;
    QVector3D center;
    float radius = 0;  // of a sphere around the bounding box
    long long triangles = 0;
    int coarseCount = 0;  // indices of the coarse stand-in, after the full list (0: none)
    bool used = false;
  };
  struct Prepared {
    const RenderItem* item = nullptr;
    GpuMesh* mesh = nullptr;
    bool blended = false;
    float depth = 0;
    bool inBand = true;  // reaches the band being drawn
  };

  GpuMesh* meshFor(const GeometryPtr& geometry);
  void freeMesh(GpuMesh& mesh);
  void drawMesh(const GpuMesh& mesh, bool coarse = false);
  void bindMaterial(const PbrMaterial& material, bool blended);
  void renderShadowMap(const std::vector<Prepared>& items, const StudioLighting& rig,
                       const FrameSettings& settings);
  void ensureShadowTarget(int size);
  void drawOverlays(const RenderList& list, const QMatrix4x4& viewProj);

  GL* gl_ = nullptr;
  QOpenGLFunctions* base_ = nullptr;  // generic vertex attribute values
  std::string error_;
  GlProgram meshProgram_, shadowProgram_, catcherProgram_, backdropProgram_, gridProgram_,
      overlayProgram_;
  Environment environment_;
  bool environmentFromFile_ = false;
  HdrImage givenEnvironment_;  // used by initialize() instead of the file when not empty
  bool draftEnvironmentFirst_ = false;
  HdrImage draftedEnvironment_;  // the picture behind draft maps, until they are refined
  TextureCache textures_;
  std::unordered_map<const Geometry*, GpuMesh> meshes_;

  unsigned emptyVao_ = 0;
  unsigned white_ = 0;       // 1 x 1 white texture bound to unused map units
  unsigned shadowFbo_ = 0;
  unsigned shadowTex_ = 0;
  int shadowSize_ = 0;
  std::size_t shadowKey_ = 0;
  bool shadowValid_ = false;
  QMatrix4x4 shadowMatrix_;
  unsigned gridVao_ = 0, gridVbo_ = 0;
  unsigned catcherVao_ = 0, catcherVbo_ = 0;
  int catcherVertices_ = 0;
  std::vector<float> catcherGeometry_;
  QMatrix4x4 shadowLightViewProj_;
  unsigned overlayVao_ = 0, overlayVbo_ = 0;
  RenderStats stats_;
  bool profiling_ = false;
};

}  // namespace mobris::render
