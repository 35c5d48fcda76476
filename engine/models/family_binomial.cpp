// Binomial family (binary and trials codes alike): no scale parameter.
// neg_loglik and its derivatives count any response other than 0 as a
// success; the Pearson and deviance terms take the response as it is.
#include <cmath>

#include "engine/models/family_functions.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {

bool mean_outside_unit(double mu) { return mu <= 0.0 || mu >= 1.0; }

// y ln(y/m), 0 when y is 0; missing when y > 0 and m is below the floor.
double binomial_deviance_part(double y, double m, bool* missing) {
    if (y == 0.0) return 0.0;
    if (m < ENG_BINOMIAL_TINY) {
        *missing = true;
        return 0.0;
    }
    return y * std::log(y / m);
}

}  // namespace

double eng_binomial_neg_loglik(GlmObservation* o) {
    if (mean_outside_unit(o->mean)) return MISSING_INVALID;
    o->s1 = 1.0 / o->inverse_weight;
    // ln(1 - mu) through log1p keeps its digits for small means.
    return o->response != 0.0 ? -o->s1 * std::log(o->mean) : -o->s1 * sf_log1p(-o->mean);
}

double eng_binomial_d_mu(GlmObservation* o) {
    if (mean_outside_unit(o->mean)) return MISSING_INVALID;
    o->s1 = 1.0 / o->inverse_weight;
    return o->response != 0.0 ? -o->s1 / o->mean : o->s1 / (1.0 - o->mean);
}

double eng_binomial_d2_mu(GlmObservation* o) {
    double m = o->response != 0.0 ? o->mean : 1.0 - o->mean;
    return o->s1 / (m * m);
}

double eng_binomial_pearson(GlmObservation* o) {
    double r = o->response - o->mean;
    return o->weight * r * r / (o->mean * (1.0 - o->mean));
}

double eng_binomial_deviance(GlmObservation* o) {
    double y = o->response, mu = o->mean;
    if (o->scale <= 0.0 || y < 0.0 || y > 1.0 || mu < 0.0 || mu > 1.0) return MISSING_INVALID;
    bool missing = false;
    double d = binomial_deviance_part(y, mu, &missing) + binomial_deviance_part(1.0 - y, 1.0 - mu, &missing);
    if (missing) return MISSING_INVALID;
    return 2.0 * o->weight * d;
}
