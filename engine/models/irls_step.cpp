// One row's IRLS starting step: mu0 from the response, eta0 = g(mu0), the
// working response z = (y - mu0) / m + eta0 and weight W = m^2 / V(mu0),
// m = dmu/deta at mu0.
#include <cmath>

#include "engine/models/irls_step.h"
#include "engine/models/link_functions.h"
#include "engine/models/response_unit.h"
#include "engine/models/weight_unit.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {

// Family 13 binds no functions; the start treats it as a power variance.
constexpr int32_t kFamilyPowerVariance = 13;

constexpr double kInverseRootTwoPi = 0.3989422804014327;

bool location_scale_family(int32_t family) {
    return family >= FAMILY_EXPONENTIAL && family <= FAMILY_PROPORTIONAL_HAZARDS;
}

int32_t start_link(const ModelState* m) {
    if (!location_scale_family(m->family)) return m->link;
    if (m->family == FAMILY_CENSORED_NORMAL || m->family == FAMILY_CENSORED_LOGISTIC) return LINK_IDENTITY;
    return m->log_response ? LINK_LOG : LINK_IDENTITY;
}

// mu0 = y inside (eps, 1 - eps), else (y + s) / (1 + 2s), missing unless
// that lies strictly inside.
double probability_clamp(double y, double eps, double shift) {
    if (y > eps && y < 1.0 - eps) return y;
    const double mu = (y + shift) / (1.0 + 2.0 * shift);
    return mu > eps && mu < 1.0 - eps ? mu : MISSING_INVALID;
}

bool binomial_family(int32_t family) { return family == FAMILY_BINOMIAL || family == FAMILY_BINOMIAL_TRIALS; }

double start_variance(int32_t family, double mu, double eps, double floor) {
    if (eng_start_has_floor(family) && mu < floor) return MISSING_INVALID;
    switch (family) {
    case FAMILY_POISSON: return mu;
    case FAMILY_BINOMIAL:
    case FAMILY_BINOMIAL_TRIALS: return mu * (1.0 - mu);
    case FAMILY_GAMMA: return mu * mu;
    case FAMILY_INVERSE_GAUSSIAN: return mu * mu * mu;
    case FAMILY_NEGATIVE_BINOMIAL: return mu * mu + mu;
    case kFamilyPowerVariance: {
        if (mu < 0.0) return MISSING_INVALID;
        if (mu <= eps) return eps;
        int32_t code = 0;
        return sf_pow_checked(mu, 1.0, &code);
    }
    default: return 1.0;
    }
}

struct Start {
    double y;    // the response as the step uses it
    double mu;
    double eta;
    double m;    // dmu/deta at mu
};

// mu0, eta0 and m by link; mu missing when the row gives no start. y is
// the response as the start measures it (times IrlsUnit.to_own).
Start start_by_link(const ModelState* model, double y, const IrlsUnit& units) {
    const double eps = model->epsilon;
    const double s = model->start_shift;
    // The means the start sets where the response gives none, in the
    // response's own unit (1 for a model whose response has none).
    const double unit = units.unit;
    Start st{y, y, y, y};
    switch (start_link(model)) {
    case LINK_IDENTITY: {
        const int32_t f = model->family;
        if (y <= 0.0 && (f == FAMILY_POISSON || f == FAMILY_NEGATIVE_BINOMIAL || f == kFamilyPowerVariance ||
                         location_scale_family(f))) {
            st.y = unit;
            st.mu = unit;
        }
        st.eta = st.mu;
        st.m = 1.0;
        break;
    }
    case LINK_LOGIT:
        st.mu = probability_clamp(y, eps, s);
        if (qx_is_missing(st.mu)) break;
        st.eta = eng_clamped_log(st.mu / (1.0 - st.mu), eps);
        st.m = st.mu * (1.0 - st.mu);
        break;
    case LINK_PROBIT:
        st.mu = probability_clamp(y, eps, s);
        if (qx_is_missing(st.mu)) break;
        st.eta = sf_normal_quantile(st.mu);
        st.m = kInverseRootTwoPi * eng_guarded_exp(-0.5 * st.eta * st.eta);
        break;
    case LINK_LOG:
        st.mu = binomial_family(model->family) ? probability_clamp(y, eps, s) : (y > 0.0 ? y : 0.5 * unit);
        if (qx_is_missing(st.mu)) break;
        st.eta = eng_clamped_log(st.mu, units.floor);
        st.m = st.mu;
        break;
    case LINK_CLOGLOG: {
        st.mu = probability_clamp(y, eps, s);
        if (qx_is_missing(st.mu)) break;
        st.eta = eng_clamped_log(-eng_clamped_log(1.0 - st.mu, eps), eps);
        const double e = eng_guarded_exp(st.eta);
        st.m = qx_is_missing(e) ? MISSING_INVALID : e * eng_guarded_exp(-e);
        break;
    }
    case LINK_LOGLOG: {
        st.mu = probability_clamp(y, eps, s);
        if (qx_is_missing(st.mu)) break;
        const double inner = eng_clamped_log(-eng_clamped_log(st.mu, eps), eps);
        st.eta = -inner;
        st.m = st.mu * eng_guarded_exp(inner);
        break;
    }
    case LINK_RECIPROCAL:
        st.mu = eng_exactly_zero(y) ? 0.5 * unit : y;
        st.eta = 1.0 / st.mu;
        st.m = -st.mu * st.mu;
        break;
    case LINK_INVERSE_SQUARE:
        st.mu = eng_exactly_zero(y) ? 0.5 * unit : y;
        st.eta = 1.0 / (st.mu * st.mu);
        st.m = -0.5 * st.mu * st.mu * st.mu;
        break;
    default:
        break;
    }
    return st;
}

}  // namespace

double eng_clamped_log(double x, double epsilon) {
    if (x > epsilon) return std::log(x);
    return std::log(epsilon) + (x - epsilon) / epsilon;
}

bool eng_start_has_floor(int32_t family) {
    switch (family) {
    case FAMILY_POISSON:
    case FAMILY_GAMMA:
    case FAMILY_INVERSE_GAUSSIAN:
    case FAMILY_NEGATIVE_BINOMIAL: return true;
    default: return false;
    }
}

IrlsUnit eng_irls_unit(const ModelState* model) {
    IrlsUnit u{model, 1.0, 1.0, model->epsilon, eng_weight_to_own(model)};
    const double own = eng_own_unit(model);
    // A model of the log time starts from ln(t / u), and a model fitted in
    // its response's own unit (engine/models/own_unit_fit.h) from y / u:
    // its working responses, and so the sweep's coefficients, are those of
    // its optimiser's parameters, and its working weights those of a
    // response near 1 (m^2 / V(mu) follows the unit to a power of up to 6:
    // an inverse Gaussian variance mu^3 of values near 1e-112 underflows,
    // the normal log link's mu^2 of values near 1e150 times a design value
    // squared overflows). The means the start sets and its floor are then
    // those of a response near 1.
    if (eng_log_time_model(model) || eng_fits_in_own_unit(model))
        u.to_own = 1.0 / own;
    else
        u.unit = own;
    // The floor of the start's means, the model's epsilon in the response's
    // own unit: a mean below it is taken as degenerate, whatever units the
    // response is in.
    u.floor = model->epsilon * u.unit;
    return u;
}

void eng_irls_pass_begin(WorkerSlot* slot, const ModelState* model) {
    if (slot) slot->irls_unit = model ? eng_irls_unit(model) : IrlsUnit{};
}

void eng_irls_pass_end(WorkerSlot* slot) {
    if (slot) slot->irls_unit = IrlsUnit{};
}

bool eng_irls_start_below_floor(const ModelState* model, double response) {
    if (!eng_usable(response) || !eng_start_has_floor(model->family)) return false;
    const IrlsUnit units = eng_irls_unit(model);
    const Start st = start_by_link(model, response * units.to_own, units);
    return !qx_is_missing(st.mu) && st.mu < units.floor;
}

bool eng_irls_weights_equal(const ModelState* model) {
    const int32_t link = start_link(model);
    if (binomial_family(model->family)) return link == LINK_LOGIT || link == LINK_PROBIT;
    return link == LINK_IDENTITY && (model->family == FAMILY_NORMAL || location_scale_family(model->family));
}

double eng_irls_step(WorkerSlot* slot, ModelState* model, const double* response, double* z, double* w) {
    const double y = *response;
    // The kernels skip a response that is not a usable number; so does the start.
    if (!eng_usable(y)) return MISSING_INVALID;
    // The pass read the units once for all its rows; a step on its own reads
    // them itself.
    const IrlsUnit units = slot && slot->irls_unit.model == model ? slot->irls_unit : eng_irls_unit(model);
    const Start st = start_by_link(model, y * units.to_own, units);
    if (qx_is_missing(st.mu) || qx_is_missing(st.eta) || qx_is_missing(st.m)) return MISSING_INVALID;
    // A zero slope gives no working response (the catch-all link at y = 0).
    if (st.m == 0.0 || std::isnan(st.m) || std::isnan(st.eta)) return MISSING_INVALID;
    const double v = start_variance(model->family, st.mu, model->epsilon, units.floor);
    if (qx_is_missing(v) || std::isnan(v) || v == 0.0) return MISSING_INVALID;
    *z = (st.y - st.mu) / st.m + st.eta;
    *w = st.m * st.m / v;
    return st.eta;
}
