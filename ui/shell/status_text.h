#pragma once
// Texts of the status bar and the placement bar, in the Brazilian number format.
#include <string>

namespace mobris {

// A number with at most `decimals` decimals, decimal comma and dots between thousands
// ("1.234,6"); trailing zeros of the fraction are dropped.
std::string brazilianNumber(double value, int decimals);

// "1 objeto" / "3 objetos".
std::string objectCountText(int count);
// "1 selecionado" / "2 selecionados".
std::string selectedCountText(int count);
// "12,3 mil triângulos" for 12345 triangles.
std::string trianglesText(long long tris);
// "10 cm" for 0.1 m.
std::string gridSizeText(double grid);
// "Grade de 10 cm" in grid placement, "Posição livre" in free placement.
std::string placementText(bool gridSnap, double grid);

}  // namespace mobris
