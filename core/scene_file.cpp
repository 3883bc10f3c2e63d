/*
 * Turns a scene, together with the viewer and style settings, into YAML text, and reads such text
 * back into SceneData. serializeScene writes a fixed header, then the settings record through
 * appendYaml, then the object list, which Writer appends directly as text while walking groups
 * recursively and collecting each kind's pack and version. parseScene parses the YAML, then Reader
 * builds fresh nodes with new ids, loads each object through its generator, or keeps a missing
 * object holding the raw entry, and records the highest numbered default name per kind.
 * reviveMissing later retries missing objects once their kinds can be found.
 */
#include "core/scene_file.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <numbers>
#include <set>

#include "core/objects.h"
#include "core/yaml_read.h"
#include "core/yaml_write.h"
#include "procedural/random.h"
#include "procedural/portable_math.h"

namespace mobris {

// Prepended to every saved scene; its lines are YAML comments, so the parser skips them.
const char* const kSceneHeader =
    "# Cena do Mobris. Salva sozinha a cada mudança; ao abrir a página ela volta daqui.\n"
    "# Dá para editar à mão: seed, travas (ex.: type: cactos) e ajustes (só o que difere da seed).\n"
    "# posicao em metros [x, altura, z], relativa ao grupo; rotacao em graus; escala (1 = tamanho "
    "gerado) se mudou.\n"
    "\n";

// Thrown both when the root is neither a list nor a record and when objetos is not a list.
const char* const kNoObjectsMessage = "o arquivo não tem a lista \"objetos\"";

// Writes one line to stderr and flushes it immediately.
void logDiagnostic(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

namespace {

// Used when posicionamento is absent or its grade is not a positive number.
constexpr double kDefaultGrid = 0.1;
// Caps the counters parsed from names so they always fit in an int.
constexpr int kMaxNameCounter = 999'999'999;
const std::string kGroupKind = "group";
const std::string kMissingKind = "missing";
const std::string kGroupYaml = "grupo";

// Strips ASCII whitespace at both ends; an all-blank input gives an empty string.
std::string trimText(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Scalar values of a lock or pool list as text; nothing for collections and null.
std::optional<std::string> scalarText(const Value& v) {
  if (v.isText()) return v.asText();
  if (v.isNumber()) return v.numberText();
  if (v.isBool()) return std::string(v.asBool() ? "true" : "false");
  return std::nullopt;
}

std::optional<double> numeral(std::string_view s) {
  std::string t = trimText(s);
  // Blank text reads as 0, like a null value in readsAsNumber.
  if (t.empty()) return 0.0;
  std::string_view body = t;
  double sign = 1;
  // Radix prefixes take no sign.
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X' || body[1] == 'o' ||
                                            body[1] == 'O' || body[1] == 'b' || body[1] == 'B')) {
    // Example: "0x1F" gives 31 and "0b101" gives 5, while "0b102" gives none because 2 is not
    // below base 2.
    int base = (body[1] == 'x' || body[1] == 'X') ? 16 : (body[1] == 'o' || body[1] == 'O') ? 8 : 2;
    double v = 0;
    for (char c : body.substr(2)) {
      // Anything outside the hexadecimal digits maps to 99, which fails every base.
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : 99;
      if (d >= base) return std::nullopt;
      v = v * base + d;
    }
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  }
  // Accepted decimal forms include "-.5", "3." and "1e-3"; ".", "1e" and "1.5x" give none.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    if (body[0] == '-') sign = -1;
    body.remove_prefix(1);
  }
  // Digits with an optional fraction and exponent; at least one digit in the mantissa.
  std::size_t i = 0, n = body.size(), mant = 0;
  while (i < n && body[i] >= '0' && body[i] <= '9') ++i, ++mant;
  if (i < n && body[i] == '.') {
    ++i;
    while (i < n && body[i] >= '0' && body[i] <= '9') ++i, ++mant;
  }
  if (mant == 0) return std::nullopt;
  if (i < n && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < n && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < n && body[i] >= '0' && body[i] <= '9') ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // strtod only sees text that passed the checks above; an overflow such as "1e999" becomes
  // infinity and gives none.
  double v = sign * std::strtod(std::string(body).c_str(), nullptr);
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

std::optional<Pos3> readVector(const Value& v) {
  // Anything other than exactly three finite numbers gives none, and callers keep their defaults.
  if (!v.isArray() || v.asArray().size() != 3) return std::nullopt;
  Pos3 out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const Value& item = v.asArray()[i];
    if (!item.isNumber() || !std::isfinite(item.asNumber())) return std::nullopt;
    out[i] = item.asNumber();
  }
  return out;
}

Value vectorValue(const Pos3& p, int decimals) {
  // Each component is rounded on its own with roundTo, halves going up.
  return Value(Array{roundTo(p[0], decimals), roundTo(p[1], decimals), roundTo(p[2], decimals)});
}

// Degrees written for a yaw: rounded to hundredths, then the remainder of
// division by 360 keeping the sign (nothing when that is 0). Rounding first
// keeps 359.999 from being written as 360, which would read back as a full
// turn and vanish on the next save; the remainder is rounded again because
// subtracting whole turns leaves binary noise (400.01 - 360 = 40.01000000000002).
std::optional<double> writtenDegrees(double rot) {
  // Example: a yaw of -π/2 is written as -90, while a full turn of 2π rounds to 360 and gives none
  // through fmod.
  if (!std::isfinite(rot) || rot == 0) return std::nullopt;
  double deg = roundTo(std::fmod(roundTo(rot * 180.0 / std::numbers::pi, 2), 360.0), 2);
  if (deg == 0) return std::nullopt;
  return deg;
}

std::optional<double> writtenScale(const std::optional<double>& scale) {
  // A missing, non-finite, non-positive or unit scale is left out; 1.00004 rounds to 1 and is left
  // out too.
  if (!scale || !std::isfinite(*scale) || *scale <= 0 || *scale == 1) return std::nullopt;
  double s = roundTo(*scale, 4);
  if (s == 1) return std::nullopt;
  // A scale too small for ten-thousandths is kept as it is so it reads back.
  if (s <= 0) return *scale;
  return s;
}

// Defined further down, next to the other object-key readings.
Record generatorOutWith(const GeneratorPtr& g, const ObjectState& object);
Record objectKeysWith(EditorContext& context, const GeneratorPtr& g, const ObjectState& object);

// ---- writing --------------------------------------------------------------

// Writes the object list straight from the scene, in the layout emitYaml
// gives the same entries as records ("- nome: …" blocks), collecting the
// packs of the kinds on the way (in the order the objects come).
class Writer {
 public:
  // Only references are kept; the context and the document must outlive the writer.
  Writer(EditorContext& context, const SceneDoc& doc) : ctx_(context), doc_(doc) {}

  // " []\n", or a line break and the entries of the nodes that exist, as a
  // block list at the indentation.
  void entries(const IdList& ids, int indent, std::string& out) {
    // Ids with no node in the document are skipped; if none remain, the list is written as an
    // empty flow list.
    std::vector<NodePtr> nodes;
    nodes.reserve(ids.size());
    for (const auto& id : ids)
      if (NodePtr n = doc_.node(id)) nodes.push_back(std::move(n));
    if (nodes.empty()) {
      out += " []\n";
      return;
    }
    out += '\n';
    for (const auto& n : nodes) {
      // Example: roots at indent 2 are written as "  - nome: …" with their keys at 4; a group's
      // members then go to indent 6.
      out.append(static_cast<std::size_t>(indent), ' ');
      out += "- ";
      entry(*n, indent + 2, out);
    }
  }

  // Call after the entries are written; the writer's pack record is left empty.
  Record takePacks() { return std::move(packs_); }

 private:
  // The registry does not change while a document is written: one lookup per kind.
  const GeneratorPtr& generatorFor(const std::string& kind) {
    for (const auto& [name, g] : generators_)
      if (name == kind) return g;
    // The cache is a deque because emplace_back keeps references to earlier elements valid, so
    // returned references stay usable.
    generators_.emplace_back(kind, ctx_.registry.generatorFor(kind));
    return generators_.back().second;
  }

  void addPack(const GeneratorPtr& g) {
    // Each pack is added once, at its first object; a pack id unknown to the registry is written
    // with "?" as its version.
    if (!g || g->pack.empty() || packs_.has(g->pack)) return;
    const auto& packs = ctx_.registry.packs();
    auto it = packs.find(g->pack);
    packs_.set(g->pack, it == packs.end() ? std::string("?") : it->second.manifest.version);
  }

  // One entry's keys, the first on the line of its "- ": nome, tipo, posicao,
  // rotacao and escala when they differ from the defaults, then the group's
  // itens or the object's kind keys (those not written already).
  void entry(const SceneNode& n, int indent, std::string& out) {
    appendYamlKey(out, "nome", indent, true);
    appendYamlText(out, n.name);
    const ObjectState* object = n.isGroup() ? nullptr : n.object.get();
    GeneratorPtr g;
    appendYamlKey(out, "tipo", indent);
    if (n.isGroup()) {
      appendYamlText(out, kGroupYaml);
    } else if (object && object->isMissing()) {
      // A missing object writes back the tipo it was read with.
      appendYamlText(out, object->yaml());
    } else {
      if (object) {
        g = generatorFor(object->kind());
        addPack(g);
      }
      // A kind without a generator writes the kind itself.
      appendYamlText(out, g ? g->yaml : (object ? object->kind() : std::string()));
    }
    appendYamlKey(out, "posicao", indent);
    appendYamlValue(out, vectorValue(n.pos, 4), indent);
    const auto deg = writtenDegrees(n.rot);
    if (deg) {
      appendYamlKey(out, "rotacao", indent);
      appendYamlValue(out, Value(*deg), indent);
    }
    const auto scale = writtenScale(n.scale);
    if (scale) {
      appendYamlKey(out, "escala", indent);
      appendYamlValue(out, Value(*scale), indent);
    }
    if (n.isGroup()) {
      appendYamlKey(out, "itens", indent);
      entries(n.children, indent + 2, out);
    } else if (object) {
      // nome, tipo and posicao from the kind keys are always skipped; rotacao and escala only when
      // the node already wrote its own.
      const Record keys = object->isMissing() ? objectKeys(ctx_, *object) : objectKeysWith(ctx_, g, *object);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& k = keys.keyAt(i);
        if (k == "nome" || k == "tipo" || k == "posicao" || (deg && k == "rotacao") || (scale && k == "escala"))
          continue;
        appendYamlKey(out, k, indent);
        appendYamlValue(out, keys.valueAt(i), indent);
      }
    }
  }

  EditorContext& ctx_;
  const SceneDoc& doc_;
  Record packs_;
  std::deque<std::pair<std::string, GeneratorPtr>> generators_;
};

// preset is always written; detail, bevel, flat and surface only when they differ from the
// preset's value, or from the StyleValues default when the preset leaves it unset.
Record styleRecord(const StyleStore& style) {
  const StyleValues& v = style.values();
  Record out;
  out.set("preset", v.preset);
  const StylePreset* p = style.findPreset(v.preset);
  const StyleValues defaults;
  double detail = p && p->detail ? *p->detail : defaults.detail;
  double bevel = p && p->bevel ? *p->bevel : defaults.bevel;
  bool flat = p && p->flat ? *p->flat : defaults.flat;
  std::string surface = p && p->surface ? *p->surface : defaults.surface;
  if (v.detail != detail) out.set("detail", v.detail);
  if (v.bevel != bevel) out.set("bevel", v.bevel);
  if (v.flat != flat) out.set("flat", v.flat);
  if (v.surface != surface) out.set("surface", v.surface);
  // clay is written while surface is argila or whenever it differs from the default.
  if (v.surface == "argila" || v.clay != defaults.clay) out.set("clay", v.clay);
  Record pool;
  for (const auto& [key, list] : v.pool) {
    // Empty pool lists are left out, and so is the pool itself when every list is empty.
    if (list.empty()) continue;
    Array items;
    for (const auto& id : list) items.push_back(Value(id));
    pool.set(key, Value(std::move(items)));
  }
  if (!pool.empty()) out.set("pool", Value(std::move(pool)));
  return out;
}

// ---- reading --------------------------------------------------------------

const Value kNullValue;

// The keys of an entry the reader itself looks at, found in one pass over the
// entry (a missing key gives a null value, as Record::get does).
struct EntryFields {
  const Value* tipo = nullptr;
  const Value* nome = nullptr;
  const Value* posicao = nullptr;
  const Value* rotacao = nullptr;
  const Value* escala = nullptr;
  const Value* itens = nullptr;

  explicit EntryFields(const Record& e) {
    for (std::size_t i = 0; i < e.size(); ++i) {
      const std::string& k = e.keyAt(i);
      const Value** slot = nullptr;
      // The length switch limits the string comparisons to keys of matching size; because of the
      // check below, the first occurrence of a key wins.
      switch (k.size()) {
        case 4: slot = k == "tipo" ? &tipo : k == "nome" ? &nome : nullptr; break;
        case 5: slot = k == "itens" ? &itens : nullptr; break;
        case 6: slot = k == "escala" ? &escala : nullptr; break;
        case 7: slot = k == "posicao" ? &posicao : k == "rotacao" ? &rotacao : nullptr; break;
        default: break;
      }
      if (slot && !*slot) *slot = &e.valueAt(i);
    }
    // Unset fields point at a shared null value, so callers can always dereference them.
    for (const Value** v : {&tipo, &nome, &posicao, &rotacao, &escala, &itens})
      if (!*v) *v = &kNullValue;
  }
};

ObjectPtr loadObjectWith(EditorContext& context, const GeneratorPtr& generator, const Record& entry);

class Reader {
 public:
  // The sink is held by reference and must outlive the reader.
  Reader(EditorContext& context, const DiagnosticSink& log) : ctx_(context), log_(log) {}

  // Entries rejected by entry are simply left out of the returned ids.
  IdList entries(const Value& list, const std::optional<std::string>& parent) {
    IdList ids;
    for (const auto& item : list.asArray())
      if (auto id = entry(item, parent)) ids.push_back(*id);
    return ids;
  }

  NodeMap takeNodes() { return std::move(nodes_); }
  std::map<std::string, int> takeCounts() { return std::move(counts_); }

 private:
  void say(const std::string& what, const Value& v) {
    if (log_) log_(what + " " + v.serialize());
  }

  // The registry does not change while a document is read: kinds and labels
  // are looked up once per name.
  GeneratorPtr generatorByYaml(const std::string& tipo) {
    for (const auto& [name, g] : generators_)
      if (name == tipo) return g;
    generators_.emplace_back(tipo, ctx_.registry.generatorByYaml(tipo));
    return generators_.back().second;
  }

  // A deque, so the references handed out stay valid as further labels are cached.
  const std::string& kindLabel(const std::string& nodeKind) {
    for (const auto& [kind, label] : labels_)
      if (kind == nodeKind) return label;
    labels_.emplace_back(nodeKind, ctx_.registry.kindLabel(nodeKind));
    return labels_.back().second;
  }

  void countName(const std::string& nodeKind, const std::string& name) {
    const std::string& label = kindLabel(nodeKind);
    // Example: with label "Box", "Box 12" raises the counter to 12, while "Box12", "Box 1a" and
    // "Box " are ignored.
    if (name.size() <= label.size() + 1 || name.compare(0, label.size(), label) != 0 ||
        name[label.size()] != ' ')
      return;
    long long n = 0;
    for (std::size_t i = label.size() + 1; i < name.size(); ++i) {
      char c = name[i];
      if (c < '0' || c > '9') return;
      // Clamped at every digit, so very long digit runs stay at kMaxNameCounter instead of
      // overflowing.
      n = std::min<long long>(n * 10 + (c - '0'), kMaxNameCounter);
    }
    int& counter = counts_[nodeKind];
    counter = std::max(counter, static_cast<int>(n));
  }

  std::optional<std::string> entry(const Value& v, const std::optional<std::string>& parent) {
    if (!v.isRecord()) {
      say("cena.yaml: item sem tipo, ignorado:", v);
      return std::nullopt;
    }
    const Record& e = v.asRecord();
    const EntryFields f(e);
    // A numeric or boolean tipo is used as its text; a blank one drops the entry.
    std::optional<std::string> tipo = scalarText(*f.tipo);
    if (!tipo || trimText(*tipo).empty()) {
      say("cena.yaml: item sem tipo, ignorado:", v);
      return std::nullopt;
    }

    auto node = std::make_shared<SceneNode>();
    // Ids are always newly generated; nothing in the file names nodes by id.
    node->id = newNodeId();
    node->parent = parent;
    if (auto pos = readVector(*f.posicao)) node->pos = *pos;
    // rotacao is given in degrees and stored in radians; an absent key reads as null, which is 0.
    if (auto deg = readsAsNumber(*f.rotacao)) node->rot = *deg * std::numbers::pi / 180.0;
    // A non-positive or unit escala leaves the node's scale unset.
    if (auto s = readsAsNumber(*f.escala); s && *s > 0 && *s != 1) node->scale = *s;

    std::string nodeKind;
    std::string fallbackName;
    if (*tipo == kGroupYaml) {
      node->kind = NodeKind::Group;
      nodeKind = kGroupKind;
      fallbackName = kindLabel(kGroupKind);
      // Members are read after this node is known, so their parent exists.
      node->children = entries(*f.itens, node->id);
    } else {
      node->kind = NodeKind::Object;
      GeneratorPtr g = generatorByYaml(*tipo);
      if (g) {
        // A load that throws is logged, and the entry falls back to a missing object below.
        try {
          node->object = loadObjectWith(ctx_, g, e);
        } catch (const std::exception& ex) {
          if (log_) log_("cena.yaml: não consegui carregar um objeto do tipo " + *tipo + ": " + ex.what());
        }
        if (node->object) fallbackName = g->label;
      }
      if (!node->object) {
        if (!g) say("cena.yaml: tipo de um pacote que não está instalado:", Value(*tipo));
        // The missing object keeps the raw entry, so it can be written back or revived later.
        node->object = missingObject(e, *tipo);
        fallbackName = *tipo;
      }
      nodeKind = node->object->kind();
    }

    const Value& nome = *f.nome;
    // A text name is trimmed and a number is written as its text; anything else falls back to the
    // kind's label or the tipo.
    std::string name = nome.isText()     ? trimText(nome.asText())
                       : nome.isNumber() ? nome.numberText()
                                         : std::string();
    if (name.empty()) name = std::move(fallbackName);
    // Counted after the fallback, so a default label-only name is also checked.
    countName(nodeKind, name);
    node->name = std::move(name);

    std::string id = node->id;
    // Fresh ids mostly come in increasing order: the end is the likely place.
    nodes_.insert_or_assign(nodes_.end(), id, std::move(node));
    return id;
  }

  EditorContext& ctx_;
  const DiagnosticSink& log_;
  NodeMap nodes_;
  std::map<std::string, int> counts_;
  std::vector<std::pair<std::string, GeneratorPtr>> generators_;
  std::deque<std::pair<std::string, std::string>> labels_;
};

StylePatch readStyle(EditorContext& context, const Value& v) {
  StylePatch patch;
  if (!v.isRecord()) return patch;
  const Record& r = v.asRecord();
  // The preset's fields are filled in first; explicit keys below override them.
  if (const StylePreset* p = context.style.findPreset(r.str("preset"))) {
    patch.detail = p->detail;
    patch.bevel = p->bevel;
    patch.flat = p->flat;
    patch.surface = p->surface;
    patch.clay = p->clay;
  }
  if (r.has("detail"))
    if (auto d = readsAsNumber(r.get("detail"))) patch.detail = std::clamp(*d, 0.1, 2.0);
  if (r.has("bevel"))
    if (auto b = readsAsNumber(r.get("bevel"))) patch.bevel = std::clamp(*b, 0.0, 0.02);
  if (r.get("flat").isBool()) patch.flat = r.get("flat").asBool();
  // Only the three known surfaces are accepted; anything else keeps the preset's value.
  if (const Value& s = r.get("surface");
      s.isText() && (s.asText() == "texturas" || s.asText() == "cores" || s.asText() == "argila"))
    patch.surface = s.asText();
  if (r.get("clay").isText()) patch.clay = r.get("clay").asText();
  if (r.get("pool").isRecord()) {
    Pool pool;
    const Record& p = r.get("pool").asRecord();
    for (std::size_t i = 0; i < p.size(); ++i) {
      // Pool keys whose value is not a list are ignored, and non-scalar items are dropped.
      if (!p.valueAt(i).isArray()) continue;
      std::vector<std::string> list;
      for (const auto& item : p.valueAt(i).asArray())
        if (auto t = scalarText(item)) list.push_back(*t);
      pool.emplace_back(p.keyAt(i), std::move(list));
    }
    patch.pool = std::move(pool);
  }
  return patch;
}

}  // namespace

// ---- shared readings --------------------------------------------------------

std::optional<double> readsAsNumber(const Value& v) {
  // Null reads as 0, text goes through numeral, and other types or non-finite numbers give none.
  if (v.isNumber()) {
    double d = v.asNumber();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (v.isNull()) return 0.0;
  if (v.isText()) return numeral(v.asText());
  return std::nullopt;
}

double roundTo(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  // Powers of ten up to 1e22 are exact doubles, the same pow gives.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Decimals outside 0 to 22 fall back to pmath::pow.
  const double f = decimals >= 0 && decimals <= 22 ? kPowers[decimals] : pmath::pow(10.0, decimals);
  double scaled = v * f;
  // A scaled value beyond 2^53 is already whole, so v is returned as it is.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.007199254740992e15) return v;
  // Halves go up: roundTo(1.25, 1) gives 1.3, and roundTo(-1.25, 1) gives floor(-12.0) / 10 =
  // -1.2.
  double r = std::floor(scaled + 0.5) / f;
  // Normalizes -0 to 0, so "-0" is never written.
  return r == 0 ? 0.0 : r;
}

// ---- object keys ------------------------------------------------------------

namespace {

// generatorOut with the kind's generator already looked up.
Record generatorOutWith(const GeneratorPtr& g, const ObjectState& object) {
  Record out;
  // The seed is always written; locks set to "auto" are left out.
  out.set("seed", object.seed());
  Record travas;
  const Locks& locks = object.locks();
  for (std::size_t i = 0; i < locks.size(); ++i) {
    const Value& v = locks.valueAt(i);
    if (v.isText() && v.asText() == "auto") continue;
    travas.set(locks.keyAt(i), v);
  }
  if (!travas.empty()) out.set("travas", Value(std::move(travas)));
  Record ajustes;
  const Config& config = object.config();
  // The kind's generate, else the object's own roll.
  Config rolled;
  // With neither source, rolled stays empty and every config value is written as an adjustment.
  if (g && g->generate)
    rolled = g->generate(object.seed(), locks);
  else if (const auto* generated = dynamic_cast<const GeneratedObject*>(&object))
    rolled = generated->rolled(object.seed(), locks);
  for (std::size_t i = 0; i < config.size(); ++i) {
    // The roll usually lists the keys in the config's order.
    const std::string& key = config.keyAt(i);
    // Fast path: when the key sits at the same index in the roll, no lookup is needed.
    const Value* base = i < rolled.size() && rolled.keyAt(i) == key ? &rolled.valueAt(i) : rolled.find(key);
    // Only values that differ from the seed's roll are written, so a reload that rolls the same
    // seed and locks reproduces the rest.
    if (base && sameForm(*base, config.valueAt(i))) continue;
    ajustes.set(key, config.valueAt(i));
  }
  if (!ajustes.empty()) out.set("ajustes", Value(std::move(ajustes)));
  return out;
}

// objectKeys of an object that is not missing, with its kind's generator.
Record objectKeysWith(EditorContext& context, const GeneratorPtr& g, const ObjectState& object) {
  if (g && g->save) {
    // A kind with its own save gets a callback that gives the default keys for any object.
    GeneratorOut out{[&context](const ObjectState& o) { return generatorOut(context, o); }};
    return g->save(object, out);
  }
  return generatorOutWith(g, object);
}

}  // namespace

Record generatorOut(EditorContext& context, const ObjectState& object) {
  return generatorOutWith(context.registry.generatorFor(object.kind()), object);
}

namespace {

// The locks with the entry's `travas` written over them.
Locks withTravas(Locks locks, const Record& entry) {
  if (const Value& t = entry.get("travas"); t.isRecord()) {
    const Record& travas = t.asRecord();
    // Each scalar lock value from the file is written over the defaults as text; other values are
    // ignored.
    for (std::size_t i = 0; i < travas.size(); ++i)
      if (auto text = scalarText(travas.valueAt(i))) locks.set(travas.keyAt(i), *text);
  }
  return locks;
}

}  // namespace

namespace {

// generatorIn with the kind's generator already looked up.
ObjectPtr generatorInWith(const GeneratorPtr& g, const Record& entry) {
  // Gives null when there is no generator or no create.
  if (!g || !g->create) return nullptr;
  std::string seed;
  if (const Value& s = entry.get("seed"); s.isText())
    seed = trimSeed(s.asText());
  else if (s.isNumber())
    seed = s.numberText();
  // A seed that is missing or blank gets a random one.
  if (seed.empty()) seed = randomSeed();

  const Record& ajustes = entry.get("ajustes").asRecord();
  // For a defined factory the object is built in one step with the file's locks and adjustments.
  if (const DefinedFactory* factory = definedFactory(g->create)) {
    // The object create(seed) and the steps below would end with, built at
    // once: rolling the default locks first would only be thrown away.
    if (std::string trimmed = trimSeed(seed); !trimmed.empty()) {
      Locks locks = withTravas(factory->defaultLocks, entry);
      Config config = g->generate         ? g->generate(trimmed, locks)
                      : factory->generate ? factory->generate(trimmed, locks)
                                          : Config();
      config.merge(ajustes);
      return std::make_shared<GeneratedObject>(factory->context, factory->kind, factory->generate,
                                               std::move(trimmed), factory->defaultLocks, std::move(locks),
                                               std::move(config), factory->options);
    }
  }

  // General path: create with the seed, then apply the locks and adjustments.
  ObjectPtr object = g->create(seed);
  if (!object) return nullptr;
  Locks locks = withTravas(object->locks(), entry);
  if (auto* generated = dynamic_cast<GeneratedObject*>(object.get())) {
    Config config = g->generate ? g->generate(object->seed(), locks) : generated->rolled(object->seed(), locks);
    config.merge(ajustes);
    generated->assign(object->seed(), std::move(locks), std::move(config));
  } else {
    // A state of its own kind: go through its public operations.
    for (std::size_t i = 0; i < locks.size(); ++i)
      if (object->locks().get(locks.keyAt(i)) != locks.valueAt(i))
        object->setLock(locks.keyAt(i), locks.valueAt(i).asText());
    if (!ajustes.empty()) object->set(ajustes);
  }
  return object;
}

// loadObject for a generator taken from the registry, which is the one
// generatorFor gives for its kind: without a load of its own, read at once.
ObjectPtr loadObjectWith(EditorContext& context, const GeneratorPtr& generator, const Record& entry) {
  // Without a load hook, the object is read directly; otherwise loadObject hands the hook a
  // callback for the default reading.
  if (generator && !generator->load) return generatorInWith(generator, entry);
  return loadObject(context, generator, entry);
}

}  // namespace

ObjectPtr generatorIn(EditorContext& context, const std::string& kind, const Record& entry) {
  return generatorInWith(context.registry.generatorFor(kind), entry);
}

Record objectKeys(EditorContext& context, const ObjectState& object) {
  if (object.isMissing()) {
    Record out;
    const Record& raw = object.raw();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const std::string& k = raw.keyAt(i);
      if (k == "nome" || k == "tipo" || k == "posicao" || k == "rotacao" || k == "escala") continue;
      out.set(k, raw.valueAt(i));
    }
    return out;
  }
  return objectKeysWith(context, context.registry.generatorFor(object.kind()), object);
}

ObjectPtr loadObject(EditorContext& context, const GeneratorPtr& generator, const Record& entry) {
  if (!generator) return nullptr;
  if (generator->load) {
    const std::string kind = generator->kind;
    // The kind is captured by value, so the callback does not depend on the generator object.
    GeneratorIn in{[&context, kind](const Record& e) { return generatorIn(context, kind, e); }};
    return generator->load(entry, in);
  }
  return generatorIn(context, generator->kind, entry);
}

// ---- documents --------------------------------------------------------------

std::string serializeScene(EditorContext& context, const SceneDoc& scene, const ViewerSettings& viewer) {
  // The entries are written first, so the packs they use are known before pacotes is set.
  Writer writer(context, scene);
  std::string objetos = "objetos:";
  writer.entries(scene.roots, 2, objetos);
  Record doc;
  doc.set("versao", 1);
  doc.set("pacotes", Value(writer.takePacks()));
  // Free snapping is written as livre, and anything else as grade.
  doc.set("posicionamento", Value(Record{{"modo", scene.snap == Snap::Free ? "livre" : "grade"},
                                         {"grade", scene.grid},
                                         {"juntar", scene.join},
                                         {"apoiar", scene.stack}}));
  doc.set("visual", Value(viewer.values()));
  doc.set("estilo", Value(styleRecord(context.style)));
  // Written only when the scene has a camera, with 3 decimals.
  if (scene.camera)
    doc.set("camera", Value(Record{{"posicao", vectorValue(scene.camera->pos, 3)},
                                   {"alvo", vectorValue(scene.camera->target, 3)}}));
  // The object list comes last: it follows the rest of the document as it is.
  std::string text(kSceneHeader);
  text.reserve(text.size() + objetos.size() + 1024);
  appendYaml(text, Value(std::move(doc)));
  text += objetos;
  return text;
}

SceneData parseScene(EditorContext& context, const std::string& text, const DiagnosticSink& log) {
  Value root;
  try {
    root = parseYaml(text);
  } catch (const YamlError& e) {
    // YAML syntax errors reach callers as SceneFileError.
    throw SceneFileError(e.what());
  }
  SceneData data;
  // These defaults apply unless posicionamento overrides them.
  data.content.snap = Snap::Grid;
  data.content.grid = kDefaultGrid;
  data.content.join = true;
  data.content.stack = true;
  // A document that is a bare list gives the default, empty scene.
  if (root.isArray()) return data;
  if (!root.isRecord()) throw SceneFileError(kNoObjectsMessage);
  const Record& doc = root.asRecord();
  const Value& objetos = doc.get("objetos");
  // An absent objetos is accepted; any other value that is not a list throws.
  if (!objetos.isNull() && !objetos.isArray()) throw SceneFileError(kNoObjectsMessage);

  Reader reader(context, log);
  data.content.roots = reader.entries(objetos, std::nullopt);
  data.content.nodes = reader.takeNodes();
  data.content.counts = reader.takeCounts();

  if (const Value& p = doc.get("posicionamento"); p.isRecord()) {
    const Record& r = p.asRecord();
    data.content.snap = r.get("modo").isText() && r.get("modo").asText() == "livre" ? Snap::Free : Snap::Grid;
    if (auto g = readsAsNumber(r.get("grade")); g && *g > 0) data.content.grid = *g;
    // Join and stack stay on unless the file sets them to the boolean false.
    data.content.join = !(r.get("juntar").isBool() && !r.get("juntar").asBool());
    data.content.stack = !(r.get("apoiar").isBool() && !r.get("apoiar").asBool());
  }
  if (const Value& v = doc.get("visual"); v.isRecord()) data.visual = v.asRecord();
  data.style = readStyle(context, doc.get("estilo"));
  if (const Value& c = doc.get("camera"); c.isRecord()) {
    auto pos = readVector(c.asRecord().get("posicao"));
    auto target = readVector(c.asRecord().get("alvo"));
    // The camera is kept only when both vectors are valid.
    if (pos && target) data.content.camera = CameraRecord{*pos, *target};
  }
  return data;
}

void applyScene(EditorContext& context, SceneStore& scene, ViewerSettings& viewer, const std::string& text,
                const DiagnosticSink& log) {
  SceneData data = parseScene(context, text, log);
  // Viewer and style are applied before the scene; a scene that replace rejects throws after both
  // are already set.
  if (data.visual) viewer.set(*data.visual);
  context.style.load(data.style);
  if (!scene.replace(std::move(data.content))) throw SceneFileError("a cena lida não é coerente");
}

int reviveMissing(EditorContext& context, SceneStore& scene, const DiagnosticSink& log) {
  std::map<std::string, ObjectPtr> revived;
  for (const auto& [id, node] : scene.nodes()) {
    if (node->isGroup() || !node->object || !node->object->isMissing()) continue;
    // Looked up by the tipo the object was read with, so a pack registered since the load can now
    // supply it.
    GeneratorPtr g = context.registry.generatorByYaml(node->object->yaml());
    if (!g) continue;
    try {
      // A failing load is logged and the node stays missing.
      if (ObjectPtr object = loadObject(context, g, node->object->raw())) revived[id] = std::move(object);
    } catch (const std::exception& ex) {
      if (log) log("cena.yaml: não consegui carregar um objeto do tipo " + node->object->yaml() + ": " + ex.what());
    }
  }
  if (revived.empty()) return 0;
  // Revived objects are set in one call; the count returned is how many were revived.
  scene.setObjects(revived);
  return static_cast<int>(revived.size());
}

}  // namespace mobris
