#include "export/blend_request.h"

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

namespace mobris {

namespace {

using ojson = nlohmann::ordered_json;

// Whole numbers are written without a fraction ("0", not "0.0"), as a browser
// would write them; anything not finite becomes null.
ojson number(double v) {
  if (!std::isfinite(v)) return nullptr;
  if (v == std::floor(v) && std::fabs(v) < 9.0e15) return static_cast<std::int64_t>(v);
  return v;
}

ojson vec(const std::array<double, 3>& v) {
  return ojson::array({number(v[0]), number(v[1]), number(v[2])});
}

// Base letters of the precomposed Latin letters whose canonical decomposition is
// an ASCII letter followed by combining marks; '.' marks the others.
// U+00C0 to U+024F:
constexpr const char* kLatinA =
    "AAAAAA.CEEEEIIII.NOOOOO..UUUUY..aaaaaa.ceeeeiiii.nooooo..uuuuy.y"
    "AaAaAaCcCcCcCcDd..EeEeEeEeEeGgGgGgGgHh..IiIiIiIiI...JjKk.LlLlLl."
    "...NnNnNn...OoOoOo..RrRrRrSsSsSsSsTtTt..UuUuUuUuUuUuWwYyYZzZzZz."
    "................................Oo.............Uu..............."
    ".............AaIiOoUuUuUuUuUu.AaAa....GgKkOoOo..j...Gg..NnAa...."
    "AaAaEeEeIiIiOoOoRrRrUuUuSsTt..Hh......AaEeOoOoOoOoYy............"
    "................";
// U+1E00 to U+1EFF:
constexpr const char* kLatinB =
    "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMm"
    "MmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRrSsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVv"
    "WwWwWwWwWwXxXxYyZzZzZzhtwy......AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEe"
    "EeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOoOoOoUuUuUuUuUuUuUuYyYyYyYy......";

// The ASCII base letter of a decomposable Latin letter, or 0.
char latinBase(char32_t cp) {
  char c = '.';
  if (cp >= 0xC0 && cp <= 0x24F) c = kLatinA[cp - 0xC0];
  else if (cp >= 0x1E00 && cp <= 0x1EFF) c = kLatinB[cp - 0x1E00];
  else if (cp == 0x212A) c = 'K';  // Kelvin sign
  else if (cp == 0x212B) c = 'A';  // Angstrom sign
  return c == '.' ? 0 : c;
}

// Next code point of a UTF-8 text; an invalid byte counts as one code point
// 0xFFFD of length one.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 1) {
    ++i;
    return b;
  }
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

bool stemChar(char32_t cp) {
  return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
         cp == '_' || cp == '-';
}

}  // namespace

std::string studioDescriptionJson(const StudioInput& in) {
  StudioLighting st = studioLighting(in.box, in.envIntensity);
  ojson j;
  j["name"] = in.name;
  ojson cam;
  cam["position"] = vec(in.camera.position);
  cam["target"] = vec(in.camera.target);
  cam["fov"] = number(in.camera.fov);
  cam["aspect"] = number(in.camera.aspect);
  j["camera"] = std::move(cam);
  ojson lights = ojson::array();
  for (const StudioLight& l : st.lights) {
    ojson o;
    o["name"] = l.name;
    o["position"] = vec(l.position);
    o["intensity"] = number(l.intensity);
    o["color"] = l.colorText;
    if (l.castShadow) o["shadow"] = true;
    lights.push_back(std::move(o));
  }
  j["lights"] = std::move(lights);
  j["ambient"] = number(st.ambient);
  ojson env;
  env["hdri"] = st.env.file;
  env["intensity"] = number(st.env.intensity);
  j["env"] = std::move(env);
  ojson backdrop = ojson::array();
  for (const GradientStop& stop : st.backdrop.stops) backdrop.push_back(std::string(stop.color));
  j["backdrop"] = std::move(backdrop);
  ojson floor;
  floor["y"] = number(st.y0);
  floor["size"] = number(st.size);
  j["floor"] = std::move(floor);
  j["objects"] = in.objects;
  // Names come from the user: never let a broken byte stop the export.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Bytes frameBlendRequest(std::string_view header, const Bytes& glb) {
  Bytes body;
  body.reserve(4 + header.size() + glb.size());
  auto n = static_cast<std::uint32_t>(header.size());
  for (int k = 0; k < 4; ++k) body.push_back(static_cast<unsigned char>((n >> (8 * k)) & 0xFF));
  body.insert(body.end(), header.begin(), header.end());
  body.insert(body.end(), glb.begin(), glb.end());
  return body;
}

std::string exportFileStem(std::string_view name) {
  std::string out;
  bool pendingDash = false;  // a run of other characters is in progress
  std::size_t i = 0;
  while (i < name.size()) {
    char32_t cp = nextCodePoint(name, i);
    if (cp >= 0x300 && cp <= 0x36F) continue;  // combining marks vanish
    if (char base = latinBase(cp)) cp = static_cast<unsigned char>(base);
    if (stemChar(cp)) {
      if (pendingDash) out.push_back('-');
      pendingDash = false;
      out.push_back(static_cast<char>(cp));
    } else {
      pendingDash = true;
    }
  }
  if (pendingDash) out.push_back('-');
  if (!out.empty() && out.front() == '-') out.erase(out.begin());
  if (!out.empty() && out.back() == '-') out.pop_back();
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out.empty() ? "mobris" : out;
}

std::string blendExportName(BlendScope scope, const std::vector<std::string>& rootNames) {
  if (scope == BlendScope::Scene) return "Cena";
  if (rootNames.size() == 1) return rootNames.front();
  return "Seleção";
}

BlendRequest makeBlendRequest(const StudioInput& input, const Bytes& glb) {
  BlendRequest r;
  r.body = frameBlendRequest(studioDescriptionJson(input), glb);
  r.fileName = exportFileStem(input.name) + ".blend";
  return r;
}

}  // namespace mobris
