#pragma once
// The loaded packs with their generators, style presets and scene templates.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/generator.h"
#include "procedural/observable.h"
#include "procedural/style.h"
#include "procedural/value.h"

namespace mobris {

struct PackKindSummary {
  std::string kind, label, yaml;
};

struct PackManifest {
  std::string id;
  std::string name;  // defaults to the id
  std::string version = "0.0.0";
  std::string author;
  std::string description;
  std::vector<PackKindSummary> kinds;
  // Every other key of a pack file's manifest, as written.
  Record extra;
};

struct SceneTemplate {
  std::string id, label, description, yaml, pack;
};

// What a pack brings.
struct PackDescriptor {
  PackManifest manifest;
  std::vector<Generator> generators;
  std::vector<StylePreset> styles;
  std::vector<SceneTemplate> scenes;
};

struct PackEntry {
  PackManifest manifest;
  std::string source = "embutido";  // "embutido" or "arquivo"
  std::string status = "ativo";     // "ativo" or "erro"
  std::string error;
};

struct RegisterOptions {
  std::string source = "embutido";
  std::string status = "ativo";
  std::string error;
  std::optional<PackManifest> manifest;
};

// Raised by registerPack on a reserved or conflicting kind; nothing is registered.
struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct RegistryChange {};

class PackRegistry : public Observable<RegistryChange> {
 public:
  void registerPack(const PackDescriptor& pack, const RegisterOptions& options = {});
  void unregisterPack(const std::string& packId);

  GeneratorPtr generatorFor(const std::string& kind) const;
  std::vector<GeneratorPtr> sortedGenerators() const;
  GeneratorPtr generatorByYaml(const std::string& yaml) const;
  std::string kindLabel(const std::string& nodeKind) const;
  std::string iconFor(const std::string& nodeKind) const;

  // Every generator in registration order (a re-registered kind keeps its place).
  const std::vector<GeneratorPtr>& generators() const { return kinds_; }
  const std::map<std::string, PackEntry>& packs() const { return packs_; }
  // Pack ids in registration order.
  const std::vector<std::string>& packOrder() const { return packOrder_; }
  const std::vector<StylePreset>& styles() const { return styles_; }
  const std::vector<SceneTemplate>& scenes() const { return scenes_; }

 private:
  std::map<std::string, PackEntry> packs_;
  std::vector<std::string> packOrder_;
  std::vector<GeneratorPtr> kinds_;  // registration order
  std::vector<StylePreset> styles_;  // pack styles in registration order
  std::vector<SceneTemplate> scenes_;
};

// One editor's scene-wide services: the registry and the style. The style's
// preset list follows the registry: every registration hands the pack styles
// to the style store. Not copyable (the link refers to this very context).
struct EditorContext {
  PackRegistry registry;
  StyleStore style;

  EditorContext();
  EditorContext(const EditorContext&) = delete;
  EditorContext& operator=(const EditorContext&) = delete;
};

}  // namespace mobris
