// Effects of whole runs through the public interface against the published
// closed forms: one simulated data set per effect kernel (normal or logistic
// mediator; normal, logistic, Poisson, Weibull or Cox outcome with an
// exposure-mediator interaction; the Weibull's effects are time ratios, the
// Cox model's hazard ratios), fitted here and by R
// (tests/oracles/run_effect_fits.R, survreg for the Weibull, coxph with
// Breslow's ties for the Cox model), and
// the effects, ratios and proportions of the total with their delta-method
// standard errors computed from R's estimates and maximum-likelihood
// covariances by tests/oracles/effects_oracle.py --run. The settings put a*
// and a away from 0 and 1, on both sides of each other, with non-zero
// covariates.
//
// Tolerances: R's fits converge to 1e-14 in the deviance and its
// covariances are the exact inverse information at its estimates; our
// optimiser stops on a Newton decrement of 1e-9 and then polishes with full
// Newton steps, which leaves the estimates within rounding of the optimum.
// The effects are smooth functions of estimates and covariances, evaluated
// to rounding by both sides (complex-step derivatives in the oracle), so
// they inherit the fits' agreement times a modest condition number. The
// worst differences seen are 8e-14 for values and 3e-14 for standard
// errors. 1e-9 relative (values relative to the larger of the value and its
// standard error, for effects near 0) leaves four orders for other worker
// counts, summation orders and libm, and is still far below any error in a
// formula or in the scaling of a covariance (1/n relative at the least).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "common/fp_trap_scope.h"
#include "effects/effect_types.h"
#include "engine/records/instance.h"
#include "run_harness.h"

namespace {

constexpr double kTolerance = 1e-9;
constexpr double kTinyUnit = 1e-300;  // an exact 0 must then be met exactly

// One evaluation setting of tests/fixtures/run_effect_values.txt: the row
// handed to the run and the reference sets by name.
struct ReferenceSetting {
    std::vector<double> row;
    std::map<std::string, std::vector<double>> sets;
};
struct ReferenceRun {
    std::string name;
    int32_t kernel = -1;
    std::vector<ReferenceSetting> settings;
};

std::vector<ReferenceRun> reference_runs() {
    std::ifstream in(std::string(QX_FIXTURES_DIR) + "/run_effect_values.txt");
    std::vector<ReferenceRun> runs;
    std::string word;
    std::getline(in, word);  // the generator's comment line
    while (in >> word && word == "case") {
        ReferenceRun r;
        int count = 0;
        in >> r.name >> r.kernel >> count;
        while (in >> word && word != "end") {
            size_t n = 0;
            in >> n;
            std::vector<double> values(n);
            for (double& v : values) in >> v;
            if (word == "setting")
                r.settings.push_back({values, {}});
            else if (!r.settings.empty())
                r.settings.back().sets[word] = values;
        }
        EXPECT_EQ(static_cast<int>(r.settings.size()), count) << r.name;
        runs.push_back(std::move(r));
    }
    return runs;
}

const RunModelSpec& spec_of(int32_t family) {
    static const RunModelSpec normal{FAMILY_NORMAL, LINK_IDENTITY};
    static const RunModelSpec logistic{FAMILY_BINOMIAL, LINK_LOGIT};
    static const RunModelSpec poisson{FAMILY_POISSON, LINK_LOG};
    // A model of the log time: its effects are time ratios.
    static const RunModelSpec weibull{FAMILY_WEIBULL, LINK_DEFAULT, 0, 1, 1};
    static const RunModelSpec cox{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1};
    if (family == FAMILY_WEIBULL) return weibull;
    if (family == FAMILY_PROPORTIONAL_HAZARDS) return cox;
    return family == FAMILY_BINOMIAL ? logistic : family == FAMILY_POISSON ? poisson : normal;
}

// A set and its standard errors against the reference; returns the worst
// relative difference of values and of standard errors.
void compare(const char* name, const std::vector<double>& got, const std::vector<double>& got_se,
             const ReferenceSetting& want, double* worst_value, double* worst_se) {
    SCOPED_TRACE(name);
    const std::vector<double>& values = want.sets.at(name);
    const std::vector<double>& se = want.sets.at(std::string(name) + "_se");
    ASSERT_GE(got.size(), values.size());
    ASSERT_GE(got_se.size(), se.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = std::fabs(got[i] - values[i]) / std::fmax(std::fmax(std::fabs(values[i]), se[i]), kTinyUnit);
        const double s = std::fabs(got_se[i] - se[i]) / std::fmax(se[i], kTinyUnit);
        EXPECT_LE(v, kTolerance) << "value " << i << ": " << got[i] << " vs " << values[i];
        EXPECT_LE(s, kTolerance) << "std error " << i << ": " << got_se[i] << " vs " << se[i];
        *worst_value = std::fmax(*worst_value, v);
        *worst_se = std::fmax(*worst_se, s);
    }
}

TEST(EndToEndEffects, EveryKernelMatchesTheClosedFormsOnRFits) {
    const std::vector<RunReferenceCase> cases = run_reference_cases("run_effect_cases.txt");
    const std::vector<ReferenceRun> runs = reference_runs();
    ASSERT_EQ(cases.size(), 9u);
    ASSERT_EQ(runs.size(), cases.size());
    std::printf("%-20s %6s %12s %12s\n", "case", "kernel", "values", "std errors");
    for (size_t c = 0; c < cases.size(); ++c) {
        const RunReferenceCase& fit = cases[c];
        const ReferenceRun& run = runs[c];
        SCOPED_TRACE(fit.name);
        ASSERT_EQ(fit.name, run.name);
        RunData data = fit.data;
        data.with_interaction = true;
        RunHarness h(2);
        ASSERT_NE(h.handle, nullptr);
        ASSERT_EQ(h.load(data, spec_of(fit.outcome.family), spec_of(fit.mediator.family)), 0);
        std::vector<std::vector<double>> rows;
        for (const ReferenceSetting& s : run.settings) rows.push_back(s.row);
        ASSERT_EQ(h.set_evaluations(rows, data.k()), 0);
        ASSERT_EQ(with_traps([&] { return h.run(); }), 0);
        const bool ratio_scale = run.kernel == COMPUTE_RATIO_BINARY || run.kernel == COMPUTE_RATIO_CONTINUOUS;
        double worst_value = 0.0, worst_se = 0.0;
        for (int32_t i = 0; i < static_cast<int32_t>(run.settings.size()); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(h.handle->methods->set_input_item(h.handle, INPUT_CURRENT_ROW, &i, sizeof i), 0);
            ASSERT_EQ(h.int_item(RESULT_ROW_STATUS), 0);
            const ReferenceSetting& want = run.settings[static_cast<size_t>(i)];
            compare("effects", h.doubles(RESULT_EFFECTS), h.doubles(RESULT_EFFECTS_SE), want, &worst_value, &worst_se);
            compare("proportions", h.doubles(RESULT_PROPORTIONS), h.doubles(RESULT_PROPORTIONS_SE), want,
                    &worst_value, &worst_se);
            if (ratio_scale)
                compare("ratios", h.doubles(RESULT_RATIOS), h.doubles(RESULT_RATIOS_SE), want, &worst_value,
                        &worst_se);
        }
        std::printf("%-20s %6d %12.2e %12.2e\n", fit.name.c_str(), run.kernel, worst_value, worst_se);
    }
}

}  // namespace

namespace {

int32_t count_mediator_notes(const Instance* instance) {
    const std::string text = qxhost_utf8(qxhost_catalogue_text(EFF_NOTE_MEDIATOR_AS_NORMAL));
    int32_t notes = 0;
    for (const QxJournalEntry& e : qxhost_journal_entries(instance->journal)) {
        if (e.severity == QX_SEV_NOTE && (e.code == EFF_NOTE_MEDIATOR_AS_NORMAL || e.text == text)) ++notes;
    }
    return notes;
}

// A mediator family outside normal and binomial is taken as normal by the
// effect formulas: one note per run that evaluates settings, none for the
// families the formulas cover, whatever the link.
TEST(EndToEndEffects, MediatorTakenAsNormalIsNoted) {
    struct Case {
        const char* name;
        int32_t notes;
    };
    const Case table[] = {{"outcome_normal_identity", 0}, {"mediator_binomial_logit", 0},
                          {"mediator_binomial_probit", 0}, {"mediator_poisson_log", 1},
                          {"mediator_gamma_log", 1},       {"mediator_negbin_log", 1}};
    const std::vector<RunReferenceCase> cases = run_reference_cases();
    for (const Case& want : table) {
        SCOPED_TRACE(want.name);
        const RunReferenceCase* found = nullptr;
        for (const RunReferenceCase& c : cases) {
            if (c.name == want.name) found = &c;
        }
        ASSERT_NE(found, nullptr);
        RunHarness h(2);
        ASSERT_EQ(h.load(found->data, found->outcome, found->mediator), 0);
        ASSERT_EQ(with_traps([&] { return h.run(); }), 0);  // no settings: no effects, no note
        EXPECT_EQ(count_mediator_notes(h.instance()), 0);
        ASSERT_EQ(h.set_evaluations({{0.0, 1.0, 1.0, 0.5, 0.5}}, 2), 0);
        for (int32_t run = 1; run <= 2; ++run) {
            ASSERT_EQ(with_traps([&] { return h.run(); }), 0);
            EXPECT_EQ(count_mediator_notes(h.instance()), want.notes * run);
        }
        EXPECT_EQ(h.int_item(RESULT_MAX_SEVERITY), want.notes ? QX_SEV_NOTE : 0);
    }
}

// A hardware trap in one setting (an exposure level whose effect variance
// overflows) marks that setting; the run thread is back in the trapping
// mode for the next one, which traps again, and the setting after that is
// computed as if nothing had happened.
TEST(EndToEndEffects, SettingsAfterAHardwareTrapRunInTrappingMode) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    RunHarness h(2);
    ASSERT_EQ(h.load(run_simulated_data(300, 11), {}, {}), 0);
    const std::vector<double> plain = {0.5, 2.5, 1.0, 0.3, 0.7};
    const std::vector<double> huge = {0.0, 1e300, 1.0, 0.3, 0.7};
    ASSERT_EQ(h.set_evaluations({plain, huge, huge, plain}, 2), 0);
    qxhost_run_calls_clear();
    uint32_t mode_after = 0;
    ASSERT_EQ(with_traps([&] {
                  const int32_t status = h.run();
                  mode_after = qx_mxcsr_read() & QX_MXCSR_MASKS;
                  return status;
              }),
              0);
    EXPECT_EQ(mode_after, QX_MXCSR_TRAPPING & QX_MXCSR_MASKS);
    int32_t failed = 0;
    for (const QxRunCall& c : qxhost_run_calls()) {
        if (c.kind == QxRunCallKind::failed_rows) failed += c.a;
    }
    EXPECT_EQ(failed, 2);
    const int64_t expected[] = {0, 1, 1, 0};
    std::vector<double> effects[4], std_errors[4];
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(h.handle->methods->set_input_item(h.handle, INPUT_CURRENT_ROW, &i, sizeof i), 0);
        EXPECT_EQ(h.int_item(RESULT_ROW_STATUS), expected[i]);
        effects[i] = h.doubles(RESULT_EFFECTS);
        std_errors[i] = h.doubles(RESULT_EFFECTS_SE);
    }
    ASSERT_EQ(effects[0].size(), 11u);
    // The same bits as the same setting before the traps.
    EXPECT_EQ(effects[3], effects[0]);
    EXPECT_EQ(std_errors[3], std_errors[0]);
}

}  // namespace
