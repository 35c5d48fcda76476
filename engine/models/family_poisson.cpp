// Poisson family: no scale parameter; the weight multiplies the term.
#include <cmath>

#include "engine/models/family_functions.h"
#include "qxvela/missing.h"

// Stores the weight w = 1/iota in s1, which d2_mu reads, before the check.
double eng_poisson_neg_loglik(GlmObservation* o) {
    o->s1 = 1.0 / o->inverse_weight;
    if (o->mean <= 0.0 || o->response < 0.0) return MISSING_INVALID;
    return o->s1 * (o->mean - o->response * std::log(o->mean));
}

double eng_poisson_d_mu(GlmObservation* o) {
    o->s1 = 1.0 / o->inverse_weight;
    return o->s1 * (1.0 - o->response / o->mean);
}

// w y / mu^2, with w from s1 as set by neg_loglik or d_mu of the same row.
double eng_poisson_d2_mu(GlmObservation* o) { return o->s1 * o->response / (o->mean * o->mean); }

double eng_poisson_pearson(GlmObservation* o) {
    double r = o->response - o->mean;
    return o->weight * r * r / o->mean;
}

double eng_poisson_deviance(GlmObservation* o) {
    double y = o->response, mu = o->mean;
    if (o->scale <= 0.0 || mu <= 0.0 || y < 0.0) return MISSING_INVALID;
    // At y = 0 the y ln(y/mu) part is taken as its limit 0, leaving 2 w mu; w = 1, mu = 0.5 gives
    // 1.
    if (y == 0.0) return 2.0 * o->weight * mu;
    return 2.0 * o->weight * (y * (std::log(y) - std::log(mu)) - y + mu);
}
