// Gamma family: S is the shape nu (the inverse dispersion), per row
// nu_i = S * w; the scale derivatives are in the shape.
#include <cmath>

#include "engine/models/family_functions.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

// Per row the shape is nu = S * w (scale over iota) and t = y/mu; s1 and s2 keep them for the
// slots that follow. E.g. S = 2, w = 1, y = 3, mu = 1.5: t = 2, nu t = 4, and the term is 4 +
// lnGamma(2) - 2 ln 4, about 1.23.
double eng_gamma_neg_loglik(GlmObservation* o) {
    if (o->response <= 0.0 || o->mean <= 0.0) return MISSING_INVALID;
    double nu = o->scale / o->inverse_weight;
    double t = o->response / o->mean;
    o->s1 = nu;
    o->s2 = t;
    if (nu * t <= 0.0) return MISSING_INVALID;
    return nu * t + sf_log_gamma(nu) - nu * std::log(nu * t);
}

double eng_gamma_d_mu(GlmObservation* o) {
    o->s1 = o->scale / o->inverse_weight;
    if (o->response <= 0.0 || o->mean <= 0.0) return MISSING_INVALID;
    o->s2 = o->response / o->mean;
    return o->s1 * (1.0 - o->s2) / o->mean;
}

// Reads nu from s1, which neg_loglik or d_mu of the same row must have set.
double eng_gamma_d2_mu(GlmObservation* o) {
    double mu = o->mean;
    return o->s1 * (2.0 * o->response / mu - 1.0) / (mu * mu);
}

// Derivative in S: the nu-derivative t - 1 + psi(nu) - ln(nu t) times dnu/dS = w, hence the
// division by iota; nu comes from s1.
double eng_gamma_d_scale(GlmObservation* o) {
    double psi = 0.0;
    sf_digamma(o->s1, &psi);
    double t = o->response / o->mean;
    return (t - 1.0 + psi - std::log(o->s1 * t)) / o->inverse_weight;
}

double eng_gamma_d2_mu_scale(GlmObservation* o) { return (1.0 - o->s2) / (o->mean * o->inverse_weight); }

// Second S-derivative: trigamma(nu) - 1/nu times w squared.
double eng_gamma_d2_scale(GlmObservation* o) {
    int32_t pole = 0;
    double iota = o->inverse_weight;
    return (sf_trigamma(o->s1, &pole) - 1.0 / o->s1) / (iota * iota);
}

double eng_gamma_pearson(GlmObservation* o) {
    double e = (o->response - o->mean) / o->mean;
    return o->weight * e * e;
}

double eng_gamma_deviance(GlmObservation* o) {
    double y = o->response, mu = o->mean;
    if (o->scale <= 0.0 || y <= 0.0 || mu <= ENG_DEVIANCE_TINY || mu >= ENG_DEVIANCE_HUGE ||
        y >= ENG_DEVIANCE_HUGE || 1.0 / mu >= ENG_DEVIANCE_HUGE)
        return MISSING_INVALID;
    return 2.0 * o->weight * ((y - mu) / mu - std::log(y / mu));
}
