// Excess-relative-risk decomposition for a log-linear (or rare-outcome
// logistic) outcome model and a normal mediator with variance sigma^2.
//
// With mu = eta*, V = theta2 + theta3*a*, S = theta2 + theta3*a and
// delta = a - a*, relative to E[Y(a*, M(a*))]:
//   P = E[Y(a, m)]/.., O = E[Y(a*, m)]/..  (their difference is ERR_CDE)
//   M = RR_PNDE = e^U, U = theta1*delta + (S - V)*mu + (S^2 - V^2)*sigma^2/2
//   L = RR_TE = e^(U + S*beta1*delta), Q = RR_PNIE = e^(V*beta1*delta)
//   K = RR_CDE = e^(theta1*delta + theta3*delta*m), T = RR_TNIE = e^(S*beta1*delta)
#include "effects/covariance_scale.h"
#include "effects/effect_kernels.h"
#include "effects/kernel_call.h"
#include "effects/kernel_ratio.h"
#include "platform/scalar_helpers.h"
#include "specfun/specfun.h"

// Forms each ratio as one exponential of its log from the header, each excess effect as a
// difference of those ratios, and, with gradients, each row as ratio times log-gradient, divided
// by 2 to its row exponent.
void eff_normal_mediator_ratios(const KernelSetting* s, int32_t with_gradient, RatioValues* out) {
    const double delta = s->delta;
    const double m = s->mediator;
    const double mu = s->eta_ref;
    const double sigma2 = s->sigma2;
    const double v = s->v;
    const double sv = s->s;
    const double t1d = s->theta1 * delta;
    const double beta_delta = s->beta1 * delta;
    // V*mu + V^2*sigma^2/2, the log of E[Y(a*, M(a*))] without the outcome terms it shares with P
    // and O; e.g. V = 1, sigma^2 = 2, mu = 0.5 gives 1.5.
    const double base = (v * sigma2 / 2.0 + mu) * v;  // log E[Y(a*, M(a*))] up to the constant
    // U with S - V = theta3*delta and (S^2 - V^2)/2 = theta3*delta*(theta2 + theta3*(a + a*)/2),
    // so no difference of two squares is formed; e.g. theta1 = theta2 = 0, theta3 = 1, a = 1, a* =
    // 0, sigma^2 = 2, mu = 0 gives U = 1.
    const double u = s->theta3 * ((sigma2 / 2.0) * s->theta3 * (delta * (s->reference + s->exposure)) +
                                  (sigma2 * s->theta2 + mu) * delta) +
                     t1d;

    // P = e^(theta1*delta + S*m - base) and O = e^(V*m - base); their difference n is ERR_CDE.
    const double p = sf_exp(t1d - base + m * sv);
    const double o = sf_exp(m * v - base);
    const double pnde = sf_exp(u);
    const double total = sf_exp(u + sv * beta_delta);
    const double pnie = sf_exp(beta_delta * v);
    const double cde = sf_exp(t1d + (s->theta3 * delta) * m);
    const double tnie = sf_exp(sv * beta_delta);

    const double n = p - o;
    double* e = out->effect;
    // With INTREF = (M - 1) - n and INTMED = (L - M) - (Q - 1), the four components add up to L -
    // 1; TOTAL is formed as that sum.
    e[EFFECT_PIE] = pnie - 1.0;
    e[EFFECT_CDE] = n;
    e[EFFECT_INTREF] = (pnde - 1.0) - n;
    e[EFFECT_INTMED] = (total - pnde) - (pnie - 1.0);
    e[EFFECT_TOTAL_RATIO] = total;
    e[EFFECT_TOTAL] = ((e[EFFECT_PIE] + e[EFFECT_CDE]) + e[EFFECT_INTREF]) + e[EFFECT_INTMED];
    out->ratio[RATIO_CDE] = cde;
    out->ratio[RATIO_PNDE] = pnde;
    out->ratio[RATIO_TNIE] = tnie;
    out->ratio[RATIO_TOTAL] = total;
    if (!with_gradient) return;

    // Log-gradients by (theta1*delta, V, S, eta*, eta, sigma^2); beta1*delta
    // is eta - eta*.
    const BaseGradient d_log_p = {1.0, -(v * sigma2 + mu), m, -v, 0.0, -v * v / 2.0};
    // Each entry is a derivative of the exponent, e.g. V*m - base by V gives m - (V*sigma^2 + mu),
    // and by eta* gives -V.
    const BaseGradient d_log_o = {0.0, m - (v * sigma2 + mu), 0.0, -v, 0.0, -v * v / 2.0};
    // U's derivatives taking S, V and theta1*delta as independent: (S - V)*mu gives -mu, mu and S
    // - V; the sigma^2 term gives -V*sigma^2, S*sigma^2 and (S^2 - V^2)/2.
    const BaseGradient d_u = {1.0, -(mu + v * sigma2), mu + sv * sigma2, sv - v, 0.0, (sv * sv - v * v) / 2.0};
    // L's exponent adds S*beta1*delta = S*(eta - eta*): beta1*delta by S, -S by eta*, S by eta.
    const BaseGradient d_log_total = d_u + BaseGradient{0.0, 0.0, beta_delta, -sv, sv, 0.0};
    const BaseGradient d_log_pnie = {0.0, beta_delta, 0.0, -v, v, 0.0};
    const BaseGradient d_log_cde = {1.0, -m, m, 0.0, 0.0, 0.0};
    const BaseGradient d_log_tnie = {0.0, 0.0, beta_delta, -sv, sv, 0.0};

    // Each row divided by 2^e, its exponent (0 for a row of ordinary size).
    const auto d_n = [&](int32_t e) {
        // Each value is divided by 2^e before it multiplies its log-gradient, so a large value is
        // reduced before the product is formed.
        return eff_scaled_down(p, e) * d_log_p - eff_scaled_down(o, e) * d_log_o;
    };
    const auto d_pnde = [&](int32_t e) { return eff_scaled_down(pnde, e) * d_u; };
    const auto d_total = [&](int32_t e) { return eff_scaled_down(total, e) * d_log_total; };
    const auto d_pnie = [&](int32_t e) { return eff_scaled_down(pnie, e) * d_log_pnie; };
    // A row combining several terms takes the largest of their exponents, so every term in it is
    // divided by the same power of 2.
    const int32_t x_p = eff_exponent_of(p), x_o = eff_exponent_of(o), x_pnde = eff_exponent_of(pnde);
    const int32_t x_total = eff_exponent_of(total), x_pnie = eff_exponent_of(pnie);
    int32_t* x = out->exponent;
    x[EFFECT_CDE] = eff_row_exponent(eng_max_int(x_p, x_o));
    x[EFFECT_PIE] = eff_row_exponent(x_pnie);
    x[EFFECT_INTREF] = eff_row_exponent(eng_max_int(x_pnde, eng_max_int(x_p, x_o)));
    x[EFFECT_INTMED] = eff_row_exponent(eng_max_int(x_total, eng_max_int(x_pnde, x_pnie)));
    // Both rows are L times its log-gradient, so they share L's exponent.
    x[EFFECT_TOTAL_RATIO] = x[EFFECT_TOTAL] = eff_row_exponent(x_total);
    BaseGradient* g = out->gradient;
    g[EFFECT_CDE] = d_n(x[EFFECT_CDE]);
    g[EFFECT_PIE] = d_pnie(x[EFFECT_PIE]);
    g[EFFECT_INTREF] = d_pnde(x[EFFECT_INTREF]) - d_n(x[EFFECT_INTREF]);
    g[EFFECT_INTMED] = (d_total(x[EFFECT_INTMED]) - d_pnde(x[EFFECT_INTMED])) - d_pnie(x[EFFECT_INTMED]);
    g[EFFECT_TOTAL_RATIO] = d_total(x[EFFECT_TOTAL_RATIO]);
    g[EFFECT_TOTAL] = d_total(x[EFFECT_TOTAL]);
    int32_t* xr = out->ratio_exponent;
    xr[RATIO_CDE] = eff_row_exponent(eff_exponent_of(cde));
    xr[RATIO_PNDE] = eff_row_exponent(x_pnde);
    xr[RATIO_TNIE] = eff_row_exponent(eff_exponent_of(tnie));
    xr[RATIO_TOTAL] = eff_row_exponent(x_total);
    out->ratio_gradient[RATIO_CDE] = eff_scaled_down(cde, xr[RATIO_CDE]) * d_log_cde;
    out->ratio_gradient[RATIO_PNDE] = d_pnde(xr[RATIO_PNDE]);
    out->ratio_gradient[RATIO_TNIE] = eff_scaled_down(tnie, xr[RATIO_TNIE]) * d_log_tnie;
    out->ratio_gradient[RATIO_TOTAL] = d_total(xr[RATIO_TOTAL]);
}

// The entry that carries the mediator variance; equal exposure levels are settled in
// eff_dispatch_kernel before any value here is formed.
int32_t eff_kernel_ratio_continuous(double* effects, double* effects_cov, double* ratios, double* ratios_cov,
                                    const double* outcome_cov, const double* mediator_cov,
                                    double mediator_intercept, double mediator_exposure,
                                    const double* mediator_covariates, double mediator_variance,
                                    double outcome_exposure, double outcome_mediator, double outcome_interaction,
                                    int32_t has_intercept, int32_t covariate_count, double exposure_level,
                                    double reference_level, double mediator_level, const double* covariates,
                                    int32_t with_se, KernelWorkSlots* work_slots, QxPool* pool) {
    const KernelCall call =
        eff_kernel_call(COMPUTE_RATIO_CONTINUOUS, effects, ratios, ratios_cov, effects_cov, outcome_cov, mediator_cov,
                        mediator_intercept, mediator_exposure, mediator_covariates, mediator_variance, outcome_exposure,
                        outcome_mediator, outcome_interaction, has_intercept, covariate_count, exposure_level,
                        reference_level, mediator_level, covariates, with_se);
    return eff_dispatch_kernel(call, work_slots, pool);
}
