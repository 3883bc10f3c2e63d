#pragma once
// The scene file: one YAML document with Portuguese keys holding the placement
// settings, the viewer settings, the style, the camera and the object tree.
// Objects store their seed, the locks pinned by the user and the parameters
// that differ from what the seed gives; everything that does not read as
// expected degrades to a default. Written text read back and written again is
// byte-identical.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/object_state.h"
#include "core/registry.h"
#include "core/scene_store.h"
#include "core/viewer_settings.h"
#include "procedural/style.h"
#include "procedural/value.h"

namespace mobris {

// An unreadable document; the message is shown to the user as it is.
struct SceneFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Receives the diagnostic lines of reading ("cena.yaml: item sem tipo, ignorado: …").
using DiagnosticSink = std::function<void(const std::string&)>;
// Writes to the diagnostic output (standard error).
void logDiagnostic(const std::string& line);

// The three comment lines and the blank line that open every written document.
extern const char* const kSceneHeader;

// The message for a document without an object list.
extern const char* const kNoObjectsMessage;

// Everything a document holds, ready for `SceneStore::replace`.
struct SceneData {
  SceneContent content;          // nodes, roots, counts, snap, grid, join, stack, camera
  std::optional<Record> visual;  // present only when the document's `visual` is a map
  StylePatch style;              // the values to load into the style settings
};

// Default writer of a generated object's kind keys: seed, then `travas` (locks
// that are not "auto") and `ajustes` (config values that differ from
// generate(seed, locks) by their canonical form), each only when not empty.
Record generatorOut(EditorContext& context, const ObjectState& object);

// Default reader: the kind's create(seed) with the entry's seed (a random one
// when absent; a number as its decimal text), locks = defaults overlaid with
// `travas`, config = generate(seed, locks) overlaid with `ajustes`. Returns
// null when the kind is not registered.
ObjectPtr generatorIn(EditorContext& context, const std::string& kind, const Record& entry);

// The kind keys of one object entry: the generator's own save when it has
// one, else generatorOut. A missing object gives back its entry's extra keys.
Record objectKeys(EditorContext& context, const ObjectState& object);

// One object from a scene-file entry of a known kind: the generator's load
// when it has one, else generatorIn. Null when the kind is not registered.
ObjectPtr loadObject(EditorContext& context, const GeneratorPtr& generator, const Record& entry);

// The document text of the current scene, viewer settings and style.
std::string serializeScene(EditorContext& context, const SceneDoc& scene, const ViewerSettings& viewer);

// Reads a document. Throws SceneFileError with the parser's message or with
// kNoObjectsMessage; every other defect degrades to a default. New nodes get
// fresh ids.
SceneData parseScene(EditorContext& context, const std::string& text,
                     const DiagnosticSink& log = logDiagnostic);

// Parses, then merges `visual` into the viewer settings (when present), loads
// the style and replaces the scene document. Nothing changes when parsing fails.
void applyScene(EditorContext& context, SceneStore& scene, ViewerSettings& viewer,
                const std::string& text, const DiagnosticSink& log = logDiagnostic);

// Turns every missing object whose kind now resolves to a loaded kind back
// into a real object (loading its kept entry as the scene file does), keeping
// each node's id, name, parent and transform. Returns the number revived; the
// scene is published once, and not at all when nothing changed.
int reviveMissing(EditorContext& context, SceneStore& scene, const DiagnosticSink& log = logDiagnostic);

// ---- value readings shared by the readers -------------------------------

// A finite number, or a text holding a decimal (or 0x/0o/0b) numeral after
// trimming; an empty text or null reads as 0. Anything else reads as nothing.
std::optional<double> readsAsNumber(const Value& v);
// Rounds to the given number of decimals, halves up; -0 becomes 0.
double roundTo(double v, int decimals);

}  // namespace mobris
