// mobris-cli: headless access to the generators and exporters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/blend_command.h"
#include "core/autosave.h"
#include "core/heap_tuning.h"
#include "core/objects.h"
#include "core/path_edit.h"
#include "core/scene_file.h"
#include "export/headless.h"
#include "packs/pack_file.h"
#include "packs/pack_loader.h"

namespace mobris {
namespace {

// Help text. `run` prints it to standard error with exit 2 when no command is given, and to
// standard output with exit 0 for help, -h or --help. Its exit-code paragraph matches the values
// the commands return: 1 from build and pack check, 3 from export.
const char* kHelp =
    "uso: mobris-cli <comando> [opções]\n"
    "\n"
    "comandos:\n"
    "  kinds\n"
    "      uma linha por tipo registrado: tipo, nome no arquivo, rótulo (separados por tab)\n"
    "  roll TIPO --seed S [--lock CHAVE=VALOR]...\n"
    "      imprime a configuração sorteada como um objeto JSON, chaves na ordem da configuração\n"
    "  build TIPO --seed S [--lock CHAVE=VALOR]... [--set CHAVE=JSON]... [--detail D]\n"
    "        [--bevel B] [--flat] [--surface texturas|cores|argila] --glb ARQUIVO\n"
    "      constrói um objeto, grava como GLB e imprime as estatísticas em JSON\n"
    "      (tris, ms, bounds, slot)\n"
    "  resave CENA.yaml\n"
    "      lê a cena e imprime como o editor a gravaria\n"
    "  export CENA.yaml --glb ARQUIVO [--selection NOME]...\n"
    "      constrói todos os objetos e grava o GLB da cena (ou dos nós com esses nomes)\n"
    "  export CENA.yaml --blend ARQUIVO [--selection NOME]... [--aspect A]\n"
    "      faz o mesmo trabalho da exportação para o Blender, sem diálogos, e grava o .blend\n"
    "  pack check ARQUIVO.mobpack\n"
    "      carrega o pacote sem instalar, imprime id, nome, versão e tipos, e sorteia e\n"
    "      constrói cada tipo uma vez (triângulos, ou o erro com a linha; sai com 1)\n"
    "  pack install ARQUIVO.mobpack\n"
    "      carrega o pacote e o guarda entre os pacotes instalados\n"
    "      (sobre um pacote já instalado, diz qual versão substitui)\n"
    "  pack remove ID\n"
    "      tira um pacote instalado; os objetos dos tipos dele ficam nas cenas como\n"
    "      objetos ausentes\n"
    "  pack list\n"
    "      uma linha por pacote instalado: id, versão, estado (e o erro, se houver)\n"
    "\n"
    "Os comandos carregam os pacotes instalados; --pack ARQUIVO.mobpack (repetível)\n"
    "carrega mais um pacote só para esta execução.\n"
    "\n"
    "Código de saída 0 em sucesso; 1 quando a construção de build falha (nada é\n"
    "gravado); 2 com uma mensagem de uma linha para argumentos inválidos, tipos\n"
    "desconhecidos e arquivos ilegíveis; 3 quando export grava o arquivo, mas alguns\n"
    "objetos falharam (uma caixa no lugar de cada um, listados na saída de erros).\n";

// Thrown for anything the user can correct: bad arguments, unknown kinds, unreadable or unwritable
// files, and failed loads or exports. `main` prints it after "mobris-cli: " and exits with 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Arguments after the command, as `parseArgs` sorts them. Options stay as pairs in command-line
// order, so repeatable options (--lock, --set, --selection) keep the order they were typed in.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // in order
  std::vector<std::string> flags;

  // Every value given for `name`, in command-line order. Empty when the option is absent.
  std::vector<std::string> all(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : options)
      if (k == name) out.push_back(v);
    return out;
  }
  // For options allowed at most once: "--seed a --seed b" throws a UsageError. Absent gives
  // nullopt.
  std::optional<std::string> one(const std::string& name) const {
    auto v = all(name);
    if (v.size() > 1) throw UsageError("opção repetida: " + name);
    if (v.empty()) return std::nullopt;
    return v[0];
  }
  // True when the flag appears at least once; repeats are harmless.
  bool flag(const std::string& name) const {
    for (const auto& f : flags)
      if (f == name) return true;
    return false;
  }
};

// `start` is the index of the first argument after the command name (2 for every caller). Any word
// starting with "--" must appear in one of the two lists. The boolean list is checked first, so a
// name in both lists counts as a flag. A valued option consumes the next word even if that word
// starts with "--". Everything else, including single-dash words, becomes positional.
Args parseArgs(int argc, char** argv, int start, const std::vector<std::string>& valued,
               const std::vector<std::string>& boolean) {
  Args a;
  for (int i = start; i < argc; ++i) {
    std::string s = argv[i];
    if (s.rfind("--", 0) == 0) {
      bool isValued = std::find(valued.begin(), valued.end(), s) != valued.end();
      bool isFlag = std::find(boolean.begin(), boolean.end(), s) != boolean.end();
      if (isFlag) {
        a.flags.push_back(s);
      } else if (isValued) {
        if (i + 1 >= argc) throw UsageError("falta o valor de " + s);
        a.options.emplace_back(s, argv[++i]);
      } else {
        throw UsageError("opção desconhecida: " + s);
      }
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

// Splits at the first '=', so "a=b=c" gives ("a", "b=c") and "a=" gives an empty value. A missing
// '=' or an empty key ("=x") is a usage error naming the option.
std::pair<std::string, std::string> splitPair(const std::string& text, const std::string& option) {
  auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) throw UsageError(option + " espera CHAVE=VALOR: " + text);
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// Maps parsed JSON onto the editor's Value. Every number becomes a double, so integers are not
// kept apart. Anything that is not null, bool, number, string or array is read as an object and
// becomes a Record, with its keys set in nlohmann::json's own iteration order.
Value fromJson(const nlohmann::json& j) {
  if (j.is_null()) return Value();
  if (j.is_boolean()) return Value(j.get<bool>());
  if (j.is_number()) return Value(j.get<double>());
  if (j.is_string()) return Value(j.get<std::string>());
  if (j.is_array()) {
    Array a;
    for (const auto& item : j) a.push_back(fromJson(item));
    return Value(std::move(a));
  }
  Record r;
  for (auto it = j.begin(); it != j.end(); ++it) r.set(it.key(), fromJson(it.value()));
  return Value(std::move(r));
}

// Truncates any existing file. The stream is checked after opening and again after writing, so a
// failed open or a short write both end with exit 2.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw UsageError("não foi possível gravar o arquivo: " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw UsageError("não foi possível gravar o arquivo: " + path);
}

// Looks the name up as a kind first, then as the name used in scene files. Either of the first two
// columns printed by `kinds` is accepted.
GeneratorPtr requireKind(HeadlessEditor& ed, const std::string& kind) {
  GeneratorPtr gen = ed.context.registry.generatorFor(kind);
  if (!gen) gen = ed.context.registry.generatorByYaml(kind);
  if (!gen) throw UsageError("tipo desconhecido: " + kind);
  return gen;
}

// Creates an object of the kind with the seed and locks of the arguments.
ObjectPtr makeObject(const GeneratorPtr& gen, const Args& a) {
  // The seed is trimmed before the check and before use, so a seed made only of spaces counts as
  // missing.
  auto seed = a.one("--seed");
  if (!seed || trimSeed(*seed).empty()) throw UsageError("falta --seed");
  if (!gen->create) throw UsageError("o tipo " + gen->kind + " não cria objetos");
  ObjectPtr obj = gen->create(trimSeed(*seed));
  // Locks are applied in command-line order. When a key is repeated, the later value is the last
  // one applied.
  for (const std::string& lock : a.all("--lock")) {
    auto [k, v] = splitPair(lock, "--lock");
    obj->setLock(k, v);
  }
  return obj;
}

// A path-following object whose stored path cannot be used is built along the
// straight default path; the build goes on, and standard error says so.
void warnUnusedPath(const Generator& gen, const Config& config) {
  // Only generators with an `editPath` that returns true for this config get a notice. The
  // description comes from the last panel section that has a non-empty path description. Otherwise
  // it stays "o objeto".
  if (!gen.editPath || !gen.editPath(config)) return;
  std::string what = "o objeto";
  for (const PanelSection& s : gen.panel.sections)
    if (s.path && !s.path->what.empty()) what = s.path->what;
  const std::string notice = pathNotice(config, what);
  if (!notice.empty()) std::fprintf(stderr, "mobris-cli: aviso: %s\n", notice.c_str());
}

// One tab-separated line per generator (kind, scene-file name, label), in the registry's sorted
// order.
int cmdKinds(HeadlessEditor& ed) {
  for (const GeneratorPtr& g : ed.context.registry.sortedGenerators())
    std::cout << g->kind << '\t' << g->yaml << '\t' << g->label << '\n';
  return 0;
}

// Rolls without building. The object's config is serialized and printed as one line.
int cmdRoll(HeadlessEditor& ed, const Args& a) {
  if (a.positional.size() != 1) throw UsageError("uso: mobris-cli roll TIPO --seed S [--lock CHAVE=VALOR]...");
  GeneratorPtr gen = requireKind(ed, a.positional[0]);
  ObjectPtr obj = makeObject(gen, a);
  std::cout << Value(obj->config()).serialize() << '\n';
  return 0;
}

// Objects under the given nodes whose build failed (the placeholder box
// stands in for each), as "name: reason".
std::vector<std::string> failedObjects(const HeadlessEditor& ed, const std::vector<std::string>& roots) {
  // Depth-first, visiting children before their parent, so a failed child is listed before its
  // enclosing group. Ids with no scene node are skipped. A node counts as failed when its display
  // object carries a non-empty fault.
  std::vector<std::string> out;
  std::function<void(const std::string&)> walk = [&](const std::string& id) {
    const NodePtr node = ed.scene.node(id);
    if (!node) return;
    for (const std::string& child : node->children) walk(child);
    const DisplayObject* shown = ed.display.object(id);
    if (shown && !shown->fault.empty()) out.push_back(node->name + ": " + shown->fault);
  };
  for (const std::string& id : roots) walk(id);
  return out;
}

// Order matters here. The output and the kind are checked first, then the style is set on the
// context, and only then is the object created, adjusted, put in a fresh scene and exported. This
// makes the export build with that style.
int cmdBuild(HeadlessEditor& ed, const Args& a) {
  if (a.positional.size() != 1) throw UsageError("uso: mobris-cli build TIPO --seed S ... --glb ARQUIVO");
  auto glb = a.one("--glb");
  if (!glb) throw UsageError("falta --glb ARQUIVO");
  GeneratorPtr gen = requireKind(ed, a.positional[0]);

  StylePatch style;
  // The whole text must parse, be finite and lie within [lo, hi] inclusive. With lo 0.1 and hi 2,
  // "--detail 2.5" and "--detail 1x" both fail; "--detail 2" passes.
  auto number = [&](const std::string& opt, double lo, double hi) -> std::optional<double> {
    auto v = a.one(opt);
    if (!v) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(v->c_str(), &end);
    if (end == v->c_str() || *end || !std::isfinite(d) || d < lo || d > hi)
      throw UsageError(opt + " fora do intervalo (" + formatNumber(lo) + " a " + formatNumber(hi) + "): " + *v);
    return d;
  };
  style.detail = number("--detail", 0.1, 2);
  style.bevel = number("--bevel", 0, 0.02);
  if (a.flag("--flat")) style.flat = true;
  if (auto s = a.one("--surface")) {
    if (*s != "texturas" && *s != "cores" && *s != "argila")
      throw UsageError("--surface deve ser texturas, cores ou argila: " + *s);
    style.surface = *s;
  }
  ed.context.style.set(style);

  ObjectPtr obj = makeObject(gen, a);
  Record adjustments;
  for (const std::string& set : a.all("--set")) {
    auto [k, v] = splitPair(set, "--set");
    // Parsed with exceptions turned off, so invalid JSON is detected through `is_discarded`.
    // "--set n=1" gives a number and "--set s=\"x\"" a string. A bare word such as abc is
    // rejected.
    nlohmann::json j = nlohmann::json::parse(v, nullptr, false);
    if (j.is_discarded()) throw UsageError("--set " + k + ": JSON inválido: " + v);
    adjustments.set(k, fromJson(j));
  }
  // All --set values go to the object in one call, after the locks. With no --set, the object is
  // left as rolled.
  if (!adjustments.empty()) obj->set(adjustments);

  // One node at the origin holding the object.
  SceneNode node;
  // The scene is replaced wholesale, so the export holds only this object. Its name is the kind's
  // label plus " 1".
  node.id = newNodeId();
  node.name = ed.context.registry.kindLabel(gen->kind) + " 1";
  node.kind = NodeKind::Object;
  node.object = obj;
  SceneContent content;
  content.nodes[node.id] = std::make_shared<const SceneNode>(node);
  content.roots = {node.id};
  ed.scene.replace(std::move(content));

  // An export error exits with 2. A build that fell back to the placeholder box exits with 1
  // below, and nothing is written.
  GlbResult r = ed.exportScene();
  if (!r.ok()) throw UsageError(r.error);
  // A failed build is not written: the file would hold the placeholder box.
  if (const std::vector<std::string> failed = failedObjects(ed, {node.id}); !failed.empty()) {
    std::fprintf(stderr, "mobris-cli: a construção falhou: %s\n", failed.front().c_str());
    return 1;
  }
  writeBytes(*glb, r.bytes);
  // The path warning is printed after the file is written and does not change the exit code.
  warnUnusedPath(*gen, obj->config());

  nlohmann::ordered_json out;
  const auto& stats = obj->stats();
  // Without stats, every figure is zero and slot is an empty object. The slot is serialized
  // through Value and reparsed as ordered_json, so its key order is kept in the printed JSON.
  out["tris"] = stats ? stats->tris : 0;
  out["ms"] = stats ? stats->ms : 0;
  out["bounds"] = {{"radius", stats ? stats->bounds.radius : 0.0},
                   {"height", stats ? stats->bounds.height : 0.0},
                   {"minY", stats ? stats->bounds.minY : 0.0}};
  out["slot"] = nlohmann::ordered_json::parse(stats ? Value(stats->slot).serialize() : "{}");
  std::cout << out.dump() << '\n';
  return 0;
}

// Reads and loads a scene file; failures carry the message the editor would show.
void loadSceneFile(HeadlessEditor& ed, const std::string& path) {
  // Only the file name, not the full path, appears in the error message.
  const std::string name = std::filesystem::path(path).filename().string();
  try {
    ed.loadScene(readTextFile(path));
  } catch (const std::exception& e) {
    throw UsageError("Não consegui abrir " + name + ": " + e.what());
  }
}

// Prints the scene as the editor would save it, to standard output. No file is written.
int cmdResave(HeadlessEditor& ed, const Args& a) {
  if (a.positional.size() != 1) throw UsageError("uso: mobris-cli resave CENA.yaml");
  loadSceneFile(ed, a.positional[0]);
  std::cout << serializeScene(ed.context, ed.scene.doc(), ed.viewer);
  return 0;
}

int cmdExport(HeadlessEditor& ed, const Args& a) {
  if (a.positional.size() != 1) throw UsageError("uso: mobris-cli export CENA.yaml --glb ARQUIVO [--selection NOME]...");
  auto glb = a.one("--glb");
  if (!glb) throw UsageError("falta --glb ARQUIVO");
  loadSceneFile(ed, a.positional[0]);
  std::vector<std::string> ids = ed.scene.roots();
  auto names = a.all("--selection");
  if (!names.empty()) {
    std::vector<std::string> missing;
    ids = ed.nodesNamed(names, &missing);
    if (!missing.empty()) throw UsageError("nó não encontrado na cena: " + missing.front());
    // The named nodes are selected in the scene. The ids exported are then whatever `exportRoots`
    // gives for the selection scope, not the names' ids as found.
    ed.scene.select(ids);
    ids = exportRoots(ed.scene, ExportScope::Selection);
  }
  GlbResult r = ed.exportGlb(ids);
  if (!r.ok()) throw UsageError(r.error);
  // The file is written before failures are checked. Exit 3 marks a file that holds placeholder
  // boxes.
  writeBytes(*glb, r.bytes);
  // The file is written with boxes in place of the objects that failed; the
  // exit code and standard error say which.
  const std::vector<std::string> failed = failedObjects(ed, ids);
  for (const std::string& f : failed) std::fprintf(stderr, "mobris-cli: não consegui construir %s\n", f.c_str());
  return failed.empty() ? 0 : 3;
}

// An unreadable pack file is a usage error, exit 2.
std::string readPackArg(const std::string& path) {
  std::optional<std::string> text = readPackText(path);
  if (!text) throw UsageError("não foi possível ler o pacote: " + path);
  return *text;
}

// Runs `load` on the pack text; a failure names the pack when its id is known.
PackManifest loadNamed(const std::string& text, const std::function<PackManifest(const std::string&)>& load) {
  // The pack is parsed first only to learn its id. A parse error is reported as it is, while an
  // error from `load` is prefixed with "pacote <id>: ".
  std::string id;
  try {
    id = parsePackFile(text).id;
  } catch (const PackFileError& e) {
    throw UsageError(e.what());
  }
  try {
    return load(text);
  } catch (const std::exception& e) {
    throw UsageError("pacote " + id + ": " + e.what());
  }
}

// Header lines, then one indented, tab-separated line per kind: kind, scene-file name, label.
void printManifest(const PackManifest& m) {
  std::printf("id: %s\nnome: %s\nversão: %s\ntipos:\n", m.id.c_str(), m.name.c_str(), m.version.c_str());
  for (const auto& k : m.kinds) std::printf("  %s\t%s\t%s\n", k.kind.c_str(), k.yaml.c_str(), k.label.c_str());
}

// Each kind of a loaded pack rolled and built once, as the editor would at
// detail 1: its triangles, or the error its code raised (with the line).
// False when some kind failed.
bool tryKinds(HeadlessEditor& ed, const PackManifest& m) {
  // Every kind is tried even after one fails, because each kind's exceptions are caught on their
  // own. All kinds use seed "mobris" and Quality{1, 0, false}. A kind whose generator has no
  // `build` is reported as composite and is not a failure.
  bool ok = true;
  std::printf("teste (seed mobris, detalhe 1):\n");
  for (const auto& k : m.kinds) {
    std::string result;
    try {
      const GeneratorPtr gen = ed.context.registry.generatorFor(k.kind);
      if (!gen || !gen->create) throw std::runtime_error("o tipo não tem gerador");
      ObjectPtr object = gen->create("mobris");
      if (!object) throw std::runtime_error("o gerador não criou o objeto");
      if (!gen->build) {
        result = "composto (montado das partes)";
      } else {
        const GeneratedMesh mesh = gen->build(object->config(), Quality{1, 0, false});
        std::size_t tris = 0;
        for (const MeshPart& part : mesh.parts) tris += part.geometry.triangleCount();
        result = std::to_string(tris) + " triângulos";
      }
    } catch (const std::exception& e) {
      result = std::string("erro: ") + e.what();
      ok = false;
    }
    std::printf("  %s\t%s\n", k.kind.c_str(), result.c_str());
  }
  return ok;
}

// Receives the words after "pack". It runs before --pack options are stripped and before any packs
// are booted, so it interprets neither. A subcommand with the wrong word count falls through to
// the final usage error.
int cmdPack(const std::vector<std::string>& args) {
  const std::string sub = args.empty() ? std::string() : args[0];
  if (sub == "check" && args.size() == 2) {
    // A registry with the built-in kinds only; nothing is stored.
    HeadlessEditor ed;
    const PackManifest m =
        loadNamed(readPackArg(args[1]), [&](const std::string& t) { return loadPack(ed.context, t); });
    printManifest(m);
    return tryKinds(ed, m) ? 0 : 1;
  }
  // Opened for every subcommand except check. A store that cannot be opened fails with exit 2 even
  // when the subcommand is unknown.
  PersistentStore store;
  if (!store.ok()) throw UsageError("não foi possível abrir os pacotes instalados: " + store.lastError());
  if (sub == "install" && args.size() == 2) {
    HeadlessEditor ed;
    bootPacks(ed.context, store, {});
    // Filled after booting. A pack that is stored but not registered maps to an empty version,
    // which the replacement line prints as "?".
    std::map<std::string, std::string> before;  // installed packs and their versions
    for (const PackRecord& r : store.storedPacks()) {
      auto it = ed.context.registry.packs().find(r.id);
      before[r.id] = it == ed.context.registry.packs().end() ? std::string() : it->second.manifest.version;
    }
    const PackManifest m = loadNamed(readPackArg(args[1]),
                                     [&](const std::string& t) { return installPack(ed.context, store, t, nullptr, {}); });
    if (auto it = before.find(m.id); it != before.end())
      std::printf("substitui %s %s por %s\n", m.id.c_str(), it->second.empty() ? "?" : it->second.c_str(),
                  m.version.c_str());
    std::printf("instalado: %s %s\n", m.id.c_str(), m.version.c_str());
    return 0;
  }
  if (sub == "remove" && args.size() == 2) {
    // Always possible, even for a pack that no longer loads: its objects stay
    // in scenes as missing objects until it is installed again.
    const std::string& id = args[1];
    HeadlessEditor ed;
    bootPacks(ed.context, store, {});
    const auto& packs = ed.context.registry.packs();
    const auto it = packs.find(id);
    const std::string version = it == packs.end() ? std::string() : it->second.manifest.version;
    bool found = false;
    // Presence is decided by the store's records, not the registry. A pack that is registered but
    // not stored is refused, with a separate message when its source is "embutido".
    for (const PackRecord& r : store.storedPacks()) found = found || r.id == id;
    if (!found) {
      if (it != packs.end() && it->second.source == "embutido")
        throw UsageError("o pacote " + id + " vem com o app e não pode ser removido");
      throw UsageError("nenhum pacote instalado com o id " + id);
    }
    if (!store.removePack(id, &found)) throw UsageError("não foi possível remover o pacote " + id + ": " + store.lastError());
    std::printf("removido: %s%s\n", id.c_str(), version.empty() ? "" : (" " + version).c_str());
    return 0;
  }
  // Stored packs missing from the registry after booting are skipped, so they print no line.
  if (sub == "list" && args.size() == 1) {
    HeadlessEditor ed;
    bootPacks(ed.context, store, {});
    for (const PackRecord& r : store.storedPacks()) {
      auto it = ed.context.registry.packs().find(r.id);
      if (it == ed.context.registry.packs().end()) continue;
      const PackEntry& e = it->second;
      std::printf("%s\t%s\t%s%s\n", r.id.c_str(), e.manifest.version.c_str(), e.status.c_str(),
                  e.error.empty() ? "" : ("\t" + e.error).c_str());
    }
    return 0;
  }
  throw UsageError("uso: mobris-cli pack check|install ARQUIVO, mobris-cli pack remove ID ou mobris-cli pack list");
}

// The installed packs, then the ones given with --pack (taken out of argv).
void bootCommandPacks(HeadlessEditor& ed, const std::vector<std::string>& extra) {
  // The extra packs load after the installed ones. Any failure is a usage error, exit 2.
  PersistentStore store;
  bootPacks(ed.context, store);
  for (const std::string& path : extra)
    loadNamed(readPackArg(path), [&](const std::string& t) { return loadPack(ed.context, t); });
}

// Dispatches on argv[1]. Help and pack return before an editor is made; every other command, kinds
// included, gets a HeadlessEditor with its packs booted.
int run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  const std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (cmd == "pack") return cmdPack(std::vector<std::string>(argv + 2, argv + argc));
  // --pack FILE options are read here and removed before the command sees its arguments.
  std::vector<std::string> extraPacks;
  std::vector<char*> kept;
  for (int i = 0; i < argc; ++i) {
    // The check starts at i > 1, so the program name and the command are always kept. The word
    // after --pack is consumed as the file even if it starts with "--".
    if (i > 1 && std::strcmp(argv[i], "--pack") == 0) {
      if (i + 1 >= argc) throw UsageError("--pack espera um arquivo");
      extraPacks.emplace_back(argv[++i]);
      continue;
    }
    kept.push_back(argv[i]);
  }
  // From here on, the commands see the filtered array. `kept` points into the original argv and
  // lives until `run` returns.
  argc = static_cast<int>(kept.size());
  argv = kept.data();
  HeadlessEditor ed;
  bootCommandPacks(ed, extraPacks);
  if (cmd == "kinds") return cmdKinds(ed);
  if (cmd == "roll") return cmdRoll(ed, parseArgs(argc, argv, 2, {"--seed", "--lock"}, {}));
  if (cmd == "build")
    return cmdBuild(ed, parseArgs(argc, argv, 2,
                                  {"--seed", "--lock", "--set", "--detail", "--bevel", "--surface", "--glb"},
                                  {"--flat"}));
  if (cmd == "resave") return cmdResave(ed, parseArgs(argc, argv, 2, {}, {}));
  // A --blend anywhere after the command sends the whole argument list to the Blender command,
  // which has its own parser. There, --glb counts as an unknown option.
  if (cmd == "export") {
    for (int i = 2; i < argc; ++i)
      if (std::strcmp(argv[i], "--blend") == 0) return runExportBlendCommand(argc, argv, ed);
    return cmdExport(ed, parseArgs(argc, argv, 2, {"--glb", "--selection"}, {}));
  }
  throw UsageError("comando desconhecido: " + cmd + " (veja mobris-cli --help)");
}

}  // namespace
}  // namespace mobris

int main(int argc, char** argv) {
  // The heap is set up before anything else runs, as in the benchmarks' main.
  mobris::keepFreedMemoryForReuse();
  try {
    return mobris::run(argc, argv);
  } catch (const mobris::UsageError& e) {
    std::fprintf(stderr, "mobris-cli: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mobris-cli: %s\n", e.what());
    return 2;
  }
}
