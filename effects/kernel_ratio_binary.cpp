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

#include "effects/covariance_scale.h"
#include "effects/effect_kernels.h"
#include "effects/kernel_call.h"
#include "effects/kernel_ratio.h"
#include "platform/scalar_helpers.h"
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

    // Each row divided by 2^e, its exponent (0 for a row of ordinary size):
    // the large factor of a product is divided before the product is formed.
    const auto d_cde = [&](int32_t e) {
        const double xs = eff_scaled_down(x, e), ys = eff_scaled_down(y, e);
        return ((xs - ys) * p) * d_log_p + p * (xs * d_log_x - ys * d_log_y);
    };
    const auto d_pie = [&](int32_t e) { return eff_scaled_down(p * mm, e) * (d_log_p + d_log_m); };
    const auto d_kj = [&](int32_t e) { return eff_scaled_down(k * j, e) * (d_log_k + d_log_j); };
    const auto d_pgj = [&](int32_t e) {
        return (e == 0 ? p * g * j : eff_scaled_down(p * g, e) * j) * (d_log_p + d_log_g + d_log_j);
    };
    const double tnie = (p * g) / k;
    const int32_t x_cde = eng_max_int(eff_exponent_of(x), eff_exponent_of(y)) + eff_exponent_of(p);
    const int32_t x_pie = eff_exponent_of(p * mm), x_kj = eff_exponent_of(k * j);
    const int32_t x_pgj = eff_exponent_of_product(p * g, j);
    int32_t* xe = out->exponent;
    xe[EFFECT_CDE] = eff_row_exponent(x_cde);
    xe[EFFECT_PIE] = eff_row_exponent(x_pie);
    xe[EFFECT_INTREF] = eff_row_exponent(eng_max_int(x_kj, x_cde));
    xe[EFFECT_INTMED] = eff_row_exponent(eng_max_int(x_pgj, eng_max_int(x_kj, x_pie)));
    xe[EFFECT_TOTAL_RATIO] = eff_row_exponent(eff_exponent_of(total));
    xe[EFFECT_TOTAL] = eff_row_exponent(x_pgj);
    BaseGradient* gr = out->gradient;
    gr[EFFECT_CDE] = d_cde(xe[EFFECT_CDE]);
    gr[EFFECT_PIE] = d_pie(xe[EFFECT_PIE]);
    gr[EFFECT_INTREF] = d_kj(xe[EFFECT_INTREF]) - d_cde(xe[EFFECT_INTREF]);
    gr[EFFECT_INTMED] = (d_pgj(xe[EFFECT_INTMED]) - d_kj(xe[EFFECT_INTMED])) - d_pie(xe[EFFECT_INTMED]);
    gr[EFFECT_TOTAL_RATIO] = eff_scaled_down(e[EFFECT_TOTAL_RATIO], xe[EFFECT_TOTAL_RATIO]) * d_log_total;
    gr[EFFECT_TOTAL] = d_pgj(xe[EFFECT_TOTAL]);
    int32_t* xr = out->ratio_exponent;
    xr[RATIO_CDE] = eff_row_exponent(eff_exponent_of(r0));
    xr[RATIO_PNDE] = eff_row_exponent(x_kj);
    xr[RATIO_TNIE] = eff_row_exponent(eff_exponent_of(tnie));
    xr[RATIO_TOTAL] = eff_row_exponent(x_pgj);
    out->ratio_gradient[RATIO_CDE] = eff_scaled_down(r0, xr[RATIO_CDE]) * d_log_r0;
    out->ratio_gradient[RATIO_PNDE] = d_kj(xr[RATIO_PNDE]);
    out->ratio_gradient[RATIO_TNIE] = eff_scaled_down(tnie, xr[RATIO_TNIE]) * ((d_log_p + d_log_g) - d_log_k);
    out->ratio_gradient[RATIO_TOTAL] = d_pgj(xr[RATIO_TOTAL]);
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
