// Cancellation-free pieces of the negative binomial term for a small
// dispersion kappa. With r = 1/kappa and c = kappa mu the term is
//   -G(y, kappa) - y ln mu + M(kappa),
//   G = ln Gamma(y + r) - ln Gamma(r) + y ln kappa = sum_{j<y} log1p(j kappa),
//   M = (y + r) log1p(c) = y log1p(c) + mu (1 + h(c)),  h(c) = log1p(c)/c - 1.
// The textbook form subtracts quantities of size 1/kappa; these do not.
#pragma once

#include <cstdint>

// Largest integer response summed term by term.
constexpr double ENG_NEGBIN_SUM_LIMIT = 10000.0;

// 1 when the summed forms apply: an integer response 0 <= y <= the limit
// and kappa * max(y, mu, 1) below 1; the caller has checked y, mu, kappa.
int32_t eng_negbin_use_sums(double y, double mu, double kappa);

// G and its first two derivatives in kappa, for an integer y.
struct NegbinGammaSums {
    double g;    // sum log1p(j kappa)
    double g1;   // sum j / (1 + j kappa)
    double g2;   // -sum j^2 / (1 + j kappa)^2
};
void eng_negbin_gamma_sums(double y, double kappa, NegbinGammaSums* out);

// h(c) = log1p(c)/c - 1 and its first two derivatives, c > -1.
struct NegbinLogRatio {
    double h;
    double h1;
    double h2;
};
void eng_negbin_log_ratio(double c, NegbinLogRatio* out);
