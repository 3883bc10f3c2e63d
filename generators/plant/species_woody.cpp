// Woody, succulent and flowering plants: bonsai, cactos, suculentas, flores, galhos.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "generators/plant/plant_species.h"
#include "procedural/rounding.h"
#include "procedural/portable_math.h"

namespace mobris::plant {

namespace {

// Half-turn constant used for every angle below; pmath::sin/cos take radians.
constexpr double kPi = std::numbers::pi;
// World up, added in small amounts to directions to bias stems, arms and branches upward.
const Vec3 kUp{0, 1, 0};

// Builds fork labels by appending the decimal index, e.g. name("haste", 2) gives "haste2", so each
// stem or flower gets its own named Rng fork.
std::string name(std::string_view prefix, int i) { return std::string(prefix) + std::to_string(i); }
// Exact string match on the "variant" key; each grow lambda tests variants in turn and falls
// through to its last variant when none match.
bool is(const Config& c, std::string_view v) { return c.str("variant") == v; }
PanelSection section(std::string title, std::vector<SchemaField> fields) {
  return fieldSection(std::move(title), std::move(fields));
}

TubeColorFn barkColoring(Rgb bark, double q) {
  return [bark, q](double t, double angle, int) { return bark * (0.75 + 0.5 * noise3(2 * angle, 40 * t, 0, q)); };
}

// Sum of segment lengths; an empty or single-point path gives 0, which column() treats specially.
double pathLength(const std::vector<Vec3>& p) {
  double l = 0;
  for (std::size_t i = 1; i < p.size(); ++i) l += distance(p[i], p[i - 1]);
  return l;
}

// The last segment replaced by six equal steps.
std::vector<Vec3> denseTop(std::vector<Vec3> p) {
  // With fewer than two points there is no last segment, so the path is returned as is.
  if (p.size() < 2) return p;
  // Both endpoints are copied before pop_back removes b from the vector.
  const Vec3 a = p[p.size() - 2], b = p.back();
  p.pop_back();
  // i starts at 1 so a is not duplicated and i = 6 lands exactly on b; a path of N points comes
  // back with N + 5, giving column()'s dome, which only spans the final part of the length, more
  // rings to follow.
  for (int i = 1; i <= 6; ++i) p.push_back(lerp(a, b, i / 6.0));
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------

Species bonsaiSpecies() {
  Species s;
  s.id = "bonsai";
  s.label = "Bonsai";
  s.variants = {{"ereto", "Ereto"}, {"inclinado", "Inclinado"}, {"cascata", "Cascata"}};
  s.gloss = 0.7;
  s.leafTex = "bonsai";
  s.barkTex = "pine_bark";
  s.roll = [](Rng& r, const std::string* v) {
    // A non-null v forces the variant; otherwise ereto, inclinado and cascata are drawn with
    // weights 3:2:2.
    const std::string variant = v ? *v : r.weighted<std::string>({{"ereto", 3}, {"inclinado", 2}, {"cascata", 2}});
    Config c;
    c.set("variant", variant);
    c.set("height", U(r, 0.22, 0.45));
    c.set("trunk", U(r, 0.018, 0.032, 0.001));
    c.set("curves", U(r, 0.4, 1.3));
    c.set("branches", r.integer(4, 8));
    c.set("pad", U(r, 0.045, 0.075, 0.005));
    c.set("puff", U(r, 0.15, 0.35));
    c.set("color", pickColor(r, {"#2f6b34", "#3a7a3a", "#27542c", "#5a7d2a", "#a8322a", "#e8a6b8", "#c9722a"}));
    c.set("bark", pickColor(r, {"#5a4636", "#6b5440", "#4a3a2e", "#77685a"}));
    return c;
  };
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    const bool cascata = is(cfg, "cascata");
    const double H = cfg.num("height", 0.3), trunkR = cfg.num("trunk", 0.02), curves = cfg.num("curves", 0.8);
    const double pad = cfg.num("pad", 0.06), puff = cfg.num("puff", 0.2);
    const Rgb c = colorOf(cfg, "color", "#2f6b34"), bark = colorOf(cfg, "bark", "#5a4636");
    std::vector<Vec3> trunk;
    // The cascade trunk is a random grow() path 1.9 × H long drawn from M; the other variants use
    // a closed-form curve that draws nothing from M.
    if (cascata) {
      trunk = grow({0, 0, 0}, {0.45, 1, 0}, 1.9 * H, 24, 2.3, 0.25 * curves, &M);
    } else {
      // k is the sideways drift at full height as a fraction of H: inclinado leans 0.55 × H over
      // its height, ereto only 0.05 × H.
      const double k = is(cfg, "inclinado") ? 0.55 : 0.05;
      // 25 points, q from 0 to 1 in steps of 1/24.
      for (int i = 0; i <= 24; ++i) {
        const double q = i / 24.0;
        // x = lean plus a sine wobble of amplitude 0.13 × H that halves toward the top; z uses a
        // second sine at 1.3 times the frequency and 1 rad phase so the two wobbles do not line
        // up. With curves = 1, x completes one full wave over the height and ends at the bare
        // lean, e.g. 0.05 × H for ereto.
        trunk.push_back({q * H * k + pmath::sin(2 * kPi * q * curves) * 0.13 * H * (1 - 0.5 * q), q * H,
                         pmath::sin(1.3 * kPi * q * curves + 1) * 0.06 * H});
      }
    }
    // Radius along the trunk: at t = 0 it is trunkR × (0.92 + 0.08 + 1.1) = 2.1 × trunkR, a root
    // flare from the Gaussian term; at t = 0.06 the Gaussian has fallen to about 0.37, adding only
    // 0.40; at t = 1 only the 0.08 × trunkR floor remains.
    auto rho = [trunkR](double t) {
      return trunkR * (spow(1 - t, 0.85) * 0.92 + 0.08 + 1.1 * pmath::exp(-(t / 0.06) * (t / 0.06)));
    };
    TubeOptions t;
    t.sides = 10;
    t.ribs = 5;
    t.ribDepth = 0.14;
    t.color = barkColoring(bark, 11);
    tube(mesh, trunk, rho, t);

    // Drops 3 to 5 flattened blobs (height half the width) of size about z near P; only blobs
    // after the first get the random offset, up to 0.8 z sideways and -0.15 z to 0.3 z vertically.
    auto cluster = [&](Vec3 P, double z) {
      const int n = M.integer(3, 5);
      for (int j = 0; j < n; ++j) {
        const double r = z * M.range(0.65, 1.1);
        const double x = M.range(0.85, 1.15);
        Vec3 off;
        if (j > 0) {
          off.x = M.range(-1, 1) * 0.8 * z;
          off.y = M.range(-0.15, 0.3) * z;
          off.z = M.range(-1, 1) * 0.8 * z;
        }
        BlobOptions o;
        o.bands = 5;
        o.segments = 8;
        o.noise = puff;
        o.seed = M.integer(0, 9999);
        o.metric = true;
        // Per-blob shade x times a vertical gradient: y = -1 maps to 0.6 and y = 1 to 1.25, so
        // each pad is darker underneath.
        o.color = [c, x](double, double y, double) { return c * x * lerp(0.6, 1.25, 0.5 * y + 0.5); };
        blob(mesh, P + off, {r, 0.5 * r, r}, o);
      }
    };

    const int n = count(cfg.num("branches", 5), 0, 64);
    for (int i = 0; i < n; ++i) {
      // Branch attach points spread evenly from 0.3 to 0.92 of the trunk; n = 5 gives 0.3, 0.455,
      // 0.61, 0.765, 0.92, and a single branch sits at 0.61, which also avoids dividing by n - 1 =
      // 0.
      const double sb = lerp(0.3, 0.92, n == 1 ? 0.5 : static_cast<double>(i) / (n - 1));
      const Sample at = sampleAt(trunk, sb);
      const Vec3 T = at.tangent;
      // Successive branches turn 2.4 rad around the trunk, ±0.4 rad jitter, so neighbours rarely
      // stack on the same side.
      const double a = 2.4 * i + M.range(-0.4, 0.4);
      const Vec3 o = around(a);
      // Subtracts the trunk tangent scaled by the horizontal part of o·T; when o has no vertical
      // component this is the full dot product, making m perpendicular to the trunk at the attach
      // point.
      const Vec3 m = normalize(o - T * (o.x * T.x + o.z * T.z));
      // Higher branches are shorter: the factor (1 - 0.45 sb) is 0.865 at sb = 0.3 and 0.586 at sb
      // = 0.92, before the 0.42 × H scale and ±20% jitter.
      const double h = 0.42 * H * (1 - 0.45 * sb) * M.range(0.8, 1.2);
      // The path[7] and path[4] reads below rely on grow() returning segments + 1 points for the 7
      // segments asked for.
      const auto path = grow(at.point, m + kUp * 0.15, h, 7, cascata ? 0.5 : 0.1, 0.3, &M);
      // Branch radius is half the trunk profile at the attach point, tapering to 30% of that at
      // the tip.
      const double rs = rho(sb);
      TubeOptions bt;
      bt.sides = 6;
      bt.color = barkColoring(bark, 20 + i);
      // The base starts on the trunk axis inside the trunk tube, so no start cap is drawn.
      bt.capStart = false;
      tube(mesh, path, [rs](double x) { return lerp(rs / 2, 0.3 * rs / 2, x); }, bt);
      // Tip pad raised by 0.2 × pad, and smaller the higher the branch sits (factor 1 - 0.3 sb).
      cluster(path[7] + Vec3{0, 0.2 * pad, 0}, pad * (1 - 0.3 * sb));
      // Only branches longer than 0.3 × H get a second, smaller pad at their middle point.
      if (h > 0.3 * H) cluster(path[4] + Vec3{0, 0.3 * pad, 0}, 0.7 * pad);
    }
    // Crown pad on the trunk top; the cascade keeps it unraised and at 0.8 × pad instead of 1.1.
    cluster(trunk.back() + Vec3{0, cascata ? 0 : 0.3 * pad, 0}, pad * (cascata ? 0.8 : 1.1));
    // 2.4 × trunkR, slightly above the 2.1 × trunkR base flare that rho gives.
    return 2.4 * trunkR;
  };
  // Slider ranges are wider than what roll draws, e.g. height 0.1 to 0.8 here against 0.22 to 0.45
  // rolled.
  s.sections = {section("Tronco", {plantSlider("height", "Altura", 0.1, 0.8, 0.01, "m"),
                                   plantSlider("trunk", "Espessura", 0.008, 0.06, 0.001, "m"),
                                   plantSlider("curves", "Curvas", 0, 2.5), plantSlider("branches", "Galhos", 1, 14, 1),
                                   plantColor("bark", "Casca")}),
                section("Copa", {plantSlider("pad", "Tamanho das almofadas", 0.02, 0.14, 0.005, "m"),
                                 plantSlider("puff", "Irregularidade", 0, 0.6), plantColor("color", "Folhagem")})};
  return s;
}

// ---------------------------------------------------------------------------

namespace {

// Shared state for the cactus helpers; it holds references to the caller's mesh and Rng, so it
// lives only for one grow call. grow fills it by aggregate initialisation in field order, and
// spine keeps its default member value.
struct Cactus {
  PlantMesh& mesh;
  Rng& M;
  Rgb c, flowerColor;
  // Stored as doubles straight from the config; column(), pad() and grow convert them with count
  // where an integer is needed.
  double ribs, ribDepth, spines, spineLen;
  bool flower;
  const Rgb spine = hex("#efe6c8");

  // Puts 9 to 14 petals evenly around ring.point, each aimed sideways and tilted along the ring's
  // tangent by 0.7, then a small flattened centre blob lifted 0.1 × size along that tangent; size
  // is 0.9 z.
  void flowerAt(const Ring& ring, double z) const {
    const double size = 0.9 * z;
    const Frame f = frame(ring.point, ring.T);
    const int n = M.integer(9, 14);
    for (int k = 0; k < n; ++k) {
      const double th = 2 * kPi * k / n;
      LeafOptions o;
      o.L = size;
      o.W = 0.4 * size;
      o.shape = petalShape(0.8, 0.7);
      o.nu = 3;
      o.nv = 1;
      o.bend = 0.4;
      o.mat = "petal";
      const Rgb fc = flowerColor;
      // Petals are 1.2 × the flower colour at the base (u = 0), fading to the plain colour at the
      // tip.
      o.color = [fc](double u, double, int) { return lerp(fc * 1.2, fc, u); };
      leaf(mesh, frame(ring.point, f.x * pmath::cos(th) + f.y * pmath::sin(th) + f.z * 0.7, f.z), o);
    }
    BlobOptions b;
    b.bands = 3;
    b.segments = 6;
    b.mat = "petal";
    const Rgb centre = hex("#e8c23a");
    b.color = [centre](double, double, double) { return centre; };
    b.frame = frame({}, f.x, f.z);
    blob(mesh, ring.point + f.z * (0.1 * size), Vec3{0.18, 0.12, 0.18} * size, b);
  }

  // A ribbed column along the path; returns its rings.
  std::vector<Ring> column(const std::vector<Vec3>& path, double r, Rgb k) const {
    // At least 3 ribs, and four tube sides per rib so each rib has vertices for its ridge and
    // groove.
    const int s = std::max(3, count(ribs, 3, 256));
    const double len = pathLength(path);
    // l is the fraction of the length that is domed at the top: r over the length, capped at 0.5.
    // r = 0.04 on a 0.4 path gives 0.1, the top 10%; a zero-length path falls back to 0.5.
    const double l = len > 0 ? std::min(0.5, r / len) : 0.5;
    TubeOptions t;
    t.sides = 4 * s;
    t.ribs = s;
    t.ribDepth = ribDepth;
    t.mat = "leaf";
    t.metric = true;
    t.capEnd = false;
    // |cos(s × angle / 2)| repeats every 2π/s, so each of the s ribs gets one light band, shading
    // between 0.72 and 1.12 of k.
    t.color = [k, s](double, double angle, int) { return k * (0.72 + 0.4 * std::fabs(pmath::cos(s * angle / 2))); };
    const auto rings = tube(
        mesh, path,
        [r, l](double x) {
          // Over the last l of the length the radius follows a quarter circle down to 0 at x = 1;
          // with l = 0.1 and x = 0.95 the ratio is 0.5 and the factor sqrt(0.75) ≈ 0.866.
          const double dome = x > 1 - l && l > 0 ? std::sqrt(std::max(0.0, 1 - ((x - (1 - l)) / l) * ((x - (1 - l)) / l)))
                                                 : 1.0;
          // The foot is pinched to 0.86 r and widens linearly to full r by x = 1/6.
          return r * dome * (0.86 + 0.14 * std::min(1.0, 6 * x));
        },
        t);
    if (spines > 0 && !rings.empty()) {
      // Spine rows are spaced d apart, never closer than 0.012; r = 0.04 gives d = 0.018, and a
      // 0.4 long column then gets round(22.2) = 22 rows, with 2 to 2000 rows allowed.
      const double d = std::max(0.012, 0.45 * r);
      const int n = std::max(2, static_cast<int>(std::min(roundHalfUp(len / d), 2000.0)));
      const int per = count(spines, 0, 64);
      for (int j = 0; j < s; ++j) {
        const double alpha = 2 * kPi * j / s;
        for (int i = 1; i <= n; ++i) {
          // frac = i / (n + 0.6) stays below 1, so the top row stops short of the tip.
          const double frac = i / (n + 0.6);
          // Linear search for the ring whose t is nearest frac; starting from rings[0] is why
          // rings must be non-empty.
          const Ring* ring = &rings[0];
          for (const Ring& rg : rings)
            if (std::fabs(rg.t - frac) < std::fabs(ring->t - frac)) ring = &rg;
          // Skips rows where the dome has narrowed below 15% of r, keeping spines off the very
          // tip.
          if (ring->radius < 0.15 * r) continue;
          const Vec3 cdir = ring->N * pmath::cos(alpha) + ring->B * pmath::sin(alpha);
          const Vec3 p = ring->point + cdir * ring->radius;
          for (int q = 0; q < per; ++q) {
            const double u = M.range(-0.8, 0.8);
            const double v = M.range(-0.8, 0.8);
            // Each spine points along the rib's outward direction, tipped by up to ±0.8 along the
            // axis and ±0.8 sideways.
            const Vec3 dir = normalize(cdir + ring->T * u + cross(ring->T, cdir) * v);
            thorn(mesh, p, dir, spineLen * M.range(0.6, 1.1), 0.0006, spine);
          }
        }
      }
    }
    return rings;
  }

  // Builds one flat pad (thickness 0.11 w) in a frame whose y follows u and z follows n, scatters
  // spines on both faces, then recurses: while v > 0 it adds 1 to 3 smaller child pads on its rim,
  // and at v <= 0 it may add a bud. Each call passes v - 1, so depth is bounded by the starting v.
  void pad(Vec3 P, Vec3 u, Vec3 n, double w, double l, int v) const {
    Frame F;
    F.p = P;
    F.x = normalize(cross(u, n));
    F.y = u;
    F.z = n;
    // P is the pad's base and C its centre, half the length along u.
    const Vec3 C = P + u * (l / 2);
    const double x = M.range(0.85, 1.12);
    BlobOptions b;
    b.bands = 8;
    b.segments = 12;
    b.metric = true;
    b.frame = F;
    const Rgb col = c;
    b.color = [col, x](double, double, double z) { return col * x * (0.8 + 0.25 * std::fabs(z)); };
    blob(mesh, C, {w / 2, l / 2, 0.11 * w}, b);
    // 14 candidate spines per unit of spines, bounded by 10000; those outside the ellipse are
    // dropped.
    const int tries = count(14 * spines, 0, 10000);
    for (int i = 0; i < tries; ++i) {
      const double a = M.range(-0.8, 0.8);
      const double bb = M.range(-0.8, 0.8);
      // Rejection keeps points with a² + bb² ≤ 0.75, well inside the pad outline.
      if (a * a + bb * bb > 0.75) continue;
      // sigma chooses the front or back face for this spine.
      const double sigma = M.boolean() ? 1 : -1;
      // Lifts the point onto the pad's ellipsoid surface: sqrt(1 - a² - bb²) times the
      // half-thickness 0.11 w, on the chosen face.
      const Vec3 at = C + F.x * (a * w / 2) + F.y * (bb * l / 2) +
                      F.z * (sigma * 0.11 * w * std::sqrt(std::max(0.0, 1 - a * a - bb * bb)));
      const double dx = M.range(-0.5, 0.5);
      const double dy = M.range(-0.5, 0.5);
      thorn(mesh, at, F.z * sigma + F.x * dx + F.y * dy, spineLen, 0.0006, spine);
    }
    // Last level: with the flower flag, half the pads get a bud just past the tip at 1.02 × l
    // along u.
    if (v <= 0) {
      if (flower && M.boolean(0.5)) {
        BlobOptions bud;
        bud.bands = 3;
        bud.segments = 6;
        bud.mat = "petal";
        const Rgb fc = flowerColor;
        bud.color = [fc](double, double, double) { return fc; };
        blob(mesh, P + u * (1.02 * l), {0.07 * w, 0.1 * w, 0.07 * w}, bud);
      }
      return;
    }
    // Children per pad: 1 to 3 while more than one level remains, 1 to 2 on the last one.
    const int m = M.integer(1, v > 1 ? 3 : 2);
    for (int k = 0; k < m; ++k) {
      // t is the child's angle on the rim, measured from the pad's long axis: a lone child stays
      // within ±0.5 rad of the tip, and m = 3 spreads them near -0.95, 0 and 0.95 rad, each ±0.2.
      const double t = m == 1 ? M.range(-0.5, 0.5) : lerp(-0.95, 0.95, static_cast<double>(k) / (m - 1)) + M.range(-0.2, 0.2);
      // The child base sits at 0.44 of the pad's width and length, inside the 0.5 half-extents, so
      // it overlaps its parent.
      const Vec3 cp = C + F.x * (pmath::sin(t) * 0.44 * w) + F.y * (pmath::cos(t) * 0.44 * l);
      const double lean = M.range(-0.45, 0.45);
      // Child grows outward from the rim point, tipped off the parent face by lean and biased
      // upward by 0.25.
      const Vec3 up = normalize(normalize(F.x * pmath::sin(t) + F.y * pmath::cos(t)) + F.z * lean + kUp * 0.25);
      const double turn = M.range(-0.9, 0.9);
      // Spins the parent normal about up by turn, then (up × r) × up keeps only the part of that
      // normal perpendicular to up, so the child's face is square to its own axis.
      const Vec3 nn = normalize(cross(cross(up, rotate(n, up, turn)), up));
      // Children are 70% to 90% of the parent in each dimension.
      const double cw = w * M.range(0.7, 0.9);
      const double cl = l * M.range(0.7, 0.9);
      pad(cp, up, nn, cw, cl, v - 1);
    }
  }
};

}  // namespace

Species cactosSpecies() {
  Species s;
  s.id = "cactos";
  s.label = "Cactos";
  s.variants = {{"colunar", "Colunar"}, {"bola", "Bola"}, {"candelabro", "Candelabro"}, {"palma", "Palma"}};
  s.gloss = 0.6;
  s.leafTex = "cactos";
  s.roll = [](Rng& r, const std::string* v) {
    // Variants are drawn with equal chance unless forced.
    const std::string variant =
        v ? *v : r.pick(std::vector<std::string>{"colunar", "bola", "candelabro", "palma"});
    Config c;
    c.set("variant", variant);
    c.set("height", U(r, 0.2, 0.6));
    c.set("radius", U(r, 0.03, 0.055, 0.005));
    c.set("count", r.integer(1, 4));
    c.set("ribs", r.integer(8, 16));
    c.set("ribDepth", U(r, 0.12, 0.3));
    c.set("spines", r.integer(1, 4));
    c.set("spineLen", U(r, 0.006, 0.018, 0.001));
    c.set("arms", r.integer(1, 4));
    c.set("levels", r.integer(2, 3));
    c.set("flower", r.boolean(0.45));
    c.set("color", pickColor(r, {"#3f7a4a", "#4a8a52", "#356b45", "#5a8f5a", "#3c7060"}));
    c.set("flowerColor", pickColor(r, {"#e8508a", "#f2a23a", "#f0d24a", "#e84a3a", "#f4f0e8"}));
    // The shared draws above always run; the branches below then overwrite keys with
    // variant-specific draws.
    if (variant == "bola") {
      const double radius = U(r, 0.05, 0.1, 0.005);
      c.set("radius", radius);
      c.set("height", radius * U(r, 1.5, 2.1));
      c.set("ribs", r.integer(10, 22));
      // Ball cactus clumps are usually single: counts 1, 2, 3 or 5 with weights 5:2:2:1.
      c.set("count", r.weighted<int>({{1, 5}, {2, 2}, {3, 2}, {5, 1}}));
    } else if (variant == "candelabro") {
      c.set("height", U(r, 0.35, 0.75));
      c.set("count", 1);
    } else if (variant == "palma") {
      c.set("height", U(r, 0.25, 0.55));
      c.set("radius", U(r, 0.05, 0.085, 0.005));
      c.set("spines", r.integer(0, 2));
    }
    return c;
  };
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    // Aggregate initialisation follows the field order mesh, M, c, flowerColor, ribs, ribDepth,
    // spines, spineLen, flower.
    Cactus k{mesh,
             M,
             colorOf(cfg, "color", "#3f7a4a"),
             colorOf(cfg, "flowerColor", "#e8508a"),
             cfg.num("ribs", 10),
             cfg.num("ribDepth", 0.2),
             cfg.num("spines", 2),
             cfg.num("spineLen", 0.01),
             cfg.flag("flower")};
    const double height = cfg.num("height", 0.3), R = cfg.num("radius", 0.04);
    const Rgb c = k.c;
    if (is(cfg, "bola")) {
      const int n = count(cfg.num("count", 1), 0, 64);
      const int ribs = count(k.ribs, 3, 256);
      const int per = count(k.spines, 0, 64);
      for (int i = 0; i < n; ++i) {
        // The first ball is full size at the origin; each later one is 45% to 75% as big.
        const double f = i == 0 ? 1 : M.range(0.45, 0.75);
        // Side balls sit R(1 + f) × 0.92 from the centre, just under the sum of the two radii, so
        // they press into the main ball.
        const Vec3 centre = i == 0 ? Vec3{} : around(1.7 * i * kGolden, R * (1 + f) * 0.92);
        const double l = height * f;
        std::vector<Vec3> pts;
        // 17 vertical points starting 0.06 × l below ground, so the ball's base is buried.
        for (int q = 0; q <= 16; ++q) pts.push_back(centre + Vec3{0, (q / 16.0) * l - 0.06 * l, 0});
        TubeOptions t;
        t.sides = 4 * ribs;
        t.ribs = ribs;
        t.ribDepth = k.ribDepth;
        t.mat = "leaf";
        t.metric = true;
        t.color = [c, ribs](double, double angle, int) { return c * (0.72 + 0.4 * std::fabs(pmath::cos(ribs * angle / 2))); };
        // Ball profile: at x = 0, sin(0.12π) ≈ 0.37 raised to 0.7 ≈ 0.50 of R f; it peaks near x ≈
        // 0.43 and closes to 0 at x = 1.
        const auto rings = tube(mesh, pts, [R, f](double x) { return R * f * spow(pmath::sin(kPi * (0.12 + 0.88 * x)), 0.7); }, t);
        if (per > 0) {
          for (int j = 0; j < ribs; ++j) {
            const double alpha = 2 * kPi * j / ribs;
            // Spines go on the even rings 2 to 14 only, skipping the rings nearest base and top;
            // this indexing assumes tube returns one ring per path point.
            for (int ri = 2; ri <= 14; ri += 2) {
              const Ring& ring = rings[ri];
              const Vec3 cd = ring.N * pmath::cos(alpha) + ring.B * pmath::sin(alpha);
              for (int q = 0; q < per; ++q) {
                const double up = M.range(-0.7, 0.9);
                const double side = M.range(-0.8, 0.8);
                const Vec3 dir = cd + kUp * up + cross(ring.T, cd) * side;
                thorn(mesh, ring.point + cd * ring.radius, dir, k.spineLen * M.range(0.6, 1.1), 0.0006, k.spine);
              }
            }
          }
        }
        // The main ball always flowers when the flag is on; side balls flower 40% of the time.
        if (k.flower && (i == 0 || M.boolean(0.4))) k.flowerAt(rings.back(), 0.7 * R * f);
      }
      return 1.2 * R;
    }
    if (is(cfg, "candelabro")) {
      // Main trunk: a grow() path denser at the top so the dome at its tip is smooth.
      const auto main = k.column(denseTop(grow({}, kUp, height, 7)), R, c);
      if (k.flower) k.flowerAt(main.back(), R);
      const double armsRaw = cfg.num("arms", 2);
      const int arms = count(armsRaw, 0, 64);
      for (int i = 0; i < arms; ++i) {
        // Arms are spaced by the raw arms value, e.g. 3 arms sit about 2π/3 apart, ±0.5 rad.
        const double a = 2 * kPi * i / armsRaw + M.range(-0.5, 0.5);
        const double start = M.range(0.3, 0.58) * height;
        const double r = R * M.range(0.6, 0.8);
        // Arm length is 2.4 R plus 22% to 42% of the height.
        const double len = 2.4 * R + height * M.range(0.22, 0.42);
        // Each arm starts 0.5 R out from the axis at 30% to 58% of the height.
        const auto path = denseTop(grow(around(a, 0.5 * R, start), around(a) + kUp * 0.15, len, 10, -2.6));
        const auto rings = k.column(path, r, c * M.range(0.92, 1.08));
        if (k.flower && M.boolean(0.4)) k.flowerAt(rings.back(), r);
      }
      return 1.3 * R;
    }
    if (is(cfg, "palma")) {
      const int levels = count(cfg.num("levels", 2), 0, 8);
      // Base pad length chosen so the stack fits the height: height 0.4 with 2 levels gives l0 =
      // 0.16, a first pad 0.2 long.
      const double l0 = height / (1 + 0.75 * levels);
      const double az = M.range(0, 2 * kPi);
      // The base pad starts 0.08 × l0 below ground, upright, facing a random azimuth.
      k.pad({0, -0.08 * l0, 0}, kUp, around(az), 2 * R, 1.25 * l0, levels);
      return R;
    }
    // colunar
    const int n = count(cfg.num("count", 1), 0, 64);
    for (int i = 0; i < n; ++i) {
      const double f = i == 0 ? 1 : M.range(0.4, 0.8);
      // Stems after the first sit 2.1 R out and lean 0.03 to 0.14 rad; the first stays centred and
      // nearly upright.
      const double a = 1.3 * i * kGolden;
      const double tilt = i == 0 ? 0.02 : M.range(0.03, 0.14);
      const auto path = denseTop(grow(i == 0 ? Vec3{} : around(a, 2.1 * R), polar(a, tilt), height * f, 7));
      const double r = R * (i == 0 ? 1 : M.range(0.75, 0.95));
      const Rgb col = c * M.range(0.92, 1.08);
      const auto rings = k.column(path, r, col);
      if (k.flower && (i == 0 || M.boolean(0.3))) k.flowerAt(rings.back(), R);
    }
    // Clumps report 3.2 R, a single column 1.3 R.
    return R * (n > 1 ? 3.2 : 1.3);
  };
  // Visibility predicates: ribs and their depth are hidden for palma, which grow builds without
  // column().
  const ConfigTest notPalma = variantNot({"palma"});
  s.sections = {
      section("Planta", {plantSlider("height", "Altura", 0.06, 1.2, 0.01, "m"),
                         plantSlider("radius", "Raio", 0.015, 0.16, 0.005, "m"),
                         plantSlider("count", "Quantidade", 1, 7, 1, "", variantIs({"colunar", "bola"})),
                         plantSlider("arms", "Braços", 0, 6, 1, "", variantIs({"candelabro"})),
                         plantSlider("levels", "Níveis de raquetes", 0, 4, 1, "", variantIs({"palma"}))}),
      section("Superfície",
              {plantSlider("ribs", "Gomos", 4, 28, 1, "", notPalma),
               plantSlider("ribDepth", "Profundidade dos gomos", 0, 0.5, 0.01, "", notPalma),
               plantSlider("spines", "Espinhos", 0, 6, 1),
               plantSlider("spineLen", "Tamanho dos espinhos", 0.003, 0.04, 0.001, "m",
                           [](const Config& c) { return c.num("spines") > 0; }),
               plantColor("color", "Cor"), plantToggle("flower", "Com flor"),
               plantColor("flowerColor", "Flor", [](const Config& c) { return c.flag("flower"); })})};
  return s;
}

// ---------------------------------------------------------------------------

Species suculentasSpecies() {
  Species s;
  s.id = "suculentas";
  s.label = "Suculentas";
  s.variants = {{"roseta", "Roseta"}, {"aloe", "Aloe"}};
  s.gloss = 0.5;
  s.leafTex = "suculentas";
  s.roll = [](Rng& r, const std::string* v) {
    // Rosettes are drawn 3:2 over aloe unless the variant is forced.
    const std::string variant = v ? *v : r.weighted<std::string>({{"roseta", 3}, {"aloe", 2}});
    const bool R = variant == "roseta";
    Config c;
    c.set("variant", variant);
    c.set("height", R ? U(r, 0.05, 0.11, 0.005) : U(r, 0.18, 0.4));
    c.set("leaves", R ? r.integer(24, 55) : r.integer(8, 16));
    c.set("width", R ? U(r, 0.4, 0.6) : U(r, 0.16, 0.26));
    c.set("thick", R ? U(r, 0.22, 0.38) : U(r, 0.3, 0.45));
    c.set("open", U(r, 0.6, 1.2));
    // Teeth are on only for aloe, and roseta always gets zero spots.
    c.set("teeth", !R);
    c.set("spots", R ? 0.0 : U(r, 0, 0.8));
    c.set("color", R ? pickColor(r, {"#7fa89a", "#8fb09a", "#6f9a7a", "#9a8fb0", "#a8b08a"})
                     : pickColor(r, {"#4f8a5a", "#5a9460", "#467a52"}));
    c.set("color2", R ? pickColor(r, {"#d86a8a", "#c9507a", "#e8a070", "#8f6ab0", "#e8e0c0"})
                      : pickColor(r, {"#e8ecd8"}));
    return c;
  };
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    // Any variant other than "aloe", including an unknown one, is grown as a rosette.
    const bool R = !is(cfg, "aloe");
    const double height = cfg.num("height", 0.08), width = cfg.num("width", 0.5), thick = cfg.num("thick", 0.3);
    // open is floored at 0.3 because the leaf elevation is divided by it.
    const double o = std::max(0.3, cfg.num("open", 1)), spots = cfg.num("spots", 0);
    const bool teeth = cfg.flag("teeth");
    const Rgb col = colorOf(cfg, "color", "#7fa89a"), col2 = colorOf(cfg, "color2", "#d86a8a");
    const int n = count(cfg.num("leaves", 20), 0, 200);
    for (int k = 0; k < n; ++k) {
      // Leaf k is turned k × kGolden around the axis.
      const double a = k * kGolden;
      TubeOptions t;
      t.flat = thick;
      t.up = Vec3{-pmath::sin(a), 0, pmath::cos(a)};
      t.sides = 8;
      t.mat = "leaf";
      t.metric = true;
      if (R) {
        // c runs over (0, 1) by leaf index; early leaves stand steep and short, later ones lie
        // flatter and longer. For n = 20, k = 0: c = 0.025, spow gives ≈ 0.076 and e ≈ 1.30 rad.
        const double c = (k + 0.5) / n;
        const double e = std::min(1.5, lerp(1.4, 0.12, spow(c, 0.7)) / o);
        const double d = height * lerp(0.3, 1, spow(c, 0.7));
        const Vec3 dir = around(a) * pmath::cos(e) + kUp * pmath::sin(e);
        const auto path = grow(around(a) * (0.06 * height * c), dir, d, 7, -0.35);
        const double x = lerp(1.15, 0.9, c) * M.range(0.95, 1.05);
        // Tip tint: col2 is mixed by 0.85 tt³, so it stays faint until near the tip and reaches
        // 85% there.
        t.color = [col, col2, x](double tt, double, int) { return lerp(col, col2, 0.85 * tt * tt * tt) * x; };
        tube(mesh, path, [d, width](double u) {
          // Leaf half-width profile in u; the +0.0004 keeps the radius nonzero at both ends.
          return d * width * spow(pmath::sin(kPi * spow(0.9 * u + 0.1, 1.6)), 0.6) / 2 + 0.0004;
        }, t);
      } else {
        const double sk = (k + 0.5) / n;
        // Aloe leaves rise between 1.35 and 0.45 rad over the rosette, scaled by 1/open and capped
        // at 1.5.
        const double e = std::min(1.5, lerp(1.35, 0.45, sk) / o);
        const double d = height * lerp(0.55, 1, sk) * M.range(0.85, 1.1);
        const double droop = M.range(-0.3, 0.35);
        const auto path = grow(around(a) * (0.01 * sk), around(a) * pmath::cos(e) + kUp * pmath::sin(e), d, 10, droop);
        const double q = M.integer(0, 9999);
        const double x = M.range(0.9, 1.1);
        t.color = [=](double tt, double angle, int) {
          // A texel is spotted where the noise exceeds 1 - 0.35 × spots, so spots = 0 shows no
          // spots.
          if (spots > 0 && noise3(90 * d * tt, 2.2 * angle, 0, q) > 1 - 0.35 * spots) return lerp(col, col2, 0.7);
          return col * x;
        };
        // Aloe leaves taper from half-width d × width / 2 at the base to a 0.0005 floor at the
        // tip.
        const auto rings = tube(mesh, path, [d, width](double u) { return (d * width / 2) * spow(1 - u, 0.75) + 0.0005; }, t);
        // Interior rings only, first and last skipped; a tooth on each edge (±N) leans forward by
        // half the tangent and is at least 0.002 long.
        if (teeth)
          for (std::size_t j = 1; j + 1 < rings.size(); ++j)
            for (int sigma : {-1, 1}) {
              const Ring& r = rings[j];
              thorn(mesh, r.point + r.N * (sigma * r.radius), r.N * sigma + r.T * 0.5, std::max(0.002, 0.3 * r.radius),
                    0.0012, col2, "leaf");
            }
      }
    }
    return R ? 0.5 * height : 0.03;
  };
  const ConfigTest aloe = variantIs({"aloe"});
  s.sections = {section("Planta", {plantSlider("height", "Tamanho", 0.02, 0.6, 0.005, "m"),
                                   plantSlider("leaves", "Folhas", 4, 90, 1), plantSlider("open", "Abertura", 0.4, 2)}),
                section("Folha", {plantSlider("width", "Largura", 0.05, 0.9, 0.01, "×"),
                                  plantSlider("thick", "Espessura", 0.1, 0.8, 0.01, "×"),
                                  plantToggle("teeth", "Dentes nas bordas", aloe), plantSlider("spots", "Pintas", 0, 1, 0.01, "", aloe),
                                  plantColor("color", "Cor"), plantColor("color2", "Pontas / pintas")})};
  return s;
}

// ---------------------------------------------------------------------------

Species floresSpecies() {
  Species s;
  s.id = "flores";
  s.label = "Flores";
  s.variants = {{"margarida", "Margarida"}, {"tulipa", "Tulipa"}, {"lavanda", "Lavanda"}, {"orquidea", "Orquídea"}};
  s.gloss = 0.55;
  s.leafTex = "flores";
  s.roll = [](Rng& r, const std::string* v) {
    // Variants are equally likely unless forced; each branch below overwrites some of the shared
    // draws.
    const std::string variant =
        v ? *v : r.pick(std::vector<std::string>{"margarida", "tulipa", "lavanda", "orquidea"});
    Config c;
    c.set("variant", variant);
    c.set("height", U(r, 0.2, 0.35));
    c.set("flowers", r.integer(3, 8));
    c.set("flowerSize", U(r, 0.05, 0.09, 0.005));
    c.set("petals", r.integer(13, 30));
    c.set("leaves", r.integer(8, 16));
    c.set("spread", U(r, 0.3, 0.8));
    c.set("double", r.boolean(0.3));
    c.set("color", pickColor(r, {"#3f8a3a", "#357a35", "#4b8a40"}));
    c.set("flowerColor", pickColor(r, {"#f4f0e8", "#f2c94c", "#e8508a", "#e8683a", "#c93a3a", "#9a6ad0", "#f5a8c0"}));
    c.set("centerColor", pickColor(r, {"#e8b82a", "#5a3a1a", "#d9a02a"}));
    if (variant == "tulipa") {
      c.set("height", U(r, 0.25, 0.42));
      c.set("flowers", r.integer(3, 9));
      c.set("flowerSize", U(r, 0.045, 0.065, 0.005));
      c.set("spread", U(r, 0.15, 0.45));
      c.set("flowerColor", pickColor(r, {"#d93a3a", "#f2c94c", "#e8508a", "#f4f0e8", "#8a3ab0", "#f28a3a"}));
    } else if (variant == "lavanda") {
      c.set("height", U(r, 0.25, 0.45));
      c.set("flowers", r.integer(16, 38));
      c.set("spread", U(r, 0.3, 0.7));
      c.set("color", pickColor(r, {"#7f9a7a", "#8aa88a", "#6f8f72"}));
      c.set("flowerColor", pickColor(r, {"#7a5ac0", "#8f6ad0", "#6a4ab0", "#a08ae0"}));
    } else if (variant == "orquidea") {
      c.set("height", U(r, 0.35, 0.6));
      c.set("flowers", r.integer(4, 9));
      c.set("flowerSize", U(r, 0.07, 0.1, 0.005));
      c.set("leaves", r.integer(3, 6));
      // For orquidea, spread is an integer count of flower spikes.
      c.set("spread", r.integer(1, 2));
      c.set("flowerColor", pickColor(r, {"#f6f2ee", "#e86aa8", "#c93a8a", "#f2d24a", "#b07ad8"}));
      c.set("centerColor", pickColor(r, {"#d8306a", "#f2c23a", "#8a2a9a"}));
    }
    return c;
  };
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    const Rgb c = colorOf(cfg, "color", "#3f8a3a"), p = colorOf(cfg, "flowerColor", "#f4f0e8"),
              q = colorOf(cfg, "centerColor", "#e8b82a");
    const double height = cfg.num("height", 0.3), flowerSize = cfg.num("flowerSize", 0.06);
    const double spread = cfg.num("spread", 0.5), petals = cfg.num("petals", 20);
    const int n = count(cfg.num("flowers", 5), 0, 200);
    // Shared stem builder: solid colour, leaf material, caps chosen per call.
    auto stemTube = [&](const std::vector<Vec3>& path, const ScalarFn& r, double sides, Rgb col, bool capStart,
                        bool capEnd) {
      TubeOptions t;
      t.sides = sides;
      t.color = solid(col);
      t.mat = "leaf";
      t.capStart = capStart;
      t.capEnd = capEnd;
      return tube(mesh, path, r, t);
    };
    // Wraps a radius into a constant ScalarFn for stemTube.
    auto constant = [](double r) { return ScalarFn([r](double) { return r; }); };

    if (is(cfg, "tulipa")) {
      for (int k = 0; k < n; ++k) {
        // Each flower draws from its own named fork, flor0, flor1, and so on.
        Rng F = M.fork(name("flor", k));
        const double a = k * kGolden;
        // Stem feet spiral out with radius 0.012 √k.
        const Vec3 foot = around(a, 0.012 * std::sqrt(static_cast<double>(k)));
        const double d = height * F.range(0.75, 1);
        const double tilt = spread * F.range(0.2, 1);
        // The stem[8] and stem[7] reads below rely on 8 segments giving 9 points.
        const auto stem = grow(foot, polar(a, tilt), d, 8, -0.2);
        stemTube(stem, constant(0.003), 6, c * 1.05, true, true);
        // Two leaves per stem on opposite sides (e × π), each ±0.5 rad off.
        for (int e = 0; e < 2; ++e) {
          const double b = a + e * kPi + F.range(-0.5, 0.5);
          const double L = d * F.range(0.6, 0.85);
          const double lt = F.range(0.2, 0.5);
          LeafOptions o;
          o.L = L;
          o.W = 0.2 * L;
          o.shape = [](double u) { return std::min(1.0, 0.5 + 3 * u) * spow(1 - u, 0.45) * 1.1; };
          o.nu = 10;
          o.nv = 2;
          o.fold = 0.4;
          o.bend = F.range(0.3, 0.8);
          o.twist = F.range(-0.8, 0.8);
          o.color = [c](double, double v, int) { return c * (0.95 - 0.12 * v); };
          leaf(mesh, frame(foot, polar(b, lt), around(b + kPi)), o);
        }
        // Flower head frame aimed along the stem's last segment.
        const Frame head = frame(stem[8], stem[8] - stem[7]);
        const double x = F.range(0.9, 1.08);
        // Six tepals in alternating rings: odd ones are full length and tilt out 0.42, even ones
        // 95% length and tilt 0.3.
        for (int j = 0; j < 6; ++j) {
          const double th = 2 * kPi * j / 6;
          const bool odd = j % 2 == 1;
          const Vec3 o = head.x * pmath::cos(th) + head.y * pmath::sin(th);
          LeafOptions l;
          l.L = flowerSize * (odd ? 1 : 0.95);
          l.W = 0.72 * flowerSize;
          l.shape = [](double u) { return spow(pmath::sin(kPi * spow(0.9 * u + 0.08, 0.8)), 0.6); };
          l.nu = 7;
          l.nv = 3;
          l.curl = -0.5;
          l.bend = odd ? -0.55 : -0.7;
          l.mat = "petal";
          // Tepals darken to 0.75 × colour at the base and reach full colour by u = 0.5.
          l.color = [p, x](double u, double, int) { return lerp(p * 0.75, p, std::min(1.0, 2 * u)) * x; };
          leaf(mesh, frame(stem[8], head.z + o * (odd ? 0.42 : 0.3), -o), l);
        }
      }
      // Grows with the spiral of feet: 0.03 + 0.012 √n.
      return 0.03 + 0.012 * std::sqrt(static_cast<double>(n));
    }

    if (is(cfg, "lavanda")) {
      for (int k = 0; k < n; ++k) {
        Rng F = M.fork(name("haste", k));
        const double a = F.range(0, 2 * kPi);
        // sqrt of a draw is never below the draw, so tilts lean toward the full spread.
        const double t = spread * std::sqrt(F.next());
        const double Ls = height * F.range(0.65, 1);
        const double footR = 0.015 * F.next();
        const auto stem = grow(around(a, footR), polar(a, t), Ls, 8, -0.25, 0.1, &F);
        stemTube(stem, constant(0.0012), 3, c * 0.9, false, true);
        const Vec3 w{-pmath::sin(a), 0, pmath::cos(a)};
        // Six leaf pairs between 6% and 55% of the stem, alternating between two side planes.
        for (int i = 0; i < 6; ++i) {
          const Sample at = sampleAt(stem, lerp(0.06, 0.55, i / 5.0));
          const Vec3 side = i % 2 == 1 ? w : cross(w, at.tangent);
          for (int sigma : {-1, 1}) {
            LeafOptions o;
            o.L = 0.1 * Ls;
            o.W = 0.004;
            o.shape = petalShape(0.8, 0.6);
            o.nu = 2;
            o.nv = 1;
            o.color = flatColor(c * F.range(0.9, 1.15));
            leaf(mesh, frame(at.point, side * (sigma * 0.7) + at.tangent * 0.75, at.tangent), o);
          }
        }
        // Eight whorls of three buds over the top 24% of the stem, each whorl turned 1.05 rad from
        // the last.
        for (int i = 0; i < 8; ++i) {
          const Sample at = sampleAt(stem, lerp(0.76, 1, i / 7.0));
          const Frame f = frame(at.point, at.tangent);
          for (int j = 0; j < 3; ++j) {
            const double ang = 2 * kPi * j / 3 + 1.05 * i;
            const Vec3 l = f.x * pmath::cos(ang) + f.y * pmath::sin(ang);
            BlobOptions b;
            b.bands = 2;
            b.segments = 4;
            b.mat = "petal";
            const Rgb col = p * F.range(0.8, 1.2);
            b.color = [col](double, double, double) { return col; };
            b.frame = frame({}, l, at.tangent);
            blob(mesh, at.point + l * 0.0035, {0.0032, 0.0058, 0.0032}, b);
          }
        }
      }
      return 0.04;
    }

    if (is(cfg, "orquidea")) {
      const int leaves = count(cfg.num("leaves", 4), 0, 200);
      for (int k = 0; k < leaves; ++k) {
        // Leaves alternate between two opposite sides and stack 0.005 higher each.
        const double az = (k % 2) * kPi + M.range(-0.25, 0.25);
        const double L = height * M.range(0.32, 0.45);
        const double tilt = M.range(0.6, 1);
        LeafOptions o;
        o.L = L;
        o.W = 0.34 * L;
        o.shape = [](double u) { return std::min(1.0, 0.55 + 2.5 * u) * std::sqrt(std::max(0.0, 1 - u * u * u * u)); };
        o.nu = 9;
        o.nv = 2;
        o.fold = 0.28;
        o.bend = 0.75;
        o.color = [c](double, double v, int) { return lerp(c, c * 0.7, 0.3 * v) * 0.9; };
        leaf(mesh, frame({0, 0.005 * k, 0}, polar(az, tilt), kUp), o);
      }
      // spread is reused as the spike count, at least 1 even when it rounds to 0.
      const int spikes = std::max(1, count(spread, 0, 16));
      const double m = flowerSize / 2;
      for (int sIdx = 0; sIdx < spikes; ++sIdx) {
        Rng F = M.fork(name("haste", sIdx));
        // Spikes turn 2.6 rad apart, plus up to 1 rad.
        const double d = 2.6 * sIdx + F.range(0, 1);
        const auto spike = grow({}, polar(d, 0.2), height * F.range(0.85, 1.05), 16, 1.1);
        stemTube(spike, [](double t) { return lerp(0.0035, 0.0015, t); }, 5, lerp(c * 0.8, hex("#5a3a4a"), 0.35), true,
                 true);
        const Vec3 w{-pmath::sin(d), 0, pmath::cos(d)};
        for (int i = 0; i < n; ++i) {
          // Flowers from 50% to 98% along the spike; a single flower goes to 0.98.
          const Sample at = sampleAt(spike, lerp(0.5, 0.98, n == 1 ? 1 : static_cast<double>(i) / (n - 1)));
          // Alternate flowers face opposite sides, tipped forward and up.
          const Vec3 u = normalize(w * (i % 2 == 1 ? 0.9 : -0.9) + at.tangent * 0.3 + kUp * 0.2);
          const Vec3 end = at.point + u * (0.5 * m);
          stemTube({at.point, end}, constant(0.0012), 3, c * 0.9, false, false);
          const Frame head = frame(end, u);
          // Flower size falls with i / n, so for n = 5 the factors are 1, 0.95, 0.9, 0.85, 0.8.
          const double z = m * lerp(1, 0.75, static_cast<double>(i) / n);
          // Petals are tinted 25% toward the centre colour at the base and are 1.05 × flower
          // colour at the tip.
          const LeafColorFn petal = [p, q](double uu, double, int) {
            return lerp(lerp(p, q, 0.25 * (1 - uu)), p * 1.05, uu);
          };
          auto piece = [&](double deg, double L, double W, ScalarFn shape, LeafColorFn col) {
            // Converts degrees to radians; the angle runs around the head frame's x/y plane.
            const double th = deg * kPi / 180;
            LeafOptions o;
            o.L = L;
            o.W = W;
            o.shape = std::move(shape);
            o.nu = 5;
            o.nv = 2;
            o.fold = 0.08;
            o.bend = 0.2;
            o.mat = "petal";
            o.color = std::move(col);
            leaf(mesh, frame(end, head.x * pmath::cos(th) + head.y * pmath::sin(th) + head.z * 0.1, head.z), o);
          };
          // Three narrow sepals, two wide side petals, and a short lip at 270° in the flat centre
          // colour.
          for (double deg : {90.0, 215.0, 325.0}) piece(deg, z, 0.5 * z, petalShape(0.8, 0.65), petal);
          for (double deg : {8.0, 172.0}) piece(deg, 1.05 * z, z, petalShape(0.75, 0.5), petal);
          piece(270, 0.45 * z, 0.36 * z, petalShape(0.75, 0.5), flatColor(q));
        }
      }
      return 0.04;
    }

    // margarida
    const int leaves = count(cfg.num("leaves", 8), 0, 200);
    for (int k = 0; k < leaves; ++k) {
      const double a = k * kGolden;
      const double L = height * M.range(0.4, 0.6);
      const double tilt = M.range(0.7, 1.3);
      LeafOptions o;
      o.L = L;
      o.W = 0.36 * L;
      // Base leaf outline with a ±12% ripple from sin(24u).
      o.shape = [](double u) { return spow(pmath::sin(kPi * spow(u, 0.75)), 0.7) * (1 + 0.12 * pmath::sin(24 * u)); };
      o.nu = 10;
      o.nv = 2;
      o.fold = 0.18;
      o.bend = 0.6;
      o.wave = 0.03;
      // A light stripe along the midrib, where exp(-18v) peaks at v = 0.
      o.color = [c](double, double v, int) { return lerp(c, c * 1.5, 0.4 * pmath::exp(-18 * v)) * 0.95; };
      leaf(mesh, frame(around(a, 0.008), polar(a, tilt), kUp), o);
    }
    const bool twoRings = cfg.flag("double");
    const int P = count(petals, 0, 400);
    for (int k = 0; k < n; ++k) {
      Rng F = M.fork(name("flor", k));
      const double tilt = spread * F.range(0.15, 0.7);
      const double len = height * F.range(0.7, 1);
      // Each stem turns k × kGolden + 1 and tilts by spread × 0.15 to 0.7.
      const auto stem = grow({}, polar(k * kGolden + 1, tilt), len, 8, -0.15, 0.15, &F);
      stemTube(stem, constant(0.0024), 5, c * 0.9, true, true);
      const Frame head = frame(stem[8], stem[8] - stem[7]);
      const double d = flowerSize / 2;
      for (int r = 0; r < (twoRings ? 2 : 1); ++r) {
        for (int j = 0; j < P; ++j) {
          // Angle step is 2π / petals; the second ring is shifted half a step.
          const double th = (j + 0.5 * r) / petals * 2 * kPi;
          const Vec3 e = head.x * pmath::cos(th) + head.y * pmath::sin(th);
          LeafOptions o;
          // Second-ring petals are 75% as long and tilt further up (0.47 against 0.12).
          o.L = r == 0 ? d : 0.75 * d;
          o.W = 0.3 * d;
          o.shape = petalShape(0.8, 0.6);
          o.nu = 4;
          o.nv = 1;
          o.fold = 0.1;
          o.bend = 0.25;
          o.mat = "petal";
          o.color = [p](double u, double, int) { return p * lerp(0.85, 1.08, u); };
          // Petals start 0.22 × d out from the head centre.
          leaf(mesh, frame(stem[8] + e * (0.22 * d), e + head.z * (0.12 + 0.35 * r), head.z), o);
        }
      }
      BlobOptions b;
      b.bands = 4;
      b.segments = 9;
      b.mat = "petal";
      b.color = [q](double, double y, double) { return q * (0.8 + 0.3 * y); };
      b.frame = frame({}, head.x, head.z);
      // Centre disc, 0.3 d wide and 0.14 d tall, lifted slightly along the head axis.
      blob(mesh, stem[8] + head.z * (0.06 * d), {0.3 * d, 0.14 * d, 0.3 * d}, b);
    }
    return 0.04;
  };
  const ConfigTest lavanda = variantIs({"lavanda"}), orquidea = variantIs({"orquidea"});
  const ConfigTest margaridaOrOrquidea = variantIs({"margarida", "orquidea"});
  // One slider, three meanings: stems for lavanda, flowers per spike for orquidea.
  SchemaField flowers = plantSlider("flowers", "Flores", 1, 60, 1);
  flowers.labelFn = [](const Config& c) {
    const std::string v = c.str("variant");
    return std::string(v == "lavanda" ? "Hastes" : v == "orquidea" ? "Flores por haste" : "Flores");
  };
  SchemaField spread = plantSlider("spread", "Abertura", 0, 3);
  // Relabelled for orquidea, where spread counts flower spikes.
  spread.labelFn = [](const Config& c) {
    return std::string(c.str("variant") == "orquidea" ? "Hastes florais" : "Abertura");
  };
  s.sections = {
      section("Planta", {plantSlider("height", "Altura", 0.1, 0.9, 0.01, "m"), flowers, spread,
                         plantSlider("leaves", "Folhas", 0, 24, 1, "", margaridaOrOrquidea),
                         plantColor("color", "Folhagem")}),
      section("Flor", {plantSlider("flowerSize", "Tamanho", 0.02, 0.16, 0.005, "m", variantNot({"lavanda"})),
                       plantSlider("petals", "Pétalas", 5, 40, 1, "", variantIs({"margarida"})),
                       plantToggle("double", "Duas fileiras de pétalas", variantIs({"margarida"})),
                       plantColor("flowerColor", "Cor da flor"),
                       plantColor("centerColor", "Miolo", margaridaOrOrquidea)})};
  (void)lavanda;
  (void)orquidea;
  return s;
}

// ---------------------------------------------------------------------------

Species galhosSpecies() {
  Species s;
  s.id = "galhos";
  s.label = "Galhos secos";
  s.variants = {{"galhos", "Galhos"}, {"pampas", "Capim-dos-pampas"}, {"algodao", "Algodão"}};
  s.gloss = 0.85;
  s.leafTex = "galhos";
  s.barkTex = "bark_brown_02";
  s.roll = [](Rng& r, const std::string* v) {
    const std::string variant = v ? *v : r.pick(std::vector<std::string>{"galhos", "pampas", "algodao"});
    Config c;
    c.set("variant", variant);
    c.set("height", U(r, 0.6, 1.1));
    c.set("count", r.integer(3, 8));
    c.set("spread", U(r, 0.15, 0.4));
    c.set("levels", r.integer(2, 4));
    c.set("curl", U(r, 0.15, 0.5));
    c.set("fluff", r.integer(80, 140));
    c.set("color", pickColor(r, {"#6b4a32", "#8a6a4a", "#3a2e28", "#d8d0c0", "#b08a3a", "#1f1c1a"}));
    // Fixed default; only pampas replaces it in roll.
    c.set("color2", "#f4f0e6");
    if (variant == "pampas") {
      c.set("count", r.integer(5, 12));
      c.set("color", pickColor(r, {"#b89a6a", "#a88a5a", "#c9b08a"}));
      c.set("color2", pickColor(r, {"#e8dcc0", "#f0e6d2", "#e2c4b0", "#d8c8a8"}));
    } else if (variant == "algodao") {
      c.set("height", U(r, 0.5, 0.85));
      c.set("count", r.integer(3, 6));
      c.set("levels", 2);
      c.set("curl", U(r, 0.1, 0.25));
      c.set("color", pickColor(r, {"#5a4030", "#6b4a32", "#4a3628"}));
    }
    return c;
  };
  s.grow = [](const Config& cfg, PlantMesh& mesh, Rng& M) -> std::optional<double> {
    const Rgb c = colorOf(cfg, "color", "#6b4a32"), c2 = colorOf(cfg, "color2", "#f4f0e6");
    const double height = cfg.num("height", 0.8), spread = cfg.num("spread", 0.3), curl = cfg.num("curl", 0.3);
    const int n = count(cfg.num("count", 5), 0, 64);
    if (is(cfg, "pampas")) {
      // Plume pieces per stem, bounded by 1000.
      const int fluff = count(cfg.num("fluff", 100), 0, 1000);
      for (int k = 0; k < n; ++k) {
        Rng F = M.fork(name("haste", k));
        const double a = k * kGolden;
        const double l = height * F.range(0.7, 1);
        const double tilt = spread * F.range(0.2, 1);
        // Stems spiral out from the centre with radius 0.006 √k.
        const auto stem = grow(around(a, 0.006 * std::sqrt(static_cast<double>(k))), polar(a, tilt), l, 10, 0.25);
        TubeOptions t;
        t.sides = 4;
        t.color = solid(c);
        tube(mesh, stem, [](double x) { return lerp(0.003, 0.0012, x); }, t);
        const double x = F.range(0.9, 1.08);
        for (int i = 0; i < fluff; ++i) {
          // Plume pieces sit on the upper 40% of the stem.
          const double sw = lerp(0.6, 1, spow(F.next(), 0.8));
          const Sample at = sampleAt(stem, sw);
          const double b = F.range(0, 2 * kPi);
          const Frame f = frame(at.point, at.tangent);
          const Vec3 side = f.x * pmath::cos(b) + f.y * pmath::sin(b);
          LeafOptions o;
          // Pieces shorten toward the tip: the factor 1 - 1.4(sw - 0.6) is 1 at sw = 0.6 and 0.44
          // at sw = 1.
          o.L = 0.14 * l * (1 - 1.4 * (sw - 0.6)) * F.range(0.6, 1.2);
          o.W = 0.013;
          o.shape = petalShape(0.6, 0.5);
          o.nu = 2;
          o.nv = 1;
          o.bend = 0.9;
          o.mat = "petal";
          o.color = flatColor(c2 * x * F.range(0.85, 1.1));
          leaf(mesh, frame(at.point, at.tangent + side * 0.55, side), o);
        }
      }
      return 0.02 + 0.006 * std::sqrt(static_cast<double>(n));
    }
    const bool cotton = is(cfg, "algodao");
    const int levels = count(cfg.num("levels", 2), 0, 6);
    for (int k = 0; k < n; ++k) {
      Rng F = M.fork(name("galho", k));
      const double a = k * kGolden;
      BranchOptions bo;
      bo.splitMin = 1;
      // Cotton splits into 1 to 2 children per fork, bare branches into 1 to 3.
      bo.splitMax = cotton ? 2 : 3;
      bo.spread = 0.5;
      bo.lenRatio = 0.72;
      bo.radRatio = 0.68;
      bo.wobble = curl;
      bo.color = solid(c * F.range(0.85, 1.15));
      const double tilt = spread * F.range(0.2, 1);
      const double len = height * F.range(0.35, 0.5);
      // Left empty except for cotton.
      TipFn onTip;
      if (cotton)
        onTip = [&](Vec3 P, Vec3 nd, double) {
          const Frame f = frame(P, nd);
          const double z = 0.014 * F.range(0.8, 1.2);
          // Four bolls around each tip, each with a short thorn between it and the stem.
          for (int j = 0; j < 4; ++j) {
            const double ang = 2 * kPi * j / 4;
            const Vec3 u = f.x * pmath::cos(ang) + f.y * pmath::sin(ang);
            BlobOptions b;
            b.bands = 4;
            b.segments = 6;
            b.noise = 0.25;
            b.seed = F.integer(0, 9999);
            b.mat = "petal";
            b.color = [c2](double, double y, double) { return c2 * (0.82 + 0.18 * y); };
            blob(mesh, P + u * (0.55 * z) + nd * (0.8 * z), {z, z, z}, b);
            thorn(mesh, P, u + nd * 0.5, 1.4 * z, 0.35 * z, c);
          }
        };
      // Branch bases spiral out with radius 0.005 √k and start 0.0055 thick.
      branch(mesh, F, around(a, 0.005 * std::sqrt(static_cast<double>(k))), polar(a, tilt), len, 0.0055, levels, bo, {},
             onTip);
    }
    // Grows with the base spiral: 0.02 + 0.005 √n.
    return 0.02 + 0.005 * std::sqrt(static_cast<double>(n));
  };
  const ConfigTest pampas = variantIs({"pampas"}), notPampas = variantNot({"pampas"});
  // Hidden for galhos; labelled "Pluma" for pampas.
  SchemaField color2 = plantColor("color2", "Algodão", variantNot({"galhos"}));
  color2.labelFn = [](const Config& c) { return std::string(c.str("variant") == "pampas" ? "Pluma" : "Algodão"); };
  s.sections = {section("Arranjo", {plantSlider("height", "Altura", 0.2, 1.8, 0.01, "m"),
                                    plantSlider("count", "Hastes", 1, 20, 1), plantSlider("spread", "Abertura", 0, 1),
                                    plantSlider("levels", "Ramificações", 0, 5, 1, "", notPampas),
                                    plantSlider("curl", "Tortuosidade", 0, 1.2, 0.01, "", notPampas),
                                    plantSlider("fluff", "Volume da pluma", 10, 220, 1, "", pampas),
                                    plantColor("color", "Galho"), color2})};
  return s;
}

}  // namespace mobris::plant
