// What the four effect kernels share: the evaluation setting, gradients in
// the six quantities every effect depends on, their chain rule to the model
// coefficients, the work blocks and the delta-method product.
#pragma once

#include <cstdint>

#include "effects/effect_types.h"
#include "effects/kernel_call.h"
#include "qxvela/host_abi.h"

// One evaluation setting as the kernels see it. Every effect is a function of
// six quantities: theta1*delta, V = theta2 + theta3*a*, S = theta2 + theta3*a,
// the mediator's linear predictors eta* = eta(a*) and eta = eta(a), and
// sigma^2. Their derivatives by the coefficients are simple, so each kernel
// only differentiates by these six.
struct KernelSetting {
    double exposure;    // a
    double reference;   // a*
    double mediator;    // m
    double delta;       // a - a*
    double beta1;
    double theta1, theta2, theta3;
    double v;           // theta2 + theta3*a*
    double s;           // theta2 + theta3*a
    double eta_ref;     // eta(a*)
    double eta;         // eta(a)
    double sigma2;
    int32_t interaction;      // theta3 counts as present (not equal to 0; a NaN is present)
    int32_t covariate_count;  // k'
    const double* covariates; // the k' kept covariate values
};

// Partial derivatives by (theta1*delta, V, S, eta*, eta, sigma^2).
struct BaseGradient {
    double theta_delta, v, s, eta_ref, eta, sigma2;
};

constexpr BaseGradient operator+(BaseGradient x, BaseGradient y) {
    return {x.theta_delta + y.theta_delta, x.v + y.v, x.s + y.s, x.eta_ref + y.eta_ref, x.eta + y.eta,
            x.sigma2 + y.sigma2};
}
constexpr BaseGradient operator-(BaseGradient x, BaseGradient y) {
    return {x.theta_delta - y.theta_delta, x.v - y.v, x.s - y.s, x.eta_ref - y.eta_ref, x.eta - y.eta,
            x.sigma2 - y.sigma2};
}
constexpr BaseGradient operator*(double f, BaseGradient x) {
    return {f * x.theta_delta, f * x.v, f * x.s, f * x.eta_ref, f * x.eta, f * x.sigma2};
}

// A NaN exposure level (the missing pattern or any other) becomes 1, a NaN
// reference or mediator level 0.
void eff_default_levels(double* exposure, double* reference, double* mediator);

// Fills the setting of a kernel call: levels with their defaults, V, S, both
// linear predictors (eta* = (beta1*a* + beta0) + sum beta_c[j]*c[j], eta
// likewise) and sigma^2, the call's mediator variance with_variance, else 0.
void eff_make_setting(KernelSetting* setting, const KernelCall& call, int32_t with_variance);

// Block widths: v outcome columns (theta1, theta2 and theta3 when present),
// w mediator columns (beta0, beta_c, beta1 and sigma^2 when asked for).
inline int32_t eff_outcome_width(const KernelSetting* s) { return s->interaction ? 3 : 2; }
inline int32_t eff_mediator_width(const KernelSetting* s, int32_t with_variance) {
    return s->covariate_count + 2 + (with_variance ? 1 : 0);
}

// The kernels' work blocks: slot 0 the outcome block copied from rows and
// columns first_row .. first_row+v-1 of outcome_cov, slot 1 J2 (rows x w),
// slot 2 J1 (rows x v), and with ratio_rows > 0 slot 3 R2 (ratio_rows x w)
// and slot 4 R1 (ratio_rows x v). Each slot is freed first when filled. On a
// refused block everything is released and 1 returned.
int32_t eff_alloc_kernel_blocks(KernelWorkSlots* slots, QxPool* pool, const double* outcome_cov,
                                int64_t first_row, int32_t v, int32_t w, int32_t ratio_rows);

// Adds the chain rule of one gradient into row `row` of J1 (v columns) and
// of J2 (w columns; the sigma^2 column only when w is k'+3).
void eff_add_jacobian_row(const KernelSetting* s, BaseGradient g, double* j1, double* j2, int32_t row, int32_t v,
                          int32_t w);

// cov += J * B * J^T over the lower triangle of the packed order-`rows`
// matrix cov; J is rows x cols row-major, B packed of order cols. Formed in
// the quiet mode (quiet_products.h): an element beyond the doubles is an
// infinity or a NaN, a variance of usable rows and block +infinity.
void eff_add_sandwich(double* cov, const double* j, int32_t rows, int32_t cols, const double* b);
