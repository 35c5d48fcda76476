// The steps both additive-scale kernels share; each kernel supplies its four
// components and their gradients.
#pragma once

#include <cstdint>

#include "effects/kernel_support.h"

struct AdditiveComponents {
    double value[COMPONENT_COUNT];        // CDE, PIE, INTMED, INTREF
    BaseGradient gradient[COMPONENT_COUNT];
};

// Fills the components of a setting; the gradients only when with_gradient.
using AdditiveComponentsFn = void (*)(const KernelSetting* setting, int32_t with_gradient, AdditiveComponents* out);

// The steps every additive kernel takes for the call: the setting, the
// components added into the effects with the composites, and with standard
// errors the Jacobians and the delta-method covariance. 0, or 1 when a work
// block cannot be had.
int32_t eff_run_additive_kernel(AdditiveComponentsFn components, const KernelCall& call,
                                KernelWorkSlots* work_slots, QxPool* pool);

// The components of the two additive kernels: a linear mediator model
// (kernel_additive_continuous.cpp) and a logistic one
// (kernel_additive_binary.cpp).
void eff_linear_mediator_components(const KernelSetting* setting, int32_t with_gradient, AdditiveComponents* out);
void eff_logistic_mediator_components(const KernelSetting* setting, int32_t with_gradient, AdditiveComponents* out);
