/*
 * Brings pack files into the editor's registry. loadPack parses the file, refuses built-in ids
 * before any code runs, runs the code, checks its kinds and file names against other packs, then
 * swaps the old registration for the new one. A snapshot taken first puts the old registration
 * back if registering fails. A successful reload turns scene objects of dropped kinds into missing
 * objects. bootPacks, installPack and ensureAssetPack build on loadPack for start-up, user
 * installs with storage, and packs shipped as files.
 */
#include "packs/pack_loader.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "core/objects.h"
#include "generators/essentials.h"
#include "packs/pack_code.h"
#include "packs/pack_file.h"

namespace mobris {

namespace {

const char* const kGroupYamlName = "grupo";

// The summary of the code's descriptor, overridden key by key by the file's manifest.
PackManifest registeredManifest(const PackDescriptor& d, const Record& file) {
  // Starts from the descriptor the code returned. The name falls back to the id, and kinds are
  // listed from its generators, with the scene-file name defaulting to the kind.
  PackManifest m = d.manifest;
  if (m.name.empty()) m.name = m.id;
  for (const auto& g : d.generators) m.kinds.push_back({g.kind, g.label, g.yaml.empty() ? g.kind : g.yaml});
  for (std::size_t i = 0; i < file.size(); ++i) {
    const std::string& key = file.keyAt(i);
    const Value& v = file.valueAt(i);
    // Skipped because runPackCode has already required the code's id to match this one.
    if (key == "id") continue;
    if (key == "name" || key == "version" || key == "author" || key == "description") {
      // Non-text values are described rather than refused: {"name": 2} gives the name "2".
      std::string text = v.isText() ? v.asText() : describeValue(v, 1000);
      if (key == "name") m.name = text;
      if (key == "version") m.version = text;
      if (key == "author") m.author = text;
      if (key == "description") m.description = text;
    } else if (key == "kinds" && v.isArray()) {
      // A kinds array replaces the generated list as a whole. Each entry's yaml defaults to its
      // kind.
      m.kinds.clear();
      for (const Value& k : v.asArray()) {
        const Record& r = k.asRecord();
        m.kinds.push_back({r.str("kind"), r.str("label"), r.str("yaml", r.str("kind"))});
      }
    } else {
      m.extra.set(key, v);
    }
  }
  return m;
}

// Everything the registry holds for one pack, to put back after a failed reload.
struct Registration {
  PackEntry entry;
  PackDescriptor descriptor;
};

// Rebuilds a descriptor from what the registry holds under the id: the manifest plus every
// generator, style and scene tagged with that pack. Gives nothing when the id is not registered.
std::optional<Registration> registrationOf(const PackRegistry& registry, const std::string& id) {
  auto it = registry.packs().find(id);
  if (it == registry.packs().end()) return std::nullopt;
  Registration r;
  r.entry = it->second;
  r.descriptor.manifest = it->second.manifest;
  for (const auto& g : registry.generators())
    if (g->pack == id) r.descriptor.generators.push_back(*g);
  for (const auto& s : registry.styles())
    if (s.pack == id) r.descriptor.styles.push_back(s);
  for (const auto& t : registry.scenes())
    if (t.pack == id) r.descriptor.scenes.push_back(t);
  return r;
}

// Registers the snapshot again with the source, status, error and manifest it had before the
// failed reload.
void restore(PackRegistry& registry, const Registration& r) {
  RegisterOptions options;
  options.source = r.entry.source;
  options.status = r.entry.status;
  options.error = r.entry.error;
  options.manifest = r.entry.manifest;
  registry.registerPack(r.descriptor, options);
}

// Kinds or scene-file names of the new pack that another pack (or the
// editor) already uses: checked before anything is unregistered.
void checkConflicts(const PackRegistry& registry, const std::string& id, const PackDescriptor& d) {
  std::set<std::string> kinds, yamls;
  // A name with a control character (a newline) would break the lines of a
  // scene file and of `mobris-cli kinds`.
  auto controlled = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  };
  for (const auto& g : d.generators) {
    const std::string yaml = g.yaml.empty() ? g.kind : g.yaml;
    if (controlled(g.kind) || controlled(yaml))
      throw PackError("o tipo ou o nome de arquivo de um gerador tem caracteres de controle");
    if (!kinds.insert(g.kind).second) throw PackError("o tipo \"" + g.kind + "\" aparece duas vezes no pacote");
    if (!yamls.insert(yaml).second) throw PackError("o nome \"" + yaml + "\" aparece duas vezes no pacote");
    if (yaml == kGroupYamlName) throw PackError("o nome \"" + yaml + "\" é reservado");
    for (const auto& other : registry.generators()) {
      // Generators with the same id belong to the registration about to be replaced, so the new
      // pack may reuse their names.
      if (other->pack == id) continue;
      if (other->kind == g.kind) throw PackError("o tipo \"" + g.kind + "\" já vem do pacote " + other->pack);
      if (other->yaml == yaml) throw PackError("o nome \"" + yaml + "\" já vem do pacote " + other->pack);
    }
  }
}

// Objects of kinds the pack had and no longer has become missing objects
// carrying the entry their old generator writes.
void demoteVanished(EditorContext& context, SceneStore& scene, const std::vector<Generator>& before) {
  std::map<std::string, ObjectPtr> demoted;
  for (const auto& [id, node] : scene.nodes()) {
    if (node->isGroup() || !node->object || node->object->isMissing()) continue;
    const std::string& kind = node->object->kind();
    // A kind that still has a generator, from any pack, stays as it is. Only kinds found in the
    // old generator list are demoted.
    if (context.registry.generatorFor(kind)) continue;
    auto old = std::find_if(before.begin(), before.end(), [&](const Generator& g) { return g.kind == kind; });
    if (old == before.end()) continue;
    Record entry;
    entry.set("tipo", old->yaml);
    Record keys;
    // Uses the old generator's own save when it had one, otherwise generatorOut. Its keys are
    // merged over "tipo", so the entry matches what the scene file would hold.
    if (old->save) {
      GeneratorOut out{[&context](const ObjectState& o) { return generatorOut(context, o); }};
      keys = old->save(*node->object, out);
    } else {
      keys = generatorOut(context, *node->object);
    }
    entry.merge(keys);
    demoted[id] = missingObject(entry, old->yaml);
  }
  if (!demoted.empty()) scene.setObjects(demoted);
}

}  // namespace

PackManifest loadPack(EditorContext& context, const std::string& text, const LoadOptions& options) {
  // 1. The file.
  const PackFile file = parsePackFile(text);
  PackRegistry& registry = context.registry;
  // 2. Built-in ids, before any code runs.
  if (auto it = registry.packs().find(file.id); it != registry.packs().end() && it->second.source == "embutido") {
    const Value& name = file.manifest.get("name");
    const std::string shown = name.isNull() ? file.id : describeValue(name);
    throw PackLoadError(shown + " já vem com o app");
  }
  // 3. The code.
  PackCode code = runPackCode(file.code, file.manifest, context, options.limits);
  checkConflicts(registry, file.id, code.descriptor);
  // 4, 5. A clean registration; a failure puts the earlier one back.
  const std::optional<Registration> before = registrationOf(registry, file.id);
  RegisterOptions reg;
  reg.source = options.source;
  reg.status = "ativo";
  reg.manifest = registeredManifest(code.descriptor, file.manifest);
  registry.unregisterPack(file.id);
  try {
    registry.registerPack(code.descriptor, reg);
  } catch (...) {
    if (before) restore(registry, *before);
    throw;
  }
  // Only a reload can drop kinds, because a first install has no earlier generators to compare.
  if (options.scene && before) demoteVanished(context, *options.scene, before->descriptor.generators);
  return *reg.manifest;
}

void bootPacks(EditorContext& context, PersistentStore& store, const DiagnosticSink& log) {
  // Registered before any stored pack, so later conflict checks see its generators.
  if (!context.registry.packs().count("essentials")) registerEssentials(context);
  for (const PackRecord& record : store.storedPacks()) {
    try {
      loadPack(context, record.text);
    } catch (const std::exception& e) {
      if (log) log("pacote " + record.id + ": " + e.what());
      auto it = context.registry.packs().find(record.id);
      // An error entry never replaces a built-in pack or an active registration of this id.
      if (it != context.registry.packs().end() && it->second.source == "embutido") continue;
      if (it != context.registry.packs().end() && it->second.status == "ativo") continue;
      // Otherwise the id is registered with no generators, status erro, its message and version
      // "?", so it still appears in the list.
      PackDescriptor empty;
      empty.manifest.id = record.id;
      RegisterOptions options;
      options.source = "arquivo";
      options.status = "erro";
      options.error = e.what();
      PackManifest m;
      m.id = record.id;
      m.name = record.id;
      m.version = "?";
      options.manifest = m;
      context.registry.registerPack(empty, options);
    }
  }
}

PackManifest installPack(EditorContext& context, PersistentStore& store, const std::string& text, SceneStore* scene,
                         const DiagnosticSink& log) {
  LoadOptions options;
  options.scene = scene;
  PackManifest m = loadPack(context, text, options);
  // The pack stays registered even if storing fails, so it works for this run only.
  if (!store.storePack(m.id, text)) throw PackLoadError("não consegui guardar o pacote: " + store.lastError());
  // Runs after storing, so scene objects left missing for lack of these kinds come back.
  if (scene) reviveMissing(context, *scene, log);
  return m;
}

std::optional<std::string> readPackText(const std::filesystem::path& path) {
  std::error_code ec;
  // The size is checked before reading, so an oversized file is never read into memory. If the
  // size cannot be read, nothing is returned.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxPackFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return std::nullopt;
  return text.str();
}

bool ensureAssetPack(EditorContext& context, PersistentStore& store, const std::filesystem::path& path,
                     SceneStore* scene, const DiagnosticSink& log) {
  const std::optional<std::string> text = readPackText(path);
  if (!text) {
    if (log) log("pacote embutido não encontrado: " + path.string());
    return false;
  }
  try {
    // Only the id is read here; the code runs later, in installPack.
    const std::string id = parsePackFile(*text).id;
    for (const PackRecord& r : store.storedPacks()) {
      if (r.id != id) continue;
      // A stored copy that loads stays; one that failed is replaced by the asset.
      auto it = context.registry.packs().find(id);
      // A stored copy keeps its place unless the registry holds it with status erro. A copy that
      // is stored but not registered also stays.
      if (it == context.registry.packs().end() || it->second.status != "erro") return false;
    }
    installPack(context, store, *text, scene, log);
    return true;
  } catch (const std::exception& e) {
    if (log) log("pacote " + path.filename().string() + ": " + e.what());
    return false;
  }
}

}  // namespace mobris
