// The instance's ComputeMethods table leads to the direct entry.
#include <gtest/gtest.h>

#include "common/fp_trap_scope.h"
#include "effect_outputs.h"
#include "effects/compute_effects.h"
#include "effects_fixture.h"
#include "engine/run/entry.h"

namespace {

class ComputeSlotTest : public EffectsTest {};

TEST_F(ComputeSlotTest, TheTableCallsTheDirectEntry) {
    ComputeMethods methods{};
    eng_fill_compute_methods(&methods);
    handle.compute = &methods;
    // The slot runs the direct entry with the instance's services bound.
    ASSERT_NE(methods.compute_effects, nullptr);
    auto compute = reinterpret_cast<ComputeEffectsFn>(handle.compute->compute_effects);
    Outputs out;
    const double outcome_cov[10] = {0.01, 0, 0.01, 0, 0, 0.01, 0, 0, 0, 0.01};
    const double mediator_cov[6] = {0.02, 0, 0.02, 0, 0, 0.02};
    FpTrapScope traps;
    // Additive, linear mediator, no covariates: CDE = (theta1 + theta3*m)*delta.
    ASSERT_EQ(compute(&handle, COMPUTE_ADDITIVE_CONTINUOUS, out.effects.data(), nullptr, nullptr,
                      out.effects_cov.data(), outcome_cov, mediator_cov, 0.1, 0.5, nullptr, 0.0, 0.3, 0.2, 0.25, 1,
                      0, 2.0, 0.0, 1.0, nullptr, 1),
              0);
    EXPECT_DOUBLE_EQ(out.effects[EFFECT_CDE], (0.3 + 0.25 * 1.0) * 2.0);
}

}  // namespace
