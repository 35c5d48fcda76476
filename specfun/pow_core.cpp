// The positive-base core of the power function, transcribed from fdlibm's
// e_pow.c with its published constants. fdlibm carries this notice:
//
// ====================================================
// Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//
// Developed at SunSoft, a Sun Microsystems, Inc. business.
// Permission to use, copy, modify, and distribute this
// software is freely granted, provided that this notice
// is preserved.
// ====================================================
//
// Method: with x = 2^n (1 + f), log2(x) is computed in two pieces whose high
// part has 29 trailing zero bits, multiplied by y split the same way to give
// y*log2(x) = n + y' with |y'| <= 0.5 in simulated extra precision, and
// x^y = 2^n * exp(y' ln 2). The result is nearly rounded.
//
// Only what the callers can reach is kept: x positive, +inf or NaN; y finite,
// not an integer and below 2^31 in magnitude (so fdlibm's huge-|y| branch and
// its negative-base handling never apply).
#include <bit>
#include <cmath>
#include <cstdint>

#include "qxvela/missing.h"
#include "specfun/pow_core.h"

namespace {

int32_t hi_word(double x) { return static_cast<int32_t>(std::bit_cast<uint64_t>(x) >> 32); }
uint32_t lo_word(double x) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(x)); }
double with_hi_word(double x, int32_t hi) {
    uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | lo_word(x);
    return std::bit_cast<double>(bits);
}
double without_lo_word(double x) { return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~0xFFFFFFFFull); }
double from_hi_word(int32_t hi) { return with_hi_word(0.0, hi); }

constexpr double bp[] = {1.0, 1.5};
constexpr double dp_h[] = {0.0, 5.84962487220764160156e-01};  // 0x3FE2B803, 0x40000000
constexpr double dp_l[] = {0.0, 1.35003920212974897128e-08};  // 0x3E4CFDEB, 0x43CFD006
constexpr double two53 = 9007199254740992.0;                  // 0x43400000, 0x00000000
// Polynomial of (3/2)(log(x) - 2s - 2/3 s^3).
constexpr double L1 = 5.99999999999994648725e-01;  // 0x3FE33333, 0x33333303
constexpr double L2 = 4.28571428578550184252e-01;  // 0x3FDB6DB6, 0xDB6FABFF
constexpr double L3 = 3.33333329818377432918e-01;  // 0x3FD55555, 0x518F264D
constexpr double L4 = 2.72728123808534006489e-01;  // 0x3FD17460, 0xA91D4101
constexpr double L5 = 2.30660745775561754067e-01;  // 0x3FCD864A, 0x93C9DB65
constexpr double L6 = 2.06975017800338417784e-01;  // 0x3FCA7E28, 0x4A454EEF
constexpr double P1 = 1.66666666666666019037e-01;   // 0x3FC55555, 0x5555553E
constexpr double P2 = -2.77777777770155933842e-03;  // 0xBF66C16C, 0x16BEBD93
constexpr double P3 = 6.61375632143793436117e-05;   // 0x3F11566A, 0xAF25DE2C
constexpr double P4 = -1.65339022054652515390e-06;  // 0xBEBBBD41, 0xC5D26BF1
constexpr double P5 = 4.13813679705723846039e-08;   // 0x3E663769, 0x72BEA4D0
constexpr double lg2 = 6.93147180559945286227e-01;     // 0x3FE62E42, 0xFEFA39EF
constexpr double lg2_h = 6.93147182464599609375e-01;   // 0x3FE62E43, 0x00000000
constexpr double lg2_l = -1.90465429995776804525e-09;  // 0xBE205C61, 0x0CA86C39
constexpr double ovt = 8.0085662595372944372e-17;      // -(1024 - log2(ovfl + .5ulp))
constexpr double cp = 9.61796693925975554329e-01;      // 0x3FEEC709, 0xDC3A03FD = 2/(3 ln2)
constexpr double cp_h = 9.61796700954437255859e-01;    // 0x3FEEC709, 0xE0000000 = (float)cp
constexpr double cp_l = -7.02846165095275826516e-09;   // 0xBE3E2FE0, 0x145B01F5 = tail of cp_h
constexpr double ivln2_h = 1.44269502162933349609e+00;  // 0x3FF71547, 0x60000000 = 24b 1/ln2
constexpr double ivln2_l = 1.92596299112661746887e-08;  // 0x3E54AE0B, 0xF85DDF44 = 1/ln2 tail

}  // namespace

double sf_pow_positive_core(double x, double y) {
    const int32_t hx = hi_word(x);
    const uint32_t lx = lo_word(x);
    const int32_t hy = hi_word(y);
    const uint32_t ly = lo_word(y);
    int32_t ix = hx & 0x7fffffff;

    if (ix > 0x7ff00000 || (ix == 0x7ff00000 && lx != 0)) return x + y;  // NaN base
    if (ly == 0 && hy == 0x3fe00000) return std::sqrt(x);               // y = 0.5
    // x = +inf or 1: +inf^y is +inf or +0, 1^y is 1.
    if (lx == 0 && (ix == 0x7ff00000 || ix == 0x3ff00000)) return hy < 0 ? 1.0 / x : x;

    // log2(x) = t1 + t2.
    double ax = x;
    int32_t n = 0;
    if (ix < 0x00100000) {  // subnormal x
        ax *= two53;
        n -= 53;
        ix = hi_word(ax);
    }
    n += (ix >> 20) - 0x3ff;
    const int32_t j = ix & 0x000fffff;
    ix = j | 0x3ff00000;  // normalise
    int k;
    if (j <= 0x3988E) {
        k = 0;  // |x| < sqrt(3/2)
    } else if (j < 0xBB67A) {
        k = 1;  // |x| < sqrt(3)
    } else {
        k = 0;
        n += 1;
        ix -= 0x00100000;
    }
    ax = with_hi_word(ax, ix);

    // ss = s_h + s_l = (x - 1)/(x + 1) or (x - 1.5)/(x + 1.5).
    double u = ax - bp[k];
    double v = 1.0 / (ax + bp[k]);
    const double ss = u * v;
    const double s_h = without_lo_word(ss);
    double t_h = from_hi_word(((ix >> 1) | 0x20000000) + 0x00080000 + (k << 18));  // ax + bp[k], high
    double t_l = ax - (t_h - bp[k]);
    const double s_l = v * ((u - s_h * t_h) - s_h * t_l);
    // log(ax).
    double s2 = ss * ss;
    double r = s2 * s2 * (L1 + s2 * (L2 + s2 * (L3 + s2 * (L4 + s2 * (L5 + s2 * L6)))));
    r += s_l * (s_h + ss);
    s2 = s_h * s_h;
    t_h = without_lo_word(3.0 + s2 + r);
    t_l = r - ((t_h - 3.0) - s2);
    // u + v = ss (1 + ...).
    u = s_h * t_h;
    v = s_l * t_h + t_l * ss;
    // 2/(3 log2) (ss + ...).
    double p_h = without_lo_word(u + v);
    double p_l = v - (p_h - u);
    const double z_h = cp_h * p_h;  // cp_h + cp_l = 2/(3 log2)
    const double z_l = cp_l * p_h + p_l * cp + dp_l[k];
    // log2(ax) = (ss + ...) 2/(3 log2) = n + dp_h + z_h + z_l.
    double t = static_cast<double>(n);
    const double t1 = without_lo_word(((z_h + z_l) + dp_h[k]) + t);
    const double t2 = z_l - (((t1 - t) - dp_h[k]) - z_h);

    // (y1 + y2)(t1 + t2) with y split like t.
    const double y1 = without_lo_word(y);
    p_l = (y - y1) * t1 + y * t2;
    p_h = y1 * t1;
    double z = p_l + p_h;
    int32_t jz = hi_word(z);
    const int32_t iz = static_cast<int32_t>(lo_word(z));
    if (jz >= 0x40900000) {  // z >= 1024
        if (((jz - 0x40900000) | iz) != 0) return MISSING_INVALID;
        if (p_l + ovt > z - p_h) return MISSING_INVALID;
    } else if ((jz & 0x7fffffff) >= 0x4090cc00) {  // z <= -1075
        if (((jz - static_cast<int32_t>(0xc090cc00u)) | iz) != 0) return 0.0;
        if (p_l <= z - p_h) return 0.0;
    }

    // 2^(p_h + p_l).
    const int32_t i = jz & 0x7fffffff;
    k = (i >> 20) - 0x3ff;
    n = 0;
    if (i > 0x3fe00000) {  // |z| > 0.5: n = [z + 0.5]
        n = jz + (0x00100000 >> (k + 1));
        k = ((n & 0x7fffffff) >> 20) - 0x3ff;
        t = from_hi_word(n & ~(0x000fffff >> k));
        n = ((n & 0x000fffff) | 0x00100000) >> (20 - k);
        if (jz < 0) n = -n;
        p_h -= t;
    }
    t = without_lo_word(p_l + p_h);
    u = t * lg2_h;
    v = (p_l - (t - p_h)) * lg2 + t * lg2_l;
    z = u + v;
    const double w = v - (z - u);
    t = z * z;
    const double tp = z - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    r = (z * tp) / (tp - 2.0) - (w + z * w);
    z = 1.0 - (r - z);
    jz = hi_word(z) + static_cast<int32_t>(static_cast<uint32_t>(n) << 20);
    if ((jz >> 20) <= 0) return std::ldexp(z, n);  // subnormal result
    return with_hi_word(z, jz);
}
