#pragma once
// Elementary functions that give the same bits on every machine and in every
// build. The C library's sin, pow and friends are not enough for "same seed,
// same piece": the library picks code paths by processor (with or without
// fused multiply-add), its results change between versions, and the compiler
// folds calls with constant arguments at compile time with an exact
// evaluation that the library does not always match, so an optimised and an
// unoptimised build of the same code round differently.
//
// These are written out in plain double arithmetic (the project builds with
// -ffp-contract=off, so no multiply-add is ever fused), use only operations
// IEEE 754 rounds exactly (+ - * / sqrt, floor, ldexp, frexp), and so round
// the same wherever they run. They are within about one unit in the last
// place of the exact result over the ranges geometry uses (pow: a few units
// when |y·log x| is large); sqrt, floor, ceil, round and fmod are exact in
// the C library already and need no copy here.
namespace mobris::pmath {

double sin(double x);
double cos(double x);
double tan(double x);
double asin(double x);
double acos(double x);
double atan(double x);
double atan2(double y, double x);
double exp(double x);
double log(double x);
double pow(double x, double y);
double hypot(double x, double y);

}  // namespace mobris::pmath
