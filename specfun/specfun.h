// Special functions and vector kernels that every likelihood, effect and
// interval of the library calls.
//
// The functions keep no state and test no argument for missing values: callers
// test first. In the trapping floating-point mode a NaN that reaches an ordered
// comparison raises the invalid-operation condition, which is how a stray
// missing value is caught. Overflow of the exponential and the power is raised
// as a condition through the calling thread's host task (plat_raise) rather
// than returned as infinity.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Exponential and power.

// Argument limits of the exponential that callers guard with themselves.
constexpr double SF_EXP_GUARD_HIGH = 709.782712893384;
constexpr double SF_EXP_GUARD_LOW = -708.3964185;

// e^x. Raises EXCEPTION_FLT_OVERFLOW whenever the result would be infinite
// (above 709.7827128933839) and returns +inf if a handler continues; +0 below
// -708.3964185.
double sf_exp(double x);

// y[i] = sf_exp(x[i]) for i < n, with the same bits, the same conditions in
// the same order and the same sticky flags; values in the common range are
// computed several at a time. y may be x.
void sf_exp_lanes(const double* x, double* y, int32_t n);

// a^b. Raises SF_DOMAIN_EXCEPTION for a negative base with a non-integral
// exponent or one beyond +-2147483647, EXCEPTION_FLT_OVERFLOW for an
// overflowing huge exponent; returns MISSING_INVALID (no raise) where the
// positive-base core overflows. Integral exponents use repeated squaring,
// whose overflow follows the floating-point mode.
double sf_pow(double a, double b);

// Result codes of sf_pow_checked.
enum SfPowCode : int32_t {
    SF_POW_OK = 0,
    SF_POW_OVERFLOW = 1,
    SF_POW_DOMAIN = 2,
    SF_POW_ZERO_BASE = 3,
};

// a^b reporting by code instead of a condition: MISSING_INVALID with
// SF_POW_OVERFLOW, SF_POW_DOMAIN or SF_POW_ZERO_BASE; underflow is +0 with
// SF_POW_OK. Writes *code on every path.
double sf_pow_checked(double a, double b, int32_t* code);

// ---------------------------------------------------------------------------
// Normal distribution.

// The quantile's fixed values: p = 0, p = 1, and the failure value of its
// far-tail iteration (p < 1e-16). The failure value looks like a valid
// quantile; a caller that can meet p < 1e-16 must compare against it.
constexpr double SF_NORMAL_QUANTILE_AT_0 = -37.64030867301702;
constexpr double SF_NORMAL_QUANTILE_AT_1 = 7.941345326170997;
constexpr double SF_NORMAL_QUANTILE_FAILED = -37.51776241585513;

// Phi^-1(p) for 0 <= p <= 1. Below the smallest normal p the result is not
// monotone (p = 5e-324 gives about -38.47, below the value for p = 0).
double sf_normal_quantile(double p);

// Phi(x); the lower tail is computed directly, without cancellation.
double sf_normal_cdf(double x);

// ln Phi(x), ln(1 - Phi(x)) and ln phi(x). 0 on success; 1 when the Mills
// ratio failed (only *log_pdf written).
int32_t sf_normal_log_tails(double x, double* log_cdf, double* log_sf, double* log_pdf);

// (1 - Phi(x)) / phi(x). 0 on success; 1 when the continued fraction did not
// settle in 101 terms (the last value is still written).
int32_t sf_mills_ratio(double x, double* ratio);

double sf_erf(double x);
double sf_erfc(double x);

// Distribution function of the inverse Gaussian with mean 1 and shape lambda.
double sf_inverse_gaussian_cdf(double x, double shape);

// Phi(a) - Phi(b); width is a - b as the caller computed it, used by the
// Taylor expansion when |a - b| < 1e-4.
double sf_normal_interval_prob(double a, double b, double width);

// A mixture of normal components, for log probabilities at a point and for
// quantiles.
enum SfMixtureOption : int32_t {
    SF_MIXTURE_LOG_PROBS = 0,
    SF_MIXTURE_QUANTILE_LOWER = 2,
    SF_MIXTURE_QUANTILE_UPPER = 4,
};

struct NormalMixture {
    int32_t flags;        // bit 0: weights normalised (and sorted where asked)
    int32_t options;      // SfMixtureOption
    int32_t state;        // quantile solver region: 1 left, 2 between, 3 right of the means
    int32_t reserved0;
    double point;         // where probabilities are evaluated; the quantile found
    double target;        // the solver's target log probability
    double lower_prob;
    double upper_prob;
    int32_t count;
    int32_t reserved1;
    double* weights;      // normalised in place
    double* means;
    double* sds;
    double log_cdf;
    double log_sf;
    double log_density;
};

int32_t sf_normal_mixture_prepare(NormalMixture* m);
int32_t sf_normal_mixture_log_probs(NormalMixture* m);
int32_t sf_normal_mixture_quantile(NormalMixture* m);

// ---------------------------------------------------------------------------
// Gamma family, log1p and expm1.

// What sf_log_gamma returns for every argument at or below
// 2.225073858507202e-308 (all non-positive arguments included).
constexpr double SF_LOG_GAMMA_SENTINEL = -99.0;

double sf_log_gamma(double x);

// psi(x): 0 with *psi written; 1 at a pole or below -2147483647, with
// MISSING_INVALID written.
int32_t sf_digamma(double x, double* psi);

// psi(a) - psi(b) without cancellation: 0 with *diff written; 1 at a pole of
// either argument, with 0 written.
int32_t sf_digamma_difference(double a, double b, double* diff);

// Value sf_trigamma returns at a pole, with *pole = 1.
constexpr double SF_TRIGAMMA_POLE = -1e35;

double sf_trigamma(double x, int32_t* pole);

double sf_expm1(double x);
double sf_log1p(double x);

// Position of element (i, j) of a packed lower triangle, in either order.
int64_t sf_packed_index(int32_t i, int32_t j);

// ln Gamma_p(x): 0 with *result written; 1 with MISSING_INVALID.
int32_t sf_multivariate_log_gamma(double x, int32_t p, double* result);

// ---------------------------------------------------------------------------
// The floating-point bracket: arithmetic between enter and leave runs in the
// quiet mode (every exception masked, the flags cleared on entry), and leave
// raises the first of overflow, divide-by-zero and invalid operation that was
// flagged meanwhile (continuable, through the thread's task), then restores
// the caller's exception masks, keeping the flags. A handler that resumes
// elsewhere skips the restore; the resumption sets the mode. The in-place
// vector sums below take it around BLAS; the likelihood kernels take it once
// per block of rows around their accumulation.

// Enters the quiet mode; returns the caller's MXCSR for sf_bracket_leave.
uint32_t sf_bracket_enter();
void sf_bracket_leave(uint32_t caller);

// ---------------------------------------------------------------------------
// Vector kernels. In-place means z == x; no other overlap is allowed.

// z = x + y.
void sf_vec_add(double* z, const double* x, const double* y, int32_t n);
// z = x + a*y.
void sf_vec_axpy(double* z, const double* x, const double* y, int32_t n, double a);
// z = a*x.
void sf_vec_scale(double* z, const double* x, int32_t n, double a);
// Q += w*p*p' on the packed lower triangle of order n. 1 when applied, 0 when
// p or w holds a missing value or w = 0 (Q unchanged).
int32_t sf_packed_rank1_update(const double* p, int32_t n, double w, double* Q);
