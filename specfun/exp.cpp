// The exponential of all numerical code: Cody and Waite's rational form with a
// single-constant argument reduction. An overflowing result is raised as a
// condition, never returned as a number.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/plat_raise.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "specfun/exp_core.h"
#include "specfun/specfun.h"

namespace {
using namespace sf_exp_core;

double raise_overflow() {
    plat_raise(EXCEPTION_FLT_OVERFLOW);
    // A continued overflow gets the value a masked overflow would have given.
    return std::numeric_limits<double>::infinity();
}
}  // namespace

double sf_exp(double x) {
    if (x > kOverflowLimit) return raise_overflow();
    if (x < SF_EXP_GUARD_LOW) return 0.0;
    if (std::isnan(x)) {
        // Reached only when the comparisons above did not trap (quiet mode).
        plat_raise(EXCEPTION_FLT_INVALID_OPERATION);
        return MISSING_INVALID;
    }
    if (std::fabs(x) < kTiny) return 1.0;
    int32_t n = static_cast<int32_t>(multiple_of_ln2(std::fabs(x)));
    if (x < 0) n = -n;
    const double half_er = half_exp_reduced(reduced(x, static_cast<double>(n)));
    // The reduction with one constant leaves r a little positive at the top of
    // the range, so arguments just below the overflow limit can still give an
    // infinite result: 2^1025 * half_er is finite only for half_er < 0.5.
    if (n >= 1024 && !(half_er < 0.5)) return raise_overflow();
    // ldexp(half_er, n + 1). For a normal result the scaling is exact, so a
    // multiplication by 2^n built from its bits gives the same double without
    // the library call; subnormal results and n = 1024 take ldexp.
    if (n >= -1021 && n <= 1023) {
        double scale = std::bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52);
        return (2.0 * half_er) * scale;
    }
    return std::ldexp(half_er, n + 1);
}
