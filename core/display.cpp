/*
 * Keeps, for each object node of the scene, the meshes, materials and point lights it is drawn
 * with, and rebuilds each piece only when the key it was made from changes. sync() collects the
 * object nodes, lets prebuild() make the coming meshes on worker threads, then hands each node to
 * syncObject(), whose buildInto step takes a prebuilt mesh or builds one, and compares shape,
 * material and light keys. A build that throws or fails checkShowable() is caught, shown as the
 * placeholder box and remembered through buildInputs(), so it is retried only when those inputs
 * change. Composites get one child group per part, with the plant scaled and lifted into the pot
 * by plantPlacement(). Their combined statistics go to the object, and their extents go to the
 * scene. worldLights() walks the groups to place every light in the floor frame.
 */
#include "core/display.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/effective_config.h"
#include "core/objects.h"
#include "core/registry.h"
#include "core/scene_file.h"
#include "core/scene_math.h"
#include "core/scene_store.h"
#include "core/viewer_settings.h"
#include "procedural/mesh/primitives.h"

namespace mobris {

namespace {

// Part names the viewer's "show soil" setting hides.
bool isSoilPart(const std::string& name) { return name == "terra"; }

// Serializes detail, bevel and flat as one array, so two quality triples give the same text
// exactly when the three values serialize the same; it ends every shape key and begins every
// build-inputs key.
std::string qualityKey(const Quality& q) {
  return Value(Array{q.detail, q.bevel, q.flat}).serialize();
}

// Copies every config entry except text values that are hex colours, in config order, then appends
// "|" and the quality key. With {width: 1, tint: "#ff0000"}, only width counts, so recolouring
// changes the material key alone and the geometry is not rebuilt.
std::string defaultShapeKey(const Config& config, const Quality& q) {
  // Without a kind-specific rule, every config key counts except colours.
  Record shape;
  for (std::size_t i = 0; i < config.size(); ++i) {
    const Value& v = config.valueAt(i);
    if (v.isText() && isHexColor(std::string_view(v.asText()))) continue;
    shape.set(config.keyAt(i), v);
  }
  return Value(shape).serialize() + "|" + qualityKey(q);
}

// The placeholder box: 0.4 m on each side, standing on the floor (its
// statistics are missingStats()).
constexpr double kPlaceholderSide = 0.4;

// Each call makes a new box and material; the box is built centred on the origin.
DisplayMesh placeholderMesh() {
  Geometry box = boxGeometry(kPlaceholderSide, kPlaceholderSide, kPlaceholderSide);
  // Lifting it by half a side (0.2) makes it span y 0 to 0.4, standing on the floor.
  box.translate(0, kPlaceholderSide / 2, 0);
  DisplayMesh m;
  m.geometry = std::make_shared<const Geometry>(std::move(box));
  m.material = std::make_shared<const PbrMaterial>(missingBoxMaterial());
  m.castShadow = false;
  return m;
}

// A mesh the display cannot take; the message is the one-line reason shown to the user.
struct BuildFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// find() returns npos when there is no newline, and substr then keeps the whole text. Lines over
// 200 characters are cut and get an ellipsis, and an empty result becomes a fixed fallback
// message.
std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  constexpr std::size_t kMax = 200;
  if (line.size() > kMax) line = line.substr(0, kMax) + "…";
  return line.empty() ? std::string("sem mensagem") : line;
}

// "2.000.000" for 2000000.
std::string groupedNumber(long long n) {
  // Groups the magnitude only; the sign is put back at the end.
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before each digit whose remaining digit count is a multiple of three, except the
    // first. For 2000000 (seven digits), i=1 leaves 6 and i=4 leaves 3, giving 2.000.000.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return (n < 0 ? "-" : "") + out;
}

// Refuses a mesh with too many triangles or with positions that are not
// finite numbers, and fills in its triangle count.
void checkShowable(GeneratedMesh& mesh) {
  // The sum is kept in long long so it is compared with the budget before it is narrowed into
  // mesh.tris.
  long long tris = 0;
  for (const MeshPart& part : mesh.parts) tris += static_cast<long long>(part.geometry.triangleCount());
  if (tris > kTriangleBudget)
    throw BuildFault("a malha tem " + groupedNumber(tris) + " triângulos, acima do limite de " +
                     groupedNumber(kTriangleBudget));
  // Both the part's own vertical offset and every position coordinate are checked; the first
  // non-finite one throws, naming its part.
  for (const MeshPart& part : mesh.parts) {
    if (!std::isfinite(part.y)) throw BuildFault("a peça \"" + part.name + "\" tem uma posição inválida");
    for (float v : part.geometry.position)
      if (!std::isfinite(v))
        throw BuildFault("a peça \"" + part.name + "\" tem coordenadas que não são números finitos");
  }
  // Written only after every check passed, so a refused mesh never gets a count.
  mesh.tris = static_cast<int>(tris);
}

// The lights worth drawing: finite places and strengths, a readable colour.
std::vector<MeshLight> showableLights(std::vector<MeshLight> lights) {
  // A light with a bad position or a non-positive intensity is dropped. A bad range becomes 0, a
  // bad decay becomes 2 and a bad colour becomes white, so those lights are repaired rather than
  // lost. Order is kept.
  std::vector<MeshLight> out;
  for (MeshLight& l : lights) {
    if (!std::isfinite(l.position.x) || !std::isfinite(l.position.y) || !std::isfinite(l.position.z) ||
        !std::isfinite(l.intensity) || l.intensity <= 0)
      continue;
    if (!std::isfinite(l.range) || l.range < 0) l.range = 0;
    if (!std::isfinite(l.decay) || l.decay < 0) l.decay = 2;
    if (!isHexColor(std::string_view(l.color))) l.color = "#ffffff";
    out.push_back(std::move(l));
  }
  return out;
}

// Everything a build is made from: the configs of the object (and of its
// parts) and the quality triple.
std::string buildInputs(const ObjectState& object, const Quality& q) {
  // Unlike a shape key, this takes the whole config including colours, recursing into composite
  // parts in map order. A null part is written as "kind:-", so removing or adding a part also
  // changes the key and lets a failed build be tried again.
  std::string key = qualityKey(q);
  std::function<void(const ObjectState&)> add = [&](const ObjectState& o) {
    key += "|" + o.kind() + ":" + Value(o.config()).serialize();
    if (const auto* parts = o.parts()) {
      for (const auto& [kind, part] : *parts) {
        if (part)
          add(*part);
        else
          key += "|" + kind + ":-";
      }
    }
  };
  add(object);
  return key;
}

// The bounds and slot come from the mesh; ms is the time the caller measured.
Stats statsOf(const GeneratedMesh& mesh, int ms) {
  Stats s;
  s.tris = mesh.tris;
  s.ms = ms;
  s.bounds = {mesh.bounds.radius, mesh.bounds.height, mesh.bounds.minY};
  s.slot = mesh.slot;
  return s;
}

}  // namespace

// Grey, fully rough and 22% opaque, with depth writes off so it does not write depth over what
// lies behind it.
PbrMaterial missingBoxMaterial() {
  PbrMaterial m;
  m.name = "Faltando";
  m.color = hexToLinear("#9aa3b5");
  m.colorText = "#9aa3b5";
  m.roughness = 1;
  m.opacity = 0.22;
  m.transparent = true;
  m.depthWrite = false;
  return m;
}

// With scale 1, fit on, a socket radius of 0.1 and a plant base of 0.2, the scale becomes min(1,
// 0.85·0.1/0.2) = 0.425. A base of 0.05 gives min(1, 1.7) = 1, so fitting only shrinks. y is the
// pot slot's y less the sink (0.005 by default).
PlantPlacement plantPlacement(const Config& fitting, const Stats& pot, const Stats& plant) {
  auto usable = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
  double scale = usable(fitting.num("scale", 1), 1);
  if (scale <= 0) scale = 1;
  const double sink = usable(fitting.num("sink", kPlantSinkDefault), kPlantSinkDefault);
  const double socket = pot.slot.num("radius", 0);
  const double base = plant.slot.num("radius", 0);
  PlantPlacement place;
  place.scale = scale;
  // A slot without a radius reads as 0, which skips fitting and leaves the configured scale.
  if (fitting.flag("fit", true) && std::isfinite(socket) && std::isfinite(base) && socket > 0 && base > 0)
    place.scale *= std::min(1.0, kPlantFitShare * socket / base);
  place.y = usable(pot.slot.num("y", 0), 0) - sink;
  return place;
}

DisplayModel::DisplayModel(EditorContext& context, SceneStore& scene, ViewerSettings& viewer)
    : context_(context), scene_(scene), viewer_(viewer) {}

// The revision is part of surfaceKey in syncObject, so every object's materials are resolved again
// at the next sync.
void DisplayModel::setAverageColors(AverageColorProvider provider) {
  average_ = std::move(provider);
  ++averageRevision_;
}

SurfaceSettings DisplayModel::surfaceSettings() const {
  SurfaceSettings s;
  s.surface = context_.style.surface();
  s.clay = context_.style.clay();
  s.average = average_;
  return s;
}

const DisplayObject* DisplayModel::object(const std::string& nodeId) const {
  auto it = objects_.find(nodeId);
  return it == objects_.end() ? nullptr : &it->second;
}

// A composite is not asked for materials itself; only its parts are. The std::set removes
// duplicate texture sets and returns them sorted.
std::vector<std::string> DisplayModel::wantedTextureSets() const {
  std::set<std::string> sets;
  const std::string surface = context_.style.surface();
  std::function<void(const ObjectPtr&)> visit = [&](const ObjectPtr& obj) {
    if (!obj) return;
    if (const auto* parts = obj->parts()) {
      for (const auto& [kind, part] : *parts) visit(part);
      return;
    }
    GeneratorPtr gen = context_.registry.generatorFor(obj->kind());
    if (!gen || !gen->mats) return;
    for (const auto& [slot, spec] : gen->mats(obj->config()))
      if (auto set = textureSetFor(spec, surface)) sets.insert(*set);
  };
  for (const auto& [id, node] : scene_.nodes())
    if (!node->isGroup()) visit(node->object);
  return {sets.begin(), sets.end()};
}

// Returns true when any object was rebuilt, re-materialised, relit, newly shown or removed.
bool DisplayModel::sync() {
  bool changed = false;
  std::set<std::string> alive;
  // Copy the ids first: reporting extents notifies observers, which may read the scene.
  std::vector<std::pair<std::string, ObjectPtr>> todo;
  // Group nodes have no display entry; only their object nodes are synced.
  for (const auto& [id, node] : scene_.nodes())
    if (!node->isGroup()) todo.emplace_back(id, node->object);
  // The pass's extents reach the scene as one change.
  SceneStore::ExtentBatch batch(scene_);
  // Must run before the loop: syncObject looks in prebuilt_, keyed by object pointer, and takes
  // only entries whose shape key still matches.
  prebuild(todo);
  for (const auto& [id, object] : todo) {
    alive.insert(id);
    if (syncObject(id, object)) changed = true;
  }
  // Unclaimed results are discarded so a later pass cannot take a mesh keyed by a pointer that may
  // now belong to another object.
  prebuilt_.clear();
  for (auto it = objects_.begin(); it != objects_.end();) {
    // Entries whose node was not seen in this pass are dropped together with their scene extent.
    if (!alive.count(it->first)) {
      scene_.dropExtent(it->first);
      it = objects_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  return changed;
}

void DisplayModel::setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

void DisplayModel::setNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

// Clearing the keys, mesh and part caches makes the next successful build start from nothing. All
// three revisions grow so anything comparing them redraws the object.
void DisplayModel::showPlaceholder(DisplayObject& d, const ObjectPtr& object) {
  d.root = DisplayGroup{};
  d.root.meshes = {placeholderMesh()};
  d.mesh.reset();
  d.shapeKey.clear();
  d.materialKey.clear();
  d.lightKey.clear();
  d.partCaches.clear();
  d.geometryRevision++;
  d.materialRevision++;
  d.lightRevision++;
  const Stats s = missingStats();
  object->setStats(s);
  scene_.setExtent(d.nodeId, Extent{s.bounds.radius, s.bounds.height, s.bounds.minY, s.tris});
}

void DisplayModel::reportFault(const DisplayObject& d, const std::string& reason) {
  std::string name = d.kind;
  // The node's own name is preferred; without one, the kind is used.
  if (NodePtr node = scene_.doc().node(d.nodeId); node && !node->name.empty()) name = node->name;
  const std::string seed = d.object ? d.object->seed() : std::string();
  const std::string line = "[exibição] " + name + " (" + d.kind + (seed.empty() ? "" : ", seed " + seed) + "): " + reason;
  // Without a log callback the line goes to logDiagnostic; the user notice is sent only when one
  // is set.
  if (log_) log_(line);
  else logDiagnostic(line);
  if (notice_) notice_("Não consegui montar \"" + name + "\" (" + reason + "); no lugar dele fica uma caixa.");
}

void DisplayModel::prebuild(const std::vector<std::pair<std::string, ObjectPtr>>& todo) {
  prebuilt_.clear();
  // hardware_concurrency() may report 0, so the count is kept between 1 and 4. With one thread
  // nothing is prebuilt and syncObject builds each mesh itself.
  const unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
  if (threads < 2) return;
  const Quality quality = context_.style.quality();
  struct Job {
    const ObjectState* object;
    GeneratorPtr generator;
    Config config;
    std::string key;
  };
  std::vector<Job> jobs;
  // What syncObject would build: objects (and composite parts) whose cached
  // mesh is missing or was made for another shape key. Objects whose last
  // build failed are left to it (it decides whether to try again).
  auto consider = [&](const ObjectPtr& obj, const std::string* cachedKey) {
    if (!obj) return;
    GeneratorPtr gen = context_.registry.generatorFor(obj->kind());
    // Only generators that declare parallelBuild are built off the calling thread.
    if (!gen || !gen->build || !gen->parallelBuild) return;
    // Computed exactly as buildInto does, so the key stored with a result matches at hand-over.
    std::string key = gen->shapeKey ? gen->shapeKey(obj->config(), quality) : defaultShapeKey(obj->config(), quality);
    // A null cachedKey means there is no cached mesh, so the object is always queued.
    if (cachedKey && *cachedKey == key) return;
    jobs.push_back(Job{obj.get(), gen, obj->config(), std::move(key)});
  };
  for (const auto& [id, object] : todo) {
    if (!object || object->isMissing()) continue;
    auto it = objects_.find(id);
    // A cached entry counts only if it belongs to the same object; a replaced object is treated as
    // uncached.
    const DisplayObject* d = it != objects_.end() && it->second.object == object ? &it->second : nullptr;
    if (d && !d->fault.empty()) continue;
    if (const auto* parts = object->parts()) {
      for (const auto& [kind, part] : *parts) {
        const DisplayPartCache* pc = nullptr;
        if (d)
          if (auto c = d->partCaches.find(kind); c != d->partCaches.end() && c->second.mesh) pc = &c->second;
        consider(part, pc ? &pc->shapeKey : nullptr);
      }
    } else {
      consider(object, d && d->mesh ? &d->shapeKey : nullptr);
    }
  }
  // With fewer than two jobs threads gain nothing; the single build is left to syncObject.
  if (jobs.size() < 2) return;

  std::vector<Prebuilt> results(jobs.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Each thread claims the next index with fetch_add, so every job is built exactly once. Each
    // result has its own slot, so no lock is needed.
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      Prebuilt& r = results[i];
      r.key = jobs[i].key;
      try {
        auto t0 = std::chrono::steady_clock::now();
        GeneratedMesh mesh = jobs[i].generator->build(jobs[i].config, quality);
        checkShowable(mesh);
        r.ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
        r.mesh = std::make_shared<const GeneratedMesh>(std::move(mesh));
      } catch (...) {
        r.error = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  // The calling thread works too, hence the minus one: 4 threads and 3 jobs give 2 helpers plus
  // the caller.
  const std::size_t helpers = std::min<std::size_t>(threads, jobs.size()) - 1;
  pool.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  // prebuilt_ is written only after every helper has joined, by the calling thread alone.
  for (std::size_t i = 0; i < jobs.size(); ++i) prebuilt_[jobs[i].object] = std::move(results[i]);
}

bool DisplayModel::syncObject(const std::string& nodeId, const ObjectPtr& object) {
  if (!object) return false;
  DisplayObject& d = objects_[nodeId];
  // operator[] creates an entry with an empty nodeId, so a new node or a node now holding another
  // object starts from a blank entry.
  const bool fresh = d.nodeId.empty() || d.object != object;
  if (fresh) {
    d = DisplayObject{};
    d.nodeId = nodeId;
    d.object = object;
    d.kind = object->kind();
  }
  const Quality quality = context_.style.quality();
  const SurfaceSettings surface = surfaceSettings();
  const bool showSoil = viewer_.showSoil();
  // Includes averageRevision_, so a new average-colour provider changes every material key.
  const std::string surfaceKey = surface.surface + "|" + surface.clay + "|" + std::to_string(averageRevision_);

  // Placeholder for objects whose pack is not installed.
  if (object->isMissing()) {
    // A missing object is shown once; later passes change nothing until the object is replaced.
    if (!fresh) return false;
    showPlaceholder(d, object);
    return true;
  }

  // A failed build is not tried again until something it was built from changes.
  if (!d.fault.empty()) {
    // Unchanged inputs keep the placeholder without building again. Otherwise the entry is reset
    // but its revisions are carried over, so they keep growing instead of returning to 0.
    if (buildInputs(*object, quality) == d.faultInputs) return false;
    const std::uint64_t geometryRevision = d.geometryRevision, materialRevision = d.materialRevision,
                        lightRevision = d.lightRevision;
    d = DisplayObject{};
    d.nodeId = nodeId;
    d.object = object;
    d.kind = object->kind();
    d.geometryRevision = geometryRevision;
    d.materialRevision = materialRevision;
    d.lightRevision = lightRevision;
  }

  // Builds (or reuses) the meshes and lights of one generated object into a
  // group. False when its kind has no builder. Throws BuildFault for a mesh
  // that cannot be shown; whatever the kind's own code throws passes through.
  auto buildInto = [&](const ObjectPtr& obj, DisplayGroup& group, std::string& shapeKeyOut,
                       std::string& matKeyOut, std::string& lightKeyOut,
                       std::shared_ptr<const GeneratedMesh>& meshOut, bool hideSoil, bool& rebuilt,
                       bool& rematerialised, bool& relit) -> bool {
    GeneratorPtr gen = context_.registry.generatorFor(obj->kind());
    // A kind without a builder leaves the group untouched and reports false.
    if (!gen || !gen->build) return false;
    const std::string key = gen->shapeKey ? gen->shapeKey(obj->config(), quality)
                                          : defaultShapeKey(obj->config(), quality);
    bool built = false;
    // Builds only when there is no mesh yet or the shape key changed.
    if (!meshOut || key != shapeKeyOut) {
      long long ms = 0;
      auto ahead = prebuilt_.find(obj.get());
      // A prebuilt result is used only if it was made for the current key; it is removed once
      // taken.
      if (ahead != prebuilt_.end() && ahead->second.key == key) {
        Prebuilt made = std::move(ahead->second);
        prebuilt_.erase(ahead);
        // A failure recorded on a worker thread surfaces here and reaches the same catch blocks as
        // a serial build.
        if (made.error) std::rethrow_exception(made.error);
        meshOut = std::move(made.mesh);
        ms = made.ms;
      } else {
        auto t0 = std::chrono::steady_clock::now();
        GeneratedMesh mesh = gen->build(obj->config(), quality);
        checkShowable(mesh);
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        meshOut = std::make_shared<const GeneratedMesh>(std::move(mesh));
      }
      shapeKeyOut = key;
      obj->setStats(statsOf(*meshOut, static_cast<int>(ms)));
      rebuilt = built = true;
      // Clearing the material key forces the new geometry to get its materials below.
      matKeyOut.clear();
    }
    SlotMaterials slots = gen->mats ? gen->mats(obj->config()) : SlotMaterials{};
    std::string matKey = surfaceKey;
    for (const auto& [slot, spec] : slots) matKey += "|" + slot + "=" + specKey(spec);
    // Soil visibility is part of the key, so toggling it re-creates the display meshes without a
    // rebuild.
    const std::string visKey = matKey + (hideSoil ? "|nosoil" : "|soil");
    if (visKey != matKeyOut || built) {
      ResolvedSlots resolved = resolveSlots(slots, surface);
      group.meshes.clear();
      for (const MeshPart& part : meshOut->parts) {
        DisplayMesh m;
        m.name = part.name;
        m.slot = part.mat;
        // Aliasing shared_ptr: it points at one part's geometry but shares ownership of the whole
        // generated mesh, which stays alive while any display mesh uses it.
        m.geometry = std::shared_ptr<const Geometry>(meshOut, &part.geometry);
        m.material = materialForSlot(resolved, part.mat);
        m.y = part.y;
        m.visible = !(hideSoil && isSoilPart(part.name));
        m.castShadow = part.castShadow;
        group.meshes.push_back(std::move(m));
      }
      matKeyOut = visKey;
      rematerialised = true;
    }
    // Lights follow the build, and the kind's light fields without a rebuild.
    const std::string lightKey =
        gen->lights ? (gen->lightKey ? gen->lightKey(obj->config()) : Value(obj->config()).serialize()) : std::string();
    if (built || lightKey != lightKeyOut) {
      std::vector<MeshLight> lights =
          showableLights(gen->lights ? gen->lights(obj->config(), *meshOut) : meshOut->pointLights);
      // relit is set only when the cleaned list really differs from what the group holds.
      if (lights != group.lights) {
        group.lights = std::move(lights);
        relit = true;
      }
      lightKeyOut = lightKey;
    }
    return true;
  };

  bool rebuilt = false, rematerialised = false, relit = false;
  std::string fault;
  try {
    if (const auto* parts = object->parts()) {
      // Composite: one tagged group per part, in the generator's part order;
      // a part that is not there (null) is left out.
      GeneratorPtr gen = context_.registry.generatorFor(object->kind());
      // Parts follow the generator's declared order; part kinds it does not declare are appended
      // in map order.
      std::vector<std::string> order;
      if (gen)
        for (const auto& [kind, label] : gen->parts) order.push_back(kind);
      for (const auto& [kind, part] : *parts)
        if (std::find(order.begin(), order.end(), kind) == order.end()) order.push_back(kind);
      // The children are re-created when the part count changes or the root still holds meshes, as
      // after a placeholder; fresh children lose any placement.
      if (d.root.children.size() != order.size() || !d.root.meshes.empty()) {
        d.root = DisplayGroup{};
        d.root.children.assign(order.size(), DisplayGroup{});
        for (std::size_t i = 0; i < order.size(); ++i) d.root.children[i].partKind = order[i];
      }
      auto& cache = d.partCaches;
      std::map<std::string, Stats> partStats;
      for (std::size_t i = 0; i < order.size(); ++i) {
        auto it = parts->find(order[i]);
        DisplayGroup& group = d.root.children[i];
        // An absent or null part empties its group and forgets its cache.
        if (it == parts->end() || !it->second) {
          if (!group.meshes.empty() || !group.lights.empty()) {
            group.meshes.clear();
            group.lights.clear();
            rematerialised = relit = true;
          }
          cache.erase(order[i]);
          continue;
        }
        DisplayPartCache& pc = cache[order[i]];
        // A plant inside a composite never shows its own soil.
        bool hide = order[i] != "pot" || !showSoil;
        buildInto(it->second, group, pc.shapeKey, pc.matKey, pc.lightKey, pc.mesh, hide, rebuilt,
                  rematerialised, relit);
        // Stats come from the part's state, where buildInto stored them after its last build.
        if (it->second->stats()) partStats[order[i]] = *it->second->stats();
      }
      // Placement of the plant in the pot's socket.
      auto potIt = partStats.find("pot");
      auto plantIt = partStats.find("plant");
      // Placement needs both pot and plant statistics.
      if (potIt != partStats.end() && plantIt != partStats.end() && order.size() >= 2) {
        // The fitting settings are read through the panel's effective values, as a build may use
        // them.
        const Config fitting = gen ? effectiveConfig(object->config(), gen->panel) : object->config();
        const Stats& pot = potIt->second;
        const Stats& plant = plantIt->second;
        const PlantPlacement place = plantPlacement(fitting, pot, plant);
        const double s = place.scale;
        const double yp = place.y;
        for (auto& child : d.root.children) {
          // Only a changed position or scale marks the object changed.
          if (child.partKind == "plant" && (child.pos[1] != yp || child.scale != s)) {
            // Moving the plant changes what the scene shows as much as a rebuild does.
            child.pos[1] = yp;
            child.scale = s;
            rebuilt = true;
          }
        }
        // With pot radius 0.15 and height 0.3, plant radius 0.4 and height 0.6, s=0.5 and yp=0.25:
        // radius max(0.15, 0.2) = 0.2 and height max(0.3, 0.55) = 0.55.
        Stats combined;
        combined.tris = pot.tris + plant.tris;
        combined.ms = pot.ms + plant.ms;
        combined.bounds.radius = std::max(pot.bounds.radius, plant.bounds.radius * s);
        combined.bounds.height = std::max(pot.bounds.height, yp + plant.bounds.height * s);
        combined.bounds.minY = std::min(0.0, yp + plant.bounds.minY * s);
        combined.slot = Record{{"radius", pot.bounds.radius}};
        // Stats and extent are set only when they differ, so unchanged objects cause no scene
        // notification.
        if (!object->stats() || !(*object->stats() == combined)) {
          object->setStats(combined);
          scene_.setExtent(nodeId, Extent{combined.bounds.radius, combined.bounds.height,
                                          combined.bounds.minY, combined.tris});
        }
      } else if (!partStats.empty()) {
        // Without the pair, the parts that are there stand where they are built.
        Stats combined;
        // The union starts at the floor, so minY is never above 0.
        combined.bounds.minY = 0;
        for (const auto& [kind, part] : partStats) {
          combined.tris += part.tris;
          combined.ms += part.ms;
          combined.bounds.radius = std::max(combined.bounds.radius, part.bounds.radius);
          combined.bounds.height = std::max(combined.bounds.height, part.bounds.height);
          combined.bounds.minY = std::min(combined.bounds.minY, part.bounds.minY);
        }
        // The slot radius is the widest part's radius.
        combined.slot = Record{{"radius", combined.bounds.radius}};
        if (!object->stats() || !(*object->stats() == combined)) {
          object->setStats(combined);
          scene_.setExtent(nodeId, Extent{combined.bounds.radius, combined.bounds.height,
                                          combined.bounds.minY, combined.tris});
        }
      }
    } else {
      // No builder means no change is reported and the entry is left as it is.
      if (!buildInto(object, d.root, d.shapeKey, d.materialKey, d.lightKey, d.mesh, !showSoil, rebuilt,
                     rematerialised, relit))
        return false;
      // The extent is reported only after a rebuild, from the new mesh's bounds.
      if (rebuilt && d.mesh) {
        const auto& b = d.mesh->bounds;
        scene_.setExtent(nodeId, Extent{b.radius, b.height, b.minY, d.mesh->tris});
      }
    }
  } catch (const BuildFault& e) {
    // A BuildFault message is already the user-facing reason; other exceptions are reduced to
    // their first line.
    fault = e.what();
  } catch (const std::exception& e) {
    fault = "erro ao gerar: " + firstLine(e.what());
  } catch (...) {
    fault = "erro desconhecido ao gerar";
  }
  if (!fault.empty()) {
    d.fault = fault;
    // Recording the inputs lets the next pass skip the retry until they change.
    d.faultInputs = buildInputs(*object, quality);
    showPlaceholder(d, object);
    reportFault(d, fault);
    return true;
  }
  // The revisions grow once per pass at most, whatever number of parts changed.
  d.showSoil = showSoil;
  if (rebuilt) d.geometryRevision++;
  if (rematerialised) d.materialRevision++;
  if (relit) d.lightRevision++;
  return rebuilt || rematerialised || relit || fresh;
}

// Each group's placement is composed onto its parent's; a non-finite or non-positive group scale
// counts as 1. A light's range grows by the absolute frame scale, and lights whose placed position
// or range is not finite are dropped.
std::vector<MeshLight> DisplayModel::worldLights() const {
  std::vector<MeshLight> out;
  const SceneDoc& doc = scene_.doc();
  std::function<void(const DisplayGroup&, const WorldTransform&)> walk = [&](const DisplayGroup& group,
                                                                            const WorldTransform& parent) {
    const WorldTransform frame =
        applyParent(WorldTransform{group.pos[0], group.pos[1], group.pos[2], group.rot,
                                   std::isfinite(group.scale) && group.scale > 0 ? group.scale : 1.0},
                    parent.point(), parent.rot, parent.scale);
    for (const MeshLight& light : group.lights) {
      const WorldTransform at =
          applyParent(WorldTransform{light.position.x, light.position.y, light.position.z, 0, 1}, frame.point(),
                      frame.rot, frame.scale);
      MeshLight world = light;
      world.position = {at.x, at.y, at.z};
      world.range = light.range * std::fabs(frame.scale);
      if (std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z) && std::isfinite(world.range))
        out.push_back(std::move(world));
    }
    for (const DisplayGroup& child : group.children) walk(child, frame);
  };
  for (const auto& [id, shown] : objects_) {
    // Entries whose node is no longer in the document are skipped, as they have no world
    // transform.
    if (!doc.has(id)) continue;
    walk(shown.root, doc.worldTransform(id));
  }
  return out;
}

}  // namespace mobris
