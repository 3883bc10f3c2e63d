#include "packs/pack_code.h"

#include <algorithm>
#include <lua.hpp>
#include <utility>

#include "core/effective_config.h"
#include "core/objects.h"
#include "core/scene_file.h"
#include "packs/pack_file.h"
#include "packs/pack_mats.h"
#include "packs/pack_sdk.h"
#include "packs/pack_sdk_objects.h"
#include "procedural/materials/library.h"
#include "procedural/mesh/shape_key.h"

namespace mobris {

namespace {

// The script functions of one kind. Holding it keeps the pack's state alive.
struct ScriptKind {
  std::shared_ptr<PackRuntime> runtime;
  std::string kind;
  int generate = LUA_NOREF, build = LUA_NOREF, shapeKey = LUA_NOREF, mats = LUA_NOREF;
  // The factory's roll (`create = sdk.defineObject(...)`), its own generate, and the fits test.
  int roll = LUA_NOREF, objectGenerate = LUA_NOREF, fits = LUA_NOREF;

  ~ScriptKind() {
    for (int ref : {generate, build, shapeKey, mats, roll, objectGenerate, fits})
      if (ref != LUA_NOREF && ref != LUA_REFNIL) runtime->unref(ref);
  }

  // Calls the function under `ref` with the arguments `push` leaves on the
  // stack; `read` takes the result from the top. Failures name the pack.
  void call(int ref, const char* what, const std::function<int(lua_State*)>& push,
            const std::function<void(lua_State*)>& read) const {
    try {
      runtime->protect([&](lua_State* L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        const int n = push(L);
        lua_call(L, n, 1);
        read(L);
      });
    } catch (const PackRunError& e) {
      throw std::runtime_error("pacote " + runtime->id() + ": " + kind + "." + what + ": " + e.what());
    }
  }
};

Value qualityValue(const Quality& q) { return Value(Record{{"detail", q.detail}, {"bevel", q.bevel}, {"flat", q.flat}}); }

// A record read from the script; an empty table reads as an empty record.
Record recordOf(const Value& v, const char* what) {
  if (v.isRecord()) return v.asRecord();
  if (v.isNull() || (v.isArray() && v.asArray().empty())) return {};
  throw PackRunError(std::string(what) + ": não devolveu uma tabela de chaves");
}

// Reads field `name` of the table at `index` raw; pushes it.
int rawField(lua_State* L, int index, const char* name) {
  index = lua_absindex(L, index);
  lua_pushstring(L, name);
  return lua_rawget(L, index);
}

std::string textField(lua_State* L, int index, const char* name, const std::string& fallback = {}) {
  const int type = rawField(L, index, name);
  std::string out = fallback;
  if (type == LUA_TSTRING) {
    out = PackRuntime::read(L, -1, name).asText();
  } else if (type != LUA_TNIL) {
    throw PackRunError(std::string("o campo ") + name + " deve ser um texto");
  }
  lua_pop(L, 1);
  return out;
}

int functionRef(PackRuntime& rt, lua_State* L, int index, const char* name, bool required, const std::string& kind) {
  const int type = rawField(L, index, name);
  int ref = LUA_NOREF;
  if (type == LUA_TFUNCTION) {
    ref = rt.ref(L, -1);
  } else if (type != LUA_TNIL || required) {
    lua_pop(L, 1);
    throw PackRunError("gerador \"" + kind + "\": " + name + " deve ser uma função");
  }
  lua_pop(L, 1);
  return ref;
}

// A table whose keys are exactly 1..n (read raw).
bool isList(lua_State* L, int index) {
  const lua_Unsigned n = lua_rawlen(L, index);
  lua_Unsigned keys = 0;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    lua_pop(L, 1);
    ++keys;
    if (!lua_isinteger(L, -1) || lua_tointeger(L, -1) < 1 || static_cast<lua_Unsigned>(lua_tointeger(L, -1)) > n) {
      lua_pop(L, 1);
      return false;
    }
  }
  return keys == n;
}

// ---- panel as data ------------------------------------------------------------

SchemaOptions optionsOf(const Value& list) {
  SchemaOptions out;
  for (const Value& item : list.asArray()) {
    if (item.isText()) {
      out.emplace_back(item.asText(), item.asText());
    } else if (item.isArray() && item.asArray().size() >= 2) {
      out.emplace_back(describeValue(item.asArray()[0]), describeValue(item.asArray()[1]));
    } else if (item.isRecord()) {
      out.emplace_back(describeValue(item.asRecord().get("id")), describeValue(item.asRecord().get("label")));
    }
  }
  return out;
}

// Items of a control: its list part ("1", "2", …) in order.
std::vector<const Value*> listItems(const Record& r) {
  std::vector<const Value*> out;
  for (std::size_t i = 1; const Value* v = r.find(std::to_string(i)); ++i) out.push_back(v);
  return out;
}

std::optional<SchemaField> fieldOf(const Record& c) {
  const std::string type = c.str("type"), k = c.str("k"), label = c.str("label", k);
  if (k.empty()) return std::nullopt;
  if (type == "Slider") {
    SchemaField f = sliderField(k, label, c.num("min", 0), c.num("max", 1), c.num("step", 0.01), c.str("unit", "m"));
    if (!(f.max > f.min) || !(f.step > 0)) return std::nullopt;
    return f;
  }
  if (type == "Select" || type == "Segmented") return selectField(k, label, optionsOf(c.get("options")));
  if (type == "Toggle" || type == "Switch") return toggleField(k, label);
  if (type == "ColorField") return colorField(k, label);
  return std::nullopt;
}

std::vector<std::string> textsOf(const Value& list) {
  std::vector<std::string> out;
  for (const Value& item : list.asArray())
    if (item.isText()) out.push_back(item.asText());
  return out;
}

// A schema field {k, label, kind, …} as the control KINDS names for its kind.
std::optional<SchemaField> schemaFieldOf(const Record& f) {
  Record c = f;
  const std::string kind = f.str("kind");
  c.set("type", kind == "select" ? "Select" : kind == "color" ? "ColorField" : kind == "toggle" ? "Toggle" : "Slider");
  return fieldOf(c);
}

// One control of a section as a row of the native panel; nothing for a
// control the native panel has no place for (Thumb, Icon, PathEditor, …).
std::optional<PanelRow> rowOf(const Record& c) {
  const std::string type = c.str("type");
  if (type == "MaterialField" || type == "TableMaterialPicker") {
    MaterialField m;
    m.lock = c.str("k", c.str("lock"));
    if (m.lock.empty()) return std::nullopt;
    m.key = c.str("key");
    m.colorKey = c.str("colorKey");
    m.label = c.str("label", m.lock);
    m.materials = textsOf(c.get("materials"));
    if (c.get("autoHint").isText()) m.autoHint = c.str("autoHint");
    return m;
  }
  if ((type == "Picker" || type == "Segmented" || type == "Select") && c.get("lock").isText()) {
    // A lockable choice: "Auto" comes with the control, so an "auto" option given is dropped.
    ChoiceField f;
    f.lock = c.str("lock");
    f.key = c.str("k");
    f.label = c.str("label", f.lock);
    f.heading = c.str("heading");
    for (auto& option : optionsOf(c.get("options")))
      if (option.first != "auto") f.options.push_back(std::move(option));
    return f;
  }
  if (type == "Picker" && !c.str("k").empty())
    return plainChoice(c.str("k"), c.str("label", c.str("k")), optionsOf(c.get("options")));
  if (auto f = fieldOf(c)) return std::move(*f);
  return std::nullopt;
}

// One section of the panel: a Section (or SchemaSection) of controls, a
// PathSection where the path editor goes, a SeedSection naming what the seed
// makes. The transform section is always there and is not repeated.
void addSection(PanelDescription& panel, const Record& s) {
  const std::string type = s.str("type");
  // The object panel always shows the seed field: a SeedField given among the
  // sections only adds what the seed makes, never a second field.
  if (type == "SeedSection" || type == "SeedField") {
    if (panel.seedPhrase.empty()) panel.seedPhrase = s.str("what");
    return;
  }
  // Single controls the native panel has no place for, given where a section
  // goes, are left out rather than shown as an empty section.
  if (type == "Thumb" || type == "Icon" || type == "PathEditor") return;
  if (type == "PathSection") {
    PanelSection section;
    section.path = PathPlace{s.str("what", "a mesa"), s.str("where", "no tampo"), {}};
    panel.sections.push_back(std::move(section));
    return;
  }
  if (type == "TransformSection") return;
  std::vector<PanelRow> rows;
  for (const Value* item : listItems(s))
    if (auto r = rowOf(item->asRecord())) rows.push_back(std::move(*r));
  for (const Value& item : s.get("fields").asArray()) {
    if (!item.isRecord()) continue;
    if (type == "SchemaSection" || !item.asRecord().has("type")) {
      if (auto f = schemaFieldOf(item.asRecord())) rows.emplace_back(std::move(*f));
    } else if (auto r = rowOf(item.asRecord())) {
      rows.push_back(std::move(*r));
    }
  }
  // Sliders, selects, toggles and colours only: the plain field list; with
  // choices or material pickers among them, rows in the order given.
  const bool plain = std::all_of(rows.begin(), rows.end(), [](const PanelRow& r) { return r.index() == 2; });
  if (plain) {
    std::vector<SchemaField> fields;
    for (PanelRow& r : rows) fields.push_back(std::move(std::get<SchemaField>(r)));
    panel.sections.push_back(fieldSection(s.str("title"), std::move(fields)));
  } else {
    PanelSection section;
    section.title = s.str("title");
    section.rows = std::move(rows);
    panel.sections.push_back(std::move(section));
  }
}

// {title, seedPhrase, sections = {Section{title = …, Slider{…}, …}, …}} or a list of sections.
PanelDescription panelOf(const Value& v, const std::string& fallbackTitle) {
  PanelDescription panel;
  panel.title = fallbackTitle;
  if (!v.isRecord() && !v.isArray()) return panel;
  Array sections;
  if (v.isRecord()) {
    const Record& r = v.asRecord();
    panel.title = r.str("title", fallbackTitle);
    panel.seedPhrase = r.str("seedPhrase");
    sections = r.get("sections").asArray();
    for (const Value* s : listItems(r)) sections.push_back(*s);
  } else {
    sections = v.asArray();
  }
  for (const Value& s : sections)
    if (s.isRecord()) addSection(panel, s.asRecord());
  return panel;
}

// {{key, label, options = {{id, label}, …}}, …}: the pool entries offered in the draw settings.
std::vector<PoolEntry> poolOf(const Value& v) {
  std::vector<PoolEntry> out;
  for (const Value& item : v.asArray()) {
    const Record& r = item.asRecord();
    if (r.str("key").empty()) continue;
    out.push_back({r.str("key"), r.str("label", r.str("key")), optionsOf(r.get("options"))});
  }
  return out;
}

// ---- generators ---------------------------------------------------------------

Generator readGenerator(const std::shared_ptr<PackRuntime>& rt, lua_State* L, int index, EditorContext& context) {
  if (lua_type(L, index) != LUA_TTABLE) throw PackRunError("um gerador não é uma tabela");
  auto script = std::make_shared<ScriptKind>();
  script->runtime = rt;
  Generator g;
  g.kind = textField(L, index, "kind");
  if (g.kind.empty() || g.kind.size() > kMaxPackIdLength) throw PackRunError("gerador sem kind válido");
  script->kind = g.kind;
  g.label = textField(L, index, "label", g.kind);
  g.yaml = textField(L, index, "yaml");
  // An icon id, or an sdk.Icon drawing (kept with the kind's data as "icon";
  // the panels draw it).
  if (rawField(L, index, "icon") == LUA_TTABLE) {
    g.extra.set("icon", PackRuntime::read(L, -1, "icon"));
    lua_pop(L, 1);
  } else {
    lua_pop(L, 1);
    g.icon = textField(L, index, "icon");
  }
  if (rawField(L, index, "order") == LUA_TNUMBER) g.order = PackRuntime::read(L, -1, "order").asNumber();
  lua_pop(L, 1);
  if (rawField(L, index, "addable") == LUA_TBOOLEAN) g.addable = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  rawField(L, index, "defaultLocks");
  g.defaultLocks = recordOf(PackRuntime::read(L, -1, "defaultLocks"), "defaultLocks");
  lua_pop(L, 1);
  rawField(L, index, "materials");
  for (const Value& m : PackRuntime::read(L, -1, "materials").asArray())
    if (m.isText()) g.materials.push_back(m.asText());
  lua_pop(L, 1);
  rawField(L, index, "pool");
  g.pool = poolOf(PackRuntime::read(L, -1, "pool"));
  lua_pop(L, 1);

  // create = sdk.defineObject(kind, generate, defaultLocks, options): the
  // objects roll with its generate and honour its materials, roll and resets.
  ObjectOptions options;
  if (rawField(L, index, "create") == LUA_TTABLE) {
    const int factory = lua_gettop(L);
    if (textField(L, factory, "type") != "factory")
      throw PackRunError("gerador \"" + g.kind + "\": create deve vir de sdk.defineObject");
    const std::string kind = textField(L, factory, "kind");
    if (kind != g.kind)
      throw PackRunError("gerador \"" + g.kind + "\": create é do tipo \"" + kind + "\"");
    script->objectGenerate = functionRef(*rt, L, factory, "generate", true, g.kind);
    if (!g.defaultLocks.size()) {
      rawField(L, factory, "defaultLocks");
      g.defaultLocks = recordOf(PackRuntime::read(L, -1, "defaultLocks"), "defaultLocks");
      lua_pop(L, 1);
    }
    rawField(L, factory, "options");
    const sdk_support::FactoryOptions read = sdk_support::factoryOptions(L, -1, "defineObject");
    options.materials = read.materials;
    options.resets = read.resets;
    if (read.roll) script->roll = functionRef(*rt, L, lua_gettop(L), "roll", true, g.kind);
    lua_pop(L, 1);
    if (g.materials.empty()) g.materials = options.materials;
  } else if (!lua_isnil(L, -1)) {
    throw PackRunError("gerador \"" + g.kind + "\": create deve vir de sdk.defineObject");
  }
  lua_pop(L, 1);
  if (options.materials.empty()) options.materials = g.materials;

  script->generate = functionRef(*rt, L, index, "generate", script->objectGenerate == LUA_NOREF, g.kind);
  script->fits = functionRef(*rt, L, index, "fits", false, g.kind);
  // The view: GeneratedView{build, shapeKey, mats} under `view`, or the fields on the generator itself.
  const int view = rawField(L, index, "view") == LUA_TTABLE ? lua_gettop(L) : index;
  script->build = functionRef(*rt, L, view, "build", false, g.kind);
  script->shapeKey = functionRef(*rt, L, view, "shapeKey", false, g.kind);
  script->mats = functionRef(*rt, L, view, "mats", false, g.kind);
  lua_pop(L, 1);

  std::shared_ptr<const ScriptKind> s = script;
  auto rollWith = [s](int ref) {
    return [s, ref](const std::string& seed, const Locks& locks) {
      Config out;
      s->call(
          ref, "generate",
          [&](lua_State* L) {
            lua_pushlstring(L, seed.data(), seed.size());
            PackRuntime::push(L, Value(locks));
            return 2;
          },
          [&](lua_State* L) { out = recordOf(PackRuntime::read(L, -1, "generate"), "generate"); });
      return out;
    };
  };
  g.generate = rollWith(s->generate != LUA_NOREF ? s->generate : s->objectGenerate);
  const GenerateFn objectRoll = s->objectGenerate != LUA_NOREF ? rollWith(s->objectGenerate) : g.generate;
  if (s->roll != LUA_NOREF) {
    options.roll = [s](const std::string& seed, const Config& config, const Locks& locks) {
      Config out;
      s->call(
          s->roll, "roll",
          [&](lua_State* L) {
            lua_pushlstring(L, seed.data(), seed.size());
            PackRuntime::push(L, Value(config));
            PackRuntime::push(L, Value(locks));
            return 3;
          },
          [&](lua_State* L) { out = recordOf(PackRuntime::read(L, -1, "roll"), "roll"); });
      return out;
    };
  }
  g.create = defineObject(context, g.kind, objectRoll, g.defaultLocks, options);
  // fits(seed, locks or nil, pool): a test that fails to run does not hold
  // back the draw (pickSeed never fails).
  if (s->fits != LUA_NOREF) {
    g.fits = [s](const std::string& seed, const Locks* locks, const Pool& pool) {
      bool ok = true;
      try {
        s->call(
            s->fits, "fits",
            [&](lua_State* L) {
              lua_pushlstring(L, seed.data(), seed.size());
              if (locks)
                PackRuntime::push(L, Value(*locks));
              else
                lua_pushnil(L);
              PackRuntime::push(L, Value(sdk_support::poolRecord(pool)));
              return 3;
            },
            [&](lua_State* L) { ok = lua_toboolean(L, -1) != 0; });
      } catch (const std::exception&) {
        ok = true;
      }
      return ok;
    };
  }

  // The panel: data, or a function of the object; kept for sdk.Panel. A
  // function is read once against an object of the kind to learn its fields.
  const int panel = rawField(L, index, "panel");
  if (panel == LUA_TFUNCTION || panel == LUA_TTABLE) sdk_support::rememberPanel(L, g.kind, -1);
  if (panel == LUA_TFUNCTION) {
    ObjectPtr sample = g.create(std::string("painel"));
    PackRuntime::push(L, Value(sdk_support::objectSnapshot(*sample)));
    sdk_support::pushPanelFor(L, -1);
    g.panel = panelOf(PackRuntime::read(L, -1, "panel"), g.label);
    lua_pop(L, 2);
  } else {
    g.panel = panelOf(PackRuntime::read(L, -1, "panel"), g.label);
  }
  lua_pop(L, 1);
  g.parallelBuild = false;
  // Builds start from the effective config of the panel's field table, as
  // built-in kinds do: a hand-edited NaN or 1e9 never reaches the script.
  const auto fields = std::make_shared<const PanelDescription>(g.panel);
  if (s->build != LUA_NOREF) {
    g.build = [s, fields](const Config& stored, const Quality& q) {
      const Config config = effectiveConfig(stored, *fields);
      GeneratedMesh mesh;
      s->call(
          s->build, "build",
          [&](lua_State* L) {
            resetBuildWork(L);
            PackRuntime::push(L, Value(config));
            PackRuntime::push(L, qualityValue(q));
            return 2;
          },
          [&](lua_State* L) { mesh = readFinishedMesh(L, -1); });
      return mesh;
    };
  }
  g.shapeKey = [s, fields](const Config& stored, const Quality& q) {
    const Config config = effectiveConfig(stored, *fields);
    if (s->shapeKey == LUA_NOREF) return shapeKey(config, q);
    std::string key;
    s->call(
        s->shapeKey, "shapeKey",
        [&](lua_State* L) {
          PackRuntime::push(L, Value(config));
          PackRuntime::push(L, qualityValue(q));
          return 2;
        },
        [&](lua_State* L) { key = describeValue(PackRuntime::read(L, -1, "shapeKey"), 100000); });
    return key + "|" + qualityKey(q);
  };
  if (s->mats != LUA_NOREF) {
    g.mats = [s, fields](const Config& stored) {
      const Config config = effectiveConfig(stored, *fields);
      SlotMaterials slots;
      s->call(
          s->mats, "mats",
          [&](lua_State* L) {
            PackRuntime::push(L, Value(config));
            return 1;
          },
          [&](lua_State* L) { slots = readSlotMaterials(L, -1, s->runtime, s->kind, config); });
      return slots;
    };
  }
  return g;
}

std::vector<SceneTemplate> readScenes(const Value& v) {
  std::vector<SceneTemplate> out;
  for (const Value& item : v.asArray()) {
    const Record& r = item.asRecord();
    if (r.get("id").isText() && r.get("yaml").isText())
      out.push_back({r.str("id"), r.str("label", r.str("id")), r.str("description"), r.str("yaml"), {}});
  }
  return out;
}

std::vector<StylePreset> readStyles(const Value& v) {
  std::vector<StylePreset> out;
  const Record& r = v.asRecord();
  for (std::size_t i = 0; i < r.size(); ++i) {
    const Record& s = r.valueAt(i).asRecord();
    StylePreset p;
    p.id = r.keyAt(i);
    p.label = s.str("label", p.id);
    if (s.get("detail").isNumber()) p.detail = s.num("detail");
    if (s.get("bevel").isNumber()) p.bevel = s.num("bevel");
    if (s.get("flat").isBool()) p.flat = s.flag("flat");
    if (s.get("surface").isText()) p.surface = s.str("surface");
    if (s.get("clay").isText()) p.clay = s.str("clay");
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

PackCode runPackCode(const std::string& code, const Record& manifest, EditorContext& context, PackLimits limits) {
  const std::string id = manifest.str("id");
  PackCode out;
  out.manifest = manifest;
  out.runtime = PackRuntime::open(id, limits);
  out.runtime->diagnostics = logDiagnostic;
  const std::shared_ptr<PackRuntime>& rt = out.runtime;
  rt->protect([&](lua_State* L) {
    pushPackApi(L, &context);
    rt->runChunk(L, code);
    // The result: __mobpack, or its `default` member.
    lua_pushglobaltable(L);
    lua_pushstring(L, "__mobpack");
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TTABLE) {
      if (rawField(L, -1, "default") != LUA_TNIL)
        lua_remove(L, -2);
      else
        lua_pop(L, 1);
    }
    const int d = lua_gettop(L);
    const bool listed = lua_type(L, d) == LUA_TTABLE && rawField(L, d, "generators") == LUA_TTABLE &&
                        isList(L, lua_gettop(L));
    if (!listed) throw PackRunError("o código do pacote não devolveu geradores");
    const int gens = lua_gettop(L);
    rawField(L, d, "id");
    const Value codeId = PackRuntime::read(L, -1, "id");
    lua_pop(L, 1);
    if (!codeId.isText() || codeId.asText() != id)
      throw PackRunError("o código é do pacote \"" + (codeId.isNull() ? std::string() : describeValue(codeId)) +
                         "\", o manifesto diz \"" + id + "\"");
    const std::size_t count = lua_rawlen(L, gens);
    if (count > kMaxPackGenerators)
      throw PackRunError("o pacote tem geradores demais (máximo " + std::to_string(kMaxPackGenerators) + ")");

    PackDescriptor& D = out.descriptor;
    D.manifest.id = id;
    D.manifest.name = textField(L, d, "name");
    D.manifest.version = textField(L, d, "version", D.manifest.version);
    D.manifest.author = textField(L, d, "author");
    D.manifest.description = textField(L, d, "description");
    for (std::size_t i = 1; i <= count; ++i) {
      lua_rawgeti(L, gens, static_cast<lua_Integer>(i));
      D.generators.push_back(readGenerator(rt, L, lua_gettop(L), context));
      lua_pop(L, 1);
    }
    rawField(L, d, "styles");
    D.styles = readStyles(PackRuntime::read(L, -1, "styles"));
    lua_pop(L, 1);
    rawField(L, d, "scenes");
    D.scenes = readScenes(PackRuntime::read(L, -1, "scenes"));
    lua_pop(L, 1);
  });
  return out;
}

}  // namespace mobris
