// Foliage plants: costela, ficus, rafis, espada, jiboia, samambaia, zamioculca.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "generators/plant/plant_species.h"
#include "procedural/rounding.h"
#include "procedural/portable_math.h"

namespace mobris::plant {

namespace {

// Kept as a double so that angle arithmetic such as 2·kPi·i / n stays in floating point.
constexpr double kPi = std::numbers::pi;
const Vec3 kUp{0, 1, 0};
const Vec3 kDown{0, -1, 0};

// Builds the name a sub-stream is forked under, e.g. name("folha", 3) gives "folha3"; the growth
// code forks one stream per leaf, frond, stalk, cane or stem this way.
std::string name(std::string_view prefix, int i) { return std::string(prefix) + std::to_string(i); }

// Whether the variant of the config is v.
bool is(const Config& c, std::string_view v) { return c.str("variant") == v; }

// Forwards to fieldSection so that each species' panel layout reads as a list of section(title,
// fields) calls.
PanelSection section(std::string title, std::vector<SchemaField> fields) {
  return fieldSection(std::move(title), std::move(fields));
}

}  // namespace

// ---------------------------------------------------------------------------

Species costelaSpecies() {
  Species s;
  s.id = "costela";
  s.label = "Costela-de-adão";
  s.variants = {{"deliciosa", "Deliciosa"}, {"adansonii", "Adansonii"}};
  s.gloss = 0.55;
  s.leafTex = "costela";
  // Rolls a random config; a null variant pointer means the variant is drawn too, deliciosa three
  // times as often as adansonii, and every later range depends on that choice.
  s.roll = [](Rng& r, const std::string* v) {
    const std::string variant = v ? *v : r.weighted<std::string>({{"deliciosa", 3}, {"adansonii", 1}});
    const bool D = variant == "deliciosa";
    Config c;
    c.set("variant", variant);
    c.set("height", D ? U(r, 0.5, 0.95) : U(r, 0.3, 0.55));
    c.set("leaves", D ? r.integer(5, 10) : r.integer(9, 16));
    c.set("leafSize", D ? U(r, 0.22, 0.38) : U(r, 0.12, 0.18));
    // Adansonii always gets zero splits, so grow takes its unsplit path: six hole columns per side
    // and one leaf segment.
    c.set("splits", D ? r.integer(4, 7) : 0);
    c.set("splitDepth", U(r, 0.25, 0.5));
    // Adansonii's holes range starts at 0.7, higher than deliciosa's, so more of its hole columns
    // are flagged in grow.
    c.set("holes", D ? U(r, 0.2, 0.9) : U(r, 0.7, 1));
    c.set("spread", U(r, 0.5, 1));
    c.set("droop", U(r, 0.3, 0.8));
    c.set("color", pickColor(r, {"#2f6b34", "#2a5d2e", "#3a7a3a", "#245a33", "#356f2c"}));
    return c;
  };
  // Each leaf is a tapering stalk tube followed by a heart-shaped sheet at the stalk tip; leaf k
  // draws only from F, forked by its name.
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    const Rgb c = colorOf(cfg, "color", "#2f6b34");
    const double height = cfg.num("height", 0.6), leaves = cfg.num("leaves", 6), leafSize = cfg.num("leafSize", 0.3);
    const double splits = cfg.num("splits", 0), splitDepth = cfg.num("splitDepth", 0.3);
    const double holes = cfg.num("holes", 0.5), spread = cfg.num("spread", 0.7), droop = cfg.num("droop", 0.5);
    // S is at least 1 even when splits is 0, so it can still serve as a multiplier and segment
    // count.
    const int S = std::max(1, count(splits, 0, 64));
    const bool split = splits >= 1;
    // H is the number of hole columns per leaf side: one per split segment when split, otherwise a
    // fixed 6.
    const int H = split ? S : 6;
    const HeartShape heart = heartShape(0.14);
    const int n = count(leaves, 0, 64);
    for (int k = 0; k < n; ++k) {
      Rng F = M.fork(name("folha", k));
      // Fraction of the way through the leaf order; with 6 leaves, k = 0 gives 0.083 and k = 5
      // gives 0.917.
      const double f = (k + 0.5) / leaves;
      const double a = k * kGolden + F.range(-0.3, 0.3);
      // Later leaves tilt further from vertical: f = 0.5 gives 0.5^0.8 ≈ 0.574, lerp(0.12, 1.05,
      // 0.574) ≈ 0.654 rad, then scaled by spread.
      const double m = lerp(0.12, 1.05, spow(f, 0.8)) * spread;
      const double h = leafSize * F.range(0.7, 1.1);
      const double stalkLen = height * F.range(0.55, 0.85);
      // Ten steps give eleven points, so stalk[10] below is the tip; the droop grows with the tilt
      // m, so flatter stalks sag more.
      const auto stalk = grow(around(a, 0.01), polar(a, m), stalkLen, 10, 0.45 * m);
      TubeOptions t;
      t.sides = 5;
      t.color = solid(c * 0.85);
      t.mat = "leaf";
      // The stalk radius tapers from 12 mm to 6 mm at a leaf size of 0.3 m and scales linearly
      // with the leaf size h.
      tube(mesh, stalk, [h](double x) { return lerp(0.012, 0.006, x) * h / 0.3; }, t);
      // The leaf axis starts from the stalk's last segment, then is pulled down by 1.3·droop and
      // outward by 0.3 along the stalk azimuth before normalizing.
      const Vec3 dir = normalize(normalize(stalk[10] - stalk[9]) + kDown * (1.3 * droop) + around(a) * 0.3);
      // One flag per hole column per leaf side, all drawn before the leaf is built; each is set
      // when F.next() falls below holes.
      std::vector<bool> flags[2];
      for (int side = 0; side < 2; ++side)
        for (int j = 0; j < H; ++j) flags[side].push_back(F.next() < holes);
      const double x = F.range(0.85, 1.12);
      LeafOptions o;
      o.L = h;
      o.W = 0.86 * h;
      o.shape = heart.shape;
      o.inner = heart.inner;
      o.u0 = heart.u0;
      o.nu = split ? 6 * S : 28;
      o.nv = 6;
      o.fold = 0.12;
      o.curl = 0.22;
      o.bend = 0.25 + 0.4 * droop;
      o.segs = split ? S : 1;
      o.splitStart = splitDepth;
      o.gap = 0.42;
      // Split leaves keep their holes in the band before the split starts (centre 0.55·splitDepth,
      // half-height 0.11); unsplit leaves use a wider band at 0.45.
      const double centre = split ? 0.55 * splitDepth : 0.45, half = split ? 0.11 : 0.2;
      o.hole = [H, flags, centre, half](double u, double v, int side) {
        // j is the column that u falls in, clamped so that u = 1 does not index past H − 1.
        const int j = std::min(H - 1, static_cast<int>(std::floor(u * H)));
        // No holes near the base (u < 0.2) or the tip (u > 0.9); a negative side reads the first
        // flag row and any other side the second.
        if (u < 0.2 || u > 0.9 || j < 0 || !flags[side < 0 ? 0 : 1][j]) return false;
        // aa is the offset from the column centre in column widths, from −0.5 to 0.5; with H = 6,
        // u = 0.583 gives aa = 0.
        const double aa = u * H - j - 0.5;
        // Ellipse test: a half-width of 0.3 columns along u and half along v. At aa = 0 the hole
        // spans |v − centre| < half; at aa = ±0.5 the u term alone is 2.78, so column borders are
        // never cut.
        return (aa / 0.3) * (aa / 0.3) + ((v - centre) / half) * ((v - centre) / half) < 1;
      };
      // The leaf is lightened up to 1.175× near the midrib (v = 0), fading with exp(−26v), and
      // darkened by up to 12% toward the edge; x varies the shade per leaf.
      o.color = [c, x](double, double v, int) { return lerp(c, c * 1.35, 0.5 * pmath::exp(-26 * v)) * x * (1 - 0.12 * v); };
      // The leaf sits at the stalk tip; the up hint leans outward along the azimuth so the blade
      // faces up and out.
      leaf(mesh, frame(stalk[10], dir, around(a) * 0.6 + kUp), o);
    }
    return 0.06;
  };
  s.sections = {
      section("Planta", {plantSlider("height", "Altura", 0.2, 1.4, 0.01, "m"),
                         plantSlider("leaves", "Folhas", 2, 20, 1), plantSlider("spread", "Abertura", 0.2, 1.3)}),
      section("Folha", {plantSlider("leafSize", "Tamanho", 0.08, 0.5, 0.01, "m"),
                        plantSlider("splits", "Rasgos por lado", 0, 9, 1),
                        plantSlider("splitDepth", "Início do rasgo", 0.15, 0.8, 0.01, "",
                                    [](const Config& c) { return c.num("splits") >= 1; }),
                        plantSlider("holes", "Furos", 0, 1), plantSlider("droop", "Caimento", 0, 1.2),
                        plantColor("color", "Cor")})};
  return s;
}

// ---------------------------------------------------------------------------

Species espadaSpecies() {
  Species s;
  s.id = "espada";
  s.label = "Espada-de-são-jorge";
  s.variants = {{"alta", "Alta"}, {"roseta", "Roseta (hahnii)"}};
  s.gloss = 0.55;
  s.leafTex = "espada";
  // The variant is drawn when not given, alta three times as often as roseta; roseta gets short,
  // wide-spread rosettes.
  s.roll = [](Rng& r, const std::string* v) {
    const std::string variant = v ? *v : r.weighted<std::string>({{"alta", 3}, {"roseta", 1}});
    const bool A = variant == "alta";
    Config c;
    c.set("variant", variant);
    c.set("height", A ? U(r, 0.45, 1) : U(r, 0.12, 0.22));
    c.set("leaves", A ? r.integer(5, 13) : r.integer(8, 16));
    c.set("width", A ? U(r, 0.05, 0.085, 0.005) : U(r, 0.045, 0.07, 0.005));
    c.set("spread", A ? U(r, 0.1, 0.4) : U(r, 0.7, 1.2));
    c.set("twist", U(r, 0, 0.9));
    c.set("bands", U(r, 0.3, 1));
    // The yellow margin is present in about 60% of the rolls that use this boolean draw; otherwise
    // margin is 0 and grow paints no edge.
    c.set("margin", r.boolean(0.6) ? U(r, 0.12, 0.25) : 0.0);
    c.set("color", pickColor(r, {"#2c5a38", "#2a5234", "#345f3a", "#27492f"}));
    c.set("color2", pickColor(r, {"#d8c95a", "#e2d67a", "#c9c06a"}));
    return c;
  };
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    const bool A = is(cfg, "alta");
    const Rgb c = colorOf(cfg, "color", "#2c5a38");
    // The stripe colour is the leaf green moved 60% of the way toward a fixed grey-green.
    const Rgb band = lerp(c, hex("#8fa88a"), 0.6);
    const Rgb edge = colorOf(cfg, "color2", "#d8c95a");
    const double height = cfg.num("height", 0.6), width = cfg.num("width", 0.06), spread = cfg.num("spread", 0.3);
    const double twist = cfg.num("twist", 0.3), bands = cfg.num("bands", 0.5), margin = cfg.num("margin", 0);
    const int n = count(cfg.num("leaves", 8), 0, 64);
    // Blade profile: 0.53 at the base, reaching 1.02 at u = 0.25 (the linear ramp saturates
    // there), then tapering as √(1−u) to a point at u = 1.
    auto shape = [](double u) { return std::min(1.0, 0.45 + 2.2 * u) * spow(1 - u, 0.5) * 1.18; };
    for (int k = 0; k < n; ++k) {
      Rng F = M.fork(name("folha", k));
      const double l = (k + 0.5) / n;
      const double a = k * kGolden + F.range(-0.3, 0.3);
      const Vec3 d = around(a);
      // The tilt from vertical grows with leaf order; e.g. spread 0.3, l = 0.9 and a draw of 0.9
      // give 0.3·0.925·0.9·0.6 ≈ 0.15 rad.
      const Vec3 dir = polar(a, spread * (0.25 + 0.75 * l) * F.range(0.7, 1.1) * 0.6);
      // Alta leaves get a random length of 0.5 to 1 × height; roseta leaves lengthen steadily from
      // 0.6 to 1 × height with leaf order.
      const double p = height * (A ? F.range(0.5, 1) : lerp(0.6, 1, l));
      // A per-leaf noise seed, so each blade gets its own stripe pattern.
      const double q = F.integer(0, 9999);
      LeafOptions o;
      o.L = p;
      o.W = width * F.range(0.85, 1.1);
      o.shape = shape;
      o.nu = 16;
      o.nv = 4;
      o.fold = 0.3;
      o.bend = F.range(-0.15, 0.25) * (A ? 1 : 2.5);
      o.twist = F.range(-1, 1) * twist;
      o.wave = 0.03;
      o.waveFreq = 2;
      // Captures by value (c, band, edge, margin, bands, p, q), since the function is called while
      // the leaf is built.
      o.color = [=](double u, double v, int) {
        if (margin > 0 && v > 1 - margin) return edge;
        // The noise frequency along the blade is 28·p, proportional to the leaf length, so the
        // stripe spacing stays about the same on long and short leaves; bands scales how strongly
        // stripes show.
        return lerp(c, band, smoothstep(0.42, 0.6, noise3(28 * p * u, 1.2 * v, 0, q)) * bands);
      };
      // Leaf k's base sits 0.012·√k from the centre along its azimuth, spreading the rosette base
      // outward; the up hint −d points back toward the centre.
      leaf(mesh, frame(d * (0.012 * std::sqrt(static_cast<double>(k))), dir, -d), o);
    }
    // Reported value 0.03 + 0.012·√n; for n = 8 that is ≈ 0.064, which exceeds the outermost leaf
    // base offset, 0.012·√7 ≈ 0.032.
    return 0.03 + 0.012 * std::sqrt(static_cast<double>(n));
  };
  s.sections = {
      section("Planta", {plantSlider("height", "Altura", 0.08, 1.4, 0.01, "m"),
                         plantSlider("leaves", "Folhas", 2, 24, 1),
                         plantSlider("width", "Largura da folha", 0.02, 0.12, 0.005, "m"),
                         plantSlider("spread", "Abertura", 0, 1.5), plantSlider("twist", "Torção", 0, 2)}),
      section("Cor", {plantSlider("bands", "Listras", 0, 1), plantSlider("margin", "Borda amarela", 0, 0.4),
                      plantColor("color", "Verde"),
                      plantColor("color2", "Borda", [](const Config& c) { return c.num("margin") > 0; })})};
  return s;
}

// ---------------------------------------------------------------------------

namespace {

// Shared state for growing jiboia leaves: the mesh to write into, the green and variegation
// colours, and the sizing used by along and nodeLeaf.
struct Jiboia {
  PlantMesh& mesh;
  Rgb c, c2;
  double variegation, leafSize, gap;

  // Builds one node: a short petiole from P and a heart leaf at its tip; sigma (±1) picks which
  // side of the vine the petiole turns to.
  void nodeLeaf(Rng& F, Vec3 P, Vec3 T, Vec3 d, double f, int sigma) const {
    // Sideways across the vine (cross of tangent and outward) plus half the outward direction; if
    // T and d are parallel, the cross term vanishes and m is just d.
    const Vec3 m = normalize(cross(T, d) * sigma + d * 0.5);
    // Three steps give four points, so petiole[3] is its tip; the upward 0.4 lifts the petiole
    // before the 0.5 droop bends it.
    const auto petiole = grow(P, m + kUp * 0.4, 0.45 * f, 3, 0.5);
    TubeOptions t;
    t.sides = 4;
    t.color = solid(c * 0.9);
    t.mat = "leaf";
    // No start cap: the petiole starts on the vine surface.
    t.capStart = false;
    tube(mesh, petiole, 0.0016, t);
    const double q = F.integer(0, 9999);
    const double x = F.range(0.88, 1.1);
    const HeartShape heart = heartShape(0.12);
    LeafOptions o;
    o.L = f;
    o.W = 0.78 * f;
    o.shape = heart.shape;
    o.inner = heart.inner;
    o.u0 = heart.u0;
    o.nu = 7;
    o.nv = 2;
    o.fold = 0.16;
    o.curl = 0.2;
    o.bend = 0.3;
    // Copied into locals so that the colour function captures values rather than this Jiboia
    // object.
    const Rgb c0 = c, c1 = c2;
    const double var = variegation;
    o.color = [c0, c1, var, x, q](double u, double v, int side) {
      const Rgb base = lerp(c0, c0 * 1.4, 0.5 * pmath::exp(-20 * v)) * x;
      // The negated test also returns the plain green when variegation is NaN.
      if (!(var > 0)) return base;
      // Threshold on the noise: variegation 0.5 gives t = 0.725, so the cream colour fades in for
      // noise between 0.665 and 0.785; at 1 the threshold drops to 0.45 and more of the leaf is
      // cream.
      const double t = 1 - 0.55 * var;
      // Multiplying v by side samples the two leaf halves from different noise rows, so the
      // patches are not mirrored across the midrib.
      return lerp(base, c1, smoothstep(t - 0.06, t + 0.06, noise3(4 * u, 2.5 * v * side + 3, 0, q)));
    };
    // The leaf axis leans outward and hangs down (−0.75 y) from the petiole tip, with an up hint
    // tilted outward.
    leaf(mesh, frame(petiole[3], d * 0.7 + m * 0.4 + kDown * 0.75, d + kUp * 0.5), o);
  }

  // Spaces leaves evenly along the path V: one per gap of the given length len; outward(s) and
  // z(s) give the facing direction and a size factor at position s.
  void along(Rng& F, const std::vector<Vec3>& V, const std::function<Vec3(double)>& outward, double len,
             const std::function<double(double)>& z) const {
    // Leaf count is floor(len / gap), e.g. 0.6 m / 0.05 m = 12 leaves at s = 1/24, 3/24, …; it is
    // capped at 4000, and non-finite or zero results fall back to one leaf.
    const double raw = std::floor(len / gap);
    const int n = std::max(1, static_cast<int>(std::isfinite(raw) ? std::min(raw, 4000.0) : 1));
    for (int i = 0; i < n; ++i) {
      const double s = (i + 0.5) / n;
      const Sample at = sampleAt(V, s);
      const double size = leafSize * z(s) * F.range(0.8, 1.1);
      // Alternating sigma puts successive leaves on opposite sides of the vine.
      nodeLeaf(F, at.point, at.tangent, outward(s), size, i % 2 == 0 ? -1 : 1);
    }
  }
};

}  // namespace

Species jiboiaSpecies() {
  Species s;
  s.id = "jiboia";
  s.label = "Jiboia";
  s.variants = {{"pendente", "Pendente"}, {"tutor", "No tutor"}};
  s.gloss = 0.5;
  s.leafTex = "jiboia";
  s.roll = [](Rng& r, const std::string* v) {
    const std::string variant = v ? *v : r.weighted<std::string>({{"pendente", 3}, {"tutor", 1}});
    const bool T = variant == "tutor";
    Config c;
    c.set("variant", variant);
    c.set("height", T ? U(r, 0.5, 1) : U(r, 0.3, 0.9));
    c.set("vines", T ? r.integer(3, 5) : r.integer(5, 11));
    c.set("spread", U(r, 0.07, 0.13));
    c.set("leafSize", T ? U(r, 0.09, 0.14) : U(r, 0.06, 0.1));
    c.set("gap", U(r, 0.04, 0.065, 0.005));
    c.set("variegation", r.boolean(0.7) ? U(r, 0.2, 0.8) : 0.0);
    c.set("color", pickColor(r, {"#3f8a3a", "#357a35", "#4b9440", "#8fc23f"}));
    c.set("color2", pickColor(r, {"#e8dc8a", "#f1ecc8", "#d9d36a"}));
    return c;
  };
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    // gap is kept at 5 mm or more so that len / gap in along cannot blow up.
    Jiboia j{mesh,
             colorOf(cfg, "color", "#3f8a3a"),
             colorOf(cfg, "color2", "#e8dc8a"),
             cfg.num("variegation", 0),
             cfg.num("leafSize", 0.08),
             std::max(0.005, cfg.num("gap", 0.05))};
    const double height = cfg.num("height", 0.6), vinesRaw = cfg.num("vines", 5), spread = cfg.num("spread", 0.1);
    const int vines = count(vinesRaw, 0, 64);
    // Tutor variant: a pole with vines spiralling up it; this branch returns early, so the
    // pendente code below never runs for it.
    if (is(cfg, "tutor")) {
      TubeOptions pole;
      pole.sides = 10;
      // Bark-brown pole, brightness varied between 0.8× and 1.2× by noise over angle and height.
      pole.color = [](double t, double angle, int) {
        return hex("#6b4a30") * (0.8 + 0.4 * noise3(3 * angle, 60 * t, 0, 7));
      };
      tube(mesh, {{0, 0, 0}, {0, height, 0}}, 0.022, pole);
      for (int i = 0; i < vines; ++i) {
        Rng F = M.fork(name("ramo", i));
        // Start azimuth 2π·i / vinesRaw, so the helices begin evenly around the pole.
        const double o = 2 * kPi * i / vinesRaw;
        const double w = F.range(0.8, 1.6);
        const double climb = height * F.range(0.75, 1.02);
        std::vector<Vec3> helix;
        // A 41-point helix of radius 0.03 m that makes w turns while rising to climb; e.g. w = 1
        // wraps exactly once around the pole.
        for (int k = 0; k <= 40; ++k) helix.push_back(around(o + (k / 40.0) * w * 2 * kPi, 0.03, (k / 40.0) * climb));
        TubeOptions t;
        t.sides = 5;
        t.color = solid(j.c * 0.8);
        t.mat = "leaf";
        tube(mesh, helix, 0.003, t);
        // The leaf count comes from 1.2 × climb; leaves face outward along the helix azimuth at s
        // and grow from 0.75× to 1.1× the leaf size toward the top.
        j.along(F, helix, [o, w](double s) { return around(o + s * w * 2 * kPi); }, 1.2 * climb,
                [](double s) { return lerp(0.75, 1.1, s); });
      }
      return 0.05;
    }
    {
      Rng F = M.fork("topo");
      // Three short crown shoots per vine on golden-angle azimuths, each ending in one leaf, to
      // fill the centre of the pot.
      for (int k = 0; k < 3 * vines; ++k) {
        const double a = k * kGolden;
        const double tilt = F.range(0.2, 1.1);
        // Four steps give five points, so shoot[4] is the tip used below.
        const auto shoot = grow({0, 0.01, 0}, polar(a, tilt), spread * F.range(0.5, 1.1), 4, 0.4);
        TubeOptions t;
        t.sides = 4;
        t.color = solid(j.c * 0.8);
        t.mat = "leaf";
        t.capStart = false;
        tube(mesh, shoot, 0.0022, t);
        const double size = j.leafSize * F.range(0.8, 1.15);
        j.nodeLeaf(F, shoot[4], normalize(shoot[4] - shoot[3]), around(a), size, k % 2 == 0 ? -1 : 1);
      }
    }
    for (int i = 0; i < vines; ++i) {
      Rng F = M.fork(name("ramo", i));
      // The vine's outward direction: evenly spaced azimuths plus up to ±0.3 rad jitter.
      const Vec3 o = around(2 * kPi * i / vinesRaw + F.range(-0.3, 0.3));
      // The rim part: six steps (seven points) going outward and slightly up over the pot edge,
      // sagging with droop 0.5.
      const auto rim = grow({0, 0.01, 0}, o + kUp * 0.35, spread * F.range(0.9, 1.15), 6, 0.5);
      // Every third vine (i = 2, 5, 8, …) stays short at 0.15 × height; the others hang 0.45 to 1
      // × height.
      const double c = i % 3 == 2 ? 0.15 * height : height * F.range(0.45, 1);
      // About one step per 35 mm of hang, at least 5 and at most 4000; e.g. c = 0.6 gives 17.14,
      // rounded to 17.
      const int steps = std::max(5, static_cast<int>(std::min(roundHalfUp(c / 0.035), 4000.0)));
      // The hang continues from the rim tip in the rim's last direction; the strong droop of 3
      // pulls it downward, and wobble 0.5 draws its jitter from F.
      const auto hang = grow(rim[6], rim[6] - rim[5], c, steps, 3, 0.5, &F);
      std::vector<Vec3> vine = rim;
      // hang[0] is the rim tip itself, so it is skipped to avoid a repeated point in the joined
      // vine.
      vine.insert(vine.end(), hang.begin() + 1, hang.end());
      TubeOptions t;
      t.sides = 4;
      t.color = solid(j.c * 0.8);
      t.mat = "leaf";
      tube(mesh, vine, 0.0028, t);
      // The leaf count is based on spread + c, roughly the rim length plus the hang length; leaves
      // shrink from 1.05× to 0.6× toward the free end.
      j.along(F, vine, [o](double) { return o; }, spread + c, [](double s) { return lerp(1.05, 0.6, s); });
    }
    return spread;
  };
  s.sections = {
      section("Planta", {plantSlider("height", "Comprimento", 0.15, 1.6, 0.01, "m"),
                         plantSlider("vines", "Ramos", 1, 18, 1),
                         plantSlider("spread", "Raio do vaso", 0.04, 0.25, 0.01, "m", variantIs({"pendente"})),
                         plantSlider("gap", "Distância entre folhas", 0.025, 0.12, 0.005, "m")}),
      section("Folha", {plantSlider("leafSize", "Tamanho", 0.03, 0.2, 0.01, "m"),
                        plantSlider("variegation", "Manchas", 0, 1), plantColor("color", "Verde"),
                        plantColor("color2", "Manchas", [](const Config& c) { return c.num("variegation") > 0; })})};
  return s;
}

// ---------------------------------------------------------------------------

Species samambaiaSpecies() {
  Species s;
  s.id = "samambaia";
  s.label = "Samambaia";
  s.variants = {{"americana", "Americana"}};
  s.gloss = 0.6;
  s.leafTex = "samambaia";
  s.roll = [](Rng& r, const std::string*) {
    Config c;
    c.set("variant", "americana");
    c.set("height", U(r, 0.3, 0.7));
    c.set("fronds", r.integer(28, 55));
    c.set("pairs", r.integer(18, 30));
    c.set("pinna", U(r, 0.055, 0.085, 0.005));
    c.set("droop", U(r, 0.4, 1.1));
    c.set("color", pickColor(r, {"#4c9a3c", "#3f8a35", "#5aa845", "#3a7d3a"}));
    return c;
  };
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    const Rgb color = colorOf(cfg, "color", "#4c9a3c");
    const double height = cfg.num("height", 0.5), pinna = cfg.num("pinna", 0.07), droop = cfg.num("droop", 0.7);
    const int n = count(cfg.num("fronds", 30), 0, 200), m = count(cfg.num("pairs", 20), 0, 200);
    // Pinna profile: about 0.63 at the base (u = 0 evaluates sin(π·0.08^0.7) ≈ 0.51, then ^0.7),
    // widest near u ≈ 0.32, and pointed at u = 1.
    auto shape = [](double u) { return spow(pmath::sin(kPi * spow(0.92 * u + 0.08, 0.7)), 0.7); };
    for (int k = 0; k < n; ++k) {
      Rng F = M.fork(name("fronde", k));
      const double c = (k + 0.5) / n;
      const double a = k * kGolden + F.range(-0.3, 0.3);
      // Tilt from vertical runs from 0.15 rad for the first frond to 1.3 rad for the last, so
      // later fronds open outward.
      const double t = lerp(0.15, 1.3, spow(c, 0.8));
      const double d = height * lerp(0.55, 1, c) * F.range(0.8, 1.1);
      // The droop grows with the tilt, so flatter fronds arch down more.
      const auto rachis = grow(around(a, 0.008), polar(a, t), d, 10, droop * (0.5 + 0.6 * t));
      // Inner fronds are tinted up to 1.2× and outer ones down to 0.85×, with a ±8% random shade.
      const Rgb p = color * lerp(1.2, 0.85, c) * F.range(0.92, 1.08);
      TubeOptions o;
      o.sides = 3;
      o.color = solid(p * 0.7);
      o.mat = "leaf";
      // The rachis is left open at both ends.
      o.capStart = o.capEnd = false;
      tube(mesh, rachis, [](double x) { return lerp(0.0022, 0.0006, x); }, o);
      // The horizontal direction across the frond's azimuth: around(a) is (cos a, 0, sin a), and
      // this vector is perpendicular to it.
      const Vec3 w{-pmath::sin(a), 0, pmath::cos(a)};
      for (int j = 0; j < m; ++j) {
        // Pinna pairs start at 7% along the rachis, leaving a bare stem at the base.
        const double sj = lerp(0.07, 1, (j + 0.5) / m);
        const Sample at = sampleAt(rachis, sj);
        // Normal to the plane spanned by the frond's side direction and its tangent; used below as
        // each pinna's up hint.
        const Vec3 q = cross(w, at.tangent);
        // Pinna length scales with the frond length relative to 0.5 m and peaks where sj^0.55 =
        // 0.5, i.e. sj ≈ 0.28; e.g. pinna 0.07 and d = 0.5 give 0.07 m there and 0 at the tip.
        const double z = pinna * (d / 0.5) * spow(pmath::sin(kPi * spow(sj, 0.55)), 0.7);
        // Pinnae under 4 mm are skipped; the negated form also skips NaN lengths.
        if (!(z >= 0.004)) continue;
        for (int e : {-1, 1}) {
          LeafOptions l;
          l.L = z;
          l.W = 0.42 * z;
          l.shape = shape;
          l.nu = 2;
          l.nv = 1;
          l.fold = 0.15;
          l.bend = 0.35;
          l.color = flatColor(p);
          // Each pinna points to its side (e = ±1), leans 0.3 forward along the rachis and dips
          // slightly against the plane normal q.
          leaf(mesh, frame(at.point, w * e + at.tangent * 0.3 - q * 0.12, q), l);
        }
      }
    }
    return 0.05;
  };
  s.sections = {section("Planta", {plantSlider("height", "Comprimento das frondes", 0.15, 1.2, 0.01, "m"),
                                   plantSlider("fronds", "Frondes", 4, 70, 1),
                                   plantSlider("droop", "Caimento", 0, 2.5)}),
                section("Folíolos", {plantSlider("pairs", "Pares por fronde", 8, 60, 1),
                                     plantSlider("pinna", "Comprimento", 0.015, 0.1, 0.005, "m"),
                                     plantColor("color", "Cor")})};
  return s;
}

// ---------------------------------------------------------------------------

Species zamioculcaSpecies() {
  Species s;
  s.id = "zamioculca";
  s.label = "Zamioculca";
  s.variants = {{"comum", "Comum"}};
  s.gloss = 0.36;
  s.leafTex = "zamioculca";
  s.roll = [](Rng& r, const std::string*) {
    Config c;
    c.set("variant", "comum");
    c.set("height", U(r, 0.4, 0.85));
    c.set("stalks", r.integer(4, 9));
    c.set("pairs", r.integer(5, 10));
    c.set("leafSize", U(r, 0.055, 0.09, 0.005));
    c.set("spread", U(r, 0.25, 0.7));
    c.set("thick", U(r, 0.008, 0.014, 0.001));
    c.set("color", pickColor(r, {"#1f5a2c", "#245f2a", "#1c4f28", "#2a6a30"}));
    return c;
  };
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    const Rgb c = colorOf(cfg, "color", "#1f5a2c");
    const double height = cfg.num("height", 0.6), leafSize = cfg.num("leafSize", 0.07);
    const double spread = cfg.num("spread", 0.5), thick = cfg.num("thick", 0.01), stalks = cfg.num("stalks", 6);
    const int m = count(cfg.num("pairs", 6), 0, 64), n = count(stalks, 0, 64);
    const ScalarFn shape = petalShape(0.8, 0.9);
    for (int k = 0; k < n; ++k) {
      Rng F = M.fork(name("haste", k));
      const double a = k * kGolden + F.range(-0.4, 0.4);
      const double l = spread * F.range(0.3, 1);
      const double h = height * F.range(0.6, 1);
      // Stalk bases spread out as 0.015·√k from the centre; more open stalks (larger l) also droop
      // more.
      const auto stalk = grow(around(a, 0.015 * std::sqrt(static_cast<double>(k))), polar(a, l), h, 12, 0.25 + 0.3 * l);
      TubeOptions t;
      t.sides = 5;
      t.color = solid(c * 1.15);
      t.mat = "leaf";
      // A taper from 1 to 0.3 × thick plus a Gaussian swelling at the base: x = 0 gives 1.6·thick,
      // x = 0.08 about 1.2·thick, x = 1 gives 0.3·thick.
      tube(mesh, stalk, [thick](double x) { return thick * (lerp(1, 0.3, x) + 0.6 * pmath::exp(-(x / 0.08) * (x / 0.08))); },
           t);
      const Vec3 w{-pmath::sin(a), 0, pmath::cos(a)};
      const double x = F.range(0.9, 1.1);
      // Captures by reference; it is only called inside this iteration, while mesh, shape, c and x
      // are alive.
      auto leaflet = [&](Vec3 p, Vec3 dir, Vec3 up, double L) {
        LeafOptions o;
        o.L = L;
        o.W = 0.44 * L;
        o.shape = shape;
        o.nu = 6;
        o.nv = 2;
        o.fold = 0.2;
        o.curl = 0.15;
        o.bend = 0.2;
        o.color = [c, x](double, double v, int) { return lerp(c, c * 1.5, 0.4 * pmath::exp(-16 * v)) * x; };
        leaf(mesh, frame(p, dir, up), o);
      };
      for (int j = 0; j < m; ++j) {
        // Leaflet pairs are spaced evenly from 26% to 95% along the stalk; the max keeps m = 1
        // from dividing by zero and places that single pair at 0.26.
        const double sj = lerp(0.26, 0.95, static_cast<double>(j) / std::max(1, m - 1));
        const Sample at = sampleAt(stalk, sj);
        const Vec3 q = cross(w, at.tangent);
        // Leaflets are largest mid-stalk (sin π·sj is 1 at sj = 0.5) and scale with stalk height
        // relative to 0.6 m.
        const double size = leafSize * (0.7 + 0.3 * pmath::sin(kPi * sj)) * (h / 0.6);
        // The pair spreads 0.85 to each side, leans 0.75 forward along the stalk and lifts 0.2
        // toward the stalk-plane normal q.
        for (int e : {-1, 1}) leaflet(at.point, w * (0.85 * e) + at.tangent * 0.75 + q * 0.2, q, size);
      }
      const Sample end = sampleAt(stalk, 1);
      // One terminal leaflet, 0.8 of the nominal size, continues straight out of the stalk tip.
      leaflet(stalk.back(), end.tangent, cross(w, end.tangent), 0.8 * leafSize * h / 0.6);
    }
    // The max keeps a negative stalks value from reaching sqrt.
    return 0.04 + 0.015 * std::sqrt(std::max(0.0, stalks));
  };
  s.sections = {section("Planta", {plantSlider("height", "Altura", 0.2, 1.2, 0.01, "m"),
                                   plantSlider("stalks", "Hastes", 1, 16, 1), plantSlider("spread", "Abertura", 0, 1.2),
                                   plantSlider("thick", "Espessura da haste", 0.004, 0.02, 0.001, "m")}),
                section("Folíolos", {plantSlider("pairs", "Pares por haste", 2, 14, 1),
                                     plantSlider("leafSize", "Tamanho", 0.03, 0.14, 0.005, "m"),
                                     plantColor("color", "Cor")})};
  return s;
}

// ---------------------------------------------------------------------------

namespace {

TubeColorFn barkColoring(Rgb bark, double q) {
  // Brightness varies between 0.75× and 1.25× of the bark colour, from noise over angle and along
  // the tube, seeded by q.
  return [bark, q](double t, double angle, int) { return bark * (0.75 + 0.5 * noise3(2 * angle, 40 * t, 0, q)); };
}

LeafColorFn leafColoring(Rgb c, double x, double k) {
  // Lightens toward c·1.7 near the midrib (v = 0), with k setting how much, fading as exp(−22v); x
  // is the per-leaf shade.
  return [c, x, k](double, double v, int) { return lerp(c, c * 1.7, pmath::exp(-22 * v) * k) * x; };
}

}  // namespace

Species ficusSpecies() {
  Species s;
  s.id = "ficus";
  s.label = "Ficus";
  s.variants = {{"lyrata", "Lyrata"}, {"elastica", "Elástica"}, {"benjamina", "Benjamina"}};
  s.gloss = 0.45;
  s.leafTex = "ficus";
  s.barkTex = "bark_willow";
  // Shared defaults are set first and then overwritten per variant; a config's unused keys (e.g.
  // density for lyrata) keep these defaults.
  s.roll = [](Rng& r, const std::string* v) {
    const std::string variant =
        v ? *v : r.pick(std::vector<std::string>{"lyrata", "elastica", "benjamina"});
    Config c;
    c.set("variant", variant);
    c.set("height", U(r, 0.9, 1.6));
    c.set("bare", U(r, 0.3, 0.55));
    c.set("lean", U(r, 0, 0.2));
    c.set("color", pickColor(r, {"#2a5d2e", "#2f6b34", "#245a33"}));
    c.set("bark", pickColor(r, {"#6b5a4a", "#7a6a58", "#5a4a3c"}));
    c.set("stems", 1);
    c.set("leaves", 16);
    c.set("leafSize", 0.3);
    c.set("levels", 3);
    c.set("density", 10);
    if (variant == "lyrata") {
      c.set("leaves", r.integer(10, 22));
      c.set("leafSize", U(r, 0.24, 0.38));
    } else if (variant == "elastica") {
      c.set("height", U(r, 0.6, 1.3));
      c.set("stems", r.integer(1, 3));
      c.set("leaves", r.integer(8, 16));
      c.set("leafSize", U(r, 0.15, 0.26));
      c.set("bare", U(r, 0.1, 0.25));
      c.set("color", pickColor(r, {"#1f4a2a", "#24402a", "#3a2a2e", "#2a5d2e"}));
    } else if (variant == "benjamina") {
      c.set("height", U(r, 0.9, 1.7));
      c.set("leafSize", U(r, 0.045, 0.07, 0.005));
      c.set("levels", r.integer(3, 4));
      c.set("density", r.integer(14, 24));
      c.set("color", pickColor(r, {"#3a7a3a", "#2f6b34", "#4b8a40"}));
    }
    return c;
  };
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    const Rgb c = colorOf(cfg, "color", "#2a5d2e");
    const Rgb bark = colorOf(cfg, "bark", "#6b5a4a");
    const double height = cfg.num("height", 1.2), bare = cfg.num("bare", 0.4), lean = cfg.num("lean", 0.1);
    const double leafSize = cfg.num("leafSize", 0.3);
    if (is(cfg, "benjamina")) {
      // Benjamina: a short wobbling trunk, height × bare long, leaning lean rad toward azimuth 1,
      // drawing its wobble from M.
      const auto trunk = grow({0, 0, 0}, polar(1, lean), height * bare, 8, 0, 0.12, &M);
      TubeOptions t;
      t.sides = 9;
      t.color = barkColoring(bark, 3);
      // The trunk end is left open because the branches start at trunk.back().
      t.capEnd = false;
      tube(mesh, trunk, [height](double x) { return lerp(0.02, 0.014, x) * height / 1.2; }, t);
      const int n = M.integer(3, 4);
      const double density = cfg.num("density", 10);
      // Config levels are taken with bounds 1 and 8, then reduced by one, so the top level passed
      // to branch is levels − 1.
      const int level = count(cfg.num("levels", 3), 1, 8) - 1;
      BranchOptions bo;
      bo.splitMin = 2;
      bo.splitMax = 3;
      bo.spread = 0.55;
      bo.lenRatio = 0.72;
      bo.radRatio = 0.62;
      bo.wobble = 0.25;
      bo.droop = 0.15;
      bo.color = barkColoring(bark, 5);
      // Leafs branch segments through the stream M, the same one branch draws from, so leaf draws
      // and branch draws interleave.
      const BranchFn onBranch = [&](const std::vector<Vec3>& seg, double, double, int lv) {
        // Only segments at level 0 or 1 get leaves; level 0 gets density leaves and level 1 gets
        // 0.6 × density, e.g. density 20 gives 20 and 12.
        if (lv > 1) return;
        const int leaves = count(density * (lv == 0 ? 1 : 0.6), 0, 1000);
        for (int i = 0; i < leaves; ++i) {
          const Vec3 p = sampleAt(seg, M.range(0.15, 1)).point;
          const double b = M.range(0, 2 * kPi);
          const double z = leafSize * M.range(0.75, 1.15);
          // Leaves point outward on a random azimuth and hang down by 0.3 to 0.9, giving the
          // weeping look.
          const Vec3 dir = around(b) * 0.7 + kDown * M.range(0.3, 0.9);
          const Rgb col = c * M.range(0.8, 1.2);
          LeafOptions o;
          o.L = z;
          o.W = 0.42 * z;
          o.shape = petalShape(0.7, 0.8);
          o.nu = 3;
          o.nv = 1;
          o.fold = 0.2;
          o.bend = 0.5;
          o.color = flatColor(col);
          leaf(mesh, frame(p, dir, around(b) * 0.5 + kUp), o);
        }
      };
      for (int i = 0; i < n; ++i) {
        // Main branches are evenly spaced around the trunk tip with ±0.3 rad jitter and tilt 0.3
        // to 0.6 rad from vertical.
        const double az = 2 * kPi * i / n + M.range(-0.3, 0.3);
        const double tilt = M.range(0.3, 0.6);
        branch(mesh, M, trunk.back(), polar(az, tilt), height * (1 - bare) * 0.42, height / 1.2 * 0.011, level, bo,
               onBranch);
      }
      return 0.03;
    }
    // Benjamina has already returned, so every other variant value, not only lyrata, takes the
    // lyrata path here.
    const bool lyrata = !is(cfg, "elastica");
    // Fiddle profile: the lower blade is narrowed to 0.62 and widens to full width between u =
    // 0.25 and 0.7, before the rounded tip.
    const ScalarFn shape = lyrata ? ScalarFn([](double u) {
      return spow(pmath::sin(kPi * spow(0.97 * u + 0.03, 0.85)), 0.55) * (0.62 + 0.38 * smoothstep(0.25, 0.7, u));
    })
                                  : petalShape(0.9, 0.7);
    // At least one stem even when stems is 0.
    const int S = std::max(1, count(cfg.num("stems", 1), 0, 16));
    const int g = count(cfg.num("leaves", 16), 0, 200);
    for (int i = 0; i < S; ++i) {
      Rng F = M.fork(name("caule", i));
      // Stem azimuths are evenly spaced with a random offset of 0 to 1 rad.
      const double f = 2 * kPi * i / S + F.range(0, 1);
      // The first stem is the tallest at 0.94 × height; the others take 0.6 to 0.85.
      const double len = height * (i == 0 ? 0.94 : F.range(0.6, 0.85));
      // With several stems the bases are moved 2 cm out and tilted 0.12 rad further, so they part
      // from each other.
      const auto stem = grow(around(f, S > 1 ? 0.02 : 0), polar(f, lean + (S > 1 ? 0.12 : 0)), len, 16, 0,
                             lyrata ? 0.14 : 0.08, &F);
      const double r0 = lyrata ? 0.016 : 0.011;
      // Stem radius profile, scaled by height / 1.2; it is reused below to set each petiole
      // outside the stem surface.
      auto rho = [r0, height](double t) { return lerp(r0, 0.006, t) * height / 1.2; };
      TubeOptions t;
      t.sides = 8;
      if (lyrata)
        t.color = barkColoring(bark, 3 + i);
      else
        t.color = [bark, c](double x, double, int) { return lerp(bark, c * 0.9, smoothstep(0.3, 0.8, x)); };
      tube(mesh, stem, rho, t);
      for (int j = 0; j < g; ++j) {
        // Leaf j's fraction along the leafy part; a single leaf goes to the top so g − 1 is never
        // zero in the division.
        const double sj = g == 1 ? 1 : static_cast<double>(j) / (g - 1);
        // Leaves only occupy the stem above the bare fraction.
        const double at = lerp(bare, 1, sj);
        const Vec3 pos = sampleAt(stem, at).point;
        const Vec3 out = around(j * kGolden + f);
        // Elevation above horizontal grows toward the top: from 0.35 rad (lyrata) or 0.45 rad to
        // 1.15 rad, so upper leaves point up.
        const double e = lerp(lyrata ? 0.35 : 0.45, 1.15, spow(sj, 1.3));
        const Vec3 v = out * pmath::cos(e) + kUp * pmath::sin(e);
        // The petiole ends 25 mm beyond the stem surface along v.
        const Vec3 end = pos + v * (rho(at) + 0.025);
        TubeOptions pt;
        pt.sides = 4;
        pt.color = solid(c * 1.1);
        pt.mat = "leaf";
        pt.capStart = false;
        tube(mesh, {pos, end}, height / 1.2 * 0.003, pt);
        // Leaves shrink toward the top, to 0.75× at sj = 1.
        const double z = leafSize * F.range(0.75, 1.1) * lerp(1, 0.75, sj * sj);
        const double shade = F.range(0.88, 1.1);
        LeafOptions o;
        o.L = z;
        o.W = (lyrata ? 0.62 : 0.5) * z;
        o.shape = shape;
        o.nu = lyrata ? 8 : 7;
        o.nv = 2;
        o.fold = lyrata ? 0.14 : 0.24;
        o.curl = 0.12;
        o.bend = 0.3;
        o.wave = lyrata ? 0.03 : 0;
        o.waveFreq = 3.5;
        o.color = leafColoring(c, shade, lyrata ? 0.5 : 0.7);
        leaf(mesh, frame(end, v, kUp - out * 0.4), o);
      }
      // Elastica only: a red cone, 0.07 × height long and tapering to a point, continues the stem
      // tip.
      if (!lyrata) {
        const Vec3 tip = stem.back();
        const Vec3 dir = normalize(stem[stem.size() - 1] - stem[stem.size() - 2]);
        TubeOptions sh;
        sh.sides = 5;
        sh.color = solid(hex("#a8323a"));
        sh.mat = "leaf";
        sh.capStart = false;
        tube(mesh, {tip, tip + dir * (0.07 * height)}, [height](double x) { return 0.006 * (1 - x) * height; }, sh);
      }
    }
    return 0.03;
  };
  const ConfigTest benjamina = variantIs({"benjamina"});
  s.sections = {
      section("Planta", {plantSlider("height", "Altura", 0.4, 2.4, 0.01, "m"),
                         plantSlider("stems", "Caules", 1, 5, 1, "", variantIs({"elastica"})),
                         plantSlider("bare", "Tronco sem folhas", 0, 0.8, 0.01, "×"),
                         plantSlider("lean", "Inclinação", 0, 0.6),
                         plantSlider("levels", "Níveis de galhos", 2, 5, 1, "", benjamina)}),
      section("Folhas", {plantSlider("leaves", "Folhas por caule", 2, 40, 1, "", variantNot({"benjamina"})),
                         plantSlider("density", "Folhas por galho", 2, 40, 1, "", benjamina),
                         plantSlider("leafSize", "Tamanho", 0.03, 0.5, 0.005, "m"), plantColor("color", "Cor"),
                         plantColor("bark", "Tronco")})};
  return s;
}

// ---------------------------------------------------------------------------

Species rafisSpecies() {
  Species s;
  s.id = "rafis";
  s.label = "Palmeira-ráfis";
  s.variants = {{"comum", "Comum"}};
  s.gloss = 0.4;
  s.leafTex = "rafis";
  s.barkTex = "palm_tree_bark";
  s.roll = [](Rng& r, const std::string*) {
    Config c;
    c.set("variant", "comum");
    c.set("height", U(r, 0.8, 1.6));
    c.set("canes", r.integer(3, 7));
    c.set("fans", r.integer(3, 6));
    c.set("fingers", r.integer(5, 10));
    c.set("leafLen", U(r, 0.18, 0.3));
    c.set("leafW", U(r, 0.03, 0.05, 0.005));
    c.set("span", U(r, 2.2, 3.6, 0.1));
    c.set("color", pickColor(r, {"#2f6b34", "#2a5d2e", "#3a7a3a"}));
    c.set("bark", pickColor(r, {"#5c4a34", "#6b5438", "#4a3c2a"}));
    return c;
  };
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    const Rgb c = colorOf(cfg, "color", "#2f6b34");
    const Rgb bark = colorOf(cfg, "bark", "#5c4a34");
    const double height = cfg.num("height", 1.2), fansRaw = cfg.num("fans", 3), span = cfg.num("span", 3);
    const double leafLen = cfg.num("leafLen", 0.2), leafW = cfg.num("leafW", 0.04), canesRaw = cfg.num("canes", 3);
    const int canes = count(canesRaw, 0, 64), fans = count(fansRaw, 0, 64), m = count(cfg.num("fingers", 6), 0, 64);
    // Finger profile: 0.3 wide at the base, full width from u = 0.14, staying near full until u^6
    // pulls it to zero at the tip.
    auto shape = [](double u) { return std::min(1.0, 0.3 + 5 * u) * std::sqrt(std::max(0.0, 1 - pmath::pow(u, 6))); };
    for (int k = 0; k < canes; ++k) {
      Rng F = M.fork(name("cana", k));
      const double a = k * kGolden;
      // The first cane is full height; the others take 0.55 to 0.95 of it.
      const double len = height * (k == 0 ? 1 : F.range(0.55, 0.95));
      const double tilt = F.range(0.02, 0.14);
      const auto cane = grow(around(a, 0.02 * std::sqrt(static_cast<double>(k))), polar(a, tilt), 0.88 * len, 12, 0,
                             0.06, &F);
      TubeOptions t;
      t.sides = 7;
      // Mottled cane colour, 0.7× to 1.3× bark from noise seeded by the cane index, blending to
      // dark green between 70% and 95% of the length.
      t.color = [bark, c, k](double x, double angle, int) {
        return lerp(bark * (0.7 + 0.6 * noise3(4 * angle, 90 * x, 0, k)), c * 0.8, smoothstep(0.7, 0.95, x));
      };
      tube(mesh, cane, [](double x) { return lerp(0.011, 0.007, x); }, t);
      for (int j = 0; j < fans; ++j) {
        // Fans are spaced from 55% to the top of the cane; e.g. fans = 3 gives 0.55, 0.775 and 1,
        // and a single fan sits at the tip.
        const double sj = lerp(0.55, 1, fans == 1 ? 1 : j / std::max(fansRaw - 1, 1e-9));
        const Vec3 P = sampleAt(cane, sj).point;
        const double az = a + j * kGolden + F.range(-0.3, 0.3);
        const double pl = F.range(0.16, 0.28);
        // Lower fans tilt 1 rad from vertical and the top fan 0.35 rad; six steps make petiole[6]
        // the tip.
        const auto petiole = grow(P, polar(az, lerp(1, 0.35, (sj - 0.55) / 0.45)), pl, 6, 0.35);
        TubeOptions pt;
        pt.sides = 4;
        pt.color = solid(c * 0.9);
        pt.mat = "leaf";
        pt.capStart = false;
        tube(mesh, petiole, 0.003, pt);
        // A frame at the petiole tip: d is its direction, f the horizontal side axis across it,
        // and p is perpendicular to both, the fan's normal.
        const Vec3 d = normalize(petiole[6] - petiole[5]);
        const Vec3 f = normalize(cross(d, kUp));
        const Vec3 p = cross(f, d);
        const double x = F.range(0.88, 1.1);
        for (int i = 0; i < m; ++i) {
          // Finger angles are spread evenly across span; e.g. span 3 and 5 fingers give −1.5,
          // −0.75, 0, 0.75 and 1.5 rad.
          const double phi = m == 1 ? 0 : lerp(-span / 2, span / 2, static_cast<double>(i) / (m - 1));
          // Each finger lies in the fan plane, dipped slightly against p.
          const Vec3 dir = d * pmath::cos(phi) + f * pmath::sin(phi) - p * 0.12;
          // At a span of zero every finger is the middle one, of full length.
          const double side = span > 0 ? std::fabs(phi) / (span / 2) : 0;
          LeafOptions o;
          // The outermost fingers are 30% shorter than the middle one before the random ±10%
          // factor.
          o.L = leafLen * (1 - 0.3 * side) * F.range(0.9, 1.08);
          o.W = leafW;
          o.shape = shape;
          o.nu = 6;
          o.nv = 1;
          o.fold = 0.42;
          o.bend = 0.4;
          // Darkens by up to 18% from the midrib toward the edge.
          o.color = [c, x](double, double v, int) { return c * x * (1 - 0.18 * v); };
          leaf(mesh, frame(petiole[6], dir, p), o);
        }
      }
    }
    // The max keeps a negative canes value from reaching sqrt; e.g. 4 canes give 0.03 + 0.02·2 =
    // 0.07.
    return 0.03 + 0.02 * std::sqrt(std::max(0.0, canesRaw));
  };
  s.sections = {section("Planta", {plantSlider("height", "Altura", 0.4, 2.4, 0.01, "m"),
                                   plantSlider("canes", "Canas", 1, 12, 1), plantSlider("fans", "Leques por cana", 1, 10, 1),
                                   plantColor("bark", "Cana")}),
                section("Leque", {plantSlider("fingers", "Folíolos", 3, 16, 1), plantSlider("span", "Abertura", 1, 5, 0.1),
                                  plantSlider("leafLen", "Comprimento", 0.08, 0.45, 0.01, "m"),
                                  plantSlider("leafW", "Largura", 0.015, 0.08, 0.005, "m"), plantColor("color", "Cor")})};
  return s;
}

}  // namespace mobris::plant
