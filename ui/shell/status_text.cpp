/*
 * Formats the status and placement texts; counts pick singular or plural by comparing with one,
 * and decimal values go through brazilianNumber, which rounds to a scaled integer and then splits
 * it into grouped whole digits and a trimmed fraction.
 */
#include "ui/shell/status_text.h"

#include <cmath>
#include <cstdio>

namespace mobris {

std::string brazilianNumber(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  const double scale = std::pow(10.0, decimals);
  std::string digits;
  long long frac = 0;
  bool negative = value < 0;
  // Example, 1234.56 with one decimal: scaled 12346, whole 1234, frac 6, giving "1.234,6"; -0.04
  // rounds to 0, so no minus sign is shown.
  if (std::fabs(value) * scale < 9e18) {
    const long long scaled = std::llround(std::fabs(value) * scale);
    negative = negative && scaled != 0;
    const long long whole = decimals > 0 ? scaled / static_cast<long long>(scale) : scaled;
    frac = decimals > 0 ? scaled % static_cast<long long>(scale) : 0;
    digits = std::to_string(whole);
  } else {
    // Beyond a 64-bit count (a hand-edited file may hold 1e300): the whole
    // part alone, as a double holds no decimals at that size anyway.
    char text[320];
    std::snprintf(text, sizeof text, "%.0f", std::fabs(value));
    digits = text;
  }
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  std::string out = negative ? "-" + grouped : grouped;
  if (frac > 0) {
    std::string f = std::to_string(frac);
    // Puts back leading zeros lost by to_string: 1.05 with two decimals gives frac 5, then "05".
    f.insert(0, static_cast<std::size_t>(decimals) - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "," + f;
  }
  return out;
}

std::string objectCountText(int count) {
  return std::to_string(count) + (count == 1 ? " objeto" : " objetos");
}

std::string selectedCountText(int count) {
  return std::to_string(count) + (count == 1 ? " selecionado" : " selecionados");
}

std::string trianglesText(long long tris) {
  // 12345 becomes 12.345 thousands, shown as "12,3".
  return brazilianNumber(static_cast<double>(tris) / 1000.0, 1) + " mil triângulos";
}

std::string gridSizeText(double grid) {
  // Metres to whole centimetres: 0.25 gives "25 cm".
  return std::to_string(std::llround(grid * 100.0)) + " cm";
}

std::string placementText(bool gridSnap, double grid) {
  return gridSnap ? "Grade de " + gridSizeText(grid) : std::string("Posição livre");
}

}  // namespace mobris
