/*
 * Turns named procedural recipes into 8-bit texture maps and writes the library's files to disk.
 * The recipe lists are built once, on first use. bakeSet and bakeLeaf look a recipe up by name and
 * pass it to render. render samples the recipe at every pixel, blurs the resulting relief, and
 * derives normals and, for sets, an occlusion/roughness/metalness map. bakeAll splits the wanted
 * sets and leaves into jobs across threads, writes the JPEGs, then the licence and the HDRI, and
 * optionally a contact sheet. It returns the same list plannedFiles gives.
 */
#include "tools/texbake/bake.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tools/texbake/contact_sheet.h"
#include "tools/texbake/recipes.h"
#include "procedural/materials/texture_sets.h"

namespace mobris::texbake {

namespace {

// Built once, on first call, from the five add functions; the order they append in is the order
// find searches.
const std::vector<Recipe>& setRecipes() {
  static const std::vector<Recipe> recipes = [] {
    std::vector<Recipe> r;
    addWoodRecipes(r);
    addBarkRecipes(r);
    addFabricRecipes(r);
    addLeatherRecipes(r);
    addMineralRecipes(r);
    return r;
  }();
  return recipes;
}

// Leaves are kept in their own list, so bakeSet never resolves a leaf name and bakeLeaf never
// resolves a set name.
const std::vector<Recipe>& leafRecipes() {
  static const std::vector<Recipe> recipes = [] {
    std::vector<Recipe> r;
    addLeafRecipes(r);
    return r;
  }();
  return recipes;
}

// Linear search; with duplicate names the first appended recipe wins, and nullptr tells the caller
// to throw.
const Recipe* find(const std::vector<Recipe>& list, std::string_view name) {
  for (const auto& r : list) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// Clamps before scaling and rounds to nearest: 0.5 gives lround(127.5) = 128, 1.3 gives 255 and
// -0.2 gives 0.
std::uint8_t toByte(float x) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f));
}

// Periodic box blur, applied twice (close to a tent filter).
std::vector<float> blur(const std::vector<float>& src, int w, int h, int radius) {
  // Each pass runs a sliding sum along the rows from a into b, then down the columns from b back
  // into a, so each pixel costs the same whatever the radius.
  std::vector<float> a = src, b(src.size());
  const float inv = 1.0f / (2 * radius + 1);
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y) {
      const float* row = &a[static_cast<std::size_t>(y) * w];
      float sum = 0;
      // Seeds the window for x = 0 with the pixels from -radius to radius; the double modulo wraps
      // negative indices, e.g. k = -2 with w = 8 gives 6.
      for (int k = -radius; k <= radius; ++k) sum += row[(k % w + w) % w];
      for (int x = 0; x < w; ++x) {
        b[static_cast<std::size_t>(y) * w + x] = sum * inv;
        // Slides the window one pixel: the pixel entering at x + radius + 1 is added and the one
        // leaving at x - radius is dropped, both wrapped, so the blur is seamless across the
        // edges.
        sum += row[(x + radius + 1) % w] - row[((x - radius) % w + w) % w];
      }
    }
    for (int x = 0; x < w; ++x) {
      float sum = 0;
      for (int k = -radius; k <= radius; ++k) sum += b[static_cast<std::size_t>((k % h + h) % h) * w + x];
      for (int y = 0; y < h; ++y) {
        a[static_cast<std::size_t>(y) * w + x] = sum * inv;
        sum += b[static_cast<std::size_t>((y + radius + 1) % h) * w + x] -
               b[static_cast<std::size_t>(((y - radius) % h + h) % h) * w + x];
      }
    }
  }
  return a;
}

// Evaluates a recipe over a w × h grid and derives the normal and packed
// maps from the same relief. refWidth is the width the strengths were tuned at.
Maps render(const Recipe& recipe, int w, int h, int refWidth, bool packed, int shiftX, int shiftY) {
  // n pixels; diff, nor and arm each hold three bytes per pixel.
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<Sample> samples(n);
  std::vector<float> height(n);
  for (int y = 0; y < h; ++y) {
    // Samples at pixel centres: with shiftY 0 and h 4 the rows get v = 0.125, 0.375, 0.625 and
    // 0.875.
    const float v = (y + shiftY + 0.5f) / h;
    for (int x = 0; x < w; ++x) {
      const float u = (x + shiftX + 0.5f) / w;
      Sample& s = samples[static_cast<std::size_t>(y) * w + x];
      recipe.fn(u, v, s);
      // The recipe's h field is the relief that both the blur and the normals read.
      height[static_cast<std::size_t>(y) * w + x] = s.h;
    }
  }
  // Strengths were tuned at refWidth, so scale adapts them: a 2048 set against 1024 gives scale 2
  // and blur radius lround(8) = 8, while an 8-pixel set gives scale 0.0078 and the radius falls to
  // its floor of 1.
  const float scale = static_cast<float>(w) / refWidth;
  const int radius = std::max(1, static_cast<int>(std::lround(4.0f * scale)));
  std::vector<float> around = blur(height, w, h, radius);

  Maps m;
  m.width = w;
  m.height = h;
  m.diff.resize(n * 3);
  m.nor.resize(n * 3);
  if (packed) m.arm.resize(n * 3);
  // The central difference spans two pixels, hence 0.5; scale keeps slopes steady, since doubling
  // w roughly halves each neighbour difference while k doubles.
  const float k = recipe.normalStrength * 0.5f * scale;
  for (int y = 0; y < h; ++y) {
    // Neighbour indices wrap like the blur, so the normals of a tiling relief tile too.
    const int yu = (y + h - 1) % h, yd = (y + 1) % h;
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const int xl = (x + w - 1) % w, xr = (x + 1) % w;
      const float dx = (height[static_cast<std::size_t>(y) * w + xr] - height[static_cast<std::size_t>(y) * w + xl]) * k;
      const float dy = (height[static_cast<std::size_t>(yd) * w + x] - height[static_cast<std::size_t>(yu) * w + x]) * k;
      // Rows run down the image; the normal's +Y points up it.
      float nx = -dx, ny = dy, nz = 1.0f;
      // After normalising, flat relief gives (0, 0, 1), which encodes below as bytes 128, 128,
      // 255.
      const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= len;
      ny /= len;
      nz /= len;
      const Sample& s = samples[i];
      m.diff[i * 3 + 0] = toByte(s.col.r);
      m.diff[i * 3 + 1] = toByte(s.col.g);
      m.diff[i * 3 + 2] = toByte(s.col.b);
      m.nor[i * 3 + 0] = toByte(nx * 0.5f + 0.5f);
      m.nor[i * 3 + 1] = toByte(ny * 0.5f + 0.5f);
      m.nor[i * 3 + 2] = toByte(nz * 0.5f + 0.5f);
      if (packed) {
        // Crevice is positive only where a pixel lies below its blurred surroundings: cavity 1.5
        // and crevice 0.2 give a factor of 0.7, while crevice 0.6 gives -0.1, clamped to 0.25.
        const float crevice = std::max(0.0f, around[i] - height[i]);
        const float ao = s.ao * std::clamp(1.0f - recipe.cavity * crevice, 0.25f, 1.0f);
        m.arm[i * 3 + 0] = toByte(ao);
        m.arm[i * 3 + 1] = toByte(s.rough);
        m.arm[i * 3 + 2] = toByte(s.metal);
      }
    }
  }
  return m;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  // Directory errors are ignored here; a directory that cannot be made makes the open fail, and
  // the check below throws with the path.
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Catches both a failed open, where the write is skipped, and a failed write.
  if (!f) throw std::runtime_error("não foi possível gravar o arquivo " + path.string());
}

// Fixed head of the licence document, ending in a table header that licenceText fills with one row
// per output.
const char* kLicence =
    "# Licenças das texturas\n"
    "\n"
    "Todas as imagens desta pasta (os conjuntos de textura em `textures/<conjunto>/`,\n"
    "as folhas em `textures/leaves/`) e o ambiente HDR em `hdri/studio_small_08_1k.hdr`\n"
    "são obra procedural própria do projeto Mobris: foram geradas por código, durante a\n"
    "compilação, pela ferramenta `texbake`, sem fotografias nem imagens de terceiros.\n"
    "\n"
    "Elas são dedicadas ao domínio público sob a licença CC0 1.0 Universal\n"
    "(https://creativecommons.org/publicdomain/zero/1.0/deed.pt_BR): podem ser copiadas,\n"
    "modificadas e usadas para qualquer fim, sem pedir permissão e sem atribuição.\n"
    "\n"
    "Os nomes dos conjuntos seguem a convenção de nomes de bibliotecas públicas de\n"
    "texturas apenas para identificar o material que cada imagem imita.\n"
    "\n"
    "| imagem | origem | licença |\n"
    "|---|---|---|\n";

// Rows follow textureSetNames, then leafNames, then the HDRI; each leaf gets one wildcard row
// covering both of its images.
std::string licenceText() {
  std::string text = kLicence;
  const std::string origin = " | Mobris (procedural, texbake) | CC0 1.0 |\n";
  for (const auto& s : textureSetNames()) text += "| `textures/" + s + "/`" + origin;
  for (const auto& l : leafNames()) text += "| `textures/leaves/" + l + "_*.jpg`" + origin;
  text += "| `" + std::string(kStudioHdriPath) + "`" + origin;
  return text;
}

// An empty only list selects every set and leaf.
bool wanted(const BakeOptions& o, const std::string& name) {
  return o.only.empty() || std::find(o.only.begin(), o.only.end(), name) != o.only.end();
}

}  // namespace

// Copied once into strings from the shared constants, so callers can concatenate and compare them.
const std::vector<std::string>& textureSetNames() {
  static const std::vector<std::string> names(kTextureSetIds.begin(), kTextureSetIds.end());
  return names;
}

const std::vector<std::string>& leafNames() {
  static const std::vector<std::string> names(kLeafTextureNames.begin(), kLeafTextureNames.end());
  return names;
}

Maps bakeSet(std::string_view name, int size, int shiftX, int shiftY) {
  const Recipe* r = find(setRecipes(), name);
  if (!r) throw std::invalid_argument("conjunto de textura desconhecido: " + std::string(name));
  if (size < 8) throw std::invalid_argument("tamanho de textura pequeno demais");
  // Sets are square, tuned at width 1024 and get the packed map; leaves are tuned at 256 and get
  // none.
  return render(*r, size, size, 1024, true, shiftX, shiftY);
}

Maps bakeLeaf(std::string_view name, int width, int height, int shiftX, int shiftY) {
  const Recipe* r = find(leafRecipes(), name);
  if (!r) throw std::invalid_argument("folha desconhecida: " + std::string(name));
  if (width < 8 || height < 8) throw std::invalid_argument("tamanho de textura pequeno demais");
  return render(*r, width, height, 256, false, shiftX, shiftY);
}

// Order: three maps per wanted set, two per wanted leaf, then the licence and HDRI, which are
// listed whatever only holds.
std::vector<std::string> plannedFiles(const BakeOptions& o) {
  std::vector<std::string> files;
  for (const auto& s : textureSetNames()) {
    if (!wanted(o, s)) continue;
    for (std::string_view map : {kTextureSetColorFile, kTextureSetNormalFile, kTextureSetPackedFile}) {
      files.push_back("textures/" + s + "/" + std::string(map));
    }
  }
  for (const auto& l : leafNames()) {
    if (!wanted(o, l)) continue;
    files.push_back("textures/leaves/" + l + "_diff.jpg");
    files.push_back("textures/leaves/" + l + "_nor.jpg");
  }
  files.emplace_back(kTextureLicencePath);
  files.emplace_back(kStudioHdriPath);
  return files;
}

std::vector<std::string> bakeAll(const BakeOptions& o) {
  struct Job {
    std::string name;
    bool leaf = false;
    SheetEntry thumb;
  };
  std::vector<Job> jobs;
  for (const auto& s : textureSetNames()) {
    if (wanted(o, s)) jobs.push_back({s, false, {}});
  }
  for (const auto& l : leafNames()) {
    if (wanted(o, l)) jobs.push_back({l, true, {}});
  }
  // Names in only that match nothing are rejected before any worker starts, so a typo writes no
  // file; wanted alone would just skip them.
  for (const auto& name : o.only) {
    const auto& sets = textureSetNames();
    const auto& leaves = leafNames();
    if (std::find(sets.begin(), sets.end(), name) == sets.end() &&
        std::find(leaves.begin(), leaves.end(), name) == leaves.end()) {
      throw std::runtime_error("nome desconhecido: " + name);
    }
  }
  const bool sheet = !o.contactSheet.empty();

  // Jobs are taken in turn by the workers; each writes only its own files and
  // its own thumbnail slot, so the output never depends on the scheduling.
  std::atomic<std::size_t> next{0};
  // One slot per job, written only by the worker that took that index, so no lock is needed.
  std::vector<std::string> errors(jobs.size());
  auto work = [&] {
    for (;;) {
      // fetch_add hands each index to exactly one worker; once it passes the end, that worker
      // returns.
      const std::size_t i = next.fetch_add(1);
      if (i >= jobs.size()) return;
      Job& job = jobs[i];
      try {
        if (job.leaf) {
          Maps m = bakeLeaf(job.name, o.leafWidth, o.leafHeight);
          const auto dir = o.outDir / "textures" / "leaves";
          writeFile(dir / (job.name + "_diff.jpg"), encodeJpeg(m.width, m.height, m.diff, o.jpegQuality));
          writeFile(dir / (job.name + "_nor.jpg"), encodeJpeg(m.width, m.height, m.nor, o.jpegQuality));
          if (sheet) job.thumb = makeSheetEntry("folha " + job.name, m);
        } else {
          Maps m = bakeSet(job.name, o.setSize);
          const auto dir = o.outDir / "textures" / job.name;
          writeFile(dir / kTextureSetColorFile, encodeJpeg(m.width, m.height, m.diff, o.jpegQuality));
          writeFile(dir / kTextureSetNormalFile, encodeJpeg(m.width, m.height, m.nor, o.jpegQuality));
          writeFile(dir / kTextureSetPackedFile, encodeJpeg(m.width, m.height, m.arm, o.jpegQuality));
          if (sheet) job.thumb = makeSheetEntry(job.name, m);
        }
      } catch (const std::exception& e) {
        // A failure ends only that job; the other jobs keep going.
        errors[i] = e.what();
      }
    }
  };
  // hardware_concurrency may report 0, which the clamp raises to 1; the count is capped at 16 and
  // at the number of jobs.
  unsigned threads = o.threads > 0 ? static_cast<unsigned>(o.threads) : std::thread::hardware_concurrency();
  threads = std::clamp(threads, 1u, 16u);
  threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(jobs.size(), 1)));
  std::vector<std::thread> pool;
  // Starts threads - 1 helpers, because the calling thread works as well.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  // After all joins, the first error in job order is rethrown, so the message does not depend on
  // timing; files from jobs that succeeded are already on disk.
  for (const auto& e : errors) {
    if (!e.empty()) throw std::runtime_error(e);
  }

  // The licence and HDRI are written only when every job succeeded.
  const std::string licence = licenceText();
  writeFile(o.outDir / kTextureLicencePath, std::vector<std::uint8_t>(licence.begin(), licence.end()));
  writeFile(o.outDir / kStudioHdriPath, encodeRgbe(bakeStudio(o.hdrWidth, o.hdrHeight)));

  if (sheet) {
    std::vector<SheetEntry> entries;
    // Entries follow job order, sets then leaves; thumbs are moved out because the jobs are not
    // read again.
    for (auto& job : jobs) entries.push_back(std::move(job.thumb));
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb = composeSheet(entries, w, h);
    writeFile(o.contactSheet, encodePng(w, h, rgb));
  }
  // Returns the planned list, which does not include the contact sheet.
  return plannedFiles(o);
}

}  // namespace mobris::texbake
