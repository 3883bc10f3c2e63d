#pragma once
// Colour texts ("#rrggbb", sRGB) and linear RGB. Colour arithmetic (shading,
// mixing, recolouring, averaging) is done in linear RGB.
#include <optional>
#include <string>
#include <string_view>

namespace mobris {

struct LinearRgb {
  double r = 0;
  double g = 0;
  double b = 0;
  bool operator==(const LinearRgb&) const = default;
};

// One sRGB-encoded channel (0..1) to linear, and back (input clamped to 0..1).
double srgbChannelToLinear(double c);
double linearChannelToSrgb(double c);

// True for "#" followed by six hexadecimal digits (either case).
bool isHexColor(std::string_view text);

// The linear colour of a "#rrggbb" text; nothing for any other text.
std::optional<LinearRgb> parseHexColor(std::string_view text);

// Like parseHexColor, with a fallback for texts that are not colours.
LinearRgb hexToLinear(std::string_view text, LinearRgb fallback = {1, 1, 1});

// "#rrggbb" (lower case) of a linear colour: channels clamped to 0..1,
// converted to sRGB and rounded to 0..255.
std::string linearToHex(const LinearRgb& c);

// The colour text in canonical lower-case form, or the fallback when the text
// is not a colour.
std::string normalizeHexColor(std::string_view text, std::string_view fallback = "#ffffff");

}  // namespace mobris
