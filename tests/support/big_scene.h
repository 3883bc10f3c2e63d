#pragma once
// Scene files of a given size, as text: objects of the built-in kinds (pot,
// plant, pot with plant, table) by turns, each with a seed of its own, laid
// out on a floor grid, and groups nested a given number of levels deep.
#include <cstddef>
#include <string>

namespace mobris::testing {

struct BigSceneShape {
  std::size_t objects = 10'000;
  // Towers of nested groups at the top of the scene; each level of a tower
  // holds its share of the objects and the next level.
  std::size_t towers = 20;
  std::size_t levels = 5;
  // Detail of the scene's style (0.1 is the least the editor allows).
  double detail = 0.1;
};

inline std::string bigSceneText(const BigSceneShape& shape = {}) {
  static const char* const kKinds[] = {"vaso", "planta", "conjunto", "mesa"};
  std::string out;
  out.reserve(shape.objects * 90);
  out += "versao: 1\npacotes:\n  essentials: 1.0.0\n";
  out += "posicionamento:\n  modo: livre\n  grade: 0.1\n  juntar: false\n  apoiar: false\n";
  out += "estilo:\n  preset: realista\n  detail: " + std::to_string(shape.detail) + "\n";
  out += "objetos:\n";
  const std::size_t groups = shape.towers * shape.levels;
  const std::size_t perGroup = groups ? shape.objects / groups : 0;
  std::size_t made = 0;
  auto object = [&](const std::string& indent) {
    const std::size_t i = made++;
    out += indent + "- nome: Objeto " + std::to_string(i + 1) + "\n";
    out += indent + "  tipo: " + kKinds[i % 4] + "\n";
    out += indent + "  posicao: [ " + std::to_string(static_cast<int>(i % 100) * 2) + ", 0, " +
           std::to_string(static_cast<int>(i / 100) * 2) + " ]\n";
    out += indent + "  seed: s" + std::to_string(i) + "\n";
  };
  for (std::size_t t = 0; t < shape.towers; ++t) {
    std::string indent;
    for (std::size_t level = 0; level < shape.levels; ++level) {
      out += indent + "- nome: Grupo " + std::to_string(t + 1) + "." + std::to_string(level + 1) + "\n";
      out += indent + "  tipo: grupo\n";
      out += indent + "  posicao: [ 0, 0, 0 ]\n";
      out += indent + "  itens:\n";
      indent += "    ";
      const bool lastGroup = t + 1 == shape.towers && level + 1 == shape.levels;
      const std::size_t count = lastGroup ? shape.objects - made : perGroup;
      for (std::size_t k = 0; k < count; ++k) object(indent);
    }
  }
  while (made < shape.objects) object("");
  return out;
}

// A scene file whose only object sits inside a chain of `depth` groups.
inline std::string groupChainText(std::size_t depth) {
  std::string out = "versao: 1\nobjetos:\n";
  std::string indent;
  for (std::size_t level = 0; level < depth; ++level) {
    out += indent + "- tipo: grupo\n";
    out += indent + "  itens:\n";
    indent += "    ";
  }
  out += indent + "- tipo: vaso\n" + indent + "  seed: fundo\n";
  return out;
}

}  // namespace mobris::testing
