#include "engine/models/link_functions.h"

#include <cmath>

namespace {

constexpr double INV_SQRT_2PI = 0.3989422804014327;

bool inside_unit(double mu) { return mu > 0.0 && mu < 1.0; }

// phi(Phi^-1(mu)), the standard normal density at the quantile z.
double probit_density(double z) {
    double e = eng_guarded_exp(-0.5 * z * z);
    if (qx_is_missing(e)) return e;
    return INV_SQRT_2PI * e;
}

// The logit's mean from eta and e = exp(-|eta|).
double logit_mean(double eta, double e) { return (eta > 0.0 ? 1.0 : e) / (1.0 + e); }

}  // namespace

double eng_dmu_identity(double) { return 1.0; }
double eng_d2mu_identity(double) { return 0.0; }

// 1/(1 + exp(-eta)) for eta > 0, else e/(1 + e) with e = exp(eta): both take
// exp(-|eta|), so the exponential is started before the sign of eta is
// known and only the numerator waits for it (a sign the processor fails to
// guess then costs a division, not the exponential as well).
double eng_inverse_logit(double eta) { return logit_mean(eta, eng_guarded_exp(-std::fabs(eta))); }
void eng_inverse_logit_lanes(const double* eta, double* mu, int32_t n) {
    for (int32_t i = 0; i < n; ++i) mu[i] = -std::fabs(eta[i]);
    // eng_guarded_exp's guards change nothing for a finite value of at most 0.
    sf_exp_lanes(mu, mu, n);
    for (int32_t i = 0; i < n; ++i) mu[i] = logit_mean(eta[i], mu[i]);
}
double eng_dmu_logit(double mu) { return mu * (1.0 - mu); }
double eng_d2mu_logit(double mu) { return (1.0 - mu) * mu * ((1.0 - mu) - mu); }

double eng_link_probit(double mu) { return inside_unit(mu) ? sf_normal_quantile(mu) : MISSING_INVALID; }
double eng_inverse_probit(double eta) { return sf_normal_cdf(eta); }
double eng_dmu_probit(double mu) { return probit_density(sf_normal_quantile(mu)); }
double eng_d2mu_probit(double mu) {
    double z = sf_normal_quantile(mu);
    double d = probit_density(z);
    if (qx_is_missing(d)) return d;
    return -z * d;
}

double eng_inverse_log(double eta) { return eng_guarded_exp(eta); }

// ln(1 - mu) through log1p keeps the digits of small means.
double eng_link_cloglog(double mu) { return inside_unit(mu) ? std::log(-sf_log1p(-mu)) : MISSING_INVALID; }
double eng_inverse_cloglog(double eta) {
    double e = eng_guarded_exp(eta);
    if (qx_is_missing(e)) return e;
    // 1 - exp(-e) loses the digits of a small mean; expm1 keeps them.
    return e < 1.0 ? -sf_expm1(-e) : 1.0 - eng_guarded_exp(-e);
}
double eng_dmu_cloglog(double mu) {
    double t = 1.0 - mu;
    if (t <= 0.0) return MISSING_INVALID;
    return -t * std::log(t);
}
double eng_d2mu_cloglog(double mu) {
    double t = 1.0 - mu;
    if (t <= 0.0) return MISSING_INVALID;
    double l = std::log(t);
    return -(t * l) * (l + 1.0);
}

double eng_link_loglog(double mu) { return inside_unit(mu) ? -std::log(-std::log(mu)) : MISSING_INVALID; }
double eng_inverse_loglog(double eta) {
    double e = eng_guarded_exp(-eta);
    if (qx_is_missing(e)) return e;
    return eng_guarded_exp(-e);
}
double eng_dmu_loglog(double mu) {
    if (mu <= 0.0) return MISSING_INVALID;
    return -mu * std::log(mu);
}
double eng_d2mu_loglog(double mu) {
    if (mu <= 0.0) return MISSING_INVALID;
    double l = std::log(mu);
    return mu * l * (1.0 + l);
}

double eng_inverse_reciprocal(double eta) { return eta == 0.0 ? MISSING_INVALID : 1.0 / eta; }
double eng_dmu_reciprocal(double mu) { return -mu * mu; }
double eng_d2mu_reciprocal(double mu) { return mu * ((mu + mu) * mu); }

double eng_inverse_inverse_square(double eta) { return eta > 0.0 ? 1.0 / std::sqrt(eta) : MISSING_INVALID; }
double eng_dmu_inverse_square(double mu) { return mu * ((-0.5 * mu) * mu); }
double eng_d2mu_inverse_square(double mu) { return 0.75 * mu * (mu * mu) * (mu * mu); }
