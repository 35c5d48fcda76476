// An outcome whose link cannot start from its response in many rows: the
// start leaves those rows out, and when the rows it keeps are too few to
// judge the model's columns the run says so, naming the response, the link
// and the rows, before any fit; it does not call the columns aliased. Rows
// outside the range that the other rows can do without are fitted as before.
// Rows left out because their values lie below the fit's floor are said to
// be too small for it, not outside the link's range: the model's epsilon in
// the response's own unit (the size of its typical value) where the model
// follows the response's units, so that only values far below the others'
// size fall under it, whatever the column's units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "run_harness.h"

namespace {

const RunModelSpec kNormalLogit{FAMILY_NORMAL, LINK_LOGIT};
const RunModelSpec kNormal{FAMILY_NORMAL, LINK_IDENTITY};

using Said = RunJournalSaid;

// The errors that refuse a model, and the line after each.
struct Refusals {
    int errors = 0;
    std::vector<std::string> lines;
};
Refusals refusals(const Instance* instance) {
    const Said said = run_journal_said(instance, [](const QxJournalEntry& e) {
        return e.code == ENG_ERR_RESPONSES_OUTSIDE_LINK || e.code == ENG_ERR_RESPONSES_BELOW_FLOOR ||
               e.text.find("link cannot start from") != std::string::npos ||
               e.text.find("model's starting values cannot take the response") != std::string::npos;
    });
    return {static_cast<int>(said.entries.size()), said.lines};
}

// The first error and its line.
struct Refusal {
    int errors = 0;
    std::string line;
};
Refusal refusal(const Instance* instance) {
    const Refusals all = refusals(instance);
    return {all.errors, all.lines.empty() ? std::string() : all.lines[0]};
}

// The warnings that a fit takes responses outside its link's range, and
// the line after each.
Said fitted_outside(const Instance* instance) {
    return run_journal_said(instance, [](const QxJournalEntry& e) {
        return e.code == ENG_WARN_RESPONSES_OUTSIDE_LINK_FITTED ||
               e.text.find("link cannot reach the response") != std::string::npos;
    });
}

// Responses squeezed into (0.1, 0.9), which the logit link starts from.
RunData inside_data() {
    RunData d = run_simulated_data(200, 65);
    for (double& y : d.y) y = 0.5 + 0.4 * std::tanh(0.3 * (y - 2.0));
    return d;
}

TEST(StartRange, RowsTooFewToJudgeTheColumnsAreSaidAndNothingIsFitted) {
    struct Case {
        const char* name;
        void (*make)(RunData&);
        int64_t outside;
    } cases[] = {
        // Costs of 5 and more: no row can start a logit link.
        {"every response outside",
         [](RunData& d) {
             for (double& y : d.y) y = 5.0 + 100.0 * std::fabs(y);
         },
         200},
        // Two rows left for four columns of the outcome's design and more.
        {"two responses inside",
         [](RunData& d) {
             for (double& y : d.y) y = 5.0 + 100.0 * std::fabs(y);
             d.y[0] = 0.3;
             d.y[1] = 0.6;
         },
         198},
        // Most rows start, but only the rows outside tell the second
        // covariate from zero: the start would alias a column the data
        // determine.
        {"a column only the rows outside determine",
         [](RunData& d) {
             for (size_t i = 0; i < d.rows(); ++i) d.covariates[1][i] = i < 5 ? 1.0 + 0.5 * static_cast<double>(i) : 0.0;
             for (size_t i = 0; i < 5; ++i) d.y[i] = 3.0;
         },
         5},
    };
    for (const Case& c : cases) {
        for (int32_t workers : {1, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", workers " << workers);
            RunData d = inside_data();
            c.make(d);
            RunHarness h(workers);
            ASSERT_EQ(h.load(d, kNormalLogit, kNormal), 0);
            qxhost_run_calls_clear();
            EXPECT_EQ(h.run(), 1);
            const Refusal r = refusal(h.instance());
            EXPECT_EQ(r.errors, 1);
            const std::string rows = std::to_string(c.outside) + " of the 200 rows";
            EXPECT_EQ(r.line, "The outcome response (column 0) lies outside the range of the logit link in " + rows +
                                  " the outcome model uses (its starting values take responses between -0.25 and "
                                  "1.25): the other rows are too few to judge which of the model's columns are "
                                  "estimable, so no model was fitted.");
            // A refused model is not said to be fitted.
            EXPECT_TRUE(fitted_outside(h.instance()).entries.empty());
            // Neither model was fitted or reported on.
            EXPECT_EQ(run_status_reports(), 0);
            EXPECT_EQ(h.instance()->outcome_fitted, 0);
        }
    }
}

// Rows outside the range that the other rows do without: the start leaves
// them out, every column is judged as the whole design judges it, and the
// likelihood, which takes every row, is fitted.
TEST(StartRange, RowsOutsideTheRestCanJudgeWithoutAreFitted) {
    struct Case {
        const char* name;
        bool duplicate_covariate;
        const char* aliasing;
    } cases[] = {
        {"every column estimable", false, "11111"},
        // A column the whole design aliases stays aliased, without a refusal.
        {"a covariate equal to the other", true, "11011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunData d = inside_data();
        if (c.duplicate_covariate) d.covariates[1] = d.covariates[0];
        for (size_t i = 0; i < 10; ++i) d.y[i * 17] = 1.6 + 0.1 * static_cast<double>(i);
        RunHarness h(2);
        ASSERT_EQ(h.load(d, kNormalLogit, kNormal), 0);
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), 0);
        EXPECT_EQ(refusal(h.instance()).errors, 0);
        EXPECT_EQ(std::string(h.instance()->outcome_model->aliasing), c.aliasing);
        EXPECT_EQ(h.instance()->outcome_model->fit_failed, 0);
        EXPECT_EQ(h.instance()->mediator_model->fit_failed, 0);
        for (const QxRunCall& call : qxhost_run_calls())
            EXPECT_FALSE(call.kind == QxRunCallKind::status && call.a == 1 && call.b == RUN_FIT_FAILED);
    }
}

}  // namespace

namespace {

// The line for a model whose link takes responses as probabilities.
std::string outside_line(const std::string& model, int column, const std::string& link, int64_t outside,
                         int64_t total) {
    return "The " + model + " response (column " + std::to_string(column) + ") lies outside the range of the " +
           link + " link in " + std::to_string(outside) + " of the " + std::to_string(total) + " rows the " + model +
           " model uses (its starting values take responses between -0.25 and 1.25): the other rows are too few to "
           "judge which of the model's columns are estimable, so no model was fitted.";
}

// The line for a model whose values lie below the model's epsilon (1e-9
// in these runs) in so many rows that the rest cannot judge its columns.
std::string floor_line(const std::string& model, int column, int64_t below, int64_t total) {
    return "The " + model + " response (column " + std::to_string(column) + ") lies below the model's epsilon "
           "(1e-09) in " + std::to_string(below) + " of the " + std::to_string(total) + " rows the " + model +
           " model uses: values too small for the fit's floor, since its starting values take no mean below the "
           "epsilon, and the other rows are too few to judge which of the model's columns are estimable, so no "
           "model was fitted. Rescaling the column, to other units for example, lets it be fitted.";
}

// Values near 1e-11, below the epsilon, as a gamma model on the log link
// of the exposure and the values given would have them.
void near_1e_minus_11(std::vector<double>& v, const std::vector<double>& a) {
    for (size_t i = 0; i < v.size(); ++i) v[i] = 1e-11 * std::exp(0.3 * a[i] + 0.2 * v[i]);
}

// Positive values near 1 but for the first `below` rows, near 1e-40, and a
// second covariate that only those rows give a value: the rows above the
// fit's floor cannot judge it.
void far_below_the_others(std::vector<double>& v, RunData& d, size_t below, bool column_only_below) {
    for (size_t i = 0; i < v.size(); ++i) {
        const double near_one = std::exp(0.3 * d.a[i] + 0.2 * d.covariates[0][i]);
        v[i] = i < below ? 1e-40 * near_one : near_one;
        if (column_only_below && i >= below) d.covariates[1][i] = 0.0;
    }
}

std::string number_text(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

// The start of the line for a model whose response lies below a floor that
// follows its units (epsilon 1e-9 in these runs).
std::string unit_floor_start(const std::string& model, int column, double unit, int64_t below, int64_t total) {
    return "The " + model + " response (column " + std::to_string(column) + ") lies below the fit's floor (" +
           number_text(1e-9 * unit) + ": the model's epsilon times " + number_text(unit) +
           ", the size of its typical value) in " + std::to_string(below) + " of the " + std::to_string(total) +
           " rows the " + model + " model uses: values so small beside the others that its starting values take "
           "no mean there, and the other rows are too few to ";
}

std::string unit_floor_line(const std::string& model, int column, double unit, int64_t below, int64_t total) {
    return unit_floor_start(model, column, unit, below, total) +
           "judge which of the model's columns are estimable, so no model was fitted.";
}

// Costs of 5 and more, which no probability link starts from.
void costs(std::vector<double>& v) {
    for (double& y : v) y = 5.0 + 100.0 * std::fabs(y);
}
// A mediator near 130.
void near_130(std::vector<double>& v) {
    for (double& m : v) m = 130.0 + 5.0 * m;
}
// Counts of 2 and more: (2 + 0.25) / 1.5 lies above 1.
void counts_from_two(std::vector<double>& v) {
    for (double& m : v) m = 2.0 + std::floor(3.0 * std::fabs(m));
}

// The simulated rows as make leaves them, loaded for the two models, with
// the run calls cleared: load's status.
int32_t load_made(RunHarness& h, void (*make)(RunData&), const RunModelSpec& outcome, const RunModelSpec& mediator) {
    RunData d = run_simulated_data(200, 65);
    make(d);
    const int32_t status = h.load(d, outcome, mediator);
    qxhost_run_calls_clear();
    return status;
}

}  // namespace

// Either model, or both, whose start cannot take the response in so many
// rows that the rest cannot judge its columns: the mediator's own start (a
// pass of its rows on its link's scale) is judged as the outcome's is, for
// every family on the links that take the response as a probability, before
// any fit; every model so refused is named, with the rows its likelihood
// uses (not a response its family does not take, not a case's row when it
// is fitted on controls alone).
TEST(StartRange, EveryModelWhoseStartRowsAreTooFewIsNamedBeforeAnyFit) {
    const RunModelSpec kBinomial{FAMILY_BINOMIAL, LINK_LOGIT};
    RunModelSpec controls{FAMILY_NORMAL, LINK_LOGIT};
    controls.controls_only = 1;
    int64_t controls_count = 0;
    {
        const RunData d = run_simulated_data(200, 65);
        for (double y : d.y) controls_count += y > 2.0 ? 0 : 1;
    }
    struct Case {
        const char* name;
        RunModelSpec outcome, mediator;
        void (*make)(RunData&);
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // A binary mediator on the logit link starts from every row.
        {"the outcome alone",
         kNormalLogit,
         kBinomial,
         [](RunData& d) {
             costs(d.y);
             for (double& m : d.m) m = m > 1.5 ? 1.0 : 0.0;
         },
         {outside_line("outcome", 0, "logit", 200, 200)}},
        {"the mediator alone: every response outside",
         kNormal,
         kNormalLogit,
         [](RunData& d) { near_130(d.m); },
         {outside_line("mediator", 1, "logit", 200, 200)}},
        {"the mediator alone: two responses inside",
         kNormal,
         {FAMILY_NORMAL, LINK_PROBIT},
         [](RunData& d) {
             near_130(d.m);
             d.m[0] = 0.3;
             d.m[1] = 0.6;
         },
         {outside_line("mediator", 1, "probit", 198, 200)}},
        // Most rows start, but only the rows outside tell the second
        // covariate from zero.
        {"the mediator alone: a column only the rows outside determine",
         kNormal,
         {FAMILY_NORMAL, LINK_CLOGLOG},
         [](RunData& d) {
             for (double& m : d.m) m = 0.5 + 0.4 * std::tanh(0.3 * (m - 1.0));
             for (size_t i = 0; i < d.rows(); ++i) {
                 d.covariates[1][i] = i < 5 ? 1.0 + 0.5 * static_cast<double>(i) : 0.0;
                 if (i < 5) d.m[i] = 3.0;
             }
         },
         {outside_line("mediator", 1, "cloglog", 5, 200)}},
        {"Poisson counts on the loglog link",
         kNormal,
         {FAMILY_POISSON, LINK_LOGLOG},
         [](RunData& d) { counts_from_two(d.m); },
         {outside_line("mediator", 1, "loglog", 200, 200)}},
        {"negative binomial counts on the logit link",
         kNormal,
         {FAMILY_NEGATIVE_BINOMIAL, LINK_LOGIT},
         [](RunData& d) { counts_from_two(d.m); },
         {outside_line("mediator", 1, "logit", 200, 200)}},
        // Three responses the gamma family does not take are no rows of its
        // likelihood.
        {"gamma on the probit link, three responses below 0",
         kNormal,
         {FAMILY_GAMMA, LINK_PROBIT},
         [](RunData& d) {
             near_130(d.m);
             for (size_t i = 3; i < 6; ++i) d.m[i] = -1.0;
         },
         {outside_line("mediator", 1, "probit", 197, 197)}},
        {"inverse Gaussian on the cloglog link",
         kNormal,
         {FAMILY_INVERSE_GAUSSIAN, LINK_CLOGLOG},
         [](RunData& d) { near_130(d.m); },
         {outside_line("mediator", 1, "cloglog", 200, 200)}},
        // The cases' rows are none of the controls-only likelihood's.
        {"a mediator fitted on controls alone",
         kBinomial,
         controls,
         [](RunData& d) {
             for (double& y : d.y) y = y > 2.0 ? 1.0 : 0.0;
             near_130(d.m);
         },
         {outside_line("mediator", 1, "logit", controls_count, controls_count)}},
        // Responses that every link sets a start mean at, but below the
        // fit's floor, where the family's starting variance is missing: too
        // small, not outside the link's range. A gamma or an inverse
        // Gaussian model follows the response's units: only values far
        // below the others' size lie under its floor.
        {"a gamma outcome far below its other values on the log link",
         {FAMILY_GAMMA, LINK_LOG},
         kNormal,
         [](RunData& d) { far_below_the_others(d.y, d, 100, true); },
         {unit_floor_line("outcome", 0, 0x1p-67, 100, 200)}},
        {"an inverse Gaussian outcome far below its other values on the identity link",
         {FAMILY_INVERSE_GAUSSIAN, LINK_IDENTITY},
         kNormal,
         [](RunData& d) { far_below_the_others(d.y, d, 120, true); },
         {unit_floor_line("outcome", 0, 0x1p-80, 120, 200)}},
        {"a Poisson outcome below the floor on the log link beside a mediator outside its link's range",
         {FAMILY_POISSON, LINK_LOG},
         kNormalLogit,
         [](RunData& d) {
             near_1e_minus_11(d.y, d.a);
             near_130(d.m);
         },
         {floor_line("outcome", 0, 200, 200), outside_line("mediator", 1, "logit", 200, 200)}},
        // A refused outcome leaves the mediator judged all the same.
        {"both models",
         kNormalLogit,
         kNormalLogit,
         [](RunData& d) {
             costs(d.y);
             near_130(d.m);
         },
         {outside_line("outcome", 0, "logit", 200, 200), outside_line("mediator", 1, "logit", 200, 200)}},
    };
    for (const Case& c : cases) {
        for (int32_t workers : {1, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", workers " << workers);
            RunHarness h(workers);
            ASSERT_EQ(load_made(h, c.make, c.outcome, c.mediator), 0);
            EXPECT_EQ(h.run(), 1);
            const Refusals r = refusals(h.instance());
            EXPECT_EQ(r.errors, static_cast<int>(c.lines.size()));
            EXPECT_EQ(r.lines, c.lines);
            EXPECT_TRUE(fitted_outside(h.instance()).entries.empty());
            EXPECT_EQ(run_status_reports(), 0);
            EXPECT_EQ(h.instance()->outcome_fitted, 0);
            EXPECT_EQ(h.instance()->mediator_fitted, 0);
            // The outcome is current again for what follows.
            EXPECT_EQ(h.instance()->current_model, h.instance()->outcome_model);
        }
    }
}

// Mediators whose start is had are fitted as before: rows outside the
// range that the other rows do without; a binary mediator on the identity
// link, whose own start takes no row (a variance of 0 at 0 and at 1) and
// which starts from the shared regression of its response, on its link's
// scale; a gamma mediator near 1e-11 on the log link, whose start takes
// every row in the response's own unit.
TEST(StartRange, MediatorsWhoseStartIsHadAreFittedAsBefore) {
    struct Case {
        const char* name;
        RunModelSpec mediator;
        void (*make)(RunData&);
    } cases[] = {
        {"rows outside that the rest do without", {FAMILY_NORMAL, LINK_LOGIT},
         [](RunData& d) {
             for (double& m : d.m) m = 0.5 + 0.4 * std::tanh(0.3 * (m - 1.0));
             for (size_t i = 0; i < 10; ++i) d.m[i * 17] = 1.6 + 0.1 * static_cast<double>(i);
         }},
        {"a binary mediator on the identity link", {FAMILY_BINOMIAL, LINK_IDENTITY},
         [](RunData& d) {
             for (size_t i = 0; i < d.rows(); ++i) d.m[i] = d.m[i] > 1.2 + 0.3 * d.covariates[0][i] ? 1.0 : 0.0;
         }},
        {"a gamma mediator near 1e-11 on the log link", {FAMILY_GAMMA, LINK_LOG},
         [](RunData& d) {
             for (size_t i = 0; i < d.rows(); ++i) d.m[i] = 1e-11 * std::exp(0.3 * d.a[i] + 0.2 * d.m[i]);
         }},
    };
    for (const Case& c : cases) {
        for (int32_t workers : {1, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", workers " << workers);
            RunData d = run_simulated_data(200, 65);
            c.make(d);
            RunHarness h(workers);
            ASSERT_EQ(h.load(d, kNormal, c.mediator), 0);
            qxhost_run_calls_clear();
            EXPECT_EQ(h.run(), 0);
            EXPECT_EQ(refusal(h.instance()).errors, 0);
            EXPECT_EQ(std::string(h.instance()->mediator_model->aliasing), "1111");
            EXPECT_EQ(h.instance()->mediator_model->fit_failed, 0);
            EXPECT_EQ(h.instance()->mediator_model->any_problem, 0);
        }
    }
}

// The mediator's own start pass that the host refuses a post ends the run
// for want of memory, naming the mediator's job; the next run goes through.
TEST(StartRange, AMediatorStartPassTheHostRefusesIsTheMediatorsJob) {
    RunData d = run_simulated_data(60, 7);
    for (double& m : d.m) m = m > 1.5 ? 1.0 : 0.0;
    RunHarness h(2);
    ASSERT_EQ(h.load(d, kNormal, RunModelSpec{FAMILY_BINOMIAL, LINK_LOGIT}), 0);
    // The outcome's two passes (the rows have weights and frequencies: its
    // columns judged without them, then its start with them) post each
    // worker its job and each worker answers: the ninth post is the
    // mediator pass's first.
    qxhost_fail_event_post(h.services, 9);
    qxhost_run_calls_clear();
    EXPECT_EQ(h.run(), qx_status(QX_OUT_OF_MEMORY));
    qxhost_fail_event_post(h.services, 0);
    EXPECT_EQ(run_status_reports(), 0);
    const std::vector<QxJournalEntry> entries = qxhost_journal_entries(h.instance()->journal);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().text, "The host refused to post worker 1 of 2 its job for the mediator model's "
                                   "cross-products.");
    EXPECT_EQ(h.run(), 0);
}

namespace {

// The identity as the packed covariance of p parameters.
QxhostMockStep clean_fit(int32_t p) {
    QxhostMockStep s;
    s.covariance.assign(static_cast<size_t>(p) * (p + 1) / 2, 0.0);
    for (int32_t i = 0; i < p; ++i) s.covariance[static_cast<size_t>(i) * (i + 1) / 2 + i] = 1.0;
    return s;
}

}  // namespace

// A mediator whose values lie below the fit's floor in many rows (far below
// its other values), on a link that sets its start mean at the response:
// its own start takes too few rows to judge its columns, and it starts from
// the shared regression of its response, which serves some families. When
// its fit from there fails, or ends where the optimiser's checks doubt a
// maximum, the run says that its values are too small for the fit's floor,
// naming the rows and the floor, instead of reporting the fit; the
// optimiser here is the host's scripted one, which decides how each fit
// ends. A fit that started from the mediator's own rows is reported as it
// ended, whatever rows lie below the floor.
TEST(StartRange, AMediatorBelowTheFloorWhoseFitFromTheSharedStartFailsIsSaidSo) {
    // Normal outcome on 1, c1, c2, a, m and its scale; inverse Gaussian
    // mediator on 1, c1, c2, a and its dispersion.
    constexpr int32_t kOutcomeParams = 6, kMediatorParams = 5;
    // 100 of the 200 values near 1e-40, the others near 1: the unit is
    // 2^-67 (the mean binary exponent -66.5, rounded down).
    const auto line = [](const std::string& fit_end) {
        return unit_floor_start("mediator", 1, 0x1p-67, 100, 200) + "start the model; from a start taken from the "
               "outcome model's rows its fit " + fit_end + ", so no estimate of it is given.";
    };
    struct Case {
        const char* name;
        int32_t link;
        bool column_only_below;  // the second covariate has values only where the mediator lies below the floor
        void (*end)(QxhostMockStep&);
        std::string said;  // empty: the fit is reported
    };
    const Case cases[] = {
        {"a failed fit", LINK_LOG, true, [](QxhostMockStep& s) { s.status = 11; }, line("failed")},
        {"a flagged fit on the reciprocal link", LINK_RECIPROCAL, true, [](QxhostMockStep& s) { s.flag = 1; },
         line("ended where its estimates may not be the likelihood's maximum")},
        {"a large gradient on the identity link", LINK_IDENTITY, true,
         [](QxhostMockStep& s) { s.gradient_measure = 1.0; },
         line("ended where its estimates may not be the likelihood's maximum")},
        {"a clean fit", LINK_LOG, true, [](QxhostMockStep&) {}, ""},
        // The rows above the floor start it: its failure is its own.
        {"a failed fit from the mediator's own start", LINK_LOG, false, [](QxhostMockStep& s) { s.status = 11; },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunData d = run_simulated_data(200, 65);
        far_below_the_others(d.m, d, 100, c.column_only_below);
        ASSERT_EQ(run_own_unit(d.m), 0x1p-67);
        QxhostMockScript script;
        script.steps = {clean_fit(kOutcomeParams), clean_fit(kMediatorParams)};
        c.end(script.steps[1]);
        RunHarness h(2, 0, &script);
        ASSERT_EQ(h.load(d, kNormal, {FAMILY_INVERSE_GAUSSIAN, c.link}), 0);
        qxhost_run_calls_clear();
        const int32_t status = h.run();
        const Refusals after = refusals(h.instance());
        EXPECT_EQ(h.instance()->outcome_fitted, 1);
        if (c.said.empty()) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(after.errors, 0);
            EXPECT_EQ(h.instance()->mediator_fitted, 1);
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(after.errors, 1);
        EXPECT_EQ(after.lines, std::vector<std::string>{c.said});
        // The mediator's fit is neither reported nor kept as fitted.
        for (const QxRunCall& call : qxhost_run_calls()) EXPECT_FALSE(call.kind == QxRunCallKind::status && call.a == 2);
        EXPECT_EQ(h.instance()->mediator_fitted, 0);
        // Both fits ran: the outcome's and the mediator's.
        EXPECT_EQ(script.next_step, 2u);
    }
}

namespace {

std::string fitted_warning(const std::string& model, const std::string& link, int64_t outside, int64_t total) {
    return "The " + model + " model's " + link + " link cannot reach the response of " + std::to_string(outside) +
           " of the " + std::to_string(total) + " rows it uses, which lie at or beyond the ends of its range; the fit "
           "takes those rows, so its estimates describe a mean held inside that range.";
}

// The line for a model other than a binomial one, and for a binomial one
// (its risks inside `risks`), after the words they share.
std::string fitted_rows(const std::string& model, int column, const std::string& link, int64_t outside,
                        int64_t total) {
    return "The " + model + " response (column " + std::to_string(column) + ") lies outside the range of the " +
           link + " link in " + std::to_string(outside) + " of the " + std::to_string(total) + " rows the " + model +
           " model uses ";
}
std::string fitted_line(const std::string& model, int column, const std::string& link, int64_t outside,
                        int64_t total) {
    return fitted_rows(model, column, link, outside, total) +
           "(at or below 0, or at or above 1): a mean on this link lies only inside (0, 1) and cannot reach them. The "
           "likelihood has a value for them and the fit takes them, so the estimates describe a mean held inside "
           "(0, 1), not these responses.";
}
std::string fitted_binomial_line(const std::string& model, int column, const std::string& link,
                                 const std::string& risks, int64_t outside, int64_t total) {
    return fitted_rows(model, column, link, outside, total) + "(below 0 or above 1): a risk on this link lies only "
           "inside " + risks + " and cannot reach them. The binomial likelihood counts each as a success and the "
           "fit takes them so: the estimates describe the risk of a response other than 0.";
}

// Values squeezed into (0.1, 0.9), then ten of them (every 17th row) moved
// to 1.6 and above, outside the responses a probability link starts from.
void ten_outside(std::vector<double>& v) {
    for (double& y : v) y = 0.5 + 0.4 * std::tanh(0.3 * (y - 2.0));
    for (size_t i = 0; i < 10; ++i) v[i * 17] = 1.6 + 0.1 * static_cast<double>(i);
}

}  // namespace

// Rows outside the range of a link that takes the response as a
// probability, which the other rows can judge the columns without: the
// model is fitted on every row its likelihood uses, as before, and the run
// says before the fits which response, which link and how many rows, and
// what the estimates then describe. Every response at or beyond 0 and 1
// counts, also those the start clamps inside and takes (before: only the
// responses below -0.25 or above 1.25 were counted, and responses at 0 and
// 1 and just beyond them gave no warning); a binomial model's 0s and 1s do
// not, and its other responses outside [0, 1] do. A model without such rows
// is not warned of, and a refused run gets its refusal alone.
TEST(StartRange, RowsOutsideAProbabilityLinksRangeThatAreFittedAreSaid) {
    struct Case {
        const char* name;
        RunModelSpec outcome, mediator;
        void (*make)(RunData&);
        std::vector<std::string> warnings, lines;
        int refusals = 0;  // a refused run ends with 1 before any fit
    };
    const Case cases[] = {
        {"a normal outcome on the logit link", kNormalLogit, kNormal, [](RunData& d) { ten_outside(d.y); },
         {fitted_warning("outcome", "logit", 10, 200)},
         {fitted_line("outcome", 0, "logit", 10, 200)}},
        {"a normal outcome on the probit link", {FAMILY_NORMAL, LINK_PROBIT}, kNormal,
         [](RunData& d) { ten_outside(d.y); },
         {fitted_warning("outcome", "probit", 10, 200)},
         {fitted_line("outcome", 0, "probit", 10, 200)}},
        {"a normal outcome on the cloglog link", {FAMILY_NORMAL, LINK_CLOGLOG}, kNormal,
         [](RunData& d) { ten_outside(d.y); },
         {fitted_warning("outcome", "cloglog", 10, 200)},
         {fitted_line("outcome", 0, "cloglog", 10, 200)}},
        {"a normal outcome on the loglog link", {FAMILY_NORMAL, LINK_LOGLOG}, kNormal,
         [](RunData& d) { ten_outside(d.y); },
         {fitted_warning("outcome", "loglog", 10, 200)},
         {fitted_line("outcome", 0, "loglog", 10, 200)}},
        {"a normal mediator on the logit link", kNormal, kNormalLogit, [](RunData& d) { ten_outside(d.m); },
         {fitted_warning("mediator", "logit", 10, 200)},
         {fitted_line("mediator", 1, "logit", 10, 200)}},
        {"both models", {FAMILY_NORMAL, LINK_PROBIT}, kNormalLogit,
         [](RunData& d) {
             ten_outside(d.y);
             ten_outside(d.m);
             d.m[3] = -2.0;
         },
         {fitted_warning("outcome", "probit", 10, 200), fitted_warning("mediator", "logit", 11, 200)},
         {fitted_line("outcome", 0, "probit", 10, 200), fitted_line("mediator", 1, "logit", 11, 200)}},
        // The binomial family takes a response of 3 as a success; its start
        // on the log link cannot take it.
        {"a binomial outcome on the log link", {FAMILY_BINOMIAL, LINK_LOG}, kNormal,
         [](RunData& d) {
             for (size_t i = 0; i < d.rows(); ++i) d.y[i] = i % 7 == 0 ? 1.0 : 0.0;
             for (size_t i = 0; i < 4; ++i) d.y[i * 41] = 3.0;
         },
         {fitted_warning("outcome", "log", 4, 200)},
         {fitted_binomial_line("outcome", 0, "log", "(0, 1]", 4, 200)}},
        // Responses the start clamps inside and takes: at 0 and 1, and just
        // beyond them.
        {"a normal outcome at and just beyond 0 and 1", {FAMILY_NORMAL, LINK_PROBIT}, kNormal,
         [](RunData& d) {
             for (double& y : d.y) y = 0.5 + 0.4 * std::tanh(0.3 * (y - 2.0));
             const double ends[] = {0.0, 1.0, -0.2, 1.05, 1.24, 0.0};
             for (size_t i = 0; i < 6; ++i) d.y[i * 31] = ends[i];
         },
         {fitted_warning("outcome", "probit", 6, 200)},
         {fitted_line("outcome", 0, "probit", 6, 200)}},
        {"a normal mediator at 1", kNormal, kNormalLogit,
         [](RunData& d) {
             for (double& m : d.m) m = 0.5 + 0.4 * std::tanh(0.3 * (m - 2.0));
             for (size_t i = 0; i < 3; ++i) d.m[i * 53] = 1.0;
         },
         {fitted_warning("mediator", "logit", 3, 200)},
         {fitted_line("mediator", 1, "logit", 3, 200)}},
        {"a binomial outcome on the log link with responses of 1.1", {FAMILY_BINOMIAL, LINK_LOG}, kNormal,
         [](RunData& d) {
             for (size_t i = 0; i < d.rows(); ++i) d.y[i] = i % 7 == 0 ? 1.0 : 0.0;
             for (size_t i = 0; i < 2; ++i) d.y[i * 41] = 1.1;
         },
         {fitted_warning("outcome", "log", 2, 200)},
         {fitted_binomial_line("outcome", 0, "log", "(0, 1]", 2, 200)}},
        {"binomial models of 0s and 1s", {FAMILY_BINOMIAL, LINK_LOGIT}, {FAMILY_BINOMIAL, LINK_PROBIT},
         [](RunData& d) {
             for (size_t i = 0; i < d.rows(); ++i) {
                 d.y[i] = i % 7 == 0 ? 1.0 : 0.0;
                 d.m[i] = i % 3 == 0 ? 1.0 : 0.0;
             }
         },
         {},
         {}},
        {"every response inside", kNormalLogit, kNormalLogit,
         [](RunData& d) {
             ten_outside(d.y);
             ten_outside(d.m);
             for (size_t i = 0; i < 10; ++i) d.y[i * 17] = d.m[i * 17] = 0.5;
         },
         {},
         {}},
        // The mediator's rows outside are too many: the outcome's, which
        // the rest could do without, are not said of a run that fits
        // nothing.
        {"an outcome beside a refused mediator", kNormalLogit, kNormalLogit,
         [](RunData& d) {
             ten_outside(d.y);
             near_130(d.m);
         },
         {},
         {},
         1},
    };
    for (const Case& c : cases) {
        for (int32_t workers : {1, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", workers " << workers);
            RunHarness h(workers);
            ASSERT_EQ(load_made(h, c.make, c.outcome, c.mediator), 0);
            EXPECT_EQ(h.run(), c.refusals > 0 ? 1 : 0);
            const Said said = fitted_outside(h.instance());
            EXPECT_EQ(said.entries, c.warnings);
            EXPECT_EQ(said.lines, c.lines);
            EXPECT_EQ(refusals(h.instance()).errors, c.refusals);
            if (c.refusals > 0) {
                EXPECT_EQ(run_status_reports(), 0);
                continue;
            }
            // Both models fitted on every column, as before.
            EXPECT_EQ(h.instance()->outcome_fitted, 1);
            EXPECT_EQ(h.instance()->mediator_fitted, 1);
            EXPECT_EQ(h.instance()->outcome_model->fit_failed, 0);
            EXPECT_EQ(h.instance()->mediator_model->fit_failed, 0);
            EXPECT_EQ(std::string(h.instance()->outcome_model->aliasing), "11111");
            EXPECT_EQ(std::string(h.instance()->mediator_model->aliasing), "1111");
        }
    }
}
