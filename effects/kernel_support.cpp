#include "effects/kernel_support.h"

#include <limits>

#include "effects/quiet_products.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/packed.h"

void eff_release_work_slots(KernelWorkSlots* slots, QxPool* pool) {
    for (double*& block : slots->block) {
        if (block) pool->qxPoolFree(pool, block);
        block = nullptr;
    }
}

// Every NaN, judged by its bits, is a level not given: the missing pattern
// and any other NaN a host computed (the default NaN of a failed operation,
// a signalling NaN) alike, so that no NaN level reaches the formulas, where
// an additive kernel would carry it into its effects unnoticed and a ratio
// kernel would trap on it.
void eff_default_levels(double* exposure, double* reference, double* mediator) {
    if (eng_is_nan(*exposure)) *exposure = 1.0;
    if (eng_is_nan(*reference)) *reference = 0.0;
    if (eng_is_nan(*mediator)) *mediator = 0.0;
}

void eff_make_setting(KernelSetting* setting, const KernelCall& call, int32_t with_variance) {
    const double beta0 = call.mediator_intercept;
    const double beta1 = call.mediator_exposure;
    const double* beta_c = call.mediator_covariates;
    const double theta1 = call.outcome_exposure;
    const double theta2 = call.outcome_mediator;
    const double theta3 = call.outcome_interaction;
    const int32_t covariate_count = call.covariate_count;
    const double* covariates = call.covariates;
    double exposure = call.exposure_level;
    double reference = call.reference_level;
    double mediator = call.mediator_level;
    eff_default_levels(&exposure, &reference, &mediator);
    KernelSetting& s = *setting;
    s.exposure = exposure;
    s.reference = reference;
    s.mediator = mediator;
    s.delta = exposure - reference;
    s.beta1 = beta1;
    s.theta1 = theta1;
    s.theta2 = theta2;
    s.theta3 = theta3;
    s.v = theta2 + theta3 * reference;
    s.s = theta2 + theta3 * exposure;
    s.sigma2 = with_variance ? call.mediator_variance : 0.0;
    // An equality test does not trap on a NaN, which counts as present.
    s.interaction = (theta3 == 0.0) ? 0 : 1;
    s.covariate_count = covariate_count;
    s.covariates = covariates;
    double eta_ref = beta1 * reference + beta0;
    double eta = beta1 * exposure + beta0;
    for (int32_t j = 0; j < covariate_count; ++j) {
        double term = beta_c[j] * covariates[j];
        eta_ref += term;
        eta += term;
    }
    s.eta_ref = eta_ref;
    s.eta = eta;
}

int32_t eff_alloc_kernel_blocks(KernelWorkSlots* slots, QxPool* pool, const double* outcome_cov,
                                int64_t first_row, int32_t v, int32_t w, int32_t ratio_rows) {
    const int64_t sizes[KERNEL_WORK_SLOTS] = {qx_packed_size(v), int64_t{EFFECT_COUNT} * w,
                                              int64_t{EFFECT_COUNT} * v, int64_t{ratio_rows} * w,
                                              int64_t{ratio_rows} * v};
    const int32_t used = ratio_rows > 0 ? 5 : 3;
    for (int32_t i = 0; i < used; ++i) {
        if (slots->block[i]) pool->qxPoolFree(pool, slots->block[i]);
        slots->block[i] = static_cast<double*>(
            pool->qxPoolAlloc(pool, static_cast<uint64_t>(sizes[i]) * sizeof(double), QX_ALLOC_ZERO));
        if (!slots->block[i]) {
            eff_release_work_slots(slots, pool);
            return 1;
        }
        if (i == 0) {
            for (int32_t r = 0; r < v; ++r) {
                for (int32_t c = 0; c <= r; ++c) {
                    slots->block[0][qx_packed_index(r, c)] =
                        outcome_cov[qx_packed_index(first_row + r, first_row + c)];
                }
            }
        }
    }
    return 0;
}

void eff_add_jacobian_row(const KernelSetting* s, BaseGradient g, double* j1, double* j2, int32_t row, int32_t v,
                          int32_t w) {
    // theta1 enters through theta1*delta, theta2 through V and S alike,
    // theta3 through V = theta2 + theta3*a* and S = theta2 + theta3*a.
    double* r1 = j1 + int64_t{row} * v;
    r1[0] += s->delta * g.theta_delta;
    r1[1] += g.v + g.s;
    if (v > 2) r1[2] += s->reference * g.v + s->exposure * g.s;
    // beta0 and every beta_c[j] shift both linear predictors, beta1 by a*
    // and a.
    double* r2 = j2 + int64_t{row} * w;
    const int32_t k = s->covariate_count;
    const double by_intercept = g.eta_ref + g.eta;
    r2[0] += by_intercept;
    for (int32_t j = 0; j < k; ++j) r2[1 + j] += s->covariates[j] * by_intercept;
    r2[k + 1] += s->reference * g.eta_ref + s->exposure * g.eta;
    if (w > k + 2) r2[k + 2] += g.sigma2;
}

void eff_add_sandwich(double* cov, const double* j, int32_t rows, int32_t cols, const double* b) {
    const uint32_t caller = eff_quiet_enter();
    for (int32_t i = 0; i < rows; ++i) {
        const double* ji = j + int64_t{i} * cols;
        for (int32_t s = 0; s < cols; ++s) {
            double x = 0.0;
            for (int32_t l = 0; l < cols; ++l) x += ji[l] * b[qx_packed_index_sym(l, s)];
            for (int32_t k = 0; k <= i; ++k) cov[qx_packed_index(i, k)] += x * j[int64_t{k} * cols + s];
        }
    }
    eff_quiet_leave(caller);
    // A variance of numbers that are all usable is a sum of squares in
    // exact arithmetic: beyond the doubles it is +infinity, also where its
    // overflowed terms met with both signs. A row that holds no number keeps
    // the NaN it gives.
    if (!eng_all_usable(b, qx_packed_size(cols))) return;
    for (int32_t i = 0; i < rows; ++i) {
        double& variance = cov[qx_packed_index(i, i)];
        if (!eng_usable(variance) && eng_all_usable(j + int64_t{i} * cols, cols))
            variance = std::numeric_limits<double>::infinity();
    }
}
