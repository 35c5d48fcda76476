// The drop rule of the per-index lists: an element of a supernode block
// enters them only when its magnitude is strictly greater than 1e-14. The
// lists and the check that what they keep fits the stored counts judge by
// this one rule. The values are the caller's: a NaN of either kind is
// never kept, and is told by its bits, so that a signalling one meets no
// comparison (which would trap in the library's floating-point mode).
#pragma once

#include <cmath>

#include "platform/scalar_helpers.h"

constexpr double kFactorDropTolerance = 1e-14;

inline bool spk_factor_kept(double x) { return !eng_is_nan(x) && std::fabs(x) > kFactorDropTolerance; }
