// mobris-cli: headless access to the generators and exporters.
#include <cstdio>
#include <cstring>
#include <string>

namespace {
const char* kHelp =
    "uso: mobris-cli <comando> [opções]\n"
    "comandos:\n"
    "  kinds    lista os tipos registrados\n";
}

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kHelp, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::fprintf(stderr, "comando desconhecido: %s\n", argv[1]);
  return 2;
}
