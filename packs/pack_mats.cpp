/*
 * Reads the material table that a pack's generator returns into a list of slot specs. Canvas
 * materials get a drawing callback that runs the pack's Lua function against a cairo image.
 * Reader.spec picks one material form per slot. A canvas slot pins its function in the runtime
 * registry and builds a picture key, and its callback checks that key in a per-runtime CanvasCache
 * before painting. While painting, a Painter userdata checks coordinates and charges each shape
 * against a shape count and a coverage budget. The finished premultiplied ARGB surface becomes
 * straight RGBA.
 */
#include "packs/pack_mats.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <string_view>

#include "packs/pack_sdk_materials.h"
#include "packs/pack_sdk_support.h"
#include "procedural/materials/texture_sets.h"

namespace mobris {

namespace {

using namespace sdk_support;

const char* const kWhat = "mats";
const char* const kPainterMeta = "mobris.Painter";
const char* const kCacheMeta = "mobris.CanvasCache";
const char kCacheSlot = 0;  // its address keys the runtime's canvas cache in the registry

// ---- canvas cache ---------------------------------------------------------------

// Pictures painted by one pack, by key. Emptied when it would pass its bounds.
struct CanvasCache {
  // Passing either bound clears the whole cache: 64 pictures, or 64 << 20 = 67,108,864 pixels,
  // which is 64 pictures of 1024×1024.
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::size_t kMaxPixels = std::size_t(64) << 20;

  std::mutex mutex;
  std::map<std::string, ImagePtr> images;
  std::size_t pixels = 0;
  // Counts every put, that is every picture actually painted; cache hits never reach put.
  std::size_t painted = 0;

  ImagePtr find(const std::string& key) {
    std::lock_guard lock(mutex);
    auto it = images.find(key);
    return it == images.end() ? nullptr : it->second;
  }
  // Clears the map first whenever adding would pass a bound, then inserts, so the 65th picture
  // empties the map and becomes its only entry. An existing key keeps its image and adds no
  // pixels.
  void put(const std::string& key, ImagePtr image) {
    std::lock_guard lock(mutex);
    const std::size_t n = std::size_t(image->width) * std::size_t(image->height);
    if (images.size() >= kMaxEntries || pixels + n > kMaxPixels) {
      images.clear();
      pixels = 0;
    }
    if (images.emplace(key, std::move(image)).second) pixels += n;
    ++painted;
  }
};

using CachePtr = std::shared_ptr<CanvasCache>;

// The runtime's cache, made on first use and kept in its registry.
CachePtr cacheOf(lua_State* L) {
  luaL_checkstack(L, 4, nullptr);
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kCacheSlot) == LUA_TUSERDATA) {
    CachePtr c = *static_cast<CachePtr*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return c;
  }
  lua_pop(L, 1);
  defineType<CachePtr>(L, kCacheMeta, {});
  CachePtr c = make<CachePtr>(L, kCacheMeta, std::make_shared<CanvasCache>());
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kCacheSlot);
  return c;
}

// ---- painter ---------------------------------------------------------------------

struct Rgba {
  double r = 1, g = 1, b = 1, a = 1;
};

// What the painter draws on; `cr` is null once the picture is finished.
struct PaintTarget {
  cairo_t* cr = nullptr;
  int width = 0, height = 0;
  // Fill starts as opaque white and stroke starts off, so a fresh painter fills shapes white.
  // nullopt turns either one off.
  std::optional<Rgba> fill = Rgba{};
  std::optional<Rgba> stroke;
  double lineWidth = 1;
  // Scales the alpha of every fill, stroke and radial colour; clear ignores it.
  double alpha = 1;
  // Running totals for the whole picture, checked by charge against kMaxCanvasShapes and
  // kMaxCanvasCoverage.
  long shapes = 0;
  double coverage = 0;
};

struct Painter {
  // Shared with paintPicture. A painter the script keeps after its function returns still points
  // at the target, whose cr is then null, so it refuses to draw.
  std::shared_ptr<PaintTarget> target;
};

PaintTarget& targetOf(lua_State* L) {
  PaintTarget& t = *self<Painter>(L, 1, kPainterMeta).target;
  if (!t.cr) fail("pintor", "o desenho já terminou");
  return t;
}

double coord(lua_State* L, int i, const char* what) {
  const double d = number(L, i, what);
  // Applies to every coordinate, radius and size passed to the painter.
  if (std::fabs(d) > 65536) fail(what, "coordenada fora do limite (±65536)");
  return d;
}

double unitArg(lua_State* L, int i, double fallback, const char* what) {
  // An omitted argument gives `fallback`. Any value given must lie in 0..1, both ends included.
  const double d = optNumber(L, i, fallback, what);
  if (d < 0 || d > 1) fail(what, "valor fora do limite (0 a 1)");
  return d;
}

Rgba colorOf(lua_State* L, int i, const char* what) {
  const std::string c = text(L, i, what);
  if (!isHexColor(c)) fail(what, "cor inválida (use #rrggbb)");
  // Two hex digits per channel, divided by 255: "#ff8000" gives 1, 128/255 ≈ 0.502 and 0, always
  // opaque.
  auto byte = [&](int at) { return std::stoi(c.substr(at, 2), nullptr, 16) / 255.0; };
  return {byte(1), byte(3), byte(5), 1};
}

// Counts one shape covering the box (x0, y0)-(x1, y1), clipped to the picture.
void charge(PaintTarget& t, double x0, double y0, double x1, double y1, const char* what) {
  // Each call counts one shape, then adds the box clamped to the picture, with one pixel added on
  // each axis, so even a shape wholly outside costs 1. In a 100×100 picture, a box from (-10, -10)
  // to (50, 20) costs 51 × 21 = 1071.
  if (++t.shapes > kMaxCanvasShapes) fail(what, "formas demais num desenho (máximo " + std::to_string(kMaxCanvasShapes) + ")");
  const double w = std::clamp(std::max(x0, x1), 0.0, double(t.width)) - std::clamp(std::min(x0, x1), 0.0, double(t.width));
  const double h = std::clamp(std::max(y0, y1), 0.0, double(t.height)) - std::clamp(std::min(y0, y1), 0.0, double(t.height));
  t.coverage += (w + 1) * (h + 1);
  if (t.coverage > kMaxCanvasCoverage) fail(what, "o desenho passou do limite de pixels pintados");
}

// The painter's alpha multiplies the colour's own alpha: a fill at 0.5 under alpha 0.5 paints at
// 0.25.
void setSource(PaintTarget& t, const Rgba& c) { cairo_set_source_rgba(t.cr, c.r, c.g, c.b, c.a * t.alpha); }

// Fills and strokes the current path as the painter is set.
void finishShape(PaintTarget& t, bool closed) {
  // fill_preserve keeps the path so the stroke can follow the same outline.
  if (closed && t.fill) {
    setSource(t, *t.fill);
    if (t.stroke) cairo_fill_preserve(t.cr);
    else cairo_fill(t.cr);
  }
  if (t.stroke) {
    setSource(t, *t.stroke);
    cairo_set_line_width(t.cr, t.lineWidth);
    cairo_stroke(t.cr);
  } else if (!closed && t.fill) {
    setSource(t, *t.fill);
    cairo_set_line_width(t.cr, t.lineWidth);
    cairo_stroke(t.cr);
  }
  // Needed when neither fill nor stroke consumed the path, so the next shape starts fresh.
  cairo_new_path(t.cr);
}

int painterFill(lua_State* L) {
  PaintTarget& t = targetOf(L);
  // nil or no argument turns fill off. Returning the painter itself lets calls be chained.
  if (lua_isnoneornil(L, 2)) {
    t.fill.reset();
  } else {
    Rgba c = colorOf(L, 2, "fill");
    c.a = unitArg(L, 3, 1, "fill");
    t.fill = c;
  }
  lua_settop(L, 1);
  return 1;
}

int painterStroke(lua_State* L) {
  PaintTarget& t = targetOf(L);
  if (lua_isnoneornil(L, 2)) {
    t.stroke.reset();
  } else {
    Rgba c = colorOf(L, 2, "stroke");
    // The width defaults to the current one and is stored only when a stroke colour is given.
    const double w = optNumber(L, 3, t.lineWidth, "stroke");
    if (w <= 0 || w > 4096) fail("stroke", "espessura fora do limite (até 4096)");
    c.a = unitArg(L, 4, 1, "stroke");
    t.stroke = c;
    t.lineWidth = w;
  }
  lua_settop(L, 1);
  return 1;
}

int painterAlpha(lua_State* L) {
  PaintTarget& t = targetOf(L);
  t.alpha = unitArg(L, 2, 1, "alpha");
  lua_settop(L, 1);
  return 1;
}

int painterClear(lua_State* L) {
  PaintTarget& t = targetOf(L);
  const Rgba c = colorOf(L, 2, "clear");
  // Charged as one shape covering the whole picture: (width + 1) × (height + 1).
  charge(t, 0, 0, t.width, t.height, "clear");
  cairo_save(t.cr);
  // SOURCE replaces pixels, alpha included, instead of blending, and the painter's alpha is not
  // applied. save and restore put the operator back.
  cairo_set_operator(t.cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(t.cr, c.r, c.g, c.b, 1);
  cairo_paint(t.cr);
  cairo_restore(t.cr);
  lua_settop(L, 1);
  return 1;
}

// A stroke straddles the outline, so half its width lies outside the shape's box.
double reach(const PaintTarget& t) { return t.stroke ? t.lineWidth / 2 : 0; }

int painterRect(lua_State* L) {
  PaintTarget& t = targetOf(L);
  const char* w = "rect";
  // Negative widths and heights are accepted, because charge orders the corners itself.
  const double x = coord(L, 2, w), y = coord(L, 3, w), rw = coord(L, 4, w), rh = coord(L, 5, w);
  const double e = reach(t);
  charge(t, x - e, y - e, x + rw + e, y + rh + e, w);
  cairo_rectangle(t.cr, x, y, rw, rh);
  finishShape(t, true);
  lua_settop(L, 1);
  return 1;
}

// Scales a unit circle. restore undoes the scaling before finishShape strokes, so the line width
// stays in picture pixels and is not stretched by rx and ry. new_sub_path avoids a joining line
// from the previous current point.
void ellipsePath(PaintTarget& t, double x, double y, double rx, double ry) {
  cairo_save(t.cr);
  cairo_translate(t.cr, x, y);
  cairo_scale(t.cr, rx, ry);
  cairo_new_sub_path(t.cr);
  cairo_arc(t.cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(t.cr);
  cairo_restore(t.cr);
}

// An ellipse (a circle when both radii agree), filled and stroked as set.
int drawEllipse(lua_State* L, PaintTarget& t, const char* w, double x, double y, double rx, double ry) {
  if (rx <= 0 || ry <= 0) fail(w, "raio deve ser maior que zero");
  const double e = reach(t);
  charge(t, x - rx - e, y - ry - e, x + rx + e, y + ry + e, w);
  ellipsePath(t, x, y, rx, ry);
  finishShape(t, true);
  lua_settop(L, 1);
  return 1;
}

int painterEllipse(lua_State* L) {
  PaintTarget& t = targetOf(L);
  const char* w = "ellipse";
  return drawEllipse(L, t, w, coord(L, 2, w), coord(L, 3, w), coord(L, 4, w), coord(L, 5, w));
}

int painterCircle(lua_State* L) {
  PaintTarget& t = targetOf(L);
  const char* w = "circle";
  const double r = coord(L, 4, w);
  return drawEllipse(L, t, w, coord(L, 2, w), coord(L, 3, w), r, r);
}

int painterLine(lua_State* L) {
  PaintTarget& t = targetOf(L);
  const char* w = "line";
  const double x1 = coord(L, 2, w), y1 = coord(L, 3, w), x2 = coord(L, 4, w), y2 = coord(L, 5, w);
  // Always half the line width, stroke or not, because finishShape strokes open shapes in the fill
  // colour.
  const double e = t.lineWidth / 2;
  charge(t, std::min(x1, x2) - e, std::min(y1, y2) - e, std::max(x1, x2) + e, std::max(y1, y2) + e, w);
  cairo_move_to(t.cr, x1, y1);
  cairo_line_to(t.cr, x2, y2);
  finishShape(t, false);
  lua_settop(L, 1);
  return 1;
}

int painterPath(lua_State* L) {
  PaintTarget& t = targetOf(L);
  const char* w = "path";
  pushPlainTable(L, 2);
  // Only the x and y of each point are used.
  const std::vector<Vec3> pts = points(L, lua_gettop(L), 2, w);
  lua_pop(L, 1);
  const bool closed = lua_toboolean(L, 3) != 0;
  if (pts.size() < 2) fail(w, "o traçado precisa de pelo menos 2 pontos");
  double x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
  for (const Vec3& p : pts) {
    if (std::fabs(p.x) > 65536 || std::fabs(p.y) > 65536) fail(w, "coordenada fora do limite (±65536)");
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  // A closed path with no stroke is only filled, so no half width is added. Open paths are always
  // stroked.
  const double e = t.stroke || !closed ? t.lineWidth / 2 : 0;
  charge(t, x0 - e, y0 - e, x1 + e, y1 + e, w);
  cairo_move_to(t.cr, pts[0].x, pts[0].y);
  for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(t.cr, pts[i].x, pts[i].y);
  if (closed) cairo_close_path(t.cr);
  finishShape(t, closed);
  lua_settop(L, 1);
  return 1;
}

// bezier(x1, y1, c1x, c1y, c2x, c2y, x2, y2): a cubic curve, stroked.
int painterBezier(lua_State* L) {
  PaintTarget& t = targetOf(L);
  const char* w = "bezier";
  double v[8];
  for (int i = 0; i < 8; ++i) v[i] = coord(L, i + 2, w);
  // A cubic curve lies within the hull of its four control points, so their box bounds the curve.
  double x0 = v[0], x1 = v[0], y0 = v[1], y1 = v[1];
  for (int i = 2; i < 8; i += 2) {
    x0 = std::min(x0, v[i]), x1 = std::max(x1, v[i]);
    y0 = std::min(y0, v[i + 1]), y1 = std::max(y1, v[i + 1]);
  }
  const double e = t.lineWidth / 2;
  charge(t, x0 - e, y0 - e, x1 + e, y1 + e, w);
  cairo_move_to(t.cr, v[0], v[1]);
  cairo_curve_to(t.cr, v[2], v[3], v[4], v[5], v[6], v[7]);
  finishShape(t, false);
  lua_settop(L, 1);
  return 1;
}

// radial(x, y, r, inner, outer): a disc shaded from `inner` at its centre to `outer` at its rim.
int painterRadial(lua_State* L) {
  PaintTarget& t = targetOf(L);
  const char* w = "radial";
  const double x = coord(L, 2, w), y = coord(L, 3, w), r = coord(L, 4, w);
  if (r <= 0) fail(w, "raio deve ser maior que zero");
  const Rgba a = colorOf(L, 5, w), b = colorOf(L, 6, w);
  charge(t, x - r, y - r, x + r, y + r, w);
  std::unique_ptr<cairo_pattern_t, void (*)(cairo_pattern_t*)> g(cairo_pattern_create_radial(x, y, 0, x, y, r),
                                                                 cairo_pattern_destroy);
  // The painter's alpha goes into both stops. Fill and stroke settings play no part, and the disc
  // is filled directly without finishShape.
  cairo_pattern_add_color_stop_rgba(g.get(), 0, a.r, a.g, a.b, t.alpha);
  cairo_pattern_add_color_stop_rgba(g.get(), 1, b.r, b.g, b.b, t.alpha);
  cairo_set_source(t.cr, g.get());
  ellipsePath(t, x, y, r, r);
  cairo_fill(t.cr);
  lua_settop(L, 1);
  return 1;
}

int painterSize(lua_State* L) {
  PaintTarget& t = targetOf(L);
  // Returns the width and height as two values, instead of the painter.
  lua_pushinteger(L, t.width);
  lua_pushinteger(L, t.height);
  return 2;
}

// ---- painting one picture -----------------------------------------------------

struct CanvasFunction {
  // Keeps the runtime alive as long as any draw callback holds this function. The registry
  // reference is released on destruction.
  std::shared_ptr<PackRuntime> runtime;
  int ref = LUA_NOREF;
  ~CanvasFunction() {
    if (ref != LUA_NOREF) runtime->unref(ref);
  }
};

Image paintPicture(const CanvasFunction& fn, int width, int height) {
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
  // A surface cairo could not create, for example one too large to allocate, becomes a
  // PackRunError.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw PackRunError("canvas: sem memória para a imagem");
  std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(surface.get()), cairo_destroy);
  // Fixed rasteriser options: the same drawing gives the same pixels.
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
  cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
  cairo_set_tolerance(cr.get(), 0.1);
  cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr.get(), 10);

  auto target = std::make_shared<PaintTarget>();
  target->cr = cr.get();
  target->width = width;
  target->height = height;
  // Nulls the target's cr on every way out, exceptions included, so a painter the script kept
  // never draws on the destroyed context.
  struct Finish {
    std::shared_ptr<PaintTarget> target;
    ~Finish() { target->cr = nullptr; }
  } finish{target};

  fn.runtime->protect([&](lua_State* L) {
    defineType<Painter>(L, kPainterMeta,
                        {{"fill", guarded<painterFill>},
                         {"stroke", guarded<painterStroke>},
                         {"alpha", guarded<painterAlpha>},
                         {"clear", guarded<painterClear>},
                         {"rect", guarded<painterRect>},
                         {"circle", guarded<painterCircle>},
                         {"ellipse", guarded<painterEllipse>},
                         {"line", guarded<painterLine>},
                         {"path", guarded<painterPath>},
                         {"bezier", guarded<painterBezier>},
                         {"radial", guarded<painterRadial>},
                         {"size", guarded<painterSize>}});
    luaL_checkstack(L, 6, nullptr);
    // The function is called as fn(painter, width, height), and its results are dropped.
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn.ref);
    make<Painter>(L, kPainterMeta, Painter{target});
    lua_pushinteger(L, width);
    lua_pushinteger(L, height);
    lua_call(L, 3, 0);
    target->cr = nullptr;
  });

  // Flushed before the pixel data is read directly.
  cairo_surface_flush(surface.get());
  Image out(width, height, 0, 0, 0, 0);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    // Rows are stride bytes apart, which can be more than width × 4.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];  // premultiplied ARGB in native order
      const unsigned a = p >> 24;
      std::uint8_t* o = out.at(x, y);
      o[3] = static_cast<std::uint8_t>(a);
      // Fully transparent pixels keep the image's zeroed colour.
      if (a == 0) continue;
      // Opaque pixels are already straight colour and need no division.
      if (a == 255) {
        o[0] = static_cast<std::uint8_t>(p >> 16);
        o[1] = static_cast<std::uint8_t>(p >> 8);
        o[2] = static_cast<std::uint8_t>(p);
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        const unsigned v = (p >> (16 - 8 * c)) & 0xff;
        // Undoes premultiplication with rounding, capped at 255: with a = 128 and v = 64, (64 ×
        // 255 + 64) / 128 = 128.
        o[c] = static_cast<std::uint8_t>(std::min(255u, (v * 255 + a / 2) / a));
      }
    }
  }
  return out;
}

// ---- reading declarations -----------------------------------------------------

[[noreturn]] void slotFail(const std::string& slot, const std::string& why) {
  // Every declaration error names its slot: o material "slot" followed by the reason.
  fail(kWhat, "o material \"" + slot + "\" " + why);
}

// nil gives nothing. Numbers are refused rather than converted, since only LUA_TSTRING passes.
// Texts longer than `limit` bytes fail.
std::optional<std::string> optText(lua_State* L, int t, const char* name, const std::string& slot,
                                   std::size_t limit = 200) {
  lua_getfield(L, t, name);
  std::optional<std::string> out;
  if (lua_type(L, -1) == LUA_TSTRING) {
    out = lua_tostring(L, -1);
    if (out->size() > limit) slotFail(slot, std::string("tem ") + name + " grande demais");
  } else if (!lua_isnil(L, -1)) {
    slotFail(slot, std::string("tem ") + name + " que não é um texto");
  }
  lua_pop(L, 1);
  return out;
}

// nil gives nothing. Non-numbers, NaN and infinities fail, and so do values outside [lo, hi].
std::optional<double> optNum(lua_State* L, int t, const char* name, const std::string& slot, double lo, double hi) {
  lua_getfield(L, t, name);
  std::optional<double> out;
  if (!lua_isnil(L, -1)) {
    if (lua_type(L, -1) != LUA_TNUMBER || !std::isfinite(lua_tonumber(L, -1)))
      slotFail(slot, std::string("tem ") + name + " que não é um número");
    out = lua_tonumber(L, -1);
    if (*out < lo || *out > hi)
      slotFail(slot, std::string("tem ") + name + " fora do limite (" + formatNumber(lo) + " a " + formatNumber(hi) + ")");
  }
  lua_pop(L, 1);
  return out;
}

// A colour text. One that is not "#rrggbb" (a hand-edited scene, say) is
// kept: the material falls back as the editor's own materials do.
std::string colorField(const std::optional<std::string>& c, const std::string& slot, const char* name) {
  // Only the length is checked. An absent colour gives an empty text.
  if (c && c->size() > 64) slotFail(slot, std::string("tem ") + name + " grande demais");
  return c.value_or("");
}

bool doubleSide(lua_State* L, int t, const std::string& slot) {
  const auto side = optText(L, t, "side", slot);
  if (side && *side != "double" && *side != "front") slotFail(slot, "tem side que não é \"double\" nem \"front\"");
  // Absent or "front" means single-sided.
  return side && *side == "double";
}

bool flag(lua_State* L, int t, const char* name) {
  lua_getfield(L, t, name);
  // Any truthy Lua value sets the flag, so "no" and 0 count as on; only nil and false are off.
  const bool on = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return on;
}

int sideOf(lua_State* L, int i, const std::string& slot) {
  if (lua_type(L, i) != LUA_TNUMBER) slotFail(slot, "tem size que não é um número");
  const double d = lua_tonumber(L, i);
  // Written as a negated range test so NaN fails too. 512.5 fails because it is not whole.
  if (!(d >= 1 && d <= kMaxCanvasSide) || d != std::floor(d))
    slotFail(slot, "tem size fora do limite (1 a " + std::to_string(kMaxCanvasSide) + " pixels inteiros)");
  return static_cast<int>(d);
}

struct Reader {
  // Holds references to readSlotMaterials' arguments, so it must not outlive that call.
  lua_State* L;
  const std::shared_ptr<PackRuntime>& runtime;
  const std::string& kind;
  const Config& config;
  CachePtr cache;

  // The {id, cor, options} form; spec calls this only when index 1 is a text.
  MaterialSpec library(int t, const std::string& slot) {
    lua_rawgeti(L, t, 1);
    std::string id = lua_tostring(L, -1);
    lua_pop(L, 1);
    if (id.size() > 64) slotFail(slot, "tem um id grande demais");
    std::string color;
    if (lua_rawgeti(L, t, 2) == LUA_TSTRING) color = colorField(std::string(lua_tostring(L, -1)), slot, "cor");
    else if (!lua_isnil(L, -1)) slotFail(slot, "tem cor que não é um texto");
    lua_pop(L, 1);
    MaterialSpec s = MaterialSpec::library(std::move(id), std::move(color));
    lua_rawgeti(L, t, 3);
    if (lua_type(L, -1) == LUA_TTABLE) {
      pushPlainTable(L, -1);
      const int o = lua_gettop(L);
      // The options table takes side, opacity, glow and glowIntensity. A value at index 3 that is
      // neither a table nor nil fails.
      s.doubleSided = doubleSide(L, o, slot);
      s.opacity = optNum(L, o, "opacity", slot, 0, 1);
      if (auto g = optText(L, o, "glow", slot)) s.glow = colorField(g, slot, "glow");
      s.glowIntensity = optNum(L, o, "glowIntensity", slot, 0, 1000).value_or(0.4);
      lua_pop(L, 1);
    } else if (!lua_isnil(L, -1)) {
      slotFail(slot, "tem opções que não são uma tabela");
    }
    lua_pop(L, 1);
    return s;
  }

  MaterialSpec canvas(int t, const std::string& slot) {
    // size may be one number for a square or {width, height}. Without it the picture is 512×512.
    int width = 512, height = 512;
    if (lua_getfield(L, t, "size") == LUA_TTABLE) {
      lua_rawgeti(L, -1, 1);
      lua_rawgeti(L, -2, 2);
      width = sideOf(L, lua_gettop(L) - 1, slot);
      height = sideOf(L, lua_gettop(L), slot);
      lua_pop(L, 2);
    } else if (!lua_isnil(L, -1)) {
      width = height = sideOf(L, lua_gettop(L), slot);
    }
    lua_pop(L, 1);
    const auto roughness = optNum(L, t, "roughness", slot, 0, 1);
    const auto key = optText(L, t, "key", slot, 1000);
    const auto name = optText(L, t, "name", slot);
    auto fn = std::make_shared<CanvasFunction>();
    fn->runtime = runtime;
    lua_getfield(L, t, "canvas");
    // Pinned in the runtime's registry, so the function stays callable after the declaration table
    // is gone.
    fn->ref = runtime->ref(L, -1);
    lua_pop(L, 1);
    // With `key`, one picture serves every configuration; without it, the serialized config keeps
    // each configuration apart. Kind "rock", slot "top", key "v2" and size {128, 64} give
    // "rock|top|k:v2|128x64".
    const std::string pictureKey = kind + "|" + slot + "|" + (key ? "k:" + *key : "c:" + Value(config).serialize()) +
                                   "|" + std::to_string(width) + "x" + std::to_string(height);
    // On a hit the cached picture is copied out; otherwise it is painted, stored and then copied.
    // Errors go to the runtime's diagnostics as "pacote {id}: canvas: …" and are rethrown.
    CanvasDraw draw = [fn, cache = cache, pictureKey, width, height](Image& out) {
      if (ImagePtr hit = cache->find(pictureKey)) {
        out = *hit;
        return;
      }
      try {
        auto picture = std::make_shared<const Image>(paintPicture(*fn, width, height));
        cache->put(pictureKey, picture);
        out = *picture;
      } catch (const std::exception& e) {
        if (fn->runtime->diagnostics) fn->runtime->diagnostics("pacote " + fn->runtime->id() + ": canvas: " + e.what());
        throw;
      }
    };
    MaterialSpec s = MaterialSpec::canvas(std::move(draw), width, height, roughness);
    s.canvasKey = pictureKey;
    // The material's name defaults to the slot.
    s.named(name.value_or(slot));
    return s;
  }

  // Forms are tried in this order: a text at index 1 (library), canvas, glow (a lamp, intensity 2
  // by default), vertex, soil, clay. The first match wins, so {canvas = f, glow = "#ffffff"} is a
  // canvas. The comma expressions pop each getfield result before the next test.
  MaterialSpec spec(int index, const std::string& slot) {
    if (lua_type(L, index) != LUA_TTABLE) slotFail(slot, "não é uma tabela");
    pushPlainTable(L, index);
    const int t = lua_gettop(L);
    luaL_checkstack(L, 8, nullptr);
    MaterialSpec s;
    const int first = lua_rawgeti(L, t, 1);
    lua_pop(L, 1);
    if (first == LUA_TSTRING) {
      s = library(t, slot);
    } else if (lua_getfield(L, t, "canvas") != LUA_TNIL) {
      if (lua_type(L, -1) != LUA_TFUNCTION) slotFail(slot, "tem canvas que não é uma função");
      lua_pop(L, 1);
      s = canvas(t, slot);
    } else if (lua_pop(L, 1), lua_getfield(L, t, "glow") != LUA_TNIL) {
      lua_pop(L, 1);
      const std::string glow = colorField(optText(L, t, "glow", slot), slot, "glow");
      s = MaterialSpec::lamp(glow, optNum(L, t, "intensity", slot, 0, 1000).value_or(2));
    } else if (lua_pop(L, 1), flag(L, t, "vertex")) {
      s = MaterialSpec::vertex(optNum(L, t, "roughness", slot, 0, 1));
      s.doubleSided = doubleSide(L, t, slot);
      if (auto leaf = optText(L, t, "leaf", slot, 64)) s.withLeafTexture(*leaf);
      if (auto bark = optText(L, t, "bark", slot, 64)) {
        // bark must name one of kTextureSetIds. barkTile defaults to 1 and must lie within
        // 0.001..100.
        if (std::find(kTextureSetIds.begin(), kTextureSetIds.end(), *bark) == kTextureSetIds.end())
          slotFail(slot, "usa um conjunto de texturas desconhecido \"" + *bark + "\"");
        s.withBark(*bark, optNum(L, t, "barkTile", slot, 0.001, 100).value_or(1));
      }
      if (auto name = optText(L, t, "name", slot)) s.named(*name);
    } else if (flag(L, t, "soil")) {
      s = MaterialSpec::soil();
    } else if (lua_getfield(L, t, "clay") != LUA_TNIL) {
      lua_pop(L, 1);
      const std::string clay = colorField(optText(L, t, "clay", slot), slot, "clay");
      s = MaterialSpec::clay(clay, doubleSide(L, t, slot));
    } else {
      slotFail(slot, "não é uma forma conhecida ({id, cor}, glow, vertex, soil, clay ou canvas)");
    }
    // Drops the plain copy and everything above it, leaving the stack as it was on entry.
    lua_settop(L, t - 1);
    return s;
  }
};

}  // namespace

SlotMaterials readSlotMaterials(lua_State* L, int index, const std::shared_ptr<PackRuntime>& runtime,
                                const std::string& kind, const Config& config) {
  index = lua_absindex(L, index);
  luaL_checkstack(L, 10, nullptr);
  if (lua_isnil(L, index)) return {};
  if (lua_type(L, index) != LUA_TTABLE) fail(kWhat, "não devolveu uma tabela de materiais");
  pushPlainTable(L, index);
  const int t = lua_gettop(L);
  // The cache is fetched once, so every canvas in this read shares the runtime's cache.
  Reader reader{L, runtime, kind, config, cacheOf(L)};

  // The slots in the table's own order (an ordered record's), else by name.
  std::vector<std::string> keys;
  auto note = [&](int k) {
    if (lua_type(L, k) != LUA_TSTRING) fail(kWhat, "chave de material que não é um texto");
    // Counted as keys arrive, so a table with more than kMaxMaterialSlots keys fails on the first
    // extra one.
    if (keys.size() >= static_cast<std::size_t>(kMaxMaterialSlots))
      fail(kWhat, "materiais demais (máximo " + std::to_string(kMaxMaterialSlots) + ")");
    keys.emplace_back(lua_tostring(L, k));
  };
  // A table with __pairs (an ordered record) is walked through it, keeping its key order. lua_next
  // visits a plain table in no set order, so those keys are sorted by name.
  if (luaL_getmetafield(L, t, "__pairs") != LUA_TNIL) {
    lua_pushvalue(L, t);
    // __pairs(t) returns the iterator, its state and the first control key.
    lua_call(L, 1, 3);  // next, state, key
    const int it = lua_gettop(L) - 2;
    for (;;) {
      lua_pushvalue(L, it);
      lua_pushvalue(L, it + 1);
      lua_pushvalue(L, it + 2);
      // Each step calls next(state, key) and gets back a key and a value. A nil key ends the walk,
      // and otherwise the new key becomes the control value for the next call.
      lua_call(L, 2, 2);
      if (lua_isnil(L, -2)) {
        lua_pop(L, 2);
        break;
      }
      note(lua_gettop(L) - 1);
      lua_pop(L, 1);
      lua_replace(L, it + 2);
    }
    lua_settop(L, t);
  } else {
    lua_pushnil(L);
    while (lua_next(L, t)) {
      lua_pop(L, 1);
      note(lua_gettop(L));
    }
    std::sort(keys.begin(), keys.end());
  }

  SlotMaterials out;
  for (const std::string& slot : keys) {
    lua_pushlstring(L, slot.data(), slot.size());
    // rawget bypasses any __index, so only keys actually stored are read.
    lua_rawget(L, t);
    out.emplace_back(slot, reader.spec(lua_gettop(L), slot));
    lua_settop(L, t);
  }
  lua_settop(L, t - 1);
  return out;
}

// Counts the pictures this runtime has actually painted, cache hits excluded. It creates the cache
// if none exists yet.
std::size_t paintedCanvasCount(const std::shared_ptr<PackRuntime>& runtime) {
  std::size_t n = 0;
  runtime->protect([&](lua_State* L) { n = cacheOf(L)->painted; });
  return n;
}

}  // namespace mobris
