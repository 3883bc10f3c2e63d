#pragma once
// Loading packs into the registry and the installed-pack store.
//
// A reload that fails keeps the earlier registration of the pack; a reload
// that succeeds but no longer provides a kind turns the scene's objects of
// that kind into missing objects holding their scene-file entry, so nothing
// is lost and a later install brings them back.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/registry.h"
#include "core/scene_file.h"
#include "core/scene_store.h"
#include "core/store.h"
#include "packs/pack_runtime.h"

namespace mobris {

// A pack that cannot be registered (built-in id, kind or file-name conflict).
struct PackLoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LoadOptions {
  std::string source = "arquivo";
  // The scene whose objects follow the registration (vanished kinds become
  // missing objects); none for a registry without a scene.
  SceneStore* scene = nullptr;
  PackLimits limits;
};

// Parses, runs and registers the pack file; returns its manifest as
// registered. Throws PackFileError, PackRunError, PackLoadError or PackError
// with the message the user sees (without the "pacote {id}:" prefix).
PackManifest loadPack(EditorContext& context, const std::string& text, const LoadOptions& options = {});

// The built-in pack when missing, then every stored pack in order; a stored
// pack that fails is logged as "pacote {id}: …" and registered as an `erro`
// entry (never over a built-in pack of the same id).
void bootPacks(EditorContext& context, PersistentStore& store, const DiagnosticSink& log = logDiagnostic);

// loadPack, then the store keeps the text, then the scene's missing objects
// of the new kinds come back. A failure to store throws after the pack has
// been registered for the rest of the run.
PackManifest installPack(EditorContext& context, PersistentStore& store, const std::string& text,
                         SceneStore* scene = nullptr, const DiagnosticSink& log = logDiagnostic);

// Installs the pack file at `path` unless a working copy with its id is
// stored (a stored copy that fails to load is replaced). Every failure is
// only logged. True when it installed the pack.
bool ensureAssetPack(EditorContext& context, PersistentStore& store, const std::filesystem::path& path,
                     SceneStore* scene = nullptr, const DiagnosticSink& log = logDiagnostic);

// The whole text of a file, or nothing when it cannot be read or is bigger
// than a pack file may be.
std::optional<std::string> readPackText(const std::filesystem::path& path);

}  // namespace mobris
