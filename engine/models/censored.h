// Censored response distributions of the location-scale outcome models.
//
// A row's response is y = eta + sigma * w with w a standardized residual from
// a fixed distribution: the extreme-value (minimum) distribution for the
// exponential and Weibull families, the logistic, the standard normal, and
// the generalized log-gamma with shape Q. For each one this file declares the
// row's negative log-likelihood term in the standardized pair and its
// derivatives, for every censoring code:
//
//   CENSOR_EXACT     -ln f(w)
//   CENSOR_RIGHT     -ln S(w)               the response exceeds the value
//   CENSOR_LEFT      -ln F(w)               the response is below it
//   CENSOR_INTERVAL  -ln (F(w+h) - F(w-h))  w the interval's standardized
//                                           centre, h its half-width (> 0)
//
// Every function returns 0 when it wrote its answer and 1 when the term has
// no finite value there (the evaluation fails). A code outside the four is a
// failure: the kernel refuses such rows before it calls these, so reaching
// one here means a caller skipped that check.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"

// ln sqrt(2 pi), the constant of the normal density's log.
constexpr double CENSORED_LN_SQRT_2PI = 0.9189385332046728;

// One of the four censoring codes below.
inline bool eng_censor_code_known(int32_t code) { return code <= CENSOR_EXACT && code >= CENSOR_INTERVAL; }

// A row's censoring code from its status value truncated toward zero:
// ENG_NO_STATUS for a NaN (a missing status), ENG_BAD_STATUS for a value
// that truncates to none of the four codes (an infinity included). The
// status comes from the host as it is, so its bits decide before anything
// compares it.
constexpr int32_t ENG_NO_STATUS = 1;
constexpr int32_t ENG_BAD_STATUS = -9;
inline int32_t eng_censoring_code(double status) {
    if (eng_is_nan(status)) return ENG_NO_STATUS;
    if (!eng_usable(status) || !(status > -4.0 && status < 1.0)) return ENG_BAD_STATUS;
    return static_cast<int32_t>(status);
}

// An interval's upper bound that leaves it open above, a NaN (a missing
// bound) or plus infinity, by bits: the row is right-censored at its lower
// bound.
inline bool eng_upper_bound_open(double upper) { return eng_is_nan(upper) || eng_equals(upper, INFINITY); }

// Per-evaluation constants of the generalized gamma's shape Q, a = 1/Q^2.
// When |Q| <= GG_NORMAL_LIMIT only q is written, and every function reads q
// alone.
struct GammaShapeTerms {
    double q;
    double a;
    double log_gamma_a;
    double digamma_a;
    double trigamma_a;
    double c0;  // lnGamma(a) + a + (1/2 - a) ln a: the log density's constant
    double c1;  // its derivative in Q
    double c2;  // its second derivative in Q
};
static_assert(sizeof(GammaShapeTerms) == 8 * sizeof(double));

// Derivatives of a row's term. Exact, right and left rows fill dw and dww;
// interval rows also dh, dwh and dhh; the generalized gamma the four shape
// entries as well (zero where they do not apply).
struct CensoredDerivatives {
    double dw, dww, dh, dwh, dhh, dq, dwq, dhq, dqq;
};
static_assert(sizeof(CensoredDerivatives) == 9 * sizeof(double));

// The log of a regularized incomplete-gamma tail at b = a e^{xQ}, with its
// first and second derivatives in the shape Q.
struct GammaTail {
    double log_density;
    double log_tail;
    double d_shape;
    double d2_shape;
};
static_assert(sizeof(GammaTail) == 4 * sizeof(double));

// The shape below which (in magnitude) the generalized gamma's exact rows
// take the density's expansion to second order in Q (its error in the
// second derivatives, of order Q, is below a millionth there) and its shape
// terms are not formed; above it their closed forms.
constexpr double GG_NORMAL_LIMIT = 1e-6;
// Up to this shape censored rows take their tails from the uniform
// expansion of the incomplete gamma function in a = 1/Q^2, whose error in
// the second derivative in Q grows like Q^3 (3e-7 relative here); above it
// from the continued fractions, which need about 3 sqrt(a) steps and lose
// that derivative to cancellation as a grows (about Q^-4: 3e-4 of the
// standard errors at 1/64, 1e-5 here).
constexpr double GG_EXPANSION_LIMIT = 0.0625;
// Beyond this shape (a = 1/Q^2 below 1e-30) the distribution's tails are 1
// or 0 to every digit: the shape terms mark it (a = 0) and every row fails.
constexpr double GG_LARGEST_SHAPE = 1e15;

using CensoredObjective = int32_t (*)(int32_t code, const double* pair, const GammaShapeTerms* shape,
                                      double* term);
using CensoredDerivativesFn = int32_t (*)(int32_t code, const double* pair, const GammaShapeTerms* shape,
                                          CensoredDerivatives* out);

int32_t eng_ev_objective(int32_t code, const double* pair, const GammaShapeTerms* shape, double* term);
int32_t eng_ev_derivatives(int32_t code, const double* pair, const GammaShapeTerms* shape,
                           CensoredDerivatives* out);
int32_t eng_logistic_objective(int32_t code, const double* pair, const GammaShapeTerms* shape, double* term);
int32_t eng_logistic_derivatives(int32_t code, const double* pair, const GammaShapeTerms* shape,
                                 CensoredDerivatives* out);
int32_t eng_normal_censored_objective(int32_t code, const double* pair, const GammaShapeTerms* shape,
                                      double* term);
int32_t eng_normal_censored_derivatives(int32_t code, const double* pair, const GammaShapeTerms* shape,
                                        CensoredDerivatives* out);
int32_t eng_gengamma_objective(int32_t code, const double* pair, const GammaShapeTerms* shape, double* term);
int32_t eng_gengamma_derivatives(int32_t code, const double* pair, const GammaShapeTerms* shape,
                                 CensoredDerivatives* out);

// Fills the shape terms from *q; always 0.
int32_t eng_gengamma_shape_terms(const double* q, GammaShapeTerms* out);

// The log tail at x for the shape terms T: 1 when the tail written is the
// lower one, 0 when it is the upper one, -1 on failure. want_derivatives
// adds the shape derivatives; normal_limit takes the normal approximation
// (|Q| <= GG_NORMAL_LIMIT).
int32_t eng_incomplete_gamma_tail(double x, const GammaShapeTerms* shape, int32_t want_derivatives,
                                  int32_t normal_limit, GammaTail* out);
