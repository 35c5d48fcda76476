// Negative binomial family: S is the dispersion k, per row kappa = S / w and
// variance mu + kappa mu^2. kappa = 0 is the Poisson limit. For small kappa
// and integer responses the term and its kappa derivatives come from the
// cancellation-free sums of family_negbin_series.h; elsewhere from log-gamma
// and digamma differences.
#include <cmath>

#include "engine/models/family_functions.h"
#include "engine/models/family_negbin_series.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {

// The kappa derivatives of M = (y + 1/kappa) log1p(kappa mu), from the
// log-ratio series.
struct NegbinMeanPart {
    // M itself; m1 and m2 are its first and second derivatives in kappa, at fixed y and mu.
    double m;
    double m1;
    double m2;
};

// Builds M = y log1p(c) + mu (1 + h(c)) and its kappa derivatives by the chain rule with dc/dkappa
// = mu, so each h derivative gains a factor mu: m1 = y mu/(1+c) + mu^2 h'(c).
void negbin_mean_part(double y, double mu, double c, NegbinMeanPart* out) {
    NegbinLogRatio lr;
    eng_negbin_log_ratio(c, &lr);
    double a = 1.0 + c;
    out->m = y * sf_log1p(c) + mu * (1.0 + lr.h);
    out->m1 = y * mu / a + mu * mu * lr.h1;
    out->m2 = -y * mu * mu / (a * a) + mu * mu * mu * lr.h2;
}

// d/dkappa of the term by the summed forms.
double negbin_dkappa_sums(double y, double mu, double kappa, double c) {
    NegbinGammaSums g;
    eng_negbin_gamma_sums(y, kappa, &g);
    NegbinMeanPart m;
    negbin_mean_part(y, mu, c, &m);
    // The kappa derivative of the summed term -G - y ln mu + M; y ln mu does not depend on kappa.
    return -g.g1 + m.m1;
}

double negbin_d2kappa_sums(double y, double mu, double kappa, double c) {
    NegbinGammaSums g;
    eng_negbin_gamma_sums(y, kappa, &g);
    NegbinMeanPart m;
    negbin_mean_part(y, mu, c, &m);
    return -g.g2 + m.m2;
}

}  // namespace

// Stores kappa, c = kappa mu, 1 + c and log1p(c) in s1 to s4 before the check. d_mu, d2_mu,
// d2_mu_scale and both scale slots read them, so this runs first in each row.
double eng_negbin_neg_loglik(GlmObservation* o) {
    double y = o->response, mu = o->mean;
    double kappa = o->scale * o->inverse_weight;
    double c = mu * kappa;
    o->s1 = kappa;
    o->s2 = c;
    o->s3 = 1.0 + c;
    if (c < 0.0 || y < 0.0 || mu <= 0.0 || o->s3 <= 0.0) return MISSING_INVALID;
    o->s4 = sf_log1p(c);
    if (kappa == 0.0) return mu - y * std::log(mu);
    // E.g. y = 5, mu = 2, kappa = 0.1: kappa max(y, mu, 1) = 0.5 < 1 and y is whole, so G sums
    // log1p(j kappa) over j = 1 to 4.
    if (eng_negbin_use_sums(y, mu, kappa)) {
        NegbinGammaSums g;
        eng_negbin_gamma_sums(y, kappa, &g);
        NegbinMeanPart m;
        negbin_mean_part(y, mu, c, &m);
        return -g.g - y * std::log(mu) + m.m;
    }
    // Same quantity as the summed form: -G - y ln mu equals lnGamma(r) - lnGamma(y + r) - y ln c.
    double r = 1.0 / kappa;
    return sf_log_gamma(r) - sf_log_gamma(y + r) - y * std::log(c) + (y + r) * o->s4;
}

double eng_negbin_d_mu(GlmObservation* o) { return (o->mean - o->response) / (o->mean * o->s3); }

double eng_negbin_d2_mu(GlmObservation* o) {
    double mu = o->mean, y = o->response, kappa = o->s1;
    return y / (mu * mu) - kappa * (y * kappa + 1.0) / (o->s3 * o->s3);
}

double eng_negbin_d_scale(GlmObservation* o) {
    double y = o->response, mu = o->mean, kappa = o->s1, iota = o->inverse_weight;
    // Poisson limit of the first kappa derivative, times iota since kappa = S iota.
    if (kappa == 0.0) return -0.5 * ((y - mu) * (y - mu) - y) * iota;
    if (eng_negbin_use_sums(y, mu, kappa)) return iota * negbin_dkappa_sums(y, mu, kappa, o->s2);
    double r = 1.0 / kappa;
    double d = 0.0;
    sf_digamma_difference(y + r, r, &d);
    // s5 is kept for d2_scale, whose non-summed branch reads it, so d_scale must run first there.
    o->s5 = r * r * d;
    return iota * ((mu - y) / (kappa * o->s3) - r * r * o->s4 + o->s5);
}

double eng_negbin_d2_mu_scale(GlmObservation* o) {
    return o->inverse_weight * (o->response - o->mean) / (o->s3 * o->s3);
}

double eng_negbin_d2_scale(GlmObservation* o) {
    double y = o->response, mu = o->mean, kappa = o->s1, iota = o->inverse_weight;
    if (kappa == 0.0)
        return -iota * iota * ((3.0 * y - 1.0) * y / 6.0 + (mu * mu * mu - y * y * y) / 3.0 + (y - mu) * mu * mu);
    if (eng_negbin_use_sums(y, mu, kappa)) return iota * iota * negbin_d2kappa_sums(y, mu, kappa, o->s2);
    double r = 1.0 / kappa, s3 = o->s3;
    int32_t pole = 0;
    double tri = sf_trigamma(r, &pole) - sf_trigamma(r + y, &pole);
    return iota * iota * r * r *
           (2.0 * o->s4 / kappa - 2.0 * kappa * o->s5 + (y - mu) * (1.0 + 2.0 * kappa * mu) / (s3 * s3) - mu / s3 +
            r * r * tri);
}

double eng_negbin_pearson(GlmObservation* o) {
    double r = o->response - o->mean;
    // The weight cancels: w r^2 / (mu (S mu + w)) = r^2 / (mu (1 + kappa mu)), the squared
    // residual over the variance.
    return o->weight * r * r / (o->mean * (o->scale * o->mean + o->weight));
}

double eng_negbin_deviance(GlmObservation* o) {
    double y = o->response, mu = o->mean;
    if (mu <= ENG_MEAN_FLOOR) return MISSING_INVALID;
    double t = y == 0.0 ? 0.0 : y * std::log(y / mu);
    // Near S = 0 this is the Poisson deviance, without the weight; otherwise d = w/S = 1/kappa.
    if (std::fabs(o->scale) < 1e-6) return 2.0 * (t - y + mu);
    double d = o->weight / o->scale;
    return 2.0 * (t - (y + d) * std::log((y + d) / (mu + d)));
}
