// Pieces of the generalized gamma shared by its shape terms, its tail and
// its row terms. a = 1/Q^2 can reach 10^4 and beyond, where the textbook
// forms of these quantities cancel to a few digits; each one here keeps its
// digits at every a.
#pragma once

#include <cstdint>

#include "engine/models/censored.h"

// Beyond this u (or ln b) e^u squared would overflow: in the derivatives,
// and in the tail's continued fraction, whose steps multiply by b.
constexpr double GG_LARGE_U = 354.891356446692;

// Remainders of the exponential series that the generalized gamma's
// derivatives are made of, without cancellation at small u:
//   order 1: e^u - 1 - u                     = sum_{k>=2} u^k / k!
//   order 2: 1 + (u - 1) e^u                 = sum_{k>=2} (k-1) u^k / k!
//   order 3: 2 + u - (2 - u) e^u             = sum_{k>=3} (k-2) u^k / k!
//   order 4: (u^2 - 4u + 6) e^u - 2u - 6     = sum_{k>=4} (k-2)(k-3) u^k / k!
double eng_gg_exp_remainder(double u, int32_t order);

// 1 + u - e^u.
double eng_gg_one_plus_u_less_exp(double u);

// The shape terms for any Q other than 0, the normal-limit band included
// (eng_gengamma_shape_terms fills them only outside it).
void eng_gg_fill_shape_terms(double q, GammaShapeTerms* out);

// K = a ln b - b - lnGamma(a) at b = a e^u: the log of the gamma density at
// b times b. With c0 from the shape terms, K = a (1 + u - e^u) - c0 + ln(a)/2.
double eng_gg_log_gamma_kernel(const GammaShapeTerms* shape, double u);

// The normal limit's transformed residual for a shape q >= 0:
// zeta = q/3 + x + q x^2/6 + q^2 x^3/54, with F(x) ~ Phi(zeta), and its
// partial derivatives in x and q.
struct GammaZeta {
    double z, zx, zxx, zq, zxq, zqq;
};
GammaZeta eng_gg_zeta(double q, double x);

// One end x of a censored row's probability, for Q > 0: which tail is kept
// (F below x, or S above it), its log, and the partial derivatives of F
// there divided by exp(log_scale).
struct GammaEnd {
    double x;
    int32_t lower;     // the tail kept is F (1) or S (0)
    double log_tail;   // ln F or ln S, whichever the tail is
    double log_scale;  // the log of the factor the partials carry
    // Partials of F divided by exp(log_scale): in x, x x, Q, x Q, Q Q.
    double fx, fxx, fq, fxq, fqq;
};

// The end at x from the uniform asymptotic expansion of the incomplete
// gamma function in a = 1/Q^2, for 0 <= Q <= GG_EXPANSION_LIMIT;
// force as below. 0, or 1 when the end has no finite tail there.
int32_t eng_gg_expansion_end(double x, double q, int32_t force, GammaEnd* e);

// The gamma branch of eng_incomplete_gamma_tail. force chooses the tail
// whatever b (GG_FORCE_LOWER, GG_FORCE_UPPER), for an interval whose two ends
// straddle the switch; GG_FORCE_NONE lets b choose.
constexpr int32_t GG_FORCE_NONE = 0;
constexpr int32_t GG_FORCE_LOWER = 1;
constexpr int32_t GG_FORCE_UPPER = 2;
int32_t eng_gg_gamma_tail(double x, const GammaShapeTerms* shape, int32_t want_derivatives, int32_t force,
                          GammaTail* out);
