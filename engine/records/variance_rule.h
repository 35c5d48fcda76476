// When a variance counts as zero. A variance is computed from the estimates
// and their covariance (a delta-method product, the inverse of a Hessian),
// and its rounding follows the size of what it is the variance of: a
// standard error below 1e-16 of its quantity's size lies below half an ulp
// of the quantity itself (1.1e-16 of it), so that the quantity is known to
// its last bit and its variance is the rounding of zero. The rule is
// relative, never a fixed number: an effect of a response in units of
// 1e-75 has a standard error near 1e-77 (a variance near 1e-154), the
// variance of a normal variance in units of 1e-80 is near 1e-160, and both
// are as far from zero as in their own units. The bootstrap's rule is the
// same, with the replicates' root mean square as the size.
#pragma once

#include <cmath>

#include "platform/scalar_helpers.h"

// The largest standard error, as a share of its quantity's size, that
// counts as zero.
constexpr double ENG_NEGLIGIBLE_ROOT = 1e-16;

// Whether the variance v (not a NaN) is negligible beside a quantity of
// size `size` (the quantity's magnitude; a size that is no usable number
// counts as 0): the root of |v| at most ENG_NEGLIGIBLE_ROOT times the size.
// A quantity of size 0 has only a variance of exactly 0 negligible. Formed
// without squaring the size, so that a size near the top of the doubles
// cannot overflow; the product may underflow, which is masked.
inline bool eng_negligible_variance(double v, double size) {
    const double s = eng_usable(size) ? std::fabs(size) : 0.0;
    return std::sqrt(std::fabs(v)) <= ENG_NEGLIGIBLE_ROOT * s;
}
