// Inverse Gaussian family: S is the dispersion, per row phi_i = S / w and
// variance phi_i mu^3.
#include <cmath>

#include "engine/models/family_functions.h"
#include "qxvela/missing.h"

namespace {

bool invgauss_invalid(const GlmObservation* o) { return o->response <= 0.0 || o->mean <= 0.0 || o->scale <= 0.0; }

// Rewrites the weight as 1/iota and stores phi_i, e = (y - mu)/mu, 1/mu^2
// and y phi_i for the later slots of the row.
void invgauss_store(GlmObservation* o) {
    o->weight = 1.0 / o->inverse_weight;
    o->s1 = o->scale * o->inverse_weight;
    o->s2 = (o->response - o->mean) / o->mean;
    o->s3 = 1.0 / (o->mean * o->mean);
    o->s4 = o->response * o->s1;
}

}  // namespace

double eng_invgauss_neg_loglik(GlmObservation* o) {
    if (invgauss_invalid(o)) return MISSING_INVALID;
    invgauss_store(o);
    return 0.5 * (std::log(o->s1) + o->s2 * o->s2 / o->s4);
}

double eng_invgauss_d_mu(GlmObservation* o) {
    if (invgauss_invalid(o)) return MISSING_INVALID;
    invgauss_store(o);
    return -o->s3 * o->s2 / o->s1;
}

double eng_invgauss_d2_mu(GlmObservation* o) { return o->s3 * o->s3 * (3.0 * o->response - 2.0 * o->mean) / o->s1; }

double eng_invgauss_d_scale(GlmObservation* o) {
    return 0.5 * o->inverse_weight * (1.0 / o->s1 - o->s2 * o->s2 / (o->s4 * o->s1));
}

double eng_invgauss_d2_mu_scale(GlmObservation* o) { return o->s2 * o->s3 * o->inverse_weight / (o->s1 * o->s1); }

double eng_invgauss_d2_scale(GlmObservation* o) {
    double iota = o->inverse_weight, p2 = o->s1 * o->s1;
    return iota * iota * (o->s2 * o->s2 / (o->s4 * p2) - 1.0 / (2.0 * p2));
}

double eng_invgauss_pearson(GlmObservation* o) {
    double e = (o->response - o->mean) / o->mean;
    return o->weight * e * e / o->mean;
}

double eng_invgauss_deviance(GlmObservation* o) {
    double y = o->response, mu = o->mean;
    if (o->scale <= 0.0 || y <= 0.0 || mu <= ENG_MEAN_FLOOR) return MISSING_INVALID;
    double e = (y - mu) / mu;
    return o->weight * e * e / y;
}
