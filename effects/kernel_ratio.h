// The steps both ratio-scale kernels share; each kernel supplies the values
// of the components, the total ratio, the total and the four ratios, with
// their gradients.
#pragma once

#include <cstdint>

#include "effects/kernel_support.h"

struct RatioValues {
    double effect[EFFECT_COUNT];          // positions 0 to 3, 9 and 10 are filled
    double ratio[RATIO_COUNT];
    BaseGradient gradient[EFFECT_COUNT];  // rows 0 to 3, 9 and 10
    BaseGradient ratio_gradient[RATIO_COUNT];
    // Each gradient stands for itself times 2^exponent: a ratio near the top
    // of the doubles has a gradient beyond them (eff_row_exponent); 0 for a
    // gradient of ordinary size, formed as it is.
    int32_t exponent[EFFECT_COUNT];
    int32_t ratio_exponent[RATIO_COUNT];
};

// Fills the values of a setting; the gradients only when with_gradient.
using RatioValuesFn = void (*)(const KernelSetting* setting, int32_t with_gradient, RatioValues* out);

// The steps every ratio kernel takes for the call: the setting (with the
// mediator variance only when with_variance), the values, and with standard
// errors the Jacobians and the delta-method covariances. 0, or 1 when a work
// block cannot be had.
int32_t eff_run_ratio_kernel(RatioValuesFn values, int32_t with_variance, const KernelCall& call,
                             KernelWorkSlots* work_slots, QxPool* pool);

// The values of the two ratio kernels: a logistic mediator model
// (kernel_ratio_binary.cpp) and a normal one (kernel_ratio_continuous.cpp).
void eff_logistic_mediator_ratios(const KernelSetting* setting, int32_t with_gradient, RatioValues* out);
void eff_normal_mediator_ratios(const KernelSetting* setting, int32_t with_gradient, RatioValues* out);
