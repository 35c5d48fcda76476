// The drop rule of the per-index lists: an element of a supernode block
// enters them only when its magnitude is strictly greater than 1e-14. The
// lists and the check that what they keep fits the stored counts judge by
// this one rule.
#pragma once

#include <cmath>

constexpr double kFactorDropTolerance = 1e-14;

inline bool spk_factor_kept(double x) { return std::isgreater(std::fabs(x), kFactorDropTolerance); }
