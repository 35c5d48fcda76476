// The current model's start from the sweep: the estimable coefficients in
// column order, the parameter count, and the start of the scale and shape.
#include <cmath>

#include "engine/fit/irls.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/models/irls_step.h"
#include "engine/models/response_unit.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/workers/optimizer_callbacks.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"

namespace {

constexpr double kCensoredScaleFallback = 10.0;
constexpr double kNegativeLogRatioStart = 0.5;

bool positive(double x) { return !eng_is_nan(x) && x > 0.0; }

// The proportional-hazards likelihood has no intercept: column 0 leaves the
// parameters (only when it was estimable) and every other estimable column
// starts at 0.
void start_partial_likelihood(ModelState* m) {
    int32_t p = m->estimable_count;
    if (m->columns > 0 && m->aliasing[0] == '1') p -= 1;
    if (m->columns > 0) m->aliasing[0] = '0';
    if (p < 0) p = 0;
    m->param_count = p;
    m->param_packed = int64_t{p} * (p + 1) / 2;
    for (int32_t i = 0; i < p; ++i) m->estimates[i] = 0.0;
}

// Frequency-weighted mean and variance of the model's response, from the
// instance's sums; missing without a positive total.
void response_moments(const Instance* instance, ModelState* m) {
    const double sf = instance->sum_f;
    const double sy = m->is_mediator ? instance->sum_fm : instance->sum_fy;
    const double syy = m->is_mediator ? instance->sum_fmm : instance->sum_fyy;
    if (!positive(sf) || qx_is_missing(sy) || qx_is_missing(syy)) {
        m->response_mean = MISSING_INVALID;
        m->response_variance = MISSING_INVALID;
        return;
    }
    m->response_mean = sy / sf;
    m->response_variance = (syy - m->response_mean * sy) / sf;
}

// One objective evaluation on all workers at the model's start. 0 with *ok
// telling whether the objective came out, or 2 when no optimiser can be had.
int32_t evaluate_start(Instance* instance, ModelState* m, bool* ok) {
    *ok = false;
    if (eng_setup_optimizer(instance, ENG_SETUP_RUN) != 0) return 2;
    const int32_t rc = eng_run_job_for_optimizer(m->optimizer, JOB_OBJECTIVE);
    *ok = rc == 0 && !qx_is_missing(m->objective);
    return 0;
}

bool pearson_scale(const ModelState* m) {
    return m->has_scale &&
           (m->family == FAMILY_NORMAL || m->family == FAMILY_GAMMA || m->family == FAMILY_INVERSE_GAUSSIAN);
}

void release_optimizer(ModelState* m) {
    if (!m->optimizer) return;
    QxOptimizerMethods* methods = m->optimizer->methods;
    if (methods && methods->qxOptimizerRelease) methods->qxOptimizerRelease(&m->optimizer);
    m->optimizer = nullptr;
}

}  // namespace

int32_t eng_set_starting_values(Instance* instance, double* coefficients, const double* pearson_sum) {
    ModelState* m = instance->current_model;
    if (!m) return 1;
    if (m->proportional_hazards) {
        start_partial_likelihood(m);
        return 0;
    }
    eng_time_unit_after_sweep(m);
    const int32_t p = m->estimable_count + m->has_scale + m->has_shape;
    m->param_count = p;
    m->param_packed = int64_t{p} * (p + 1) / 2;
    int32_t next = 0;
    for (int32_t j = 0; j < m->columns; ++j)
        if (m->aliasing[j] == '1') m->estimates[next++] = coefficients[j];
    // A least-squares start can lie where the likelihood has no value (a
    // log-link mean that overflows): a missing objective there moves the
    // start to the intercept-only fit. A normal, gamma or inverse Gaussian
    // scale starts at the Pearson statistic of an objective evaluation with
    // the scale at 1, which tries the start; every other start is tried by
    // the optimiser's first evaluation (eng_retry_missing_start).
    // A scale that follows the response's units starts, where nothing gives
    // it a value, at 1 in the response's own unit; so does the evaluation.
    // A model fitted in that unit has its scale in it (engine/models/
    // own_unit_fit.h); the Pearson statistic, in the data's units, is taken
    // into it as well.
    const double to_fitted = eng_fits_in_own_unit(m) ? eng_scale_to_own_units(m) : 1.0;
    const double unit_scale = to_fitted / eng_scale_to_own_units(m);
    if (m->has_scale) m->estimates[p - 1] = unit_scale;
    bool evaluated = false;
    // The Pearson statistic in the fitted scale's units: a least-squares
    // pass gives its residual sum of squares as its working responses are,
    // those of the fitted parameters; an evaluation gives the data's.
    const double* fitted_pearson = pearson_sum;
    if (eng_start_evaluated(m) && pearson_sum) {
        evaluated = true;
    } else if (eng_start_evaluated(m)) {
        int32_t status = evaluate_start(instance, m, &evaluated);
        if (status == 0 && !evaluated) {
            eng_intercept_only_start(instance, m);
            status = evaluate_start(instance, m, &evaluated);
        }
        if (status != 0) {
            release_optimizer(m);
            return status;
        }
    }
    if (!m->has_scale) {
        // A shape beside a fixed scale still needs its start.
        if (m->has_shape && p >= 1) m->estimates[p - 1] = 1.0;
        release_optimizer(m);
        return 0;
    }

    response_moments(instance, m);
    const double mean = m->response_mean;
    const double variance = m->response_variance;
    double* last = &m->estimates[p - 1];
    switch (m->family) {
    case FAMILY_NORMAL:
    case FAMILY_GAMMA:
    case FAMILY_INVERSE_GAUSSIAN: {
        // A failed evaluation or a Pearson statistic that is missing or not
        // positive starts the scale at 1 in the response's own unit: the fit
        // goes on, and fails visibly if that start is infeasible.
        const double total = instance->total_frequency;
        double pearson = unit_scale;
        const double sum = fitted_pearson ? *fitted_pearson : m->pearson_sum * to_fitted;
        if (evaluated && positive(total) && positive(sum)) pearson = sum / total;
        // The gamma's scale parameter is its shape.
        *last = m->family == FAMILY_GAMMA ? 1.0 / pearson : pearson;
        break;
    }
    case FAMILY_GENERALIZED_GAMMA: {
        *last = 1.0;
        double scale = 1.0;
        if (positive(mean) && positive(variance)) scale = std::log(mean * mean / variance);
        if (scale < 0.0) scale = kNegativeLogRatioStart;
        if (p >= 2) m->estimates[p - 2] = scale;
        break;
    }
    case FAMILY_CENSORED_NORMAL:
    case FAMILY_CENSORED_LOGISTIC:
        *last = positive(variance) ? std::sqrt(variance) : kCensoredScaleFallback * unit_scale;
        break;
    default:
        // The negative binomial, the Weibull and any other scale start at 1
        // (in the response's own unit where the scale follows it).
        *last = unit_scale;
        break;
    }
    release_optimizer(m);
    return 0;
}

bool eng_start_evaluated(const ModelState* m) { return eng_glm_model(m) && pearson_scale(m); }

bool eng_retry_missing_start(Instance* instance, ModelState* m) {
    if (!eng_glm_model(m) || eng_start_evaluated(m) || m->succeeded) return false;
    const QxOptimizer* o = m->optimizer;
    // The optimiser stopped at its first evaluation, whose objective is
    // missing: that was the start.
    if (!o || !o->iteration || o->iteration->evaluations != 1 || !qx_is_missing(m->objective)) return false;
    eng_intercept_only_start(instance, m);
    return true;
}

void eng_intercept_only_start(Instance* instance, ModelState* m) {
    response_moments(instance, m);
    double mean = m->response_mean;
    double z = 0.0, w = 0.0;
    const double eta = qx_is_missing(mean) ? MISSING_INVALID : eng_irls_step(nullptr, m, &mean, &z, &w);
    const int32_t coefficients = eng_coefficient_count(m);
    for (int32_t i = 0; i < coefficients; ++i) m->estimates[i] = 0.0;
    if (coefficients > 0 && m->columns > 0 && m->aliasing[0] == '1' && !qx_is_missing(eta))
        m->estimates[0] = eta;
}
