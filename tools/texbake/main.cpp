// texbake: bakes the procedural texture sets, leaf images and studio HDR.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "tools/texbake/bake.h"

namespace {

// Prints to stdout. It is reached by --help (exit 0), an unknown option, or a missing --out (both
// exit 2).
void usage() {
  std::puts(
      "uso: texbake --out PASTA [opções]\n"
      "  --out PASTA             grava textures/ e hdri/ nesta pasta\n"
      "  --contact-sheet A.png   grava também uma folha de contato de todos os conjuntos\n"
      "  --only a,b,...          só estes conjuntos ou folhas\n"
      "  --size N                lado dos conjuntos em pixels (padrão 1024)\n"
      "  --threads N             número de threads (padrão: um por núcleo)\n"
      "  --quality N             qualidade JPEG, 1 a 100 (padrão 90)");
}

// Accepts only a whole base-10 number inside [lo, hi]. Trailing text such as "12px", or a value
// such as 9000 for --size, fails and leaves out unchanged.
bool parseInt(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mobris::texbake;
  BakeOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Every option takes a value. The check comes after --help, so "--help" as the last argument
    // still works, while any other option there exits with code 2.
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      usage();
      return 0;
    }
    if (!hasValue) {
      std::fprintf(stderr, "texbake: falta o valor de %s\n", argv[i]);
      return 2;
    }
    // Consumes the value, so afterwards argv[i - 1] is the option name used in the error messages.
    const char* value = argv[++i];
    bool ok = true;
    if (a == "--out") {
      o.outDir = value;
    } else if (a == "--contact-sheet") {
      o.contactSheet = value;
    } else if (a == "--only") {
      // Splits on commas and skips empty entries: "a,,b," yields a and b. Repeated --only options
      // add to the same list.
      std::string list = value;
      std::size_t start = 0;
      while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) o.only.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (a == "--size") {
      ok = parseInt(value, 8, 8192, o.setSize);
    } else if (a == "--threads") {
      ok = parseInt(value, 1, 64, o.threads);
    } else if (a == "--quality") {
      ok = parseInt(value, 1, 100, o.jpegQuality);
    } else {
      std::fprintf(stderr, "texbake: opção desconhecida %s\n", argv[i - 1]);
      usage();
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "texbake: valor inválido para %s: %s\n", argv[i - 1], value);
      return 2;
    }
  }
  // --out is the only required option.
  if (o.outDir.empty()) {
    usage();
    return 2;
  }
  // Failures inside bakeAll exit with code 1, kept apart from usage errors (2).
  try {
    const auto t0 = std::chrono::steady_clock::now();
    const auto files = bakeAll(o);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("texbake: %zu arquivos em %.1f s\n", files.size(), s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "texbake: %s\n", e.what());
    return 1;
  }
  return 0;
}
