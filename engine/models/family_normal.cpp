// Normal family: S is the variance, per row v = S / w.
#include <cmath>

#include "engine/models/family_functions.h"
#include "qxvela/missing.h"

namespace {

// Stores v, r = mu - y, r^2, 1/v and r^2/v for the later slots of the row.
void normal_store(GlmObservation* o) {
    double v = o->scale * o->inverse_weight;
    double r = o->mean - o->response;
    o->s1 = v;
    o->s2 = r;
    o->s3 = r * r;
    o->s4 = 1.0 / v;
    o->s5 = o->s3 / v;
}

}  // namespace

double eng_normal_neg_loglik(GlmObservation* o) {
    if (o->scale <= 0.0) return MISSING_INVALID;
    normal_store(o);
    return 0.5 * (std::log(o->s1) + o->s5);
}

double eng_normal_d_mu(GlmObservation* o) {
    if (o->scale <= 0.0) return MISSING_INVALID;
    normal_store(o);
    return o->s2 / o->s1;
}

double eng_normal_d2_mu(GlmObservation* o) { return o->s4; }

double eng_normal_d_scale(GlmObservation* o) { return 0.5 * o->inverse_weight * o->s4 * (1.0 - o->s5); }

double eng_normal_d2_mu_scale(GlmObservation* o) { return -o->s2 * o->s4 * o->s4 * o->inverse_weight; }

double eng_normal_d2_scale(GlmObservation* o) {
    return (o->s5 - 0.5) * o->s4 * o->s4 * o->inverse_weight * o->inverse_weight;
}

double eng_normal_pearson(GlmObservation* o) {
    double r = o->response - o->mean;
    return o->weight * r * r;
}

double eng_normal_deviance(GlmObservation* o) {
    double r = o->response - o->mean;
    if (o->scale <= 0.0 || std::fabs(r) >= ENG_DEVIANCE_HUGE) return MISSING_INVALID;
    return o->weight * r * r;
}
