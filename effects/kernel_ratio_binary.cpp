// Excess-relative-risk decomposition for a log-linear (or rare-outcome
// logistic) outcome model and a logistic mediator model.
//
// With A0 = 1 + e^eta*, A1 = 1 + e^eta, B0 = 1 + e^(eta*+V), B1 = 1 + e^(eta+V),
// C0 = 1 + e^(eta*+S), C1 = 1 + e^(eta+S) and J = e^(theta1*delta), the
// ratios of the counterfactual means to E[Y(a*, M(a*))] are
//   E[Y(a*, M(a))]/.. = P*M with P = A0/B0, M = B1/A1
//   E[Y(a, M(a*))]/.. = K*J with K = C0/B0
//   E[Y(a, M(a))]/..  = P*G*J with G = C1/A1
//   E[Y(a, m)]/.. = P*X, E[Y(a*, m)]/.. = P*Y, X = e^(S*m + theta1*delta), Y = e^(V*m).
#include <cmath>
#include <utility>

#include "effects/effect_kernels.h"
#include "effects/kernel_call.h"
#include "effects/kernel_ratio.h"
#include "specfun/specfun.h"

namespace {

// The product of three positive factors without an intermediate overflow
// when the product itself is finite: the smallest factor meets the largest
// first, so the partial product never exceeds both the largest factor and
// the final product. Quiet comparisons: a NaN factor (a NaN theta3 counts
// as present) gives a NaN product in any order.
double ordered_product(double a, double b, double c) {
    if (std::isgreater(a, b)) std::swap(a, b);
    if (std::isgreater(b, c)) std::swap(b, c);
    if (std::isgreater(a, b)) std::swap(a, b);
    return (a * c) * b;
}

}  // namespace

void eff_logistic_mediator_ratios(const KernelSetting* s, int32_t with_gradient, RatioValues* out) {
    const double delta = s->delta;
    const double m = s->mediator;
    const double v = s->v;
    const double sv = s->s;
    const double t1d = s->theta1 * delta;
    const double eta_ref = s->eta_ref;
    const double eta = s->eta;

    const double r0 = sf_exp(s->theta3 * delta * m + t1d);
    const double ea0 = sf_exp(eta_ref);
    const double ea1 = sf_exp(eta);
    const double eb0 = sf_exp(eta_ref + v);
    const double ec0 = sf_exp(eta_ref + sv);
    const double eb1 = sf_exp(eta + v);
    const double ec1 = sf_exp(eta + sv);
    const double y = sf_exp(v * m);
    const double x = sf_exp(sv * m + t1d);
    const double j = sf_exp(t1d);
    const double a0 = 1.0 + ea0, a1 = 1.0 + ea1, b0 = 1.0 + eb0, b1 = 1.0 + eb1, c0 = 1.0 + ec0, c1 = 1.0 + ec1;
    const double p = a0 / b0;
    const double mm = b1 / a1;
    const double k = c0 / b0;
    const double g = c1 / a1;

    double* e = out->effect;
    e[EFFECT_CDE] = p * (x - y);
    e[EFFECT_PIE] = p * mm - 1.0;
    e[EFFECT_INTREF] = ((y * p - 1.0) - x * p) + k * j;
    e[EFFECT_INTMED] = ((p * (g * j)) - k * j) - (p * mm - 1.0);
    // J*A0*C1/(A1*B0) as J*P*G, each factor a ratio in range, multiplied
    // so that it stays in range whenever the total ratio does (J*A0 alone
    // overflows at theta1*delta = 700 with eta* = 20).
    const double total = ordered_product(j, p, g);
    e[EFFECT_TOTAL_RATIO] = total;
    e[EFFECT_TOTAL] = ((e[EFFECT_CDE] + e[EFFECT_PIE]) + e[EFFECT_INTREF]) + e[EFFECT_INTMED];
    out->ratio[RATIO_CDE] = r0;
    out->ratio[RATIO_PNDE] = k * j;
    out->ratio[RATIO_TNIE] = (p * g) / k;
    out->ratio[RATIO_TOTAL] = total;
    if (!with_gradient) return;

    // Log-gradients by (theta1*delta, V, S, eta*, eta); for a factor
    // 1 + e^z the log-derivative by z is e^z/(1 + e^z).
    const double pa0 = ea0 / a0, pa1 = ea1 / a1, pb0 = eb0 / b0, pb1 = eb1 / b1, pc0 = ec0 / c0, pc1 = ec1 / c1;
    const BaseGradient d_log_p = {0.0, -pb0, 0.0, pa0 - pb0, 0.0, 0.0};
    const BaseGradient d_log_m = {0.0, pb1, 0.0, 0.0, pb1 - pa1, 0.0};
    const BaseGradient d_log_k = {0.0, -pb0, pc0, pc0 - pb0, 0.0, 0.0};
    const BaseGradient d_log_g = {0.0, 0.0, pc1, 0.0, pc1 - pa1, 0.0};
    const BaseGradient d_log_x = {1.0, 0.0, m, 0.0, 0.0, 0.0};
    const BaseGradient d_log_y = {0.0, m, 0.0, 0.0, 0.0, 0.0};
    const BaseGradient d_log_j = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const BaseGradient d_log_r0 = {1.0, -m, m, 0.0, 0.0, 0.0};
    const BaseGradient d_log_total = {1.0, -pb0, pc1, pa0 - pb0, pc1 - pa1, 0.0};

    const BaseGradient d_cde = ((x - y) * p) * d_log_p + p * (x * d_log_x - y * d_log_y);
    const BaseGradient d_pie = (p * mm) * (d_log_p + d_log_m);
    const BaseGradient d_kj = (k * j) * (d_log_k + d_log_j);
    const BaseGradient d_pgj = (p * g * j) * (d_log_p + d_log_g + d_log_j);
    BaseGradient* gr = out->gradient;
    gr[EFFECT_CDE] = d_cde;
    gr[EFFECT_PIE] = d_pie;
    gr[EFFECT_INTREF] = d_kj - d_cde;
    gr[EFFECT_INTMED] = (d_pgj - d_kj) - d_pie;
    gr[EFFECT_TOTAL_RATIO] = e[EFFECT_TOTAL_RATIO] * d_log_total;
    gr[EFFECT_TOTAL] = d_pgj;
    out->ratio_gradient[RATIO_CDE] = r0 * d_log_r0;
    out->ratio_gradient[RATIO_PNDE] = d_kj;
    out->ratio_gradient[RATIO_TNIE] = ((p * g) / k) * ((d_log_p + d_log_g) - d_log_k);
    out->ratio_gradient[RATIO_TOTAL] = d_pgj;
}

int32_t eff_kernel_ratio_binary(double* effects, double* effects_cov, double* ratios, double* ratios_cov,
                                const double* outcome_cov, const double* mediator_cov, double mediator_intercept,
                                double mediator_exposure, const double* mediator_covariates,
                                double outcome_exposure, double outcome_mediator, double outcome_interaction,
                                int32_t has_intercept, int32_t covariate_count, double exposure_level,
                                double reference_level, double mediator_level, const double* covariates,
                                int32_t with_se, KernelWorkSlots* work_slots, QxPool* pool) {
    const KernelCall call = eff_kernel_call(
        COMPUTE_RATIO_BINARY, effects, ratios, ratios_cov, effects_cov, outcome_cov, mediator_cov, mediator_intercept,
        mediator_exposure, mediator_covariates, 0.0, outcome_exposure, outcome_mediator, outcome_interaction,
        has_intercept, covariate_count, exposure_level, reference_level, mediator_level, covariates, with_se);
    return eff_dispatch_kernel(call, work_slots, pool);
}
