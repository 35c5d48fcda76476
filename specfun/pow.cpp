// The power function of all numerical code, and its variant that reports
// overflow, domain errors and a zero base by result code.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "platform/plat_raise.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "specfun/pow_core.h"
#include "specfun/specfun.h"

namespace {
constexpr double kExponentBound = 2147483647.0;         // 2^31 - 1
constexpr double kHugeExponent = 1.3407807929943e154;  // a little above 2^512
constexpr double kInflation = 1.0000000000000007;      // 1 + 3*2^-52
constexpr double kSquaringLimit = 72.0873067782343;    // 104 ln 2

// What sf_pow gives when a handler continues one of its conditions.
double raise_and_continue(uint32_t code) {
    plat_raise(code);
    return DBL_MAX;
}

double invalid_argument() {
    plat_raise(EXCEPTION_FLT_INVALID_OPERATION);
    return MISSING_INVALID;
}
}  // namespace

double sf_pow(double a, double b) {
    if (a == 0.0) return b == 0.0 ? 1.0 : 0.0;
    if (b < -kExponentBound || b > kExponentBound) {
        if (a < 0.0) return raise_and_continue(SF_DOMAIN_EXCEPTION);
        double t = b * std::log(a);
        if (t > SF_EXP_GUARD_HIGH) return raise_and_continue(EXCEPTION_FLT_OVERFLOW);
        if (t < SF_EXP_GUARD_LOW) return 0.0;
        return sf_exp(t);
    }
    // A NaN exponent reaches this point only when the comparisons above did
    // not trap; it must not be converted to an integer.
    if (std::isnan(b)) return invalid_argument();
    int32_t n = static_cast<int32_t>(b);
    if (b == n) {
        if (n < 0) return sf_pow_by_squaring(1.0 / a, static_cast<uint32_t>(-n));
        return sf_pow_by_squaring(a, static_cast<uint32_t>(n));
    }
    if (a < 0.0) return raise_and_continue(SF_DOMAIN_EXCEPTION);
    return sf_pow_positive_core(a, b);
}

double sf_pow_checked(double a, double b, int32_t* code) {
    *code = SF_POW_OK;
    double c;
    if (b > 0.0) {
        if (a == 0.0) return 0.0;
        if (b == 1.0) return a;
        c = b;
    } else {
        if (a == 0.0) {
            *code = SF_POW_ZERO_BASE;
            return MISSING_INVALID;
        }
        if (b == 0.0) return 1.0;
        c = -b;
    }
    const bool negative = a < 0.0;
    const double d = std::fabs(a);
    int32_t h = 0;
    bool integral = false;
    if (c < kExponentBound) {  // 2^31 - 1 itself counts as non-integral
        h = static_cast<int32_t>(c);
        integral = (h == c);
    }
    const bool odd = integral && (h & 1) != 0;
    if (!integral) {
        if (negative) {
            *code = SF_POW_DOMAIN;
            return MISSING_INVALID;
        }
        if (d == 1.0) return 1.0;
    } else if (d == 1.0) {
        return negative && odd ? -1.0 : 1.0;
    }
    if (c >= kHugeExponent) {
        if ((d > 1.0) == (b > 0.0)) {
            *code = SF_POW_OVERFLOW;
            return MISSING_INVALID;
        }
        return 0.0;
    }
    const double l = kInflation * b * std::log(d);
    if (l >= SF_EXP_GUARD_HIGH) {
        *code = SF_POW_OVERFLOW;
        return MISSING_INVALID;
    }
    if (l <= SF_EXP_GUARD_LOW) return 0.0;
    double result;
    if (integral && std::fabs(l) < kSquaringLimit) {
        result = sf_pow_by_squaring(d, static_cast<uint32_t>(h));
        if (b < 0.0) result = 1.0 / result;
    } else {
        result = sf_pow(d, b);
    }
    return negative && odd ? -result : result;
}
