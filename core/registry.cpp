/*
 * Holds the registered packs together with the generators, style presets and scene templates they
 * bring, and notifies subscribers after each change. registerPack builds the new kind, style and
 * scene lists on copies and assigns them to the members only after every generator has passed its
 * checks, so a thrown PackError leaves the registry as it was. unregisterPack drops everything
 * tagged with the pack id. Lookups scan kinds_ in registration order, except generatorByYaml,
 * which goes by each generator's order field. EditorContext links the registry to its style store,
 * so the extra presets follow every change.
 */
#include "core/registry.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace mobris {

namespace {

// kindLabel and iconFor answer these two kinds themselves, so no pack may define them.
bool isReserved(const std::string& kind) { return kind == "group" || kind == "missing"; }

}  // namespace

void PackRegistry::registerPack(const PackDescriptor& pack, const RegisterOptions& options) {
  // 1. The pack entry.
  PackEntry entry;
  // A manifest given in the options replaces the pack's own manifest entirely.
  entry.manifest = options.manifest ? *options.manifest : pack.manifest;
  if (entry.manifest.name.empty()) entry.manifest.name = entry.manifest.id;
  // Without a kind list, one is built from the generators, using the kind as the yaml name when
  // that is empty.
  if (entry.manifest.kinds.empty()) {
    for (const auto& g : pack.generators)
      entry.manifest.kinds.push_back({g.kind, g.label, g.yaml.empty() ? g.kind : g.yaml});
  }
  entry.source = options.source;
  entry.status = options.status;
  entry.error = options.error;
  // An override manifest with an empty id falls back to the pack's own id.
  const std::string id = entry.manifest.id.empty() ? pack.manifest.id : entry.manifest.id;
  entry.manifest.id = id;
  // An inactive pack still gets an entry, but it adds no kinds, styles or scenes; its earlier
  // scenes are dropped below, while its earlier kinds and styles stay.
  const bool active = entry.status == "ativo";

  // 2. The kinds, on a copy: a failure leaves the registry untouched.
  std::vector<GeneratorPtr> kinds = kinds_;
  if (active) {
    for (const auto& g : pack.generators) {
      if (isReserved(g.kind)) throw PackError("o tipo \"" + g.kind + "\" é reservado");
      auto it = std::find_if(kinds.begin(), kinds.end(),
                             [&](const GeneratorPtr& k) { return k->kind == g.kind; });
      // A kind may be replaced only by the pack that owns it; in that case the new generator keeps
      // the old one's position.
      if (it != kinds.end() && (*it)->pack != id)
        throw PackError("o tipo \"" + g.kind + "\" já vem do pacote " + (*it)->pack);
      auto stored = std::make_shared<Generator>(g);
      if (stored->yaml.empty()) stored->yaml = stored->kind;
      stored->pack = id;
      if (it != kinds.end())
        *it = std::move(stored);
      else
        kinds.push_back(std::move(stored));
    }
  }

  // 3. Styles and scene templates. Earlier styles of the same pack that the
  // new registration does not redefine stay.
  std::vector<StylePreset> styles = styles_;
  // Unlike styles, all of this pack's earlier scenes are dropped and replaced.
  std::vector<SceneTemplate> scenes;
  for (const auto& t : scenes_)
    if (t.pack != id) scenes.push_back(t);
  if (active) {
    for (const auto& style : pack.styles) {
      StylePreset s = style;
      s.pack = id;
      auto it = std::find_if(styles.begin(), styles.end(),
                             [&](const StylePreset& p) { return p.id == s.id; });
      if (it != styles.end())
        *it = std::move(s);
      else
        styles.push_back(std::move(s));
    }
    for (const auto& scene : pack.scenes) {
      SceneTemplate t = scene;
      t.pack = id;
      scenes.push_back(std::move(t));
    }
  }

  // 4. Store and publish once.
  if (!packs_.count(id)) packOrder_.push_back(id);
  packs_[id] = std::move(entry);
  kinds_ = std::move(kinds);
  styles_ = std::move(styles);
  scenes_ = std::move(scenes);
  notify(RegistryChange{});
}

void PackRegistry::unregisterPack(const std::string& packId) {
  // Subscribers are notified only when something was actually removed.
  bool changed = packs_.erase(packId) > 0;
  auto order = std::find(packOrder_.begin(), packOrder_.end(), packId);
  if (order != packOrder_.end()) packOrder_.erase(order);
  changed |= std::erase_if(kinds_, [&](const GeneratorPtr& g) { return g->pack == packId; }) > 0;
  changed |= std::erase_if(styles_, [&](const StylePreset& s) { return s.pack == packId; }) > 0;
  changed |= std::erase_if(scenes_, [&](const SceneTemplate& t) { return t.pack == packId; }) > 0;
  if (changed) notify(RegistryChange{});
}

GeneratorPtr PackRegistry::generatorFor(const std::string& kind) const {
  for (const auto& g : kinds_)
    if (g->kind == kind) return g;
  return nullptr;
}

std::vector<GeneratorPtr> PackRegistry::sortedGenerators() const {
  std::vector<GeneratorPtr> sorted = kinds_;
  // Stable sort: generators with equal order stay in registration order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const GeneratorPtr& a, const GeneratorPtr& b) { return a->order < b->order; });
  return sorted;
}

GeneratorPtr PackRegistry::generatorByYaml(const std::string& yaml) const {
  // Among equal yaml names, the lowest order wins, then the earliest registration.
  for (const auto& g : sortedGenerators())
    if (g->yaml == yaml) return g;
  return nullptr;
}

std::string PackRegistry::kindLabel(const std::string& nodeKind) const {
  // Fixed labels for the two reserved kinds; unknown kinds fall back to the kind itself.
  if (nodeKind == "group") return "Grupo";
  if (nodeKind == "missing") return "Faltando";
  if (auto g = generatorFor(nodeKind); g && !g->label.empty()) return g->label;
  return nodeKind;
}

std::string PackRegistry::iconFor(const std::string& nodeKind) const {
  if (nodeKind == "group") return "group";
  if (nodeKind == "missing") return "missing";
  auto g = generatorFor(nodeKind);
  // Kinds without a generator or icon share the missing icon.
  if (!g || g->icon.empty()) return "missing";
  return g->icon;
}

EditorContext::EditorContext() {
  // The subscriber captures this, which is why the context cannot be copied.
  registry.subscribe([this](const RegistryChange&) { style.setExtraPresets(registry.styles()); });
}

}  // namespace mobris
