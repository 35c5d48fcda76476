// Mediator models whose link is not the identity, through whole runs: a
// normal reciprocal-link mediator on one binary exposure against its closed
// form, and a grid of family x link mediators against R
// (tests/fixtures/run_mediator_link_cases.txt, written by
// tests/oracles/run_mediator_link_fits.R: every case R's glm or glm.nb fits
// from its own default start, polished to the maximum).
//
// Tolerances: the references are maxima to rounding, and our optimiser
// polishes with full Newton steps after its Newton decrement falls below
// 1e-9, so the estimates (the scale with them) agree to rounding, 3e-13 of
// the larger of the value and its standard error at worst; 1e-8 leaves room
// for other worker counts and summation orders and is still far below the
// distance of any stop short of the maximum. The reference standard errors
// invert the observed information in closed form, as ours invert the
// kernel's exact Hessian: they agree to 2e-13; 1e-9. The objective is a sum
// of 80 terms computed both sides to rounding: 1e-10 relative.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "run_harness.h"

namespace {

constexpr double kEstimateTolerance = 1e-8;
constexpr double kStdErrorTolerance = 1e-9;
constexpr double kObjectiveTolerance = 1e-10;

bool mediator_fit_failed() {
    for (const QxRunCall& call : qxhost_run_calls())
        if (call.a == 2 && call.b == RUN_FIT_FAILED) return true;
    return false;
}

TEST(EndToEndMediatorLinks, EveryFamilyAndLinkMatchesR) {
    const std::vector<RunReferenceCase> cases = run_reference_cases("run_mediator_link_cases.txt");
    ASSERT_EQ(cases.size(), 22u);
    int failed = 0, wrong = 0;
    std::printf("%-34s %-10s %12s %12s %12s\n", "case", "fit", "estimates", "std errors", "objective");
    for (const RunReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h(2);
        ASSERT_EQ(h.load(c.data, c.outcome, c.mediator), 0);
        ASSERT_EQ(h.run(), 0);
        if (mediator_fit_failed()) {
            ++failed;
            ADD_FAILURE() << "the mediator's fit failed";
            std::printf("%-34s %-10s\n", c.name.c_str(), "failed");
            continue;
        }
        const std::vector<double> estimates = h.doubles(RESULT_MEDIATOR_ESTIMATES);
        const std::vector<double> std_errors = h.doubles(RESULT_MEDIATOR_STD_ERRORS);
        const double objective = h.instance()->mediator_model->objective;
        const RunReferenceModel& r = c.mediator_fit;
        ASSERT_EQ(estimates.size(), r.estimates.size());
        double estimate = 0.0;
        for (size_t i = 0; i < estimates.size(); ++i) {
            const double d = run_relative_difference(estimates[i], r.estimates[i], r.std_errors[i]);
            EXPECT_LE(d, kEstimateTolerance) << "value " << i << ": " << estimates[i] << " vs " << r.estimates[i];
            estimate = std::fmax(estimate, d);
        }
        ASSERT_EQ(std_errors.size(), r.std_errors.size());
        double std_error = 0.0;
        for (size_t i = 0; i < std_errors.size(); ++i) {
            const double d = run_relative_difference(std_errors[i], r.std_errors[i], 0.0);
            EXPECT_LE(d, kStdErrorTolerance) << "std error " << i << ": " << std_errors[i] << " vs " << r.std_errors[i];
            std_error = std::fmax(std_error, d);
        }
        const double o = run_relative_difference(objective, r.objective, 1.0);
        EXPECT_LE(o, kObjectiveTolerance) << objective << " vs " << r.objective;
        const bool off = estimate > kEstimateTolerance || o > kObjectiveTolerance;
        wrong += off ? 1 : 0;
        std::printf("%-34s %-10s %12.2e %12.2e %12.2e\n", c.name.c_str(), off ? "wrong" : "converged", estimate,
                    std_error, o);
    }
    std::printf("%d of %zu mediator fits failed, %d ended away from R's maximum\n", failed, cases.size(), wrong);
}

// A normal mediator on a binary exposure alone: whatever the link, the
// maximum puts each group's mean at its weighted mean response, so the
// reciprocal link's coefficients are one over the group means (the
// exposure's the difference of the two), and the variance is the weighted
// residual sum of squares per unit of frequency. At the maximum the
// residuals of each group sum to 0 with the weights, which leaves the
// information of the group's linear predictor at W_g mu_g^4 / variance (W_g
// the group's frequency x weight total) and that of the variance at
// N / (2 variance^2), N the frequency total. The same holds on the controls
// alone (rows whose outcome is 0) for a mediator fitted on them.
TEST(EndToEndMediatorLinks, ReciprocalLinkOnBinaryExposureIsOneOverTheGroupMeans) {
    // m, a, frequency, weight (binary fractions, so that the sums are
    // exact), outcome.
    const double rows[][5] = {
        {21.0, 0, 1, 1.0, 0}, {24.5, 0, 2, 0.5, 1}, {19.5, 0, 1, 2.0, 0}, {28.0, 0, 3, 1.0, 0},
        {23.0, 0, 1, 0.5, 1}, {16.5, 0, 2, 1.0, 0}, {30.0, 1, 1, 1.0, 0}, {27.0, 1, 2, 2.0, 1},
        {34.5, 1, 1, 0.5, 0}, {32.0, 1, 3, 1.0, 1}, {39.0, 1, 1, 1.0, 0}, {25.5, 1, 2, 0.5, 0},
    };
    RunData d;
    for (const auto& r : rows) {
        d.m.push_back(r[0]);
        d.a.push_back(r[1]);
        d.f.push_back(r[2]);
        d.w.push_back(r[3]);
        d.y.push_back(r[4]);
    }
    for (uint8_t controls_only : {0, 1}) {
        double sum[2][2] = {};  // per group: sum f w m, sum f w
        double total = 0.0, sum_f_log_w = 0.0;
        for (const auto& r : rows) {
            if (controls_only && r[4] != 0.0) continue;
            const int g = static_cast<int>(r[1]);
            sum[g][0] += r[2] * r[3] * r[0];
            sum[g][1] += r[2] * r[3];
            total += r[2];
            sum_f_log_w += r[2] * std::log(r[3]);
        }
        const double mu[2] = {sum[0][0] / sum[0][1], sum[1][0] / sum[1][1]};
        double rss = 0.0;
        for (const auto& r : rows) {
            if (controls_only && r[4] != 0.0) continue;
            const double e = r[0] - mu[static_cast<int>(r[1])];
            rss += r[2] * r[3] * e * e;
        }
        const double variance = rss / total;
        const double expected[3] = {1.0 / mu[0], 1.0 / mu[1] - 1.0 / mu[0], variance};
        const double v0 = variance / (sum[0][1] * std::pow(mu[0], 4.0));
        const double v1 = variance / (sum[1][1] * std::pow(mu[1], 4.0));
        const double expected_se[3] = {std::sqrt(v0), std::sqrt(v0 + v1), variance * std::sqrt(2.0 / total)};
        // Sum of f/2 (ln(variance / w) + w r^2 / variance).
        const double objective = 0.5 * (total * std::log(variance) - sum_f_log_w + total);

        RunModelSpec mediator{FAMILY_NORMAL, LINK_RECIPROCAL};
        mediator.controls_only = controls_only;
        for (int32_t workers : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "controls only " << int{controls_only} << ", workers " << workers);
            RunHarness h(workers);
            ASSERT_EQ(h.load(d, RunModelSpec{}, mediator), 0);
            ASSERT_EQ(h.run(), 0);
            if (mediator_fit_failed()) {
                ADD_FAILURE() << "the mediator's fit failed";
                continue;
            }
            const std::vector<double> estimates = h.doubles(RESULT_MEDIATOR_ESTIMATES);
            const std::vector<double> std_errors = h.doubles(RESULT_MEDIATOR_STD_ERRORS);
            ASSERT_EQ(estimates.size(), 3u);
            ASSERT_EQ(std_errors.size(), 3u);
            // Rounding of the sums and of the optimiser's last Newton step;
            // the covariance is the inverse of a Hessian summed to rounding.
            for (int i = 0; i < 3; ++i) {
                EXPECT_LE(run_relative_difference(estimates[i], expected[i], 0.0), 1e-12)
                    << i << ": " << estimates[i] << " vs " << expected[i];
                EXPECT_LE(run_relative_difference(std_errors[i], expected_se[i], 0.0), 1e-10)
                    << i << ": " << std_errors[i] << " vs " << expected_se[i];
            }
            EXPECT_LE(run_relative_difference(h.instance()->mediator_model->objective, objective, 0.0), 1e-13);
        }
    }
}

}  // namespace
