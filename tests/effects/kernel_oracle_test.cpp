// The four kernels through the host's direct entry against the published
// closed forms (tests/oracles/effects_oracle.py): random coefficients, levels
// and covariates, random positive definite covariance blocks.
//
// Tolerances: effects and ratios 1e-13 relative to the largest magnitude of
// their set (components such as INTREF are differences of terms of that
// size, so their rounding is relative to it); standard errors 1e-12 relative
// to the largest standard error of the set, and so is every covariance
// element relative to the largest variance. The oracle's complex-step
// derivatives are exact to rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "effects/compute_effects.h"
#include "effects/effect_types.h"
#include "effect_outputs.h"
#include "effects_fixture.h"
#include "kernel_fixture_cases.h"
#include "qxvela/packed.h"

namespace {

double largest(const std::vector<double>& v) {
    double m = 1e-300;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

std::vector<double> diagonal_se(const std::vector<double>& packed, int n) {
    std::vector<double> se(n);
    for (int i = 0; i < n; ++i) se[i] = std::sqrt(std::max(0.0, packed[qx_packed_index(i, i)]));
    return se;
}

void expect_set(const char* what, const std::vector<double>& got, const std::vector<double>& want, double rel) {
    const double floor = largest(want);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(NearRel(got[i], want[i], rel, floor)) << what << "[" << i << "]";
}

int32_t compute(InstanceHandle* handle, const KernelCase& c, Outputs* out, int32_t with_se) {
    FpTrapScope traps;
    return eff_compute_effects(handle, c.code, out->effects.data(), out->ratios.data(), out->ratios_cov.data(),
                               out->effects_cov.data(), c.outcome_cov.data(), c.mediator_cov.data(),
                               c.mediator[0], c.mediator[1], c.betac.data(), c.mediator[2], c.outcome[0],
                               c.outcome[1], c.outcome[2], c.has_intercept, c.covariate_count, c.levels[0],
                               c.levels[1], c.levels[2], c.covariates.data(), with_se);
}

class KernelOracleTest : public EffectsTest {};

TEST_F(KernelOracleTest, EveryKernelMatchesThePublishedFormulas) {
    const auto cases = load_kernel_cases(QX_FIXTURES_DIR "/effects_kernels.txt");
    ASSERT_GE(cases.size(), 100u);
    int per_code[4] = {0, 0, 0, 0};
    for (size_t n = 0; n < cases.size(); ++n) {
        const KernelCase& c = cases[n];
        SCOPED_TRACE(::testing::Message() << "case " << n << " code " << c.code << " k' " << c.covariate_count
                                          << " theta3 " << c.outcome[2] << " intercept " << c.has_intercept);
        ++per_code[c.code];
        Outputs out;
        ASSERT_EQ(compute(&handle, c, &out, 1), 0);
        const bool ratio = c.code == COMPUTE_RATIO_BINARY || c.code == COMPUTE_RATIO_CONTINUOUS;
        expect_set("effects", out.effects, c.effects, 1e-13);
        if (ratio) expect_set("ratios", out.ratios, c.ratios, 1e-13);
        expect_set("effects se", diagonal_se(out.effects_cov, EFFECT_COUNT), diagonal_se(c.effects_cov, EFFECT_COUNT),
                   1e-12);
        expect_set("effects cov", out.effects_cov, c.effects_cov, 1e-12);
        if (ratio) {
            expect_set("ratios se", diagonal_se(out.ratios_cov, RATIO_COUNT), diagonal_se(c.ratios_cov, RATIO_COUNT),
                       1e-12);
            expect_set("ratios cov", out.ratios_cov, c.ratios_cov, 1e-12);
        } else {
            // The additive kernels leave position 9, the ratios and their
            // covariance alone.
            EXPECT_EQ(out.effects[EFFECT_TOTAL_RATIO], 0.0);
            for (int k = 0; k < EFFECT_COUNT; ++k) EXPECT_EQ(out.effects_cov[qx_packed_index_sym(9, k)], 0.0);
            for (double x : out.ratios) EXPECT_EQ(x, 0.0);
            for (double x : out.ratios_cov) EXPECT_EQ(x, 0.0);
        }

        // Without standard errors the values are the same bits and no
        // covariance is touched.
        Outputs plain;
        ASSERT_EQ(compute(&handle, c, &plain, 0), 0);
        for (int i = 0; i < EFFECT_COUNT; ++i) EXPECT_TRUE(SameBits(plain.effects[i], out.effects[i])) << i;
        for (int i = 0; i < RATIO_COUNT; ++i) EXPECT_TRUE(SameBits(plain.ratios[i], out.ratios[i])) << i;
        for (double x : plain.effects_cov) EXPECT_EQ(x, 0.0);
        for (double x : plain.ratios_cov) EXPECT_EQ(x, 0.0);
    }
    for (int code = 0; code < 4; ++code) EXPECT_GE(per_code[code], 20) << code;
}

}  // namespace
