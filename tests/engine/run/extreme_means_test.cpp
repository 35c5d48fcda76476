// Binomial fits whose fitted probabilities are numerically 0 or 1 (within
// 10 DBL_EPSILON of them, the rule R's glm warns by) in some of their rows:
// the run says so after the fit, with the count, for a binary outcome and
// a binomial mediator, counted by the likelihood's own passes at the
// estimates or, without such a count, by a pass of its own; and says
// nothing of fits whose probabilities stay inside, or of other families.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/run/run_steps.h"
#include "run_harness.h"

namespace {

constexpr double kExtreme = 2.220446049250313e-15;  // 10 DBL_EPSILON

// 200 rows of the simulated data whose binary response (the outcome, or the
// mediator) is 1 where x, the first covariate widened to -spread ..
// spread, is above 0, and 0 and 1 by turns where |x| is below `mixed`: a
// finite maximum whose fitted probabilities lie within rounding of 0 or 1
// where |x| is large.
RunData binary_data(bool mediator, double spread, double mixed) {
    RunData d = run_simulated_data(200, 7301);
    d.with_weight = false;
    d.with_frequency = false;
    for (size_t i = 0; i < d.rows(); ++i) {
        const double x = spread * (2.0 * d.covariates[0][i] - 1.0);
        d.covariates[0][i] = x;
        const double r = std::fabs(x) < mixed ? static_cast<double>(i % 2) : (x > 0.0 ? 1.0 : 0.0);
        (mediator ? d.m : d.y)[i] = r;
    }
    return d;
}

// The design row of model `mediator` at row i (layout of run_harness.h).
std::vector<double> design_row(const RunData& d, size_t i, bool mediator) {
    std::vector<double> x = {1.0};
    for (const auto& c : d.covariates) x.push_back(c[i]);
    x.push_back(d.a[i]);
    if (!mediator) {
        x.push_back(d.m[i]);
        if (d.with_interaction) x.push_back(d.a[i] * d.m[i]);
    }
    return x;
}

// The rows whose fitted probability on the logit link at the estimates lies
// within 10 DBL_EPSILON of 0 or 1, computed here from the data.
int64_t extreme_rows(const RunData& d, const std::vector<double>& estimates, bool mediator) {
    int64_t count = 0;
    for (size_t i = 0; i < d.rows(); ++i) {
        const std::vector<double> x = design_row(d, i, mediator);
        double eta = 0.0;
        for (size_t j = 0; j < x.size(); ++j) eta += estimates[j] * x[j];
        const double mu = 1.0 / (1.0 + std::exp(-eta));
        count += mu < kExtreme || mu > 1.0 - kExtreme ? 1 : 0;
    }
    return count;
}

std::string warning(const char* model, int64_t extreme, int64_t used) {
    return std::string("The ") + model + " model's fitted probabilities are numerically 0 or 1 in " +
           std::to_string(extreme) + " of the " + std::to_string(used) +
           " rows it uses, as when its columns separate the response's 1s from its 0s: its estimates may describe "
           "where the fit stopped rather than a maximum of the likelihood.";
}

RunJournalSaid said(const Instance* instance) {
    return run_journal_said(instance, [](const QxJournalEntry& e) {
        return e.code == ENG_WARN_FITTED_PROBABILITIES_EXTREME ||
               e.text.find("fitted probabilities are numerically 0 or 1") != std::string::npos;
    });
}

}  // namespace

// A binary outcome and a binomial mediator on the logit link whose
// covariate spreads their linear predictors past the probabilities'
// rounding (to 34 in size, beside 33.7 where a probability is 2.2e-15 from
// 0 or 1): the warning and the line name the model and
// count the rows that a computation from the data and the estimates finds,
// on one and three workers (before: nothing was said). The same count comes
// from a pass of its own when the fit's passes left none at the estimates.
// Binary responses whose probabilities stay inside, and normal models, are
// not warned of.
TEST(ExtremeMeans, FittedProbabilitiesAtZeroOrOneAreSaid) {
    const RunModelSpec normal{FAMILY_NORMAL, LINK_IDENTITY};
    struct Case {
        const char* name;
        bool mediator;         // the binary response is the mediator's
        double spread, mixed;  // of the first covariate
        bool warned;
    } cases[] = {
        {"a logistic outcome", false, 60.0, 4.0, true},
        {"a logistic mediator", true, 60.0, 4.0, true},
        {"a logistic outcome inside", false, 4.0, 4.0, false},
    };
    for (const Case& c : cases) {
        for (int32_t workers : {1, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", workers " << workers);
            const RunData d = binary_data(c.mediator, c.spread, c.mixed);
            const RunModelSpec binary{FAMILY_BINOMIAL, LINK_LOGIT};
            RunHarness h(workers);
            ASSERT_EQ(h.load(d, c.mediator ? normal : binary, c.mediator ? binary : normal), 0);
            ASSERT_EQ(h.run(), 0);
            const std::vector<double> estimates =
                h.doubles(c.mediator ? RESULT_MEDIATOR_ESTIMATES : RESULT_OUTCOME_ESTIMATES);
            const int64_t extreme = extreme_rows(d, estimates, c.mediator);
            EXPECT_EQ(extreme > 0, c.warned) << extreme;
            const char* model = c.mediator ? "mediator" : "outcome";
            const RunJournalSaid run_said = said(h.instance());
            if (!c.warned) {
                EXPECT_TRUE(run_said.entries.empty());
                continue;
            }
            ASSERT_EQ(run_said.entries.size(), 1u);
            EXPECT_EQ(run_said.entries[0], warning(model, extreme, static_cast<int64_t>(d.rows())));
            ASSERT_EQ(run_said.lines.size(), 1u);
            EXPECT_EQ(run_said.lines[0].find(std::string("The ") + model + " response (column " +
                                             (c.mediator ? "1" : "0") + ") has fitted probabilities numerically 0 or "
                                             "1 (within 2.2e-15 of them) in " + std::to_string(extreme) + " of the " +
                                             std::to_string(d.rows()) + " rows"),
                      0u)
                << run_said.lines[0];
            // The pass of its own, on the workers and on this thread.
            Instance* instance = h.instance();
            ModelState* m = c.mediator ? instance->mediator_model : instance->outcome_model;
            for (bool current : {true, false}) {
                eng_run_make_current(instance, current ? m : (c.mediator ? instance->outcome_model
                                                                         : instance->mediator_model));
                qxhost_journal_clear(instance->journal);
                eng_run_forget_extreme_means(instance);
                eng_run_report_extreme_means(instance, m);
                const RunJournalSaid again = said(instance);
                ASSERT_EQ(again.entries.size(), 1u) << current;
                EXPECT_EQ(again.entries[0], run_said.entries[0]) << current;
            }
        }
    }
}
