// What the run reports to the host for each outcome of the two fits, with
// the host's scripted optimiser deciding status, measures, flag and
// covariance; the incomplete inputs that end a run before any report; and a
// proportional-hazards outcome fitted on one worker holding every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "platform/plat_raise.h"
#include "qxvela/missing.h"
#include "run_harness.h"

namespace {

using Report = std::pair<int32_t, int32_t>;  // stage, code

std::vector<Report> status_reports() {
    std::vector<Report> out;
    for (const QxRunCall& c : qxhost_run_calls())
        if (c.kind == QxRunCallKind::status) out.emplace_back(c.a, c.b);
    return out;
}

// Packed covariance of order p: the identity, or with element (1, 0) = 2,
// which makes the leading 2x2 block indefinite.
std::vector<double> covariance(int32_t p, bool positive_definite) {
    std::vector<double> v(static_cast<size_t>(p) * (p + 1) / 2, 0.0);
    for (int32_t i = 0; i < p; ++i) v[static_cast<size_t>(i) * (i + 1) / 2 + i] = 1.0;
    if (!positive_definite) v[1] = 2.0;
    return v;
}

QxhostMockStep clean(int32_t p) {
    QxhostMockStep s;
    s.covariance = covariance(p, true);
    return s;
}

// Normal outcome on 1, c1, c2, a, m plus its scale; normal mediator on
// 1, c1, c2, a plus its scale.
constexpr int32_t kOutcomeParams = 6;
constexpr int32_t kMediatorParams = 5;
const RunModelSpec kNormal{FAMILY_NORMAL, LINK_IDENTITY};

struct ReportCase {
    const char* name;
    QxhostMockStep outcome, mediator;
    int32_t replicates;
    std::vector<Report> expected;
    int32_t runs;  // optimiser runs taken from the script
};

std::vector<ReportCase> report_cases() {
    std::vector<ReportCase> cases;
    {
        ReportCase c{"outcome fit fails", clean(kOutcomeParams), clean(kMediatorParams), 0, {{1, RUN_FIT_FAILED}}, 1};
        c.outcome.status = 11;
        cases.push_back(c);
    }
    {
        ReportCase c{"covariance failed with gradient and relative checks",
                     clean(kOutcomeParams),
                     clean(kMediatorParams),
                     0,
                     {{1, RUN_RELATIVE_CHECK}, {1, RUN_COVARIANCE_FAILED}, {0, RUN_EFFECTS_AFTER_PROBLEM}},
                     2};
        c.outcome.covariance_status = 1;
        c.outcome.gradient_measure = 1.0;
        c.outcome.relative_measure = 1e9;
        cases.push_back(c);
    }
    cases.push_back({"clean fits", clean(kOutcomeParams), clean(kMediatorParams), 0, {}, 2});
    {
        ReportCase c{"mediator not positive definite",
                     clean(kOutcomeParams),
                     clean(kMediatorParams),
                     0,
                     {{2, RUN_NOT_POSITIVE_DEFINITE}, {0, RUN_EFFECTS_AFTER_PROBLEM}},
                     2};
        c.mediator.covariance = covariance(kMediatorParams, false);
        cases.push_back(c);
    }
    {
        ReportCase c{"optimiser flag with replicates requested",
                     clean(kOutcomeParams),
                     clean(kMediatorParams),
                     20,
                     {{1, RUN_OPTIMIZER_FLAG}, {0, RUN_BOOTSTRAP_SKIPPED}},
                     2};
        c.outcome.flag = 1;
        cases.push_back(c);
    }
    {
        ReportCase c{"gradient check alone", clean(kOutcomeParams), clean(kMediatorParams), 0, {{2, RUN_GRADIENT_CHECK}},
                     2};
        c.mediator.gradient_measure = 0.5;
        cases.push_back(c);
    }
    return cases;
}

TEST(RunReports, SequenceOfEachFitOutcome) {
    const RunData data = run_simulated_data(60, 3);
    for (const ReportCase& c : report_cases()) {
        SCOPED_TRACE(c.name);
        QxhostMockScript script;
        script.steps = {c.outcome, c.mediator};
        {
            RunHarness h(2, c.replicates, &script);
            ASSERT_NE(h.handle, nullptr);
            ASSERT_EQ(h.load(data, kNormal, kNormal), 0);
            qxhost_run_calls_clear();
            EXPECT_EQ(h.run(), 0);
            EXPECT_EQ(status_reports(), c.expected);
            EXPECT_EQ(script.next_step, static_cast<size_t>(c.runs));
            EXPECT_EQ(h.instance()->outcome_fitted, 1);
            EXPECT_EQ(h.instance()->mediator_fitted, c.runs == 2 ? 1 : 0);
            // D = 0: the effect stage makes no results.
            EXPECT_EQ(h.instance()->results, nullptr);
            EXPECT_EQ(h.instance()->outcome_model->optimizer, nullptr);
            EXPECT_EQ(h.instance()->mediator_model->optimizer, nullptr);
        }
        int created = 0, released = 0;
        for (const QxhostMockCall& call : script.calls) {
            created = std::max(created, call.optimizer + 1);
            released += call.operation == "Release" ? 1 : 0;
        }
        EXPECT_EQ(released, created);
    }
}

// The value of a gradient-check report is the measure that was compared.
TEST(RunReports, GradientCheckCarriesTheMeasure) {
    QxhostMockScript script;
    script.steps = {clean(kOutcomeParams), clean(kMediatorParams)};
    script.steps[0].gradient_measure = 0.25;
    RunHarness h(1, 0, &script);
    ASSERT_EQ(h.load(run_simulated_data(40, 5), kNormal, kNormal), 0);
    qxhost_run_calls_clear();
    EXPECT_EQ(h.run(), 0);
    const std::vector<QxRunCall> calls = qxhost_run_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].b, RUN_GRADIENT_CHECK);
    EXPECT_EQ(calls[0].value1, 0.25);
}

// Inputs that leave the run nothing to do end it with 1 before any worker
// is touched or anything is reported.
TEST(RunReports, IncompleteInputsEndTheRunWithoutReport) {
    struct Case {
        const char* name;
        void (*spoil)(RunHarness&);
    };
    const Case cases[] = {
        {"no exposure column", [](RunHarness& h) { h.instance()->descriptor.exposure_count = 0; }},
        {"mediator node on another store",
         [](RunHarness& h) {
             static int other;
             h.instance()->mediator_node->store_handle = &other;
         }},
        {"no outcome node", [](RunHarness& h) { h.instance()->outcome_node = nullptr; }},
        {"mediator response absent", [](RunHarness& h) { h.instance()->descriptor.mediator_response = -1; }},
        {"weight column past the row", [](RunHarness& h) { h.instance()->descriptor.weight = 99; }},
        {"design past the row", [](RunHarness& h) { h.instance()->descriptor.first_covariate = 7; }},
        {"row width differs from the store's", [](RunHarness& h) { h.instance()->descriptor.values_per_row += 1; }},
        {"mediator design not inside the outcome's",
         [](RunHarness& h) { h.instance()->descriptor.mediator_columns = h.instance()->descriptor.outcome_columns; }},
        {"more evaluation covariates than outcome columns",
         [](RunHarness& h) { h.instance()->evaluation_covariates = 9; }},
        {"evaluation rows not allocated for the count",
         [](RunHarness& h) { h.instance()->evaluation_count = 2; }},
        // Every earlier check passes here: the settings are allocated for the
        // k they give, which lies within the outcome model's columns.
        {"evaluation covariates other than the descriptor's",
         [](RunHarness& h) {
             ASSERT_EQ(h.set_evaluations({{0.0, 1.0, 0.0, 0.5, 0.5}}, 2), 0);
             h.instance()->descriptor.covariate_columns = 1;
         }},
        {"zero total frequency", [](RunHarness& h) { h.instance()->total_frequency = 0.0; }},
        // The bootstrap's limits need 0 < alpha < 1; the run refuses before
        // any fit rather than after the replicates.
        {"bootstrap with alpha 0",
         [](RunHarness& h) {
             h.instance()->params->bootstrap.replicates = 10;
             h.instance()->outcome_node->alpha = 0.0;
         }},
        {"bootstrap with a missing alpha",
         [](RunHarness& h) {
             h.instance()->params->bootstrap.replicates = 10;
             h.instance()->outcome_node->alpha = MISSING_INVALID;
         }},
        {"bootstrap with alpha 1",
         [](RunHarness& h) {
             h.instance()->params->bootstrap.replicates = 10;
             h.instance()->outcome_node->alpha = 1.0;
         }},
        // Counts the design cannot hold: refused before any fit, not after both.
        {"more exposures than the outcome columns hold", [](RunHarness& h) { h.instance()->descriptor.exposure_count = 2; }},
        {"more mediators than the outcome columns hold", [](RunHarness& h) { h.instance()->descriptor.mediator_count = 2; }},
        {"more covariates than the mediator columns hold",
         [](RunHarness& h) { h.instance()->descriptor.covariate_columns = 3; }},
        {"a negative covariate count", [](RunHarness& h) { h.instance()->descriptor.covariate_columns = -1; }},
        {"interaction columns the outcome model lacks",
         [](RunHarness& h) { h.instance()->descriptor.interaction = h.instance()->descriptor.first_covariate; }},
    };
    const RunData data = run_simulated_data(30, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h(2);
        ASSERT_EQ(h.load(data, kNormal, kNormal), 0);
        c.spoil(h);
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), 1);
        EXPECT_TRUE(qxhost_run_calls().empty());
        EXPECT_EQ(h.instance()->outcome_model, nullptr);
        EXPECT_EQ(h.instance()->max_severity, QX_SEV_ERROR);
    }
}

// A host that left the callback slots empty still gets its run.
TEST(RunReports, EmptyCallbackSlotsAreSkipped) {
    QxhostMockScript script;
    script.steps = {clean(kOutcomeParams), clean(kMediatorParams)};
    script.steps[0].status = 11;
    RunHarness h(2, 0, &script);
    ASSERT_EQ(h.load(run_simulated_data(40, 5), kNormal, kNormal), 0);
    *h.handle->callbacks = RunCallbacks{};
    qxhost_run_calls_clear();
    EXPECT_EQ(h.run(), 0);
    EXPECT_TRUE(qxhost_run_calls().empty());
}

// The proportional-hazards outcome: every row on the first worker and a
// worker count of 1 while its optimiser runs, the split back afterwards,
// whether the fit succeeds or fails.
struct PhProbe {
    static inline Instance* instance = nullptr;
    static inline int32_t workers_seen = -1;
    static inline int64_t first_share_seen = -1;
    static inline QxOptimizerMethods methods{};
    static inline QxOptimizer* (*create)(QxComponent*, uint64_t) = nullptr;
    static inline int32_t (*run)(QxOptimizer*) = nullptr;

    static inline bool raise_in_run = false;

    static int32_t probing_run(QxOptimizer* o) {
        if (workers_seen < 0) {
            workers_seen = instance->worker_count;
            first_share_seen = instance->workers[0].share;
        }
        // A condition on the run thread where no step guards itself.
        if (raise_in_run) plat_raise(EXCEPTION_FLT_OVERFLOW);
        return run(o);
    }
    static QxOptimizer* probing_create(QxComponent* c, uint64_t x) {
        QxOptimizer* o = create(c, x);
        if (o) {
            methods = *o->methods;
            run = methods.qxOptimizerRun;
            methods.qxOptimizerRun = probing_run;
            o->methods = &methods;
        }
        return o;
    }
};

TEST(RunReports, ProportionalHazardsOutcomeRunsOnOneWorker) {
    RunData data = run_simulated_data(200, 11);
    for (double& y : data.y) y = std::exp(y / 4.0);
    std::sort(data.y.begin(), data.y.end(), std::greater<>());  // the partial likelihood's order
    for (int32_t status : {0, 11}) {
        SCOPED_TRACE(status);
        QxhostMockScript script;
        // Partial likelihood on c1, c2, a, m (no intercept), no scale.
        script.steps = {clean(4), clean(kMediatorParams)};
        script.steps[0].status = status;
        RunHarness h(4, 0, &script);
        ASSERT_EQ(h.instance()->worker_count, 4);
        ASSERT_EQ(h.load(data, RunModelSpec{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1}, kNormal), 0);
        PhProbe::instance = h.instance();
        PhProbe::workers_seen = -1;
        PhProbe::create = h.instance()->optimizer_component->qxOptimizerCreate;
        h.instance()->optimizer_component->qxOptimizerCreate = PhProbe::probing_create;
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), 0);
        EXPECT_EQ(PhProbe::workers_seen, 1);
        EXPECT_EQ(PhProbe::first_share_seen, 200);
        EXPECT_EQ(h.instance()->worker_count, 4);
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(h.instance()->workers[i].share, 50) << i;
        const std::vector<Report> reports = status_reports();
        const bool failure_reported = std::find(reports.begin(), reports.end(), Report{1, RUN_FIT_FAILED}) != reports.end();
        EXPECT_EQ(failure_reported, status != 0);
        h.instance()->optimizer_component->qxOptimizerCreate = PhProbe::create;
    }
}

// A trap on the run thread outside every guarded step ends the run with
// QX_FAILED instead of the host: the split is given back and the optimiser
// released.
TEST(RunReports, TrapOnTheRunThreadEndsTheRunWithFailure) {
    RunData data = run_simulated_data(200, 11);
    for (double& y : data.y) y = std::exp(y / 4.0);
    std::sort(data.y.begin(), data.y.end(), std::greater<>());  // the partial likelihood's order
    QxhostMockScript script;
    script.steps = {clean(4), clean(kMediatorParams)};
    {
        RunHarness h(4, 0, &script);
        ASSERT_EQ(h.load(data, RunModelSpec{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1}, kNormal), 0);
        PhProbe::instance = h.instance();
        PhProbe::workers_seen = -1;
        PhProbe::raise_in_run = true;
        PhProbe::create = h.instance()->optimizer_component->qxOptimizerCreate;
        h.instance()->optimizer_component->qxOptimizerCreate = PhProbe::probing_create;
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), qx_status(QX_FAILED));
        PhProbe::raise_in_run = false;
        EXPECT_EQ(PhProbe::workers_seen, 1);
        EXPECT_TRUE(qxhost_run_calls().empty());
        EXPECT_EQ(h.instance()->worker_count, 4);
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(h.instance()->workers[i].share, 50) << i;
        EXPECT_EQ(h.instance()->outcome_model->optimizer, nullptr);
        h.instance()->optimizer_component->qxOptimizerCreate = PhProbe::create;

        // The instance is whole afterwards: the next run fits.
        script.steps = {clean(4), clean(kMediatorParams)};
        script.next_step = 0;
        EXPECT_EQ(h.run(), 0);
    }
    int created = 0, released = 0;
    for (const QxhostMockCall& call : script.calls) {
        created = std::max(created, call.optimizer + 1);
        released += call.operation == "Release" ? 1 : 0;
    }
    EXPECT_EQ(released, created);
}

}  // namespace

namespace {

// The first worker's store, whose appends are counted and one of which is
// refused for want of memory. The store is left patched: the refill it
// refuses destroys it.
struct RefusingStore {
    static inline QxStore* store = nullptr;
    static inline QxStoreMethods* saved = nullptr;
    static inline QxStoreMethods methods{};
    static inline int64_t appends = 0;
    static inline int64_t refuse_at = 0;
    static int32_t append(QxStore* s, QxStoreHandle h, const double* row) {
        if (++appends == refuse_at) return static_cast<int32_t>(QX_OUT_OF_MEMORY);
        return saved->qxStoreAppend(s, h, row);
    }
    static void attach(QxStore* s, int64_t at) {
        store = s;
        saved = s->methods;
        methods = *saved;
        methods.qxStoreAppend = append;
        s->methods = &methods;
        appends = 0;
        refuse_at = at;
    }
};

std::vector<std::string> journal_lines(const Instance* instance) {
    std::vector<std::string> lines;
    for (const QxJournalEntry& e : qxhost_journal_entries(instance->journal)) lines.push_back(e.text);
    return lines;
}

}  // namespace

// A shortage of memory during a run ends it with the out-of-memory status,
// the reason in the journal and no report of a fit: at the run's
// distribution of the rows (the workers' pools), at the models' records,
// and when the first worker gathers every row for a proportional-hazards fit
// (the split is given back on the way out, and the next run fits).
TEST(RunReports, MemoryShortageDuringARunIsNamed) {
    RunData data = run_simulated_data(200, 11);
    for (double& y : data.y) y = std::exp(y / 4.0);
    std::sort(data.y.begin(), data.y.end(), std::greater<>());  // the partial likelihood's order
    const RunModelSpec cox{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1};
    // Every allocation of a pool refused.
    const struct {
        RunModelSpec outcome;
        const char* pool;
        std::string line;
    } pools[] = {
        {cox, "WORKPOOL", "Worker 1 of 4 could not make its work pool."},
        {kNormal, "qxvela instance pool",
         "The run could not have the outcome model's record (" + std::to_string(sizeof(ModelState)) + " bytes)."},
    };
    for (const auto& c : pools) {
        SCOPED_TRACE(c.pool);
        RunHarness h(4);
        ASSERT_EQ(h.load(data, c.outcome, kNormal), 0);
        qxhost_fail_pool(h.services, c.pool);
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), qx_status(QX_OUT_OF_MEMORY));
        qxhost_fail_pool(h.services, nullptr);
        EXPECT_TRUE(status_reports().empty());
        const std::vector<std::string> lines = journal_lines(h.instance());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), c.line);
    }
    {
        QxhostMockScript script;
        script.steps = {clean(4), clean(kMediatorParams), clean(4), clean(kMediatorParams)};
        RunHarness h(4, 0, &script);
        ASSERT_EQ(h.load(data, cox, kNormal), 0);
        ASSERT_EQ(h.run(), 0);
        // The distribution gives the first worker its 50 rows again; the
        // gathering reopens its store and is refused its first row.
        RefusingStore::attach(h.instance()->workers[0].store, 51);
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), qx_status(QX_OUT_OF_MEMORY));
        EXPECT_TRUE(status_reports().empty());
        const std::vector<std::string> lines = journal_lines(h.instance());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(),
                  "The record store of worker 1 of 4, opened for 200 rows of 80 bytes, could not take its first row, "
                  "row 1 (status 0x803FC002).");
        EXPECT_EQ(h.instance()->worker_count, 4);
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(h.instance()->workers[i].share, 50) << i;
        script.steps = {clean(4), clean(kMediatorParams)};
        script.next_step = 0;
        EXPECT_EQ(h.run(), 0);
    }
}
