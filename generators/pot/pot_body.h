#pragma once
// The body of each pot type: its outline, wall, rim and floor, and how it is
// modulated, twisted and tessellated around the axis.
#include "generators/pot/pot_profile.h"
#include "procedural/value.h"

namespace mobris::pot {

struct PotShape {
  Profile profile;  // closed profile (outside, rim, inside reversed)
  Profile inner;    // inner profile, from the axis at the floor to the mouth
  Profile body;     // outer outline
  double H = 0;
  Modulation mod;
  Twist twist;
  int segments = 64;
  int segUnit = 1;
  bool segFixed = false;
  double crease = 0.6;
  double groundR = 0;  // footprint radius at the floor (unmodulated)
};

PotShape classicBody(const Config& c);
PotShape modernBody(const Config& c);
PotShape minimalBody(const Config& c);
// The body of the config's type (classic for anything unknown).
PotShape potBody(const Config& c);

}  // namespace mobris::pot
